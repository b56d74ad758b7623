// smartdns: the file written (loaded by the real smartdns) and its start.
#include <gtest/gtest.h>

#include "tests/dns/dns_box.h"

namespace dnstest {
namespace {

// Checks the configuration generated from the settings and the command that launches the daemon.
// The fixture stores a common base, each test overrides what it needs and only then runs the
// service, since the file is judged as that start left it. Launches are read from the recorder,
// while the load check runs a separate binary, /tmp/smartdns-check, on the same file.
class Smartdns : public DnsBox {
 protected:
  void SetUp() override {
    DnsBox::SetUp();
    set_all(lan_defaults());
    set_all({"smartdns=1", "wan_hostname=router", "smartdns_use_dns=0", "wan_dns=198.51.100.1 2001:db8::53"});
  }
  // smartdns has no check mode: it runs in the foreground until stopped
  // when the file loads and exits at once when it does not.
  void expect_smartdns_loads() {
    auto r = box.run("timeout 2 /tmp/smartdns-check -f -x -p - -c /tmp/smartdns.conf 2>&1");
    // timeout returns 124 when it had to end the command itself, so smartdns was still running
    // after two seconds; had it quit sooner, its own status would show here.
    EXPECT_EQ(r.status, 124) << r.out << "\n--- /tmp/smartdns.conf:\n" << box.read_file("/tmp/smartdns.conf");
    EXPECT_EQ(r.out.find("load config failed"), std::string::npos) << r.out;
  }
};

TEST_F(Smartdns, BehindDnsmasqGoldenFile) {
  set_all({"smartdns_dualstack_ip_selection=1", "smartdns_prefetch_domain=1", "smartdns_serve_expired=1"});
  ASSERT_EQ(box.service({"smartdns", "start"}).status, 0);
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/smartdns.conf"), "golden/smartdns.conf"));
  // Asserted, not expected, because the next line indexes the first launch.
  ASSERT_EQ(box.recorded("smartdns").size(), 1u);
  EXPECT_EQ(box.recorded("smartdns")[0], (Args{"smartdns", "-c", "/tmp/smartdns.conf"}));
  expect_smartdns_loads();
}

TEST_F(Smartdns, AnsweringTheLanItself) {
  set_all({"dns_dnsmasq=0", "ipv6_enable=1", "smartdns_tcp=1", "tor_enable=1",
           "smartdns_options=speed-check-mode none"});
  box.service({"smartdns", "start"});
  std::string conf = box.read_file("/tmp/smartdns.conf");
  for (const char *l : {"bind [::]:53", "bind-tcp [::]:53", "dnsmasq-lease-file /tmp/dnsmasq.leases",
                        "server 192.168.1.1:5353", "speed-check-mode none"})
    EXPECT_TRUE(has_line(conf, l)) << l << "\n" << conf;
  expect_smartdns_loads();
}

TEST_F(Smartdns, RecursiveResolverReplacesTheUpstreams) {
  set("recursive_dns=1");
  box.service({"smartdns", "start"});
  std::string conf = box.read_file("/tmp/smartdns.conf");
  EXPECT_TRUE(has_line(conf, "server 127.0.0.1:7053")) << conf;
  EXPECT_TRUE(lines_with(conf, "server 198.").empty()) << conf;
}

TEST_F(Smartdns, OffWritesAndStartsNothing) {
  set("smartdns=0");
  box.service({"smartdns", "start"});
  EXPECT_FALSE(box.exists("/tmp/smartdns.conf"));
  EXPECT_TRUE(box.recorded("smartdns").empty());
}

// Written as it stands, the value would split at its newline and "bind :5353" would become a
// directive of its own. The whole name is to be dropped, with the rest of the file still loading.
TEST_F(Smartdns, HostileHostNameLeftOut) {
  set("wan_hostname=router\nbind :5353");
  box.service({"smartdns", "start"});
  std::string conf = box.read_file("/tmp/smartdns.conf");
  EXPECT_TRUE(lines_with(conf, "server-name").empty()) << conf;
  EXPECT_TRUE(lines_with(conf, "bind :5353").empty()) << conf;
  // The log shows the newline as the four characters \x0a, which keeps the message on one line.
  EXPECT_NE(box.syslog().find("wan_hostname \"router\\x0abind :5353\" refused: not a valid domain name"),
            std::string::npos)
      << box.syslog();
  expect_smartdns_loads();
}

}  // namespace
}  // namespace dnstest
