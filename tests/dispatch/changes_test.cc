// The changes command: what the next start of each service with a
// dependency list would do by the skip rule, why, and that asking changes
// nothing of that decision.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

// Runs the changes command in a sandbox and compares its text, JSON and exit status with what the
// service starts then do. The table of services drives the fixture: SetUp puts a recorder in place
// of each named daemon, start_all starts every entry and fills deps with the key lists read from
// the trace, and listing searches deps to build expected lines in table order. Apart from the test
// for missing snapshots, the tests call start_all first, then alter a setting, a process or a
// snapshot and ask again.
struct watched {
  const char *service;
  const char *proc;  // nullptr: no daemon to check
};

// The entries with a dependency list, in table order.
constexpr watched deps_entries[] = {
    {"dlna", "minidlna"},       {"ftpsrv", "proftpd"}, {"mactelnetd", "mactelnetd"},
    {"notifier", "notifier"},   {"snmp", "snmpd"},     {"sshd", "dropbear"},
    {"syslog", "syslogd"},      {"telnetd", "telnetd"}, {"tor", "tor"},
    {"ttraff", "ttraff"},       {"vncrepeater", "repeater"}, {"vpn_modules", nullptr},
    {"wol", "wol"},
};

// Runs of blanks count as one separator and blanks at either end give no empty word: " a  b "
// becomes {"a", "b"}. An empty or all-blank list gives an empty vector, because the first search
// already returns npos.
std::vector<std::string> words(const std::string &list) {
  std::vector<std::string> out;
  size_t i = list.find_first_not_of(' ');
  while (i != std::string::npos) {
    size_t end = list.find(' ', i);
    // The last word has no blank behind it; npos as the length then takes the rest of the string.
    out.push_back(list.substr(i, end == std::string::npos ? end : end - i));
    i = end == std::string::npos ? end : list.find_first_not_of(' ', end);
  }
  return out;
}

class Changes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const watched &w : deps_entries)
      if (w.proc) box.recorder(w.proc, {.stay_alive = true});
    // klogd is not in the table, but a start of the syslog service can launch it as well.
    box.recorder("klogd", {.stay_alive = true});
    nvset("syslogd_enable=1");
  }
  // A failed ASSERT leaves just this helper, so the calling test still runs on with the setting
  // missing.
  void nvset(const std::string &kv) { ASSERT_EQ(box.exec({"nvram", "set", kv}).status, 0) << kv; }
  sbx::Result changes(const Args &args = {}) {
    Args argv = {"changes"};
    argv.insert(argv.end(), args.begin(), args.end());
    return box.exec(argv);
  }
  bool running(const std::string &proc) {
    return box.run("busybox pidof " + proc + " >/dev/null").status == 0;
  }
  // Every entry started once, so each has its snapshot, and every daemon
  // up; the dispatcher's trace gives each entry's key list.
  void start_all() {
    // At level 2 the dispatcher writes its trace to stderr, which is where the key lists are read
    // from below.
    box.write_file("/tmp/.debug_level", "2\n");
    for (const watched &w : deps_entries) {
      auto r = box.service({w.service, "start"});
      ASSERT_EQ(r.status, 0) << w.service;
      // The mark ends in a blank, so skipping its length lands on the first key; the list then
      // runs to the end of that line.
      std::string mark = std::string(w.service) + "_deps exists, check nvram params ";
      size_t at = r.err.find(mark);
      ASSERT_NE(at, std::string::npos) << r.err;
      at += mark.size();
      deps[w.service] = words(r.err.substr(at, r.err.find('\n', at) - at));
    }
    // Quiet again, since tests compare stderr with an empty string.
    box.write_file("/tmp/.debug_level", "0\n");
    // A start need not launch the daemon under the sandbox's settings. Such a daemon is run by its
    // bare name, which leaves the snapshot from the loop above as it is; otherwise changes would
    // report it as not running.
    for (const watched &w : deps_entries)
      if (w.proc && !running(w.proc)) box.run(w.proc);
    for (const watched &w : deps_entries) {
      if (!w.proc) continue;
      ASSERT_TRUE(running(w.proc)) << w.proc;
    }
  }
  // The services whose key list holds key, in table order.
  std::vector<std::string> listing(const std::string &key) {
    std::vector<std::string> out;
    // Indexing deps makes an empty list for a service that is not there yet, so before start_all
    // the result is empty rather than an error.
    for (const watched &w : deps_entries)
      for (const std::string &k : deps[w.service])
        if (k == key) {
          out.emplace_back(w.service);
          // One hit is enough; a key standing twice in a list must not name its service twice.
          break;
        }
    return out;
  }
  size_t starts(const std::string &cmd) { return box.recorded(cmd).size(); }
  std::string snapshots() {
    // Name, size, modification time and checksum together show a rewrite even when the bytes stay
    // the same. If the folder is missing, cd fails and the result is empty.
    return box.run("cd /tmp/.nvram/states && for f in *; do stat -c '%n %s %Y.%y' \"$f\"; md5sum \"$f\"; done")
        .out;
  }

  sbx::Sandbox box;
  // Service name to its keys, in the order of the trace; empty until start_all has run.
  std::map<std::string, std::vector<std::string>> deps;
};

TEST_F(Changes, NeverStartedEntriesHaveNoSnapshot) {
  std::string expected;
  for (const watched &w : deps_entries) expected += std::string(w.service) + ": no snapshot\n";
  auto r = changes();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

TEST_F(Changes, NothingAfterEveryStart) {
  start_all();
  auto r = changes();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // vpn_modules has no daemon: unchanged, it stays skipped whatever runs.
  ASSERT_TRUE(deps.count("vpn_modules"));
  r = changes({"--json"});
  EXPECT_EQ(r.status, 0);
  // Unlike the text form, which is silent here, the JSON also lists services that would be
  // skipped. The newline and the blanks in the pattern pin its layout too.
  for (const watched &w : deps_entries)
    EXPECT_NE(r.out.find(std::string("\"service\": \"") + w.service + "\",\n    \"would_start\": false"),
              std::string::npos)
        << w.service << "\n" << r.out;
}

TEST_F(Changes, ChangedKeysNameTheirServices) {
  struct row {
    std::vector<std::pair<std::string, std::string>> from_to;  // key, started value -> new value
  };
  const row rows[] = {
      {{{"lan_domain", "home.lan"}, {"lan_domain", "home.arpa"}}},
      {{{"lan_ipaddr", "192.168.1.1"}, {"lan_ipaddr", "10.1.1.1"}}},
      {{{"http_username", "root"}, {"http_username", "admin"}}},
      {{{"syslogd_rem_ip", ""}, {"syslogd_rem_ip", "192.0.2.7"}}},
  };
  // The old values must be in place before start_all, because the snapshots record what is set at
  // the start.
  for (const row &r : rows) nvset(r.from_to[0].first + "=" + r.from_to[0].second);
  nvset("tor_enable=0");
  start_all();

  for (const row &r : rows) {
    const auto &[key, old] = r.from_to[0];
    const std::string &now = r.from_to[1].second;
    nvset(key + "=" + now);
    // For http_username this builds two lines, one for sshd and one for telnetd, both ending in
    // "root" -> "admin".
    std::string expected;
    for (const std::string &s : listing(key))
      expected += s + ": " + key + ": \"" + old + "\" -> \"" + now + "\"\n";
    auto c = changes();
    EXPECT_EQ(c.out, expected) << key;
    // A key found in no list must give no output and status 0, so the row holds in that case as
    // well.
    EXPECT_EQ(c.status, expected.empty() ? 0 : 1) << key;
    // Back to the recorded value, nothing would start again.
    nvset(key + "=" + old);
    c = changes();
    EXPECT_EQ(c.out, "") << key;
    EXPECT_EQ(c.status, 0) << key;
  }
  // Fixed answers for two keys, so that the loop above cannot pass merely because the lists came
  // out empty.
  EXPECT_EQ(listing("lan_ipaddr"), Args{"tor"});
  EXPECT_EQ(listing("http_username"), (Args{"sshd", "telnetd"}));

  // Several keys of one list, in the list's order; an unset key shows so.
  box.exec({"nvram", "unset", "tor_enable"});
  nvset("lan_ipaddr=10.1.1.1");
  auto c = changes({"tor"});
  EXPECT_EQ(c.out, "tor: tor_enable: \"0\" -> (unset), lan_ipaddr: \"192.168.1.1\" -> \"10.1.1.1\"\n");
  EXPECT_EQ(c.status, 1);
}

TEST_F(Changes, AStartClearsItsLine) {
  start_all();
  nvset("syslogd_rem_ip=192.0.2.7");
  nvset("http_username=admin");
  auto c = changes();
  EXPECT_EQ(c.out,
            "sshd: http_username: (unset) -> \"admin\"\n"
            "syslog: syslogd_rem_ip: (unset) -> \"192.0.2.7\"\n"
            "telnetd: http_username: (unset) -> \"admin\"\n");

  // Counted from here, since start_all has already launched the daemon.
  size_t before = starts("syslogd");
  box.service({"syslog", "start"});
  EXPECT_EQ(starts("syslogd"), before + 1);
  // This renews the snapshot of telnetd alone; sshd depends on the same key and must keep its
  // line.
  box.service({"telnetd", "start"});
  c = changes();
  EXPECT_EQ(c.out.find("syslog"), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find("telnetd: http_username"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("sshd: http_username"), std::string::npos) << c.out;
}

TEST_F(Changes, DeadDaemonOrStopStartsAgain) {
  start_all();
  // A kill from outside leaves the snapshot in place, so the dead process is the one reason left.
  // The pause lets it vanish before it is looked for.
  box.run("busybox killall -9 syslogd; sleep 0.1");
  ASSERT_FALSE(running("syslogd"));
  auto c = changes();
  EXPECT_EQ(c.out, "syslog: syslogd not running\n");
  EXPECT_EQ(c.status, 1);

  // A stop drops the snapshot: that comes first, whether or not the daemon
  // runs.
  box.service({"syslog", "stop"});
  box.service({"wol", "stop"});
  // Run without the service command, so the daemon is up while its snapshot is still gone.
  box.run("wol");
  ASSERT_TRUE(running("wol"));
  c = changes();
  EXPECT_EQ(c.out, "syslog: no snapshot\nwol: no snapshot\n");
  EXPECT_EQ(c.status, 1);
}

TEST_F(Changes, SecretsAreMasked) {
  nvset("http_passwd=old-secret");
  start_all();
  nvset("http_passwd=new-secret");
  nvset("mactelnetd_passwd=mt-secret");
  nvset("sshd_port=2222");
  auto c = changes();
  // Both sides read the same once masked, yet the line must still appear. The old side of
  // mactelnetd_passwd is masked too, although this test sets that key after start_all.
  EXPECT_EQ(c.out,
            "mactelnetd: mactelnetd_passwd: \"***\" -> \"***\"\n"
            "sshd: http_passwd: \"***\" -> \"***\", sshd_port: (unset) -> \"2222\"\n"
            "telnetd: http_passwd: \"***\" -> \"***\"\n");
  auto j = changes({"--json", "telnetd", "sshd"});
  EXPECT_EQ(j.status, 1);
  EXPECT_NE(j.out.find("\"key\": \"http_passwd\",\n        \"old\": \"***\",\n        \"new\": \"***\",\n"
                       "        \"masked\": true"),
            std::string::npos)
      << j.out;
  EXPECT_NE(j.out.find("\"key\": \"sshd_port\",\n        \"old\": null,\n        \"new\": \"2222\",\n"
                       "        \"masked\": false"),
            std::string::npos)
      << j.out;
  // All three password values contain this word, so one search covers old and new sides in both
  // forms.
  for (const std::string &out : {c.out, j.out})
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
}

TEST_F(Changes, ValuesAreEscaped) {
  start_all();
  struct row {
    std::string value;
    std::string text;  // as the line shows it
  };
  // In the text form a quote, a backslash and bytes outside printable ASCII become \xNN, so a
  // literal \x41 turns into \x5cx41 and cannot be mistaken for an escaped A. The second value is
  // cut after 64 bytes, with the dots outside the quotes. Its tail looks like UTF-8 but is not
  // valid: an overlong form and a surrogate.
  const row rows[] = {
      {"a\"b\\c\nd\xff\xc3\xa9\x7f\\x41", "\"a\\x22b\\x5cc\\x0ad\\xff\\xc3\\xa9\\x7f\\x5cx41\""},
      {std::string(70, 'x') + "\xc0\xaf\xed\xa0\x80", "\"" + std::string(64, 'x') + "\"..."},
  };
  // The JSON must parse, and the documented decoding (doubled '\', \xNN
  // for bytes outside valid UTF-8) must give the value's bytes back.
  const std::string decode =
      "import json, sys\n"
      "v = json.load(open('/tmp/c.json'))[0]['reasons'][0]['new']\n"
      "out, i = bytearray(), 0\n"
      "while i < len(v):\n"
      "    if v[i] == '\\\\' and v[i + 1] == '\\\\': out += b'\\\\'; i += 2\n"
      "    elif v[i] == '\\\\' and v[i + 1] == 'x': out.append(int(v[i + 2:i + 4], 16)); i += 4\n"
      "    else: out += v[i].encode(); i += 1\n"
      "sys.stdout.buffer.write(out)\n";
  box.write_file("/tmp/decode.py", decode);
  for (const row &r : rows) {
    // No start happens between the rows, so the old side stays unset for the second one too.
    nvset("syslogd_rem_ip=" + r.value);
    auto c = changes();
    EXPECT_EQ(c.out, "syslog: syslogd_rem_ip: (unset) -> " + r.text + "\n");
    // Status 1 is the right answer here, and the bracket turns it into 0 for the shell line. With
    // one service named and one key changed, the script finds the value at index 0 of both arrays.
    ASSERT_EQ(box.run("changes --json syslog >/tmp/c.json; [ $? = 1 ]").status, 0);
    auto tool = box.run("/usr/bin/python3 -m json.tool /tmp/c.json");
    EXPECT_EQ(tool.status, 0) << tool.err << box.read_file("/tmp/c.json");
    auto back = box.run("/usr/bin/python3 /tmp/decode.py");
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, r.value);
  }
}

TEST_F(Changes, AskingLeavesTheSkipDecision) {
  start_all();
  const std::string loop = "i=0; while [ $i -lt 200 ]; do changes >/dev/null; changes --json >/dev/null; i=$((i+1)); done";
  // Unchanged: the next start is still skipped, the snapshots untouched.
  std::string recorded = snapshots();
  // An empty text would make the comparisons below pass without proving anything.
  ASSERT_NE(recorded, "");
  size_t before = starts("syslogd");
  ASSERT_EQ(box.run(loop).status, 0);
  EXPECT_EQ(snapshots(), recorded);
  box.service({"syslog", "start"});
  EXPECT_EQ(starts("syslogd"), before);

  // Changed: asking does not consume the change; the start still runs.
  nvset("syslogd_rem_ip=192.0.2.7");
  ASSERT_EQ(box.run(loop).status, 0);
  EXPECT_EQ(snapshots(), recorded);
  box.service({"syslog", "start"});
  EXPECT_EQ(starts("syslogd"), before + 1);
  EXPECT_EQ(changes().out, "");
}

TEST_F(Changes, NamedServicesAndUsage) {
  start_all();
  box.run("busybox killall -9 wol; sleep 0.1");
  struct row {
    Args args;
    int status;
    std::string out;
    std::string err_names;  // what stderr must name, "" for nothing
  };
  // Status 0 goes with no output, 1 with a line for at least one service, and 2 with an argument
  // that is refused. One bad name suppresses the whole report, even for the good names beside it.
  const row rows[] = {
      {{"syslog"}, 0, "", ""},
      {{"wol", "syslog"}, 1, "wol: wol not running\n", ""},
      {{"lan"}, 1, "lan: no dependency list\n", ""},  // starts every time
      {{"wan"}, 0, "", ""},                           // has no start
      {{"syslog", "nosuch"}, 2, "", "nosuch"},
      {{"--jsn"}, 2, "", "--jsn"},
  };
  for (const row &r : rows) {
    auto c = changes(r.args);
    EXPECT_EQ(c.status, r.status) << r.args[0];
    EXPECT_EQ(c.out, r.out) << r.args[0];
    if (r.err_names.empty()) {
      EXPECT_EQ(c.err, "") << r.args[0];
    } else {
      EXPECT_NE(c.err.find(r.err_names), std::string::npos) << c.err;
    }
  }
}

}  // namespace
