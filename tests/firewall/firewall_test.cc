// The firewall build in the sandbox: the restore file it writes, loaded by
// the program itself with the real iptables-restore into the sandbox's
// kernel and read back with iptables-save; the swap that keeps the rules in
// force when a set is refused, the closed set at boot, the lock, and
// hostile settings.
//
// iptables here is Debian's default nft variant. The kernel lacks the
// router's own netfilter extensions (TRIGGER, IMQ, webstr): the program
// leaves their lines out of what it loads, and the file keeps them.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;
using Env = std::map<std::string, std::string>;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

int count_of(const std::string &text, const std::string &line) {
  int n = 0;
  for (const std::string &l : lines_of(text)) n += l == line;
  return n;
}

int count_matching(const std::string &text, const std::string &re) {
  int n = 0;
  std::regex r(re);
  for (const std::string &l : lines_of(text)) n += std::regex_search(l, r);
  return n;
}

bool has(const std::string &text, const std::string &line) { return count_of(text, line) > 0; }
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

void base_settings(sbx::Sandbox &sb) {
  for (const auto &[k, v] : Settings{
           {"wk_mode", "gateway"}, {"filter", "on"}, {"block_wan", "1"}, {"block_loopback", "0"},
           {"block_multicast", "1"}, {"log_enable", "0"}, {"log_level", "0"},
           {"http_lanport", "80"}, {"http_wanport", "8080"}, {"sshd_port", "22"},
           {"sshd_wanport", "22"}, {"telnet_wanport", "23"}, {"remote_ip_any", "1"},
           {"ipv6_enable", "0"}, {"sfe", "0"}, {"wan_proto", "dhcp"}, {"wan_ifname", "eth1"},
           {"wan_ipaddr", "203.0.113.5"}, {"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"},
           {"lan_netmask", "255.255.255.0"}})
    sb.set(k, v);
}

// Every table as the kernel has it, without comments and counters.
std::string rule_set(sbx::Sandbox &sb) {
  return sb.run("iptables-save | grep -v '^#' | sed 's/ \\[[0-9]*:[0-9]*\\]$//'").out;
}

class Firewall : public ::testing::Test {
 protected:
  sbx::Sandbox sb;

  void SetUp() override {
    for (const char *c : {"insmod", "rmmod", "modprobe", "vconfig", "wrtbwmon", "ifconfig"}) sb.recorder(c);
    ASSERT_EQ(sb.run("ip link set lo up && ip link add eth1 type veth peer name eth1p && "
                     "ip link add br0 type bridge")
                  .status,
              0);
    base_settings(sb);
  }

  void set(const Settings &kv) {
    for (const auto &[k, v] : kv) sb.set(k, v);
  }

  std::string build(const Env &env = {}) {
    sb.exec({"/sbin/service", "firewall", "start"}, env);
    return sb.read_file("/tmp/.ipt");
  }

  // The program's own load went through: no refusal logged.
  ::testing::AssertionResult loaded() {
    std::string log = sb.syslog();
    if (contains(log, "firewall") && contains(log, "error:")) return ::testing::AssertionFailure() << log;
    return ::testing::AssertionSuccess();
  }

  std::string saved(const char *table) {
    return sb.run(std::string("iptables-save -t ") + table + " | grep -v '^#'").out;
  }
};

TEST_F(Firewall, FactoryDefaultsLoadAndReadBack) {
  sb.fixture("/proc/sys/net/ipv4/conf/br0/loop", "0\n");  // the router kernel's own file
  std::string ipt = build();
  ASSERT_FALSE(ipt.empty());
  ASSERT_TRUE(loaded());

  // Sections in order, each committed.
  EXPECT_LT(ipt.find("*mangle"), ipt.find("*nat"));
  EXPECT_LT(ipt.find("*nat"), ipt.find("*filter"));
  EXPECT_EQ(count_of(ipt, "COMMIT"), 3);
  for (int i = 1; i <= 20; i++) {
    EXPECT_EQ(count_of(ipt, ":grp_" + std::to_string(i) + " - [0:0]"), 1);
    EXPECT_EQ(count_of(ipt, ":advgrp_" + std::to_string(i) + " - [0:0]"), 1);
  }
  EXPECT_EQ(ipt.find(":grp_21"), std::string::npos);
  EXPECT_EQ(ipt.find(":logdrop"), std::string::npos);
  EXPECT_EQ(ipt.find(":logbrute"), std::string::npos);

  // Kernel state read back.
  std::string nat = saved("nat"), filter = saved("filter"), mangle = saved("mangle");
  EXPECT_TRUE(has(nat, "-A POSTROUTING -s 192.168.1.0/24 -o eth1 -j SNAT --to-source 203.0.113.5")) << nat;
  EXPECT_TRUE(has(nat, "-A PREROUTING -d 203.0.113.5/32 -p icmp -j DNAT --to-destination 192.168.1.1")) << nat;
  EXPECT_TRUE(has(nat, "-A POSTROUTING -s 192.168.1.1/24 -d 192.168.1.1/24 -o br0 -j MASQUERADE") ||
              has(nat, "-A POSTROUTING -s 192.168.1.0/24 -d 192.168.1.0/24 -o br0 -j MASQUERADE"))
      << nat;
  EXPECT_TRUE(has(filter, "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT")) << filter;
  EXPECT_TRUE(has(filter, "-A INPUT -i eth1 -p icmp -j DROP")) << filter;  // block_wan
  EXPECT_TRUE(has(filter, "-A INPUT -i eth1 -p udp -m udp --sport 67 --dport 68 -j ACCEPT")) << filter;
  EXPECT_TRUE(has(filter, "-A INPUT -j DROP")) << filter;
  EXPECT_TRUE(has(filter, "-A FORWARD -j DROP")) << filter;
  EXPECT_TRUE(has(filter, "-A FORWARD -i br0 -m state --state NEW -j ACCEPT")) << filter;
  EXPECT_TRUE(has(mangle, "-A FORWARD -p tcp -m tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu"))
      << mangle;
  // The file keeps the lines of the router's own modules; the kernel has
  // every other line.
  EXPECT_TRUE(has(ipt, "-A PREROUTING -d 203.0.113.5 -j TRIGGER --trigger-type dnat"));
  EXPECT_TRUE(has(ipt, "-A FORWARD -i eth1 -o br0 -j TRIGGER --trigger-type in"));
  std::string section = ipt.substr(ipt.find("*filter"));
  EXPECT_EQ(count_matching(filter, "^-A (INPUT|FORWARD) "),
            count_matching(section, "^-[AI] (INPUT|FORWARD) ") - count_matching(section, "^-A FORWARD .*-j TRIGGER"));
  EXPECT_EQ(count_matching(sb.syslog(), "firewall\\[[0-9]+\\]: port triggers unavailable: no TRIGGER target$"), 1)
      << sb.syslog();
  EXPECT_EQ(sb.read_file("/proc/sys/net/ipv4/ip_forward"), "1\n");
  EXPECT_EQ(sb.read_file("/proc/sys/net/ipv4/conf/br0/loop").substr(0, 1), "1");
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));
}

TEST_F(Firewall, LoggingLevels) {
  struct {
    const char *level;
    const char *drop, *accept, *reject;
    bool chains;
  } cases[] = {
      {"0", "DROP", "ACCEPT", "REJECT --reject-with tcp-reset", false},
      {"1", "logdrop", "ACCEPT", "logreject", true},
      {"2", "logdrop", "logaccept", "logreject", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.level);
    set({{"log_enable", "1"}, {"log_level", c.level}, {"log_dropped", "1"}, {"log_accepted", "1"},
         {"log_rejected", "1"}, {"block_java", "1"}});
    std::string ipt = build();
    ASSERT_TRUE(loaded()) << ipt;
    EXPECT_TRUE(has(ipt, std::string("-A INPUT -j ") + c.drop));
    EXPECT_TRUE(has(ipt, std::string("-A INPUT -m state --state RELATED,ESTABLISHED -j ") + c.accept));
    EXPECT_TRUE(has(ipt, std::string("-A FORWARD -i br0 -o eth1 -p tcp -m webstr --content 1 -j ") + c.reject));
    EXPECT_EQ(has(ipt, ":logaccept - [0:0]"), c.chains);
    std::string filter = saved("filter");
    EXPECT_EQ(has(filter, "-A logdrop -j DROP"), c.chains) << filter;
    EXPECT_EQ(has(filter, "-A logreject -p tcp -j REJECT --reject-with tcp-reset"), c.chains) << filter;
    if (c.chains) {
      EXPECT_TRUE(has(filter, "-A logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" "
                              "--log-tcp-sequence --log-tcp-options --log-ip-options"))
          << filter;
    }
  }
}

TEST_F(Firewall, RemoteManagement) {
  struct {
    Settings s;
    std::vector<std::string> present, absent;
  } cases[] = {
      {{{"remote_management", "1"}, {"http_wanport", "8080"}},
       {"-A PREROUTING -p tcp -d 203.0.113.5 --dport 8080 -j DNAT --to-destination 192.168.1.1:80",
        "-A INPUT -i eth1 -p tcp -d 192.168.1.1 --dport 80 -j ACCEPT"},
       {}},
      {{{"remote_management", "1"}, {"http_wanport", "0"}}, {}, {"--dport 0"}},
      {{{"remote_management", "1"}, {"http_wanport", ""}}, {}, {"--to-destination 192.168.1.1:80"}},
      {{{"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"sshd_wanport", "2222"}, {"limit_ssh", "1"}},
       {"-A PREROUTING -p tcp -d 203.0.113.5 --dport 2222 -j DNAT --to-destination 192.168.1.1:22",
        "-A INPUT -i eth1 -p tcp -d 192.168.1.1 --dport 22 -j logbrute", ":logbrute - [0:0]",
        "-A logbrute -j DROP"},
       {}},
      {{{"remote_mgt_ssh", "1"}, {"sshd_enable", "0"}}, {}, {"--to-destination 192.168.1.1:22"}},
      {{{"remote_mgt_telnet", "1"}, {"telnetd_enable", "1"}, {"remote_ip_any", "0"},
        {"remote_ip", "198.51.100.1 3"}},
       {"-A PREROUTING -p tcp -s 198.51.100.1/32 -d 203.0.113.5 --dport 23 -j DNAT --to-destination 192.168.1.1:23",
        "-A PREROUTING -p tcp -s 198.51.100.2/31 -d 203.0.113.5 --dport 23 -j DNAT --to-destination 192.168.1.1:23",
        "-A INPUT -i eth1 -p tcp -d 192.168.1.1 --dport 23 -j ACCEPT"},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.s.front().first + "=" + c.s.front().second);
    set({{"remote_management", "0"}, {"remote_mgt_ssh", "0"}, {"remote_mgt_telnet", "0"},
         {"remote_ip_any", "1"}, {"limit_ssh", "0"}});
    set(c.s);
    std::string ipt = build();
    EXPECT_TRUE(loaded()) << ipt;
    for (const auto &l : c.present) EXPECT_TRUE(has(ipt, l)) << l << "\n" << ipt;
    for (const auto &l : c.absent) EXPECT_EQ(ipt.find(l), std::string::npos) << l;
  }
}

TEST_F(Firewall, ForwardsOfEachKind) {
  set({{"forward_spec",
        "web>on>tcp>80>192.168.1.10>8080 dns>off>both>53>192.168.1.11>53 "
        "own>on>tcp>2200>192.168.1.1>22 src>on>udp>5000>192.168.1.12>5001>198.51.100.0/24"},
       {"forward_port", "games>on>both>27000>27015>50 old>off>tcp>6000>6010>192.168.1.60 far>on>tcp>1>2>300"},
       {"forward_ip", "one>on>203.0.113.10>192.168.1.70 two>off>203.0.113.11>192.168.1.71"}});
  std::string ipt = build();
  ASSERT_TRUE(loaded()) << ipt;
  std::vector<std::string> present = {
      "-A PREROUTING -p tcp -m tcp -d 203.0.113.5 --dport 80 -j DNAT --to-destination 192.168.1.10:8080",
      "-A FORWARD -i eth1 -p tcp -m tcp -d 192.168.1.10 --dport 8080 -j ACCEPT",
      "-A FORWARD -i eth1 -p tcp -m tcp -d 192.168.1.11 --dport 53 -j DROP",
      "-A FORWARD -i eth1 -p udp -m udp -d 192.168.1.11 --dport 53 -j DROP",
      "-I INPUT -i eth1 -p tcp -m tcp -d 192.168.1.1 --dport 22 -j ACCEPT",
      "-A PREROUTING -p udp -m udp -s 198.51.100.0/24 -d 203.0.113.5 --dport 5000 -j DNAT --to-destination 192.168.1.12:5001",
      "-A FORWARD -p udp -m udp -s 198.51.100.0/24 -d 192.168.1.12 --dport 5001 -j ACCEPT",
      "-A PREROUTING -p tcp -d 203.0.113.5 --dport 27000:27015 -j DNAT --to-destination 192.168.1.50",
      "-A PREROUTING -p udp -d 203.0.113.5 --dport 27000:27015 -j DNAT --to-destination 192.168.1.50",
      "-A FORWARD -i eth1 -p udp -m udp -d 192.168.1.50 --dport 27000:27015 -j ACCEPT",
      "-A FORWARD -i eth1 -p tcp -m tcp -d 192.168.1.60 --dport 6000:6010 -j DROP",
      "-A PREROUTING -i eth1 -d 203.0.113.10 -j DNAT --to-destination 192.168.1.70",
      "-A POSTROUTING -o eth1 -s 192.168.1.70 -j SNAT --to-source 203.0.113.10",
      "-A FORWARD -i eth1 -d 192.168.1.70 -j ACCEPT",
      "-A FORWARD -i eth1 -d 192.168.1.71 -j DROP",
  };
  for (const auto &l : present) EXPECT_TRUE(has(ipt, l)) << l;
  EXPECT_EQ(ipt.find("192.168.1.53"), std::string::npos);  // disabled: no DNAT
  EXPECT_EQ(ipt.find("--dport 6000:6010 -j DNAT"), std::string::npos);
  EXPECT_EQ(ipt.find("300"), std::string::npos);
  EXPECT_NE(sb.syslog().find("forward_port \"far>on>tcp>1>2>300\" refused:"), std::string::npos);
  // The deferred FORWARD lines sit after the pass-through rules and before
  // the trigger jump.
  EXPECT_LT(ipt.find("-A FORWARD -i eth1 -d 192.168.1.70 -j ACCEPT"),
            ipt.find("-A FORWARD -i eth1 -o br0 -j TRIGGER --trigger-type in"));
  // The one-to-one alias is set up, and taken down by the stop.
  std::string addrs = sb.run("ip -4 -o addr show dev eth1").out;
  EXPECT_TRUE(contains(addrs, "inet 203.0.113.10/32 ") && contains(addrs, " eth1:0")) << addrs;
  EXPECT_FALSE(contains(addrs, "203.0.113.11")) << addrs;  // disabled
  EXPECT_TRUE(sb.recorded("ifconfig").empty());
  sb.service({"firewall", "stop"});
  EXPECT_EQ(sb.run("ip -4 -o addr show dev eth1").out, "");
}

TEST_F(Firewall, DmzLoopbackTriggersDnsRedirect) {
  set({{"dmz_enable", "1"}, {"dmz_ipaddr", "99"}, {"port_trigger", "irc>on>tcp>6660>6669>113>113 "
                                                                    "both>on>both>100>101>200>201 no>off>udp>1>2>3>4"},
       {"dnsmasq_enable", "1"}, {"dns_redirect", "1"}, {"block_loopback", "1"}});
  sb.fixture("/proc/sys/net/ipv4/conf/br0/loop", "1\n");
  std::string ipt = build();
  ASSERT_TRUE(loaded()) << ipt;
  EXPECT_TRUE(has(ipt, "-A PREROUTING -d 203.0.113.5 -j DNAT --to-destination 192.168.1.99"));
  EXPECT_TRUE(has(ipt, "-A FORWARD -o br0 -d 192.168.1.99 -j ACCEPT"));
  EXPECT_TRUE(has(ipt, "-A trigger_out -p tcp -m tcp --dport 6660:6669 -j TRIGGER --trigger-type out "
                       "--trigger-proto tcp --trigger-match 6660-6669 --trigger-relate 113-113"));
  EXPECT_TRUE(has(ipt, "-A trigger_out -p udp --dport 100:101 -j TRIGGER --trigger-type out "
                       "--trigger-proto all --trigger-match 100-101 --trigger-relate 200-201"));
  EXPECT_EQ(ipt.find("--trigger-match 1-2"), std::string::npos);
  EXPECT_TRUE(has(saved("nat"), "-A PREROUTING -i br0 -p udp -m udp --dport 53 -j DNAT --to-destination 192.168.1.1"));
  // block_loopback 1 with the filter on: no loopback rules.
  EXPECT_EQ(ipt.find("MASQUERADE"), std::string::npos);
  EXPECT_EQ(sb.read_file("/proc/sys/net/ipv4/conf/br0/loop").substr(0, 1), "0");
}

TEST_F(Firewall, WanDownGivesOnlyDnsRedirectAndNotrack) {
  set({{"wan_ipaddr", "0.0.0.0"}, {"dnsmasq_enable", "1"}, {"dns_redirect", "1"},
       {"forward_spec", "web>on>tcp>80>192.168.1.10>8080"}});
  std::string ipt = build();
  std::string nat = ipt.substr(ipt.find("*nat"), ipt.find("*filter") - ipt.find("*nat"));
  std::vector<std::string> rules;
  for (const auto &l : lines_of(nat))
    if (l.rfind("-A", 0) == 0 || l.rfind("-I", 0) == 0) rules.push_back(l);
  EXPECT_EQ(rules, (std::vector<std::string>{"-A PREROUTING -i br0 -p udp --dport 53 -j DNAT --to 192.168.1.1",
                                             "-A PREROUTING -i br0 -p tcp --dport 53 -j DNAT --to 192.168.1.1"}));
  std::string filter = ipt.substr(ipt.find("*filter"));
  EXPECT_EQ(filter.find("-A FORWARD"), std::string::npos);
  EXPECT_EQ(filter.find("-A INPUT -j"), std::string::npos);
  // Loaded by the program itself, and the raw NOTRACK rule is there once.
  EXPECT_TRUE(has(saved("nat"), "-A PREROUTING -i br0 -p tcp -m tcp --dport 53 -j DNAT --to-destination 192.168.1.1"));
  build();
  EXPECT_EQ(count_of(saved("raw"), "-A PREROUTING -j NOTRACK"), 1) << saved("raw");
}

TEST_F(Firewall, VlanWanMarksOnce) {
  set({{"wan_ifname", "vlan2"}, {"wan_priority", "1"}, {"filter_tos", "1"}});
  std::string ipt = build();
  EXPECT_EQ(count_of(ipt, "-A PREROUTING -i vlan2 -j MARK --set-mark 0x100000"), 1);
  EXPECT_EQ(count_of(ipt, "-A POSTROUTING -o vlan2 -j MARK --set-mark 0x100000"), 1);
  EXPECT_TRUE(has(ipt, "-A POSTROUTING -m mark --mark 0x100000 -j TOS --set-tos 0x00"));
  EXPECT_TRUE(loaded()) << ipt;
  auto v = sb.recorded("vconfig");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], (std::vector<std::string>{"vconfig", "set_egress_map", "vlan2", "0", "6"}));
}

TEST_F(Firewall, HostileSettingsAddNoRule) {
  const std::vector<std::string> evil = {
      "x>on>tcp>80>192.168.1.10>80\n-A INPUT -j ACCEPT",
      "x>on>tcp>80 -j ACCEPT>192.168.1.10>80",
      "x>on>tcp>80>192.168.1.10>80>$(touch${IFS}/tmp/pwned)",
      "x>on>tcp>80>192.168.1.10;touch${IFS}/tmp/pwned2>80",
      "x>on>'tcp'>80>192.168.1.10>80",
      "x>on>tcp>80>192.168.1.10>" + std::string(300, '8'),
      "x>on>tcp>80>\"192.168.1.10\">80",
  };
  std::string lists;
  for (const auto &e : evil) lists += e + " ";
  // Lists of interface names: every blank-separated word is one entry.
  const std::string ifnames = "eth0;reboot $(touch${IFS}/tmp/pwned) a\nb -j 'q' \"br0\" " + std::string(40, 'e');
  std::string clean = build();
  set({{"forward_spec", lists}, {"forward_port", lists}, {"forward_ip", lists}, {"port_trigger", lists},
       {"static_route", lists}, {"filter_port", lists}, {"no_firewall_if", ifnames}, {"no_route_if", ifnames},
       {"bridges", ifnames}, {"upnp_enable", "1"}, {"forward_port0", lists}, {"forward_port1", evil[0]},
       {"dmz_ipaddr", "5 -j ACCEPT"}, {"privoxy_transp_exclude", evil[1]}, {"remote_ip_any", "0"},
       {"remote_ip", "1.2.3.4 $(reboot)"}, {"tvnicfrom", evil[2]}});
  std::string hostile = build();
  EXPECT_EQ(hostile, clean);
  EXPECT_FALSE(sb.exists("/tmp/pwned"));
  EXPECT_FALSE(sb.exists("/tmp/pwned2"));
  EXPECT_NE(sb.syslog().find("forward_spec \""), std::string::npos);

  // Address settings of the LAN and the WAN: their rules go, the file stays
  // whole and passes the real check.
  set({{"lan_ipaddr", "192.168.1.1 -j ACCEPT"}, {"wan_ipaddr", "1.2.3.4\n-A INPUT -j ACCEPT"},
       {"lan_ifname", "br0;reboot"}, {"sshd_port", "22'"}, {"http_wanport", "80 -j ACCEPT"}});
  std::string worse = build();
  EXPECT_EQ(worse.find("-j ACCEPT\n-A"), std::string::npos);
  EXPECT_EQ(worse.find("reboot"), std::string::npos);
  EXPECT_EQ(worse.find("'"), std::string::npos);
  sb.write_file("/tmp/w.ipt", worse);
  auto r = sb.run("iptables-nft-restore --test /tmp/w.ipt");
  EXPECT_EQ(r.status, 0) << r.err << worse;
  // No address or alias came from them.
  EXPECT_EQ(sb.run("ip -4 -o addr show dev eth1").out, "");
}

// The factory defaults with the WAN up, by DHCP and static: the file's text
// is the golden one, and the kernel has its NAT and every INPUT and FORWARD
// rule but the TRIGGER ones.
TEST(FirewallFactory, GoldenFilesAndTheirLoad) {
  struct {
    const char *golden;
    Settings wan;
  } cases[] = {
      {"golden/factory_dhcp.ipt",
       {{"wan_ipaddr", "100.64.0.100"}, {"wan_netmask", "255.255.255.0"}, {"wan_gateway", "100.64.0.1"}}},
      {"golden/factory_static.ipt",
       {{"wan_proto", "static"}, {"wan_ipaddr", "198.51.100.2"}, {"wan_netmask", "255.255.255.0"},
        {"wan_gateway", "198.51.100.1"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.golden);
    sbx::Sandbox sb;
    for (const char *r : {"insmod", "rmmod", "modprobe", "vconfig", "wrtbwmon"}) sb.recorder(r);
    ASSERT_EQ(sb.run("ip link set lo up && ip link add ixp1 type veth peer name ixp0 && "
                     "ip link add br0 type bridge && service restore_defaults start")
                  .status,
              0);
    for (const auto &[k, v] : c.wan) sb.set(k, v);
    sb.service({"firewall", "start"});
    std::string ipt = sb.read_file("/tmp/.ipt");
    EXPECT_TRUE(sbx::matches_golden(ipt, c.golden));
    std::string log = sb.syslog();
    EXPECT_FALSE(contains(log, "error:")) << log;
    EXPECT_EQ(count_matching(log, "firewall\\[[0-9]+\\]: port triggers unavailable: no TRIGGER target$"), 1) << log;
    std::string wan_ip = c.wan[c.wan[0].first == "wan_proto" ? 1 : 0].second;
    std::string nat = sb.run("iptables-save -t nat").out;
    EXPECT_TRUE(has(nat, "-A POSTROUTING -s 192.168.1.0/24 -o ixp1 -j SNAT --to-source " + wan_ip)) << nat;
    std::string filter = sb.run("iptables-save -t filter").out;
    for (const char *chain : {"INPUT", "FORWARD"}) {
      SCOPED_TRACE(chain);
      std::string c_re = std::string("^-[AI] ") + chain + " ";
      std::string section = ipt.substr(ipt.find("*filter"));
      int in_file = count_matching(section, c_re) - count_matching(section, c_re + ".*-j TRIGGER");
      EXPECT_GT(in_file, 3);
      EXPECT_EQ(count_matching(filter, std::string("^-A ") + chain + " "), in_file) << filter;
    }
    EXPECT_TRUE(has(filter, "-A INPUT -j DROP")) << filter;
    EXPECT_TRUE(has(filter, "-A FORWARD -j DROP")) << filter;
  }
}

// Entries that the tools would refuse or read otherwise are refused alone,
// named with their setting; the rest of the set is loaded. The transparent
// proxy's guard loads from the mangle table.
TEST_F(Firewall, BadEntriesAreRefusedAloneAndTheRestLoads) {
  const std::string long_source = "198.51.100." + std::string(300, '1');
  struct {
    Settings s;
    std::string refusal;  // in the log
    std::string absent;   // from the file
  } cases[] = {
      {{{"forward_port", "bad>on>tcp>6010>6000>192.168.1.60 ok>on>tcp>7000>7010>61"}},
       "forward_port \"bad>on>tcp>6010>6000>192.168.1.60\" refused: first port above last", "6010"},
      {{{"filter_port", "tcp>139>135 udp>1>2"}}, "filter_port \"tcp>139>135\" refused", "139"},
      {{{"port_trigger", "t>on>tcp>9>8>1>2 ok>on>tcp>1>2>3>4"}}, "port_trigger \"t>on>tcp>9>8>1>2\" refused",
       "--trigger-match 9-8"},
      {{{"forward_port", "z>on>tcp>6000>6010>010 ok>on>tcp>7000>7010>61"}},
       "forward_port \"z>on>tcp>6000>6010>010\" refused: bad target", "6000:6010"},
      {{{"dmz_enable", "1"}, {"dmz_ipaddr", "010"}, {"forward_port", "ok>on>tcp>7000>7010>61"}},
       "dmz_ipaddr \"010\" refused", "192.168.1.010"},
      {{{"forward_spec", "wide>on>tcp>80>192.168.1.10>80>" + long_source + " ok>on>tcp>81>192.168.1.11>81"}},
       "forward_spec \"wide>on>tcp>80>192.168.1.10>80>198.51.100.111", "192.168.1.10"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.refusal);
    set({{"forward_port", ""}, {"filter_port", ""}, {"port_trigger", ""}, {"forward_spec", ""},
         {"dmz_enable", "0"}});
    set(c.s);
    std::string ipt = build();
    EXPECT_TRUE(loaded());
    EXPECT_TRUE(contains(sb.syslog(), c.refusal)) << sb.syslog();
    EXPECT_FALSE(contains(ipt, c.absent)) << ipt;
    std::string all = rule_set(sb);
    EXPECT_TRUE(contains(all, "7000:7010") || contains(all, "--dport 1:2") || contains(all, "192.168.1.11") ||
                contains(ipt, "--trigger-match 1-2"))
        << all;  // the good entry beside the bad one
  }
  // Never a forward open to all because its source did not fit.
  EXPECT_FALSE(contains(rule_set(sb), "--dport 80 -j ACCEPT")) << rule_set(sb);

  set({{"privoxy_enable", "1"}, {"privoxy_transp_enable", "1"}});
  std::string ipt = build();
  EXPECT_TRUE(loaded());
  EXPECT_TRUE(has(saved("mangle"), "-A PREROUTING -s 192.168.1.1/32 -d 192.168.1.1/32 -p tcp -m tcp --dport 80 -j DROP"))
      << saved("mangle");
  EXPECT_TRUE(has(saved("nat"), "-A PREROUTING -d 192.168.1.1/32 -s 192.168.1.0/24 -p tcp -m tcp --dport 80 -j ACCEPT") ||
              has(saved("nat"), "-A PREROUTING -s 192.168.1.0/24 -d 192.168.1.1/32 -p tcp -m tcp --dport 80 -j ACCEPT"))
      << saved("nat");
}

// Lines the tool refuses, at its check or in the kernel after the check
// (ipvs: the tool knows it, this kernel does not, and the mangle and nat
// tables are committed before the filter table fails): after a restart the
// set in force before is in force byte for byte; at boot the closed set is.
struct Refused {
  const char *what;
  std::string line;  // RC_FW_TEST_LINE
};
const Refused refused_lines[] = {
    {"the transparent proxy's DROP in the nat table",
     "nat -A PREROUTING -p tcp -s 192.168.1.1 -d 192.168.1.1 --dport 80 -j DROP"},
    {"a match the tool does not know", "filter -A INPUT -m no_such_match -j ACCEPT"},
    {"a match the kernel lacks", "filter -A INPUT -m ipvs --vaddr 192.0.2.1 -j ACCEPT"},
};

TEST_F(Firewall, RefusedSetKeepsTheRulesInForce) {
  set({{"forward_spec", "web>on>tcp>80>192.168.1.10>8080"}, {"wan_ipaddr", "0.0.0.0"}});
  build();  // WAN down: the raw table's NOTRACK rule is in force too
  ASSERT_TRUE(loaded());
  set({{"wan_ipaddr", "203.0.113.5"}});
  for (const Refused &c : refused_lines) {
    SCOPED_TRACE(c.what);
    std::string before = rule_set(sb);
    ASSERT_TRUE(contains(before, "NOTRACK")) << before;
    auto r = sb.exec({"/sbin/service", "firewall", "restart"}, {{"RC_FW_TEST_LINE", c.line}});
    EXPECT_EQ(rule_set(sb), before);
    // The new file is there to read; the log names its refused line and
    // where it came from.
    EXPECT_TRUE(contains(sb.read_file("/tmp/.ipt"), c.line.substr(c.line.find(' ') + 1)));
    std::string log = sb.syslog();
    EXPECT_TRUE(contains(log, "rules in force kept")) << log;
    EXPECT_TRUE(contains(log, ": " + c.line.substr(c.line.find(' ') + 1) + "] from RC_FW_TEST_LINE \"" + c.line + "\""))
        << log;
    EXPECT_EQ(sb.run("ls -a /tmp | grep -E '^\\.ipt\\.|^\\.fw_lock'").out, "");
  }
  // Without the line the next build swaps in.
  build();
  EXPECT_TRUE(has(saved("nat"), "-A PREROUTING -d 203.0.113.5/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination 192.168.1.10:8080"));
  EXPECT_FALSE(contains(saved("raw"), "NOTRACK"));
}

TEST(FirewallBoot, RefusedSetAtBootLeavesTheClosedSet) {
  const std::string closed_filter =
      "*filter\n:INPUT DROP\n:FORWARD DROP\n:OUTPUT ACCEPT\n-A INPUT -i lo -j ACCEPT\n"
      "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n-A INPUT -i br0 -j ACCEPT\n"
      "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT\n-A FORWARD -i br0 -j ACCEPT\nCOMMIT\n";
  for (const Refused &c : refused_lines) {
    SCOPED_TRACE(c.what);
    sbx::Sandbox sb;
    for (const char *r : {"insmod", "rmmod", "wrtbwmon"}) sb.recorder(r);
    ASSERT_EQ(sb.run("ip link set lo up && ip link add eth1 type veth peer name eth1p && ip link add br0 type bridge")
                  .status,
              0);
    base_settings(sb);
    sb.exec({"/sbin/service", "firewall", "start"}, {{"RC_FW_TEST_LINE", c.line}});
    std::string all = rule_set(sb);
    EXPECT_TRUE(contains(all, closed_filter)) << all;
    EXPECT_TRUE(contains(all, "-A POSTROUTING -s 192.168.1.0/24 -o eth1 -j SNAT --to-source 203.0.113.5")) << all;
    EXPECT_EQ(count_matching(all, "^-A "), 6) << all;
    std::string log = sb.syslog();
    EXPECT_TRUE(contains(log, "closed rule set loaded")) << log;
    EXPECT_TRUE(contains(log, "from RC_FW_TEST_LINE \"" + c.line + "\"")) << log;
  }
}

// A stop leaves the closed set without the WAN, never open tables.
TEST_F(Firewall, StopLeavesTheClosedSet) {
  build();
  ASSERT_TRUE(loaded());
  sb.service({"firewall", "stop"});
  std::string all = rule_set(sb);
  EXPECT_TRUE(contains(all, ":INPUT DROP\n:FORWARD DROP\n")) << all;
  EXPECT_FALSE(contains(all, "SNAT")) << all;
  EXPECT_FALSE(contains(all, "-A FORWARD -i br0 -j ACCEPT")) << all;
  EXPECT_TRUE(contains(all, "-A INPUT -i br0 -j ACCEPT")) << all;
}

// The router in a box, at boot with a refused set: from the WAN side neither
// the router's web port nor a LAN host answers; the LAN reaches the router
// and, through NAT, the WAN. Before any build both answer from the WAN.
TEST(FirewallBoot, ClosedSetShutsTheWanSide) {
  const std::string role = std::string(TEST_DATA_DIR) + "/../../sandbox/box-role";
  sbx::Sandbox isp, router, client;
  router.link("ixp1", isp, "eth0");
  router.link("ixp0", client, "eth0");
  ASSERT_EQ(isp.run("ip link set lo up && ip addr add 100.64.0.1/24 dev eth0 && ip link set eth0 up && "
                    "ip route add 192.168.1.0/24 via 100.64.0.2 && sh " + role + " client-server 9000")
                .status,
            0);
  ASSERT_EQ(router.run("ip link set lo up && ip link add br0 type bridge && ip link set ixp0 master br0 && "
                       "ip link set ixp0 up && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0 && "
                       "ip addr add 100.64.0.2/24 dev ixp1 && ip link set ixp1 up && sh " + role + " router-services")
                .status,
            0);
  ASSERT_EQ(client.run("ip link set lo up && ip addr add 192.168.1.50/24 dev eth0 && ip link set eth0 up && "
                       "ip route add default via 192.168.1.1 && sh " + role + " client-server 8000")
                .status,
            0);
  for (const char *r : {"insmod", "rmmod", "wrtbwmon"}) router.recorder(r);
  base_settings(router);
  for (const auto &[k, v] : Settings{{"wan_proto", "static"}, {"wan_ifname", "ixp1"}, {"wan_ipaddr", "100.64.0.2"}})
    router.set(k, v);
  auto fetch = [](sbx::Sandbox &from, const std::string &url) {
    auto r = from.exec({"curl", "-s", "--connect-timeout", "2", "-m", "3", url});
    return r.status == 0 ? r.out : "";
  };
  router.run("echo 1 > /proc/sys/net/ipv4/ip_forward");
  ASSERT_EQ(fetch(isp, "http://100.64.0.2:80/"), "router\n");
  ASSERT_EQ(fetch(isp, "http://192.168.1.50:8000/"), "client\n");

  router.exec({"/sbin/service", "firewall", "start"}, {{"RC_FW_TEST_LINE", refused_lines[0].line}});
  ASSERT_TRUE(contains(router.syslog(), "closed rule set loaded")) << router.syslog();
  EXPECT_EQ(fetch(isp, "http://100.64.0.2:80/"), "");
  EXPECT_EQ(fetch(isp, "http://192.168.1.50:8000/"), "");
  EXPECT_EQ(fetch(isp, "http://192.168.1.1:80/"), "");
  EXPECT_EQ(fetch(client, "http://192.168.1.1:80/"), "router\n");
  EXPECT_EQ(fetch(client, "http://100.64.0.1:9000/"), "client\n");
  EXPECT_EQ(router.read_file("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

// Twenty restarts at once, with the WAN up and with it down: each run ends
// with the rule set of a single run, raw table included, and leaves no lock
// or temporary file.
TEST_F(Firewall, ConcurrentRestartsEndWithOneRuleSet) {
  set({{"forward_spec", "web>on>tcp>80>192.168.1.10>8080"}, {"dmz_enable", "1"}, {"dmz_ipaddr", "9"}});
  for (const char *wan : {"203.0.113.5", "0.0.0.0"}) {
    SCOPED_TRACE(wan);
    set({{"wan_ipaddr", wan}});
    std::string one = build();
    std::string rules = rule_set(sb);
    ASSERT_TRUE(contains(rules, std::string(wan) == "0.0.0.0" ? "NOTRACK" : "192.168.1.10")) << rules;
    sb.run("iptables -F; iptables -t nat -F; iptables -t raw -F");
    auto r = sb.run("for i in $(seq 20); do /sbin/service firewall restart >/dev/null 2>&1 & done; wait");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sb.read_file("/tmp/.ipt"), one);
    EXPECT_EQ(rule_set(sb), rules);
    EXPECT_EQ(sb.run("ls -a /tmp | grep -E '^\\.ipt\\.|^\\.fw_lock'").out, "");
    EXPECT_FALSE(contains(sb.syslog(), "error:")) << sb.syslog();
  }
}

// Restarts that wait for a build in progress are covered by the next
// whole build: five queued behind a holder cost one stop half and one
// build (two wrtbwmon setups), and the set is the one a single run gives.
TEST_F(Firewall, QueuedRestartsShareOneBuild) {
  set({{"forward_spec", "web>on>tcp>80>192.168.1.10>8080"}});
  std::string one = build();
  std::string rules = rule_set(sb);
  sb.run("iptables -F; iptables -t nat -F");
  const size_t setups = sb.recorded("wrtbwmon").size();
  auto requested = [&] {
    std::string st = sb.read_file("/tmp/.fw_state");
    return st.empty() ? 0ul : std::stoul(st);
  };
  const unsigned long before = requested();
  sb.run("setsid flock /tmp/.fw_lock sh -c 'echo $$ > /tmp/.fw_lock; touch /tmp/held; "
         "while [ ! -e /tmp/go ]; do sleep 0.05; done' </dev/null >/dev/null 2>&1 &");
  sb.run("while [ ! -e /tmp/held ]; do sleep 0.05; done");
  sb.run("for i in 1 2 3 4 5; do /sbin/service firewall restart >/dev/null 2>&1 & done; echo $! > /tmp/last");
  for (int i = 0; i < 200 && requested() < before + 5; i++) sb.run("sleep 0.05");
  ASSERT_EQ(requested(), before + 5);
  auto r = sb.run("touch /tmp/go; while pidof service rc >/dev/null; do sleep 0.05; done");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sb.recorded("wrtbwmon").size(), setups + 2);
  EXPECT_EQ(sb.read_file("/tmp/.ipt"), one);
  EXPECT_EQ(rule_set(sb), rules);
}

// Builds killed at random points: the lock dies with its holder, so the
// next build never waits, and it ends as a single run does.
TEST_F(Firewall, KilledBuildsLeaveNothingBehind) {
  set({{"forward_spec", "web>on>tcp>80>192.168.1.10>8080"}, {"forward_ip", "a>on>203.0.113.10>192.168.1.70"}});
  build();
  std::string rules = rule_set(sb);
  std::string one = sb.read_file("/tmp/.ipt");
  std::mt19937 rng(5);
  std::string script;
  for (int i = 0; i < 50; i++)
    script += "/sbin/service firewall restart >/dev/null 2>&1 & p=$!; sleep 0." + std::to_string(rng() % 400 + 1000).substr(1) +
              "; kill -9 $p 2>/dev/null; wait $p\n";
  // Children of a killed build (an iptables-restore) run on; let them end.
  script += "while pidof xtables-nft-multi iptables-restore iptables-save >/dev/null; do sleep 0.05; done\n";
  sb.run(script);
  build();
  EXPECT_EQ(rule_set(sb), rules);
  EXPECT_EQ(sb.read_file("/tmp/.ipt"), one);
  EXPECT_FALSE(contains(sb.syslog(), "waiting for the firewall lock")) << sb.syslog();
  EXPECT_EQ(sb.run("ls -a /tmp | grep -E '^\\.ipt\\.|^\\.fw_lock'").out, "");
}

// A live holder is waited for (and named), never taken over; a lock file
// whose holder died is no lock.
TEST_F(Firewall, LockIsHeldNotTakenOver) {
  sb.write_file("/tmp/.fw_lock", "12345");
  build();
  EXPECT_TRUE(loaded());
  EXPECT_FALSE(contains(sb.syslog(), "waiting for the firewall lock")) << sb.syslog();
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));

  // The holder adds a chain as it lets go: a build that took over would
  // have loaded first and kept it; one that waited replaces it.
  sb.run("setsid flock /tmp/.fw_lock sh -c 'echo $$ > /tmp/.fw_lock; touch /tmp/held; sleep 3; iptables -N holder' "
         "</dev/null >/dev/null 2>&1 &");
  sb.run("while [ ! -e /tmp/held ]; do sleep 0.05; done");
  build();
  EXPECT_EQ(saved("filter").find(":holder"), std::string::npos) << saved("filter");
  EXPECT_TRUE(std::regex_search(sb.syslog(), std::regex("waiting for the firewall lock, held by pid [0-9]+\n")))
      << sb.syslog();
}

}  // namespace
