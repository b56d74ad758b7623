// The dynamic-DNS client: inadyn's file (checked by the real inadyn), its
// command line (a recorder stands in: no network), the cache and the
// copies that ddns_success keeps.
#include <gtest/gtest.h>

#include "tests/dns/dns_box.h"

namespace dnstest {
namespace {

class Ddns : public DnsBox {
 protected:
  void SetUp() override {
    DnsBox::SetUp();
    set_all({"OST_BOARD=Gateworks Avila GW2348-4", "os_version=3.0.1", "ddns_once=0", "ddns_force=30"});
  }
  std::string conf() { return box.read_file("/tmp/ddns/inadyn.conf"); }
  void expect_inadyn_accepts() {
    auto r = box.run("/tmp/inadyn-check --check-config -f /tmp/ddns/inadyn.conf 2>&1");
    EXPECT_EQ(r.status, 0) << r.out << "\n--- inadyn.conf:\n" << conf();
  }
  void start() { ASSERT_EQ(box.service({"ddns", "start"}).status, 0); }
  // The daemon's starts, without the checks of its file that precede them.
  std::vector<Args> starts() {
    std::vector<Args> out;
    for (const Args &a : box.recorded("inadyn"))
      if (a.size() < 2 || a[1] != "--check-config") out.push_back(a);
    return out;
  }
};

const Args first_start = {"inadyn", "--cache-dir=/tmp/ddns", "-e", "ddns_success", "--exec-mode=compat", "-f",
                          "/tmp/ddns/inadyn.conf", "-P", "/var/run/inadyn.pid", "-l", "notice", "-t", "30", "-C"};

TEST_F(Ddns, ProviderOneGoldenFileCommandLineAndMode) {
  set_all({"ddns_enable=1", "ddns_username=alice", "ddns_passwd=s3cret#=;$x",
           "ddns_hostname=home.example.org nas.example.org", "ddns_wildcard=1", "ddns_ssl=1", "ddns_wan_ip=1"});
  // A wide umask must not widen the file that holds the password.
  ASSERT_EQ(box.run("umask 0; /sbin/service ddns start").status, 0);
  EXPECT_TRUE(sbx::matches_golden(conf(), "golden/inadyn_1.conf"));
  EXPECT_EQ(box.mode_of("/tmp/ddns/inadyn.conf"), 0600u);
  expect_inadyn_accepts();
  auto runs = starts();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], first_start);
  EXPECT_EQ(get("ddns_once"), "1");
  EXPECT_EQ(box.syslog().find("s3cret"), std::string::npos) << box.syslog();

  // Later starts no longer wait; the log level is the setting's.
  set("ddns_loglevel=debug");
  box.service({"ddns", "stop"});
  start();
  runs = starts();
  ASSERT_EQ(runs.size(), 2u);
  Args later(first_start.begin(), first_start.end() - 3);
  later.back() = "debug";
  later.push_back("-C");
  EXPECT_EQ(runs[1], later);
}

TEST_F(Ddns, ProviderThreeReadsItsOwnKeys) {
  set_all({"ddns_enable=3", "ddns_username=wrong", "ddns_username_3=bob", "ddns_passwd_3=pw",
           "ddns_hostname_3=bob.dynv6.net"});
  start();
  std::string c = conf();
  EXPECT_TRUE(has_line(c, "provider default@ipv4.dynv6.com {")) << c;
  EXPECT_TRUE(has_line(c, "username = \"bob\"")) << c;
  EXPECT_TRUE(has_line(c, "hostname = {\"bob.dynv6.net\"}")) << c;
  EXPECT_EQ(c.find("wrong"), std::string::npos) << c;
  EXPECT_TRUE(lines_with(c, "allow-ipv6").empty()) << c;
  expect_inadyn_accepts();
}

TEST_F(Ddns, OutOfRangeNumbersDoNothing) {
  for (const char *n : {"0", "66", "abc"}) {
    set(std::string("ddns_enable=") + n);
    set("ddns_hostname=home.example.org");
    start();
    EXPECT_FALSE(box.exists("/tmp/ddns/inadyn.conf")) << n;
    EXPECT_TRUE(box.recorded("inadyn").empty()) << n;
  }
}

TEST_F(Ddns, Ipv6BlocksByProvider) {
  set_all({"ipv6_enable=1", "ddns_ipv6=1", "ddns_username_3=bob", "ddns_passwd_3=pw",
           "ddns_hostname_3=bob.dynv6.net", "ddns_username_16=he", "ddns_passwd_16=pw",
           "ddns_hostname_16=tunnel.example.org", "ddns_hostname=a.example.org", "ddns_username=a"});
  // Provider 3: both blocks, the IPv6 one checking through the echo server.
  set("ddns_enable=3");
  start();
  std::string c = conf();
  EXPECT_TRUE(has_line(c, "allow-ipv6 = true")) << c;
  EXPECT_TRUE(has_line(c, "provider default@ipv4.dynv6.com {")) << c;
  EXPECT_TRUE(has_line(c, "provider default@dynv6.com {")) << c;
  EXPECT_TRUE(has_line(c, "checkip-path = /cdn-cgi/trace")) << c;
  expect_inadyn_accepts();
  // IPv6 only: the IPv4 block goes.
  set("ddns_ipv6_only=1");
  start();
  c = conf();
  EXPECT_FALSE(has_line(c, "provider default@ipv4.dynv6.com {")) << c;
  EXPECT_TRUE(has_line(c, "provider default@dynv6.com {")) << c;
  expect_inadyn_accepts();
  // Provider 16 writes only its IPv6 block whenever it has one in use.
  set("ddns_ipv6_only=0");
  set("ddns_enable=16");
  start();
  c = conf();
  EXPECT_FALSE(has_line(c, "provider dyndns@he.net {")) << c;
  EXPECT_TRUE(has_line(c, "provider ipv6tb@he.net {")) << c;
  expect_inadyn_accepts();
  // A provider without an IPv6 identifier keeps its IPv4 block.
  set("ddns_ipv6_only=1");
  set("ddns_enable=1");
  start();
  c = conf();
  EXPECT_TRUE(has_line(c, "provider default@dyndns.org {")) << c;
  EXPECT_TRUE(lines_with(c, "allow-ipv6").empty()) << c;
  expect_inadyn_accepts();
}

TEST_F(Ddns, ProviderRules) {
  // 5: a custom server; 7: the longer period; 11: password only; 27: a
  // placeholder password.
  set_all({"ddns_custom_5=dynamicdns.park-your-domain.com", "ddns_path_5=/update?domain=%h",
           "ddns_username_5=u5", "ddns_passwd_5=p5", "ddns_hostname_5=h5.example.org", "ddns_hostname_7=h7",
           "ddns_username_11=u11", "ddns_passwd_11=token11", "ddns_hostname_11=h11", "ddns_username_27=tok27",
           "ddns_passwd_27=ignored", "ddns_hostname_27=h27"});
  set("ddns_enable=5");
  start();
  std::string c = conf();
  EXPECT_TRUE(has_line(c, "custom namecheap {")) << c;
  EXPECT_TRUE(has_line(c, "ddns-server = \"dynamicdns.park-your-domain.com\"")) << c;
  EXPECT_TRUE(has_line(c, "ddns-path = \"/update?domain=%h\"")) << c;
  EXPECT_TRUE(has_line(c, "period = 600")) << c;
  expect_inadyn_accepts();

  set("ddns_enable=7");
  start();
  EXPECT_TRUE(has_line(conf(), "period = 900")) << conf();

  set("ddns_enable=11");
  start();
  c = conf();
  EXPECT_TRUE(has_line(c, "password = \"token11\"")) << c;
  EXPECT_TRUE(lines_with(c, "username").empty()) << c;

  set("ddns_enable=27");
  start();
  c = conf();
  EXPECT_TRUE(has_line(c, "username = \"tok27\"")) << c;
  EXPECT_TRUE(has_line(c, "password = \"nopassword\"")) << c;
  EXPECT_EQ(c.find("ignored"), std::string::npos) << c;
}

TEST_F(Ddns, ChangedHostNameDropsTheCache) {
  set_all({"ddns_enable=1", "ddns_username=alice", "ddns_passwd=pw", "ddns_hostname=home.example.org"});
  const std::string cache = "/tmp/ddns/default@dyndns.org-home.example.org.cache";
  start();
  // inadyn reports a successful update.
  box.write_file(cache, "203.0.113.7\n");
  ASSERT_EQ(box.service({"ddns_success", "main"}).status, 0);
  EXPECT_EQ(get("ddns_cache"), "203.0.113.7");
  EXPECT_EQ(get("ddns_hostname_buf"), "home.example.org");
  EXPECT_EQ(get("ddns_username_buf"), "alice");

  // Unchanged: the cache file is made again from the store.
  box.service({"ddns", "stop"});
  EXPECT_FALSE(box.exists(cache));
  start();
  EXPECT_NE(box.read_file(cache).find("203.0.113.7"), std::string::npos);
  EXPECT_EQ(get("ddns_cache"), "203.0.113.7");

  // A new host name: the next update must not trust the old address.
  box.write_file("/tmp/ddns/ddns.log", "old\n");
  set("ddns_hostname=other.example.org");
  start();
  EXPECT_EQ(get("ddns_cache"), "");
  EXPECT_FALSE(box.exists("/tmp/ddns/ddns.log"));
  EXPECT_FALSE(box.exists("/tmp/ddns/default@dyndns.org-other.example.org.cache"));
}

TEST_F(Ddns, StopRemovesTheFileOnlyWhenDisabled) {
  set_all({"ddns_enable=1", "ddns_hostname=home.example.org"});
  start();
  ASSERT_TRUE(running("inadyn"));
  box.service({"ddns", "stop"});
  EXPECT_FALSE(running("inadyn"));
  EXPECT_TRUE(box.exists("/tmp/ddns/inadyn.conf"));
  set("ddns_enable=0");
  box.service({"ddns", "stop"});
  EXPECT_FALSE(box.exists("/tmp/ddns/inadyn.conf"));
}

struct HostileDdns {
  const char *name;
  std::string key, value;
  const char *why;        // the refusal logged, nullptr when the value is escaped
  const char *line;       // the line written instead, when escaped
};

class DdnsHostile : public Ddns, public ::testing::WithParamInterface<HostileDdns> {};

TEST_P(DdnsHostile, NeverAddsADirective) {
  const HostileDdns &h = GetParam();
  set_all({"ddns_enable=1", "ddns_username=alice", "ddns_passwd=pw", "ddns_hostname=home.example.org",
           "ddns_wan_ip=1"});
  set(h.key + "=" + h.value);
  start();
  std::string c = conf();
  EXPECT_TRUE(lines_with(c, "period = 1").empty()) << c;
  EXPECT_EQ(lines_with(c, "checkip-command").size(), 1u) << c;
  EXPECT_TRUE(has_line(c, "provider default@dyndns.org {")) << c;
  if (h.why) {
    EXPECT_EQ(c.find("evil"), std::string::npos) << c;
    EXPECT_NE(box.syslog().find(h.key + " \""), std::string::npos) << box.syslog();
    EXPECT_NE(box.syslog().find(std::string("\" refused: ") + h.why), std::string::npos) << box.syslog();
  } else {
    EXPECT_TRUE(has_line(c, h.line)) << c;
  }
  expect_inadyn_accepts();
  EXPECT_FALSE(box.exists("/evil"));
  EXPECT_FALSE(box.exists("/tmp/evil"));
}

const char shell_why[] = "it holds a character the shell or inadyn's quoting would read";

const HostileDdns hostile_ddns[] = {
    {"UserNewline", "ddns_username", "alice\"\nperiod = 1\n#evil", shell_why, nullptr},
    // inadyn hands the user name to /bin/sh inside double quotes.
    {"UserCommandSubstitution", "ddns_username", "a$(touch /tmp/evil)", shell_why, nullptr},
    {"UserBackquote", "ddns_username", "a`touch /tmp/evil`", shell_why, nullptr},
    {"UserBackslash", "ddns_username", "a\\evil", shell_why, nullptr},
    {"UserQuote", "ddns_username", "a\"evil", shell_why, nullptr},
    {"UserVariable", "ddns_username", "$evil", shell_why, nullptr},
    // A password keeps its quote and backslash, escaped for inadyn's file.
    {"PasswordQuote", "ddns_passwd", "pw\" checkip-command = \"touch /evil", nullptr,
     "password = \"pw\\\" checkip-command = \\\"touch /evil\""},
    {"PasswordBackslashAndQuote", "ddns_passwd", "p\\w\"x\\", nullptr, "password = \"p\\\\w\\\"x\\\\\""},
    {"PasswordNewline", "ddns_passwd", "pw\\\"\ncheckip-command = \"touch /evil\"\n", "it holds a control byte",
     nullptr},
    {"HostNewline", "ddns_hostname", "home.example.org evil\"}\ncheckip-command=\"touch", "not a valid", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Values, DdnsHostile, ::testing::ValuesIn(hostile_ddns),
                         [](const auto &info) { return std::string(info.param.name); });

// Every provider of the build's table, with and without IPv6, gives a file
// that the real inadyn accepts: one it has no plugin for goes through its
// custom form.
TEST_F(Ddns, EveryProviderGivesAFileInadynAccepts) {
  auto r = box.run(
      "nvram set ipv6_enable=1; nvram set ddns_hostname=h.example.org; nvram set ddns_username=u;"
      " nvram set ddns_passwd=p; nvram set ddns_custom_5=dyn.example.net; nvram set ddns_path_5=/u?h=%h;"
      " for n in $(seq 2 65); do nvram set ddns_username_$n=u; nvram set ddns_passwd_$n=p;"
      " nvram set ddns_hostname_$n=h.example.org; done;"
      " for n in $(seq 1 65); do for v6 in 0 1; do nvram set ddns_enable=$n; nvram set ddns_ipv6=$v6;"
      " /sbin/service ddns start >/dev/null 2>&1;"
      " /tmp/inadyn-check --check-config -f /tmp/ddns/inadyn.conf >/dev/null 2>&1 || echo \"refused $n/$v6\";"
      " done; done");
  EXPECT_EQ(r.out, "") << r.err;
  EXPECT_EQ(box.syslog().find("failed to start"), std::string::npos) << box.syslog();
  // One that inadyn lacks: its own update server and path.
  set_all({"ddns_enable=41", "ddns_ipv6=0"});
  start();
  std::string c = conf();
  EXPECT_TRUE(has_line(c, "custom default@ydns.io {")) << c;
  EXPECT_TRUE(has_line(c, "ddns-server = \"ydns.io\"")) << c;
  EXPECT_TRUE(has_line(c, "ddns-path = \"/api/v1/update/?host=%h&ip=%i\"")) << c;
}

// The start fails, logged, when the daemon refuses its file or exits at
// once, instead of reporting success.
struct DeadStart {
  const char *name;
  int exit_status;
  bool stays;
  const char *logged;
};

class DdnsDeadStart : public Ddns, public ::testing::WithParamInterface<DeadStart> {};

TEST_P(DdnsDeadStart, IsALoggedFailure) {
  const DeadStart &d = GetParam();
  sbx::RecorderOptions o;
  o.exit_status = d.exit_status;
  o.stay_alive = d.stays;
  box.recorder("inadyn", o);
  set_all({"ddns_enable=1", "ddns_username=alice", "ddns_passwd=pw", "ddns_hostname=home.example.org"});
  start();
  EXPECT_NE(box.syslog().find(d.logged), std::string::npos) << box.syslog();
  EXPECT_EQ(box.syslog().find("successfully started"), std::string::npos) << box.syslog();
  EXPECT_FALSE(running("inadyn"));
}

const DeadStart dead_starts[] = {
    {"ExitsAtStart", 0, false, "inadyn exited at start"},
    {"RefusesItsFile", 1, false, "inadyn refuses /tmp/ddns/inadyn.conf"},
};

INSTANTIATE_TEST_SUITE_P(Daemon, DdnsDeadStart, ::testing::ValuesIn(dead_starts),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dnstest
