// The kernel side: the ipv6 service's switches read back from
// /proc/sys/net/ipv6, its module lists, the client's command line, and the
// 6in4 tunnel's commands (no SIT here: a recorder stands in for ip).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/ipv6/conf_cases.h"
#include "tests/ipv6/ipv6_box.h"

namespace ipv6test {
namespace {

// Drives the ipv6, dhcp6c, dhcp6s, radvd and WAN services and checks what reaches the system:
// values under /proc/sys, recorded command lines and log lines. Kernel reads real switches back,
// while module tools and daemons are recorders. Tunnel also replaces ip with a recorder and
// compares the commands in order. Recorder logs grow over a test, so checks take the last entry,
// count entries, or delete the log between rows.
class Kernel : public Ipv6Box {
 protected:
  // The key is interface and switch, such as "eth1/accept_ra"; trimming drops the newline so
  // values compare as plain digits.
  std::string sys(const std::string &key) { return trim(box.read_file("/proc/sys/net/ipv6/conf/" + key)); }
  // The modules of a recorded insmod or rmmod list, in order.
  std::vector<std::string> modules(const std::string &tool) {
    std::vector<std::string> out;
    // Joins the arguments of all runs and skips a[0], the tool's own name, so one call with many
    // modules and many calls with one give the same list.
    for (const Args &a : box.recorded(tool))
      for (size_t i = 1; i < a.size(); i++) out.push_back(a[i]);
    return out;
  }
};

TEST_F(Kernel, StartAndStopSwitchTheUplinkAndAll) {
  set_all({"ipv6_enable=1", "wan_proto=dhcp", "wan_ifname=eth1", "lan_ifname=br0"});
  // Set to 1 first, so that the 0 read after the start shows the start wrote it.
  box.run("echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6");
  ASSERT_EQ(box.service({"ipv6", "start"}).status, 0);
  EXPECT_EQ(sys("all/disable_ipv6"), "0");
  EXPECT_EQ(sys("eth1/disable_ipv6"), "0");
  // Linux ignores router advertisements on a forwarding interface when accept_ra is 1; 2 accepts
  // them anyway, which a router's uplink needs.
  EXPECT_EQ(sys("eth1/accept_ra"), "2");
  EXPECT_EQ(sys("br0/accept_ra"), "1");
  std::vector<std::string> in = modules("insmod");
  // The size is asserted before front() and in[3] are touched. A change to the module list has to
  // be carried into this count, and into the 12 below if the stop unloads the module too.
  ASSERT_EQ(in.size(), 17u);
  EXPECT_EQ(in.front(), "ipv6");
  EXPECT_EQ(in[3], "sit");
  EXPECT_EQ(in.back(), "ipcomp6");
  EXPECT_TRUE(logged(box.syslog(), "ipv6", "successfully started")) << box.syslog();

  ASSERT_EQ(box.service({"ipv6", "stop"}).status, 0);
  EXPECT_EQ(sys("all/disable_ipv6"), "1");
  EXPECT_EQ(sys("eth1/disable_ipv6"), "1");
  EXPECT_EQ(sys("eth1/accept_ra"), "1");
  std::vector<std::string> out = modules("rmmod");
  ASSERT_EQ(out.size(), 12u);
  // Unloading begins with the module loaded last and ends with ipv6, which the others build on.
  EXPECT_EQ(out.front(), "ipcomp6");
  EXPECT_EQ(out.back(), "ipv6");
  EXPECT_TRUE(logged(box.syslog(), "ipv6", "successfully stopped")) << box.syslog();
}

// With wan_proto=disabled there is no uplink, so br0 takes its place and gets accept_ra 2, but
// only once ipv6_enable is 1. While it is 0 no module is loaded and br0 keeps 1.
TEST_F(Kernel, DisabledOnlyDisablesAndNoWanMeansTheLan) {
  set_all({"ipv6_enable=0", "wan_proto=disabled", "lan_ifname=br0"});
  box.service({"ipv6", "start"});
  EXPECT_EQ(sys("all/disable_ipv6"), "1");
  EXPECT_TRUE(box.recorded("insmod").empty());
  EXPECT_EQ(sys("br0/accept_ra"), "1");

  box.set("ipv6_enable=1");
  box.service({"ipv6", "start"});
  EXPECT_EQ(sys("all/disable_ipv6"), "0");
  EXPECT_EQ(sys("br0/accept_ra"), "2");
}

TEST_F(Kernel, InterfaceNamesMustBePlain) {
  box.set("ipv6_enable=1");
  box.set("wan_proto=dhcp");
  // The values try path steps, a 17-character name where Linux allows 15, a shell separator and a
  // second word. The switches of "all" and "default" are put to 1 before each start, so a stray
  // write of 2 would show.
  for (const char *bad : {"../all", "eth1/../../all", "a-name-of-sixteen", "eth1;reboot", "eth1 br0"}) {
    SCOPED_TRACE(bad);
    box.run("echo 1 > /proc/sys/net/ipv6/conf/all/accept_ra; echo 1 > /proc/sys/net/ipv6/conf/default/accept_ra");
    box.set(std::string("wan_ifname=") + bad);
    box.service({"ipv6", "start"});
    EXPECT_EQ(sys("all/accept_ra"), "1");
    EXPECT_EQ(sys("default/accept_ra"), "1");
    EXPECT_TRUE(contains(box.syslog(), "wan_ifname \"")) << box.syslog();
  }
}

TEST_F(Kernel, ClientCommandLineAsTheFirmwareRunsIt) {
  set_all(base_settings());
  box.set("ipv6_typ=ipv6pd");
  // Stands for what an earlier lease left behind; the start must erase these keys, which the has()
  // checks below confirm.
  for (const char *k : {"ipv6_prefix=2001:db8::", "ipv6_rtr_addr=2001:db8::1", "ipv6_get_dns=2001:db8::53"}) box.set(k);
  box.service({"dhcp6c", "start"});
  EXPECT_EQ(box.recorded("dhcp6c"), (std::vector<Args>{{"dhcp6c", "-c", "/tmp/dhcp6c.conf", "-T", "LL", "eth1"}}));
  for (const char *k : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"}) EXPECT_FALSE(box.has(k)) << k;
  box.set("dhcp6c_norelease=1");
  box.service({"dhcp6c", "start"});
  EXPECT_EQ(box.recorded("dhcp6c").back(), (Args{"dhcp6c", "-n", "-c", "/tmp/dhcp6c.conf", "-T", "LL", "eth1"}));

  // On a WAN VLAN with priority, the VLAN's egress map comes first.
  box.set("wan_priority=1");
  box.set("wan_ifname=eth1.7");
  box.service({"dhcp6c", "start"});
  EXPECT_EQ(box.recorded("dhcp6c").back(), (Args{"dhcp6c", "-n", "-c", "/tmp/dhcp6c.conf", "-T", "LL", "eth1.7"}));
  ASSERT_FALSE(box.recorded("vconfig").empty());
  // Maps kernel priority 0, the default for packets, to VLAN priority 6 on eth1.7.
  EXPECT_EQ(box.recorded("vconfig").front(), (Args{"vconfig", "set_egress_map", "eth1.7", "0", "6"}));

  // Off, or in another mode, nothing runs.
  for (const char *kv : {"ipv6_typ=ipv6native", "ipv6_enable=0"}) {
    box.set(kv);
    box.service({"dhcp6c", "start"});
  }
  // The three runs are the plain one, the one with -n and the one on the VLAN; the two starts just
  // made add none.
  EXPECT_EQ(box.recorded("dhcp6c").size(), 3u);
}

TEST_F(Kernel, RefusedLanNameStartsNoDaemon) {
  set_all(base_settings());
  // Pasted into a configuration file, the newline would begin a second interface statement.
  set_all({"ipv6_typ=ipv6pd", "dhcp6s_enable=1", "lan_ifname=br0\ninterface eth1"});
  box.service({"dhcp6s", "start"});
  box.service({"radvd", "start"});
  EXPECT_TRUE(box.recorded("dhcp6s").empty());
  EXPECT_TRUE(box.recorded("radvd").empty());
  EXPECT_FALSE(box.exists("/tmp/radvd.conf"));
  // The newline is logged as the four characters \x0a. That keeps the message on one line, which
  // logged() needs because it searches line by line.
  EXPECT_TRUE(logged(box.syslog(), "radvd", "lan_ifname \"br0\\x0ainterface eth1\" refused")) << box.syslog();
}

TEST_F(Kernel, ServerAndRadvdStartOnlyWhenEnabled) {
  set_all(base_settings());
  set_all({"ipv6_typ=ipv6pd", "dhcp6s_enable=1"});
  box.service({"dhcp6s", "start"});
  EXPECT_EQ(box.recorded("dhcp6s"), (std::vector<Args>{{"dhcp6s", "-c", "/tmp/dhcp6s.conf", "br0"}}));
  box.service({"radvd", "start"});
  EXPECT_EQ(box.recorded("radvd"), (std::vector<Args>{{"radvd", "-C", "/tmp/radvd.conf"}}));
  // The box advertises itself as a router, so IPv6 forwarding has to be on once radvd has started.
  EXPECT_EQ(trim(box.read_file("/proc/sys/net/ipv6/conf/all/forwarding")), "1");
  box.set("dhcp6s_enable=0");
  box.set("radvd_enable=0");
  box.service({"dhcp6s", "start"});
  box.service({"radvd", "start"});
  EXPECT_EQ(box.recorded("dhcp6s").size(), 1u);
  EXPECT_EQ(box.recorded("radvd").size(), 1u);
}

// The log shows 576 less 20, that is 556, which is under 1280, the smallest link MTU IPv6 permits,
// so 1280 is advertised. In the second half 1480 lies within the range but exceeds br0's 1400, and
// the link's value wins.
TEST_F(Kernel, LowWanMtuIsClampedWithALogLine) {
  set_all(base_settings());
  set_all({"ipv6_typ=ipv6pd", "wan_mtu=576"});
  box.service({"radvd", "start"});
  EXPECT_TRUE(contains(box.read_file("/tmp/radvd.conf"), " AdvLinkMTU 1280;\n"));
  EXPECT_TRUE(logged(box.syslog(), "radvd", "link MTU 556 outside 1280-1500, advertising 1280")) << box.syslog();
  // And a larger one than the LAN's own link.
  box.run("ip link set br0 mtu 1400");
  set_all({"ipv6_mtu=1480"});
  box.service({"radvd", "start"});
  EXPECT_TRUE(contains(box.read_file("/tmp/radvd.conf"), " AdvLinkMTU 1400;\n"));
}

class Tunnel : public Ipv6Box {
 protected:
  // The order matters: the base SetUp needs the real ip to create br0 and eth1, so the recorder
  // may replace it only afterwards.
  void SetUp() override {
    Ipv6Box::SetUp();
    box.recorder("ip");
    set_all({"ipv6_enable=1", "wan_proto=static", "wan_ifname=eth1", "lan_ifname=br0", "wan_ipaddr=198.51.100.2",
             "wan_netmask=255.255.255.0", "wan_gateway=198.51.100.1", "ipv6_typ=ipv6in4",
             "ipv6_tun_end_ipv4=203.0.113.1", "ipv6_tun_client_addr=2001:db8:ff::2", "ipv6_tun_client_addr_pref=64",
             "ipv6_prefix=2001:db8:1::", "ipv6_pf_len=48", "wan_mtu=1492"});
  }
};

TEST_F(Tunnel, SetUpWithBothMtuRules) {
  // An empty ipv6_mtu derives the value from the WAN: 1492 less the 20 bytes of the outer IPv4
  // header is 1472. A given 1400 is used as it stands.
  struct {
    const char *ipv6_mtu, *mtu;
  } cases[] = {{"", "1472"}, {"1400", "1400"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mtu);
    box.run("rm -f /sbx/log/ip.log");
    box.set(std::string("ipv6_mtu=") + c.ipv6_mtu);
    box.service({"wan_boot", "start"});
    std::vector<Args> want = {
        {"ip", "tunnel", "del", "ip6tun"},
        {"ip", "tunnel", "add", "ip6tun", "mode", "sit", "ttl", "64", "local", "198.51.100.2", "remote", "203.0.113.1"},
        {"ip", "link", "set", "ip6tun", "mtu", c.mtu},
        {"ip", "link", "set", "ip6tun", "up"},
        {"ip", "-6", "addr", "add", "2001:db8:ff::2/64", "dev", "ip6tun"},
        {"ip", "-6", "addr", "add", "2001:db8:1::/48", "dev", "br0"},
        {"ip", "-6", "route", "add", "2000::/3", "dev", "ip6tun"},
    };
    std::vector<Args> got = box.recorded("ip");
    // wan_done tears down before each set-up, which tears down again.
    auto first = std::find(got.begin(), got.end(), want[1]);
    ASSERT_NE(first, got.end()) << box.syslog();
    ASSERT_GE(first - got.begin(), 1);
    // Takes the delete just before the first add and the six commands from the add on, seven in
    // all like want. The assertion above makes sure there is an entry before the add.
    std::vector<Args> seq(first - 1, std::min(got.end(), first + 6));
    EXPECT_EQ(seq, want);
  }
}

TEST_F(Tunnel, RefusedValuesBuildNoTunnel) {
  set_all({"ipv6_tun_end_ipv4=203.0.113.1; reboot", "ipv6_tun_client_addr=2001:db8:ff::2/64\nx"});
  box.service({"wan_boot", "start"});
  // Only an add counts as failure, since deleting an old tunnel is still allowed; the size test
  // comes first so that a[2] exists.
  for (const Args &a : box.recorded("ip")) EXPECT_FALSE(a.size() > 2 && a[1] == "tunnel" && a[2] == "add");
  EXPECT_TRUE(contains(box.syslog(), "ipv6_tun_end_ipv4 \"203.0.113.1; reboot\" refused")) << box.syslog();
}

// 6in4 removes its own ip6tun, while 6to4 and 6rd remove a tunnel named after the uplink and flush
// br0's global addresses. Native mode has nothing to undo.
TEST_F(Tunnel, TeardownPerMode) {
  struct {
    const char *typ;
    std::vector<Args> want;
  } cases[] = {
      {"ipv6in4", {{"ip", "tunnel", "del", "ip6tun"}}},
      {"ipv6to4", {{"ip", "tunnel", "del", "eth1"}, {"ip", "-6", "addr", "flush", "dev", "br0", "scope", "global"}}},
      {"ipv6rd", {{"ip", "tunnel", "del", "eth1"}, {"ip", "-6", "addr", "flush", "dev", "br0", "scope", "global"}}},
      {"ipv6native", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typ);
    box.run("rm -f /sbx/log/ip.log");
    box.set(std::string("ipv6_typ=") + c.typ);
    box.service({"wan", "stop"});
    std::vector<Args> got;
    // Keeps just tunnel commands and address flushes, so other ip calls made while the WAN stops
    // don't disturb the comparison.
    for (const Args &a : box.recorded("ip"))
      if ((a.size() > 2 && a[1] == "tunnel") || (a.size() > 3 && a[2] == "addr" && a[3] == "flush")) got.push_back(a);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace ipv6test
