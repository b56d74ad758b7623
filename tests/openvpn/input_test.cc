// What the starts and stops do with hostile or broken settings, the policy
// rules as the kernel holds them, the WAN gating and the stops of nothing,
// with openvpn itself a recorder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/openvpn/ovpn_box.h"

namespace ovpntest {
namespace {

// Gives the OpenVPN services malformed, secret or conditional settings and checks what came of
// them: files and their modes, kernel rules, log lines, command lines and running processes. A
// recorder takes the place of openvpn, mostly one that stays alive so that a stop has a process to
// end. A test sets up the recorder, stores settings, starts a service and then looks. Tests that
// loop share one sandbox between their rounds, where the log and the records keep growing, so they
// clear directories, compare counts from before a start or stop the service at the end of a round.
class Input : public ::testing::Test {
 protected:
  void SetUp() override { prepare(box); }

  // openvpn as a daemon that stays under its name.
  void daemon_recorder() {
    sbx::RecorderOptions o;
    // Without this the recorder would end at once, and neither pidof nor a stop would find a
    // daemon.
    o.stay_alive = true;
    box.recorder("openvpn", o);
  }
  // Finds a line of an earlier start in the same test as well; where the number of times matters,
  // count() is the one to use.
  bool logged(const std::string &line) { return box.syslog().find(line) != std::string::npos; }
  // Works on one copy of the log, so lines added meanwhile cannot disturb the search. It moves on
  // by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa". The
  // text must not be empty, as that matches at every position.
  size_t count(const std::string &text) {
    std::string log = box.syslog();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
    return n;
  }

  sbx::Sandbox box;
};

TEST_F(Input, PolicyLinesBecomeRulesOrAreSkippedAndLogged) {
  daemon_recorder();
  // The interface has to exist: for a missing one, ip rule prints a mark between its name and
  // "lookup", and the match for br1 below would fail.
  ASSERT_EQ(box.run("ip link add br1 type bridge").status, 0);
  set_all(box, with(client_base(), {{"openvpncl_spbr", "1"},
                                    {"openvpncl_route",
                                     "192.168.1.10\n192.168.1.0/24\n10.0.0.5 # printer\niif br1\n#10.1.1.1\n"
                                     "192.168.1.0/33\n192.168.1.300\n10.0.0\niif br1; reboot\n10.0.0.5 -j ACCEPT\n"
                                     "to 8.8.8.8\n"}}));
  ASSERT_EQ(box.service({"openvpn", "start"}).status, 0);
  std::string rules = box.run("ip rule").out;
  for (const char *r : {"from 192.168.1.10 lookup 10", "from 192.168.1.0/24 lookup 10", "from 10.0.0.5 lookup 10",
                        "from all iif br1 lookup 10", "from all to 8.8.8.8 lookup 10"})
    EXPECT_NE(rules.find(r), std::string::npos) << r << "\n" << rules;
  EXPECT_EQ(rules.find("10.1.1.1"), std::string::npos);
  for (const char *bad : {"from 192.168.1.0/33", "from 192.168.1.300", "from 10.0.0", "iif br1; reboot",
                          "from 10.0.0.5 -j ACCEPT"})
    EXPECT_TRUE(logged(std::string("ip rule ") + bad + " has NO valid IP address, not added to table 10")) << bad;
  // The "; reboot" behind br1 must not have been run as a command.
  EXPECT_TRUE(box.init_signals().empty());
}

TEST_F(Input, AddressesReadAtRunTimeMustParseOrTheStartEnds) {
  daemon_recorder();
  struct Bad {
    const char *key, *value;
    bool server;
  };
  for (const Bad &b : {Bad{"openvpn_net", "10.8.0.0/24$(reboot)", true}, Bad{"openvpn_tunmask", "255.0.255.0", true},
                       Bad{"openvpn_v6netmask", "fd00:8::/64$(reboot)", true}, Bad{"openvpn_v6netmask", "fd00:8::", true},
                       Bad{"wan_gateway", "100.64.0.1;reboot", false}}) {
    SCOPED_TRACE(b.key);
    // Removes what earlier rounds left, so that the missing openvpn.conf below speaks for this
    // start alone.
    box.run("rm -rf /tmp/openvpn /tmp/openvpncl");
    // IPv6 is switched on for the server rows because two of them break openvpn_v6netmask.
    Settings s = b.server ? with(server_base(), {{"ipv6_enable", "1"}})
                          : with(client_base(), {{"openvpncl_route", "192.168.1.10"}, {"openvpncl_spbr", "2"}});
    set_all(box, with(s, {{b.key, b.value}}));
    // The command returns 0 even though the start is given up; the missing file and the log line
    // are the signs of the refusal.
    ASSERT_EQ(box.service({b.server ? "openvpnserver" : "openvpn", "start"}).status, 0);
    EXPECT_FALSE(box.exists(b.server ? "/tmp/openvpn/openvpn.conf" : "/tmp/openvpncl/openvpn.conf"));
    EXPECT_TRUE(logged(std::string(b.key) + " \"" + b.value + "\" refused")) << box.syslog();
  }
  // One check after the loop covers all rounds, as the records add up.
  EXPECT_TRUE(box.recorded("openvpn").empty());
}

TEST_F(Input, SingleValuesWithControlBytesAreRefused) {
  daemon_recorder();
  // A line break inside a value would begin a new directive in openvpn.conf: "up" names a program
  // to run, and "plugin" a library to load. The first value tries it with \n, the second with \r.
  set_all(box, with(client_base(), {{"openvpncl_remoteip", "100.64.0.2 1194\nup /tmp/x"},
                                    {"openvpncl_cipher", "AES-256-GCM\rplugin x"}}));
  ASSERT_EQ(box.service({"openvpn", "start"}).status, 0);
  std::string conf = box.read_file("/tmp/openvpncl/openvpn.conf");
  EXPECT_EQ(conf.find("up /tmp/x"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("plugin"), std::string::npos) << conf;
  // Only the key's name is looked for, so the wording of the refusal is left open.
  EXPECT_TRUE(logged("openvpncl_remoteip")) << box.syslog();
  EXPECT_TRUE(logged("openvpncl_cipher")) << box.syslog();
}

// A bundle setting that is no base64 (the PEM text pasted as it is, a
// binary upload cut short) is refused without its text in the log and leaves
// the file empty; the start ends before the daemon only when the bundle is
// the credential in use.
TEST_F(Input, Pkcs12SettingsThatAreNoBase64AreRefused) {
  daemon_recorder();
  struct Case {
    bool server;
    // "1" makes the bundle the credential in use; with "0" it is stored but not needed.
    const char *pkcs;
    std::string value;
    bool starts;
  };
  const std::string pem = key("cli.key");
  // Each value fails in its own way. The PEM text has dashes and line breaks, "MIIFTAIBAzCCBQ" has
  // 14 characters, which is no multiple of 4, and "MIIF-AIB_zCC" has a fitting length of 12 but
  // uses - and _, which standard base64 does not have.
  const Case cases[] = {{true, "1", pem, false},
                        {false, "1", "MIIFTAIBAzCCBQ", false},
                        {true, "0", "MIIF-AIB_zCC", true},
                        {false, "0", pem, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.server ? "server " : "client ") + c.pkcs + " " + c.value);
    const std::string p = c.server ? "openvpn_" : "openvpncl_";
    const std::string dir = c.server ? "/tmp/openvpn/" : "/tmp/openvpncl/";
    const std::string refusal = p + "pkcs12 \"(secret not shown)\" refused: it is not base64";
    box.run("rm -rf " + dir);
    // Counted before the start, as earlier rounds left the same lines in the log. The refusal has
    // to come once more in each round, the success line only where starts is true.
    size_t refusals = count(refusal), started = count("successfully started");
    set_all(box, with(c.server ? server_base() : client_base(), {{p + "pkcs", c.pkcs}, {p + "pkcs12", c.value}}));
    ASSERT_EQ(box.service({c.server ? "openvpnserver" : "openvpn", "start"}).status, 0);
    EXPECT_TRUE(box.exists(dir + "cert.p12"));
    EXPECT_EQ(box.read_file(dir + "cert.p12"), "");
    EXPECT_EQ(count(refusal), refusals + 1) << box.syslog();
    // Twelve characters are enough to find a shortened copy too, and they are the whole of the
    // shortest value.
    EXPECT_EQ(box.syslog().find(c.value.substr(0, 12)), std::string::npos) << "the bundle's text in the log";
    EXPECT_EQ(box.exists(dir + "openvpn.conf"), c.starts);
    EXPECT_EQ(count("successfully started"), started + (c.starts ? 1 : 0)) << box.syslog();
    // The result is not checked, because in half of the rounds no daemon was started.
    box.service({c.server ? "openvpnserver" : "openvpn", "stop"});
  }
}

// The default client configuration: in /tmp whether set or not, unless the
// flash file system is mounted; there only when set, and the daemon reads
// its directory there.
TEST_F(Input, DefaultClientConfigGoesToTheFlashWhenItIsMounted) {
  daemon_recorder();
  struct Case {
    bool jffs;
    const char *ccddef;
    const char *tmp_default, *jffs_default;  // nullptr: no such file
  };
  const Case cases[] = {{false, "", "", nullptr},
                        {false, "push-reset", "push-reset", nullptr},
                        {true, "", nullptr, nullptr},
                        {true, "push-reset", nullptr, "push-reset"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.jffs ? "mounted " : "not mounted ") + c.ccddef);
    // The unmount comes first, since rm cannot remove a directory that is a mount point. Its error
    // output is dropped because /jffs is not mounted in every round.
    box.run("umount /jffs 2>/dev/null; rm -rf /tmp/openvpn /jffs; mkdir -p /jffs");
    if (c.jffs) {
      // A tmpfs does for the flash here. The directory /jffs exists in each round, so only the
      // mount can make the difference.
      ASSERT_EQ(box.run("mount -t tmpfs jffs /jffs").status, 0);
    }
    set_all(box, with(server_base(), {{"openvpn_ccddef", c.ccddef}}));
    ASSERT_EQ(box.service({"openvpnserver", "start"}).status, 0);
    const std::pair<const char *, const char *> files[] = {{"/tmp/openvpn/ccd/DEFAULT", c.tmp_default},
                                                           {"/jffs/etc/openvpn/ccd/DEFAULT", c.jffs_default}};
    // Both places are checked each time, so a file in the wrong one fails as well. The text is
    // compared only where a file is due, as a null pointer cannot be compared with a string.
    for (const auto &[path, text] : files) {
      EXPECT_EQ(box.exists(path), text != nullptr) << path;
      if (text) {
        EXPECT_EQ(box.read_file(path), text) << path;
        EXPECT_EQ(box.mode_of(path), 0700u) << path;
      }
    }
    if (c.jffs) {
      EXPECT_EQ(box.mode_of("/jffs/etc/openvpn/ccd"), 0700u);
    }
    // The newline belongs to the search text, so a longer path with the same beginning does not
    // pass.
    std::string dir = c.jffs ? "client-config-dir /jffs/etc/openvpn/ccd\n" : "client-config-dir /tmp/openvpn/ccd\n";
    EXPECT_NE(box.read_file("/tmp/openvpn/openvpn.conf").find(dir), std::string::npos);
    box.service({"openvpnserver", "stop"});
  }
}

TEST_F(Input, KeyFilesAndSecretsAre0600AndNoPasswordIsLogged) {
  daemon_recorder();
  // The server's keys begin with openvpn_ and the client's with openvpncl_, so both sets can be
  // stored side by side and both services started in one test.
  set_all(box, with(server_base(), {{"openvpn_enuserpass", "1"}, {"openvpn_userpassnum", "1"},
                                    {"openvpn_userpass", "eve=hunter2"}, {"openvpn_static", "@static.key"}}));
  set_all(box, with(client_base(), {{"openvpncl_upauth", "1"}, {"openvpncl_user", "eve"}, {"openvpncl_pass", "hunter2"}}));
  ASSERT_EQ(box.service({"openvpnserver", "start"}).status, 0);
  ASSERT_EQ(box.service({"openvpn", "start"}).status, 0);
  // These hold keys or logins, so only the owner may read and write them. The scripts in the next
  // list need the execute bit too, hence 0700 there.
  for (const char *f : {"/tmp/openvpn/key.pem", "/tmp/openvpn/ta.key", "/tmp/openvpn/cert.p12", "/tmp/openvpn/static.key",
                        "/tmp/openvpn/openvpn-auth", "/tmp/openvpncl/client.key", "/tmp/openvpncl/ta.key",
                        "/tmp/openvpncl/cert.p12", "/tmp/openvpncl/static.key", "/tmp/openvpncl/credentials"})
    EXPECT_EQ(box.mode_of(f), 0600u) << f;
  for (const char *f : {"/tmp/openvpn/quickAuth.sh", "/tmp/openvpn/route-up.sh", "/tmp/openvpn/clcon.sh",
                        "/tmp/openvpncl/route-up.sh", "/tmp/openvpncl/route-down.sh"})
    EXPECT_EQ(box.mode_of(f), 0700u) << f;
  // User on the first line and password on the second is the form openvpn reads for
  // auth-user-pass.
  EXPECT_EQ(box.read_file("/tmp/openvpncl/credentials"), "eve\nhunter2\n");
  // Server login and client share this password, so one search covers both starts.
  EXPECT_EQ(box.syslog().find("hunter2"), std::string::npos) << box.syslog();
}

// The client's daemon command line (with the crypto engine when use_crypto
// is 1) and the watchdog's arguments: "1 1" for a bridged tap, "1 0" else.
TEST_F(Input, ClientDaemonAndWatchdogCommandLines) {
  daemon_recorder();
  using Argv = std::vector<std::string>;
  struct Case {
    Settings changes;
    Argv daemon, module, watchdog;  // module: the cryptodev command; watchdog empty: none
  };
  const Argv base = {"openvpn", "--config", "/tmp/openvpncl/openvpn.conf", "--daemon"};
  Argv engine = base;
  engine.insert(engine.end(), {"--engine", "devcrypto"});
  // The second and third rows differ in use_crypto and openvpncl_nat. With NAT on, a bridged tap
  // gets "1 0" like a tun; only bridge and NAT off together give "1 1". The engine arguments go
  // with insmod, the plain command line with rmmod.
  const Case cases[] = {
      {{{"use_crypto", "0"}, {"openvpncl_wdog", "1"}}, base, {"rmmod", "cryptodev"},
       {"/usr/bin/controlovpnwdog.sh", "1", "0"}},
      {{{"use_crypto", "1"}, {"openvpncl_wdog", "1"}, {"openvpncl_tuntap", "tap"}, {"openvpncl_bridge", "1"},
        {"openvpncl_nat", "0"}},
       engine, {"insmod", "cryptodev"}, {"/usr/bin/controlovpnwdog.sh", "1", "1"}},
      {{{"use_crypto", "0"}, {"openvpncl_wdog", "1"}, {"openvpncl_tuntap", "tap"}, {"openvpncl_bridge", "1"},
        {"openvpncl_nat", "1"}},
       base, {"rmmod", "cryptodev"}, {"/usr/bin/controlovpnwdog.sh", "1", "0"}},
      {{{"use_crypto", "0"}, {"openvpncl_wdog", "0"}}, base, {"rmmod", "cryptodev"}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.changes));
    // What this start recorded: each list past its length before.
    auto since = [&](const std::string &name, size_t from) {
      auto all = box.recorded(name);
      return std::vector<Argv>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    };
    // Has to be read before the start. The module count is that of the program the row expects,
    // insmod or rmmod.
    size_t daemons = box.recorded("openvpn").size(), modules = box.recorded(c.module[0]).size(),
           dogs = box.recorded("controlovpnwdog.sh").size();
    set_all(box, with(client_base(), c.changes));
    ASSERT_EQ(box.service({"openvpn", "start"}).status, 0);
    // Comparing with a list of one also rules out a second daemon start.
    EXPECT_EQ(since("openvpn", daemons), std::vector<Argv>{c.daemon});
    auto loaded = since(c.module[0], modules);
    // Searched for and not compared as a whole, so the start may handle other modules as well.
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), c.module), loaded.end()) << testing::PrintToString(loaded);
    auto dog = since("controlovpnwdog.sh", dogs);
    if (c.watchdog.empty())
      EXPECT_TRUE(dog.empty()) << testing::PrintToString(dog);
    else
      EXPECT_EQ(dog, std::vector<Argv>{c.watchdog});
    box.service({"openvpn", "stop"});
  }
}

// The WAN's stop of the client stops an enabled one as the client's stop
// does, keeping the DNS servers the tunnel gave; a disabled one it leaves.
TEST_F(Input, WandoneStopsOnlyAnEnabledClientAndKeepsItsDnsServers) {
  daemon_recorder();
  for (const char *enable : {"1", "0"}) {
    SCOPED_TRACE(enable);
    set_all(box, client_base());
    ASSERT_EQ(box.service({"openvpn", "start"}).status, 0);
    // Makes sure that a process is there, so that its absence after the stop can only come from
    // the stop.
    ASSERT_TRUE(wait_until([&] { return box.run("pidof openvpn").status == 0; }, 5));
    box.set("openvpn_get_dns", "10.8.0.53");
    // Changed only after the start, so that in the "0" round a daemon is running although the
    // client is disabled; that is the one the WAN's stop has to leave.
    box.set("openvpncl_enable", enable);
    ASSERT_EQ(box.service({"openvpn_wandone", "stop"}).status, 0);
    bool stopped = enable[0] == '1';
    EXPECT_EQ(box.run("pidof openvpn").status != 0, stopped);
    EXPECT_EQ(box.exists("/tmp/openvpncl/openvpn.conf"), !stopped);
    EXPECT_EQ(trim(box.get("openvpn_get_dns")), "10.8.0.53");
    // Enabled again before the client's own stop, so both rounds end in the same state.
    box.set("openvpncl_enable", "1");
    box.service({"openvpn", "stop"});
  }
}

TEST_F(Input, WanGatingPicksTheServerService) {
  daemon_recorder();
  // With openvpn_onwan at 0 the server belongs to openvpnserversys: a start through
  // openvpnserverwan writes no file.
  set_all(box, with(server_base(), {{"openvpn_onwan", "0"}}));
  ASSERT_EQ(box.service({"openvpnserverwan", "start"}).status, 0);
  EXPECT_FALSE(box.exists("/tmp/openvpn/openvpn.conf"));
  ASSERT_EQ(box.service({"openvpnserversys", "start"}).status, 0);
  EXPECT_TRUE(box.exists("/tmp/openvpn/openvpn.conf"));
  // The process has to be seen before the WAN's stop, otherwise the check after it could not tell
  // a spared server from one that was not up yet.
  ASSERT_TRUE(wait_until([&] { return box.run("pidof openvpnserver").status == 0; }, 5)) << box.syslog();
  // Both stops return 0 whether they act or not, so the process and the configuration file have to
  // tell them apart.
  EXPECT_EQ(box.service({"openvpnserverwan", "stop"}).status, 0);
  EXPECT_EQ(box.run("pidof openvpnserver").status, 0) << "the WAN's stop took the system's server";
  EXPECT_EQ(box.service({"openvpnserversys", "stop"}).status, 0);
  EXPECT_FALSE(box.exists("/tmp/openvpn/openvpn.conf"));
}

TEST_F(Input, StopsOfNothingLeaveEverythingButTheDnsKey) {
  // Neither daemon comes up: the client's is a failing recorder, the
  // server's the real one refusing its file.
  box.recorder("openvpn", {.exit_status = 1});
  set_all(box, with(server_base(), {{"openvpn_config", "no-such-directive"}}));
  set_all(box, client_base());
  ASSERT_EQ(box.service({"openvpnserver", "start"}).status, 0);
  ASSERT_EQ(box.service({"openvpn", "start"}).status, 0);
  box.set("openvpn_get_dns", "10.8.0.53");
  // With no process to end, none of the three stops may remove the files the starts wrote; compare
  // the WAN's stop of a running client, which takes openvpn.conf away.
  ASSERT_EQ(box.service({"openvpnserver", "stop"}).status, 0);
  ASSERT_EQ(box.service({"openvpn", "stop"}).status, 0);
  ASSERT_EQ(box.service({"openvpn_wandone", "stop"}).status, 0);
  for (const char *f : {"/tmp/openvpn/openvpn.conf", "/tmp/openvpn/key.pem", "/tmp/openvpn/route-up.sh",
                        "/tmp/openvpncl/openvpn.conf", "/tmp/openvpncl/client.key", "/tmp/openvpncl/route-down.sh"})
    EXPECT_TRUE(box.exists(f)) << f;
  EXPECT_FALSE(box.has("openvpn_get_dns"));
  EXPECT_TRUE(box.recorded("controlovpnwdog.sh").empty());
}

// The names the tunnel scripts call: get_wanface prints the WAN interface,
// restart <name> does what service <name> restart does.
TEST_F(Input, ScriptEntryNamesReachTheirServices) {
  daemon_recorder();
  set_all(box, client_base());
  auto face = box.run("get_wanface");
  EXPECT_EQ(face.status, 0) << face.err;
  EXPECT_EQ(trim(face.out), "eth1");
  // Nothing runs yet, so the first restart amounts to a start: the file is written and one command
  // line recorded.
  auto r = box.run("restart openvpn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(box.exists("/tmp/openvpncl/openvpn.conf"));
  EXPECT_EQ(box.recorded("openvpn").size(), 1u);
  // Now there is a daemon to end: the records rise to two, and the single signal shows that the
  // new daemon was left alone.
  ASSERT_EQ(box.run("restart openvpn").status, 0);
  EXPECT_EQ(box.recorded("openvpn").size(), 2u);
  EXPECT_EQ(box.recorder_signals("openvpn").size(), 1u) << "the first daemon was stopped";
}

}  // namespace
}  // namespace ovpntest
