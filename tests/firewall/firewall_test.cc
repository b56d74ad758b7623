// The firewall build in the sandbox: the restore file it writes, that file
// loaded by the real iptables-restore and read back with iptables-save, the
// lock, the checked load, and hostile settings.
//
// iptables here is Debian's default nft variant; the test kernel takes the
// rule set through it (and through the legacy one). The router's own
// netfilter modules (TRIGGER, IMQ, webstr) are missing from this kernel:
// lines that use them are checked in the file's text and left out of what
// the tests load. Where the program's own load must succeed, a wrapper in
// place of iptables-restore leaves out the same lines, as the router's
// fuller kernel would have taken them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

const char *const kernel_lacks = "TRIGGER|IMQ|webstr";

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

bool has(const std::string &text, const std::string &line) { return count_of(text, line) > 0; }

class Firewall : public ::testing::Test {
 protected:
  sbx::Sandbox sb;

  void SetUp() override {
    for (const char *c : {"insmod", "rmmod", "modprobe", "vconfig", "wrtbwmon", "ifconfig"}) sb.recorder(c);
    ASSERT_EQ(sb.run("ip link set lo up && ip link add eth1 type veth peer name eth1p && "
                     "ip link add br0 type bridge")
                  .status,
              0);
    set({{"wk_mode", "gateway"}, {"filter", "on"}, {"block_wan", "1"}, {"block_loopback", "0"},
         {"block_multicast", "1"}, {"log_enable", "0"}, {"log_level", "0"},
         {"http_lanport", "80"}, {"http_wanport", "8080"}, {"sshd_port", "22"},
         {"sshd_wanport", "22"}, {"telnet_wanport", "23"}, {"remote_ip_any", "1"},
         {"ipv6_enable", "0"}, {"sfe", "0"}, {"wan_proto", "dhcp"}, {"wan_ifname", "eth1"},
         {"wan_ipaddr", "203.0.113.5"}, {"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"},
         {"lan_netmask", "255.255.255.0"}});
  }

  void set(const Settings &kv) {
    for (const auto &[k, v] : kv) sb.set(k, v);
  }

  std::string build() {
    sb.service({"firewall", "start"});
    return sb.read_file("/tmp/.ipt");
  }

  // Loads the lines of text this kernel can take with the real tool.
  sbx::Result load(const std::string &text) {
    std::string keep;
    std::regex lacks(kernel_lacks);
    for (const std::string &l : lines_of(text))
      if (!std::regex_search(l, lacks)) keep += l + "\n";
    sb.write_file("/tmp/loadable.ipt", keep);
    return sb.run("iptables-restore /tmp/loadable.ipt");
  }

  std::string saved(const char *table) {
    return sb.run(std::string("iptables-save -t ") + table + " | grep -v '^#'").out;
  }

  // Stands in for the router's iptables-restore: the lines of modules this
  // kernel lacks are left out, the rest goes to the real tool.
  void router_restore() {
    sb.run("rm -f /usr/sbin/iptables-restore");
    sb.write_file("/usr/sbin/iptables-restore",
                  "#!/bin/sh\n"
                  "eval f=\\${$#}\n"
                  "grep -Ev '" + std::string(kernel_lacks) + "' \"$f\" > \"$f.k\"\n"
                  "n=$(($# - 1)); set -- $(echo \"$@\" | cut -d' ' -f1-$n) \"$f.k\"\n"
                  "[ $n -eq 0 ] && set -- \"$f.k\"\n"
                  "iptables-nft-restore \"$@\"; rc=$?; rm -f \"$f.k\"; exit $rc\n",
                  0755);
  }
};

TEST_F(Firewall, FactoryDefaultsLoadAndReadBack) {
  sb.fixture("/proc/sys/net/ipv4/conf/br0/loop", "0\n");  // the router kernel's own file
  std::string ipt = build();
  ASSERT_FALSE(ipt.empty());
  auto r = load(ipt);
  ASSERT_EQ(r.status, 0) << r.err << ipt;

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
  // Only the lines of the router's own modules were left out.
  EXPECT_TRUE(has(ipt, "-A PREROUTING -d 203.0.113.5 -j TRIGGER --trigger-type dnat"));
  EXPECT_TRUE(has(ipt, "-A FORWARD -i eth1 -o br0 -j TRIGGER --trigger-type in"));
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
    ASSERT_EQ(load(ipt).status, 0) << ipt;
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
    EXPECT_EQ(load(ipt).status, 0) << ipt;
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
  ASSERT_EQ(load(ipt).status, 0) << ipt;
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
  auto alias = sb.recorded("ifconfig");
  ASSERT_FALSE(alias.empty());
  EXPECT_EQ(alias.back(), (std::vector<std::string>{"ifconfig", "eth1:0", "203.0.113.10", "netmask",
                                                   "255.255.255.255", "up"}));
  sb.service({"firewall", "stop"});
  auto after = sb.recorded("ifconfig");
  ASSERT_GE(after.size(), 2u);
  EXPECT_EQ(after[after.size() - 2], (std::vector<std::string>{"ifconfig", "eth1:0", "0.0.0.0"}));
  EXPECT_EQ(after.back(), (std::vector<std::string>{"ifconfig", "eth1:1", "0.0.0.0"}));
}

TEST_F(Firewall, DmzLoopbackTriggersDnsRedirect) {
  set({{"dmz_enable", "1"}, {"dmz_ipaddr", "99"}, {"port_trigger", "irc>on>tcp>6660>6669>113>113 "
                                                                    "both>on>both>100>101>200>201 no>off>udp>1>2>3>4"},
       {"dnsmasq_enable", "1"}, {"dns_redirect", "1"}, {"block_loopback", "1"}});
  sb.fixture("/proc/sys/net/ipv4/conf/br0/loop", "1\n");
  std::string ipt = build();
  ASSERT_EQ(load(ipt).status, 0) << ipt;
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
  router_restore();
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
  EXPECT_EQ(load(ipt).status, 0) << ipt;
  auto v = sb.recorded("vconfig");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], (std::vector<std::string>{"vconfig", "set_egress_map", "vlan2", "0", "6"}));
}

TEST_F(Firewall, StaleLockIsTakenOverAfterTenSeconds) {
  sb.write_file("/tmp/.fw_lock", "L");
  auto t0 = std::chrono::steady_clock::now();
  sb.service({"firewall", "start"});
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(s, 10.0);
  EXPECT_LT(s, 14.0);
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));
}

TEST_F(Firewall, ConcurrentRestartsEndWithOneRuleSet) {
  router_restore();
  set({{"forward_spec", "web>on>tcp>80>192.168.1.10>8080"}, {"dmz_enable", "1"}, {"dmz_ipaddr", "9"}});
  std::string one = build();
  std::string rules = saved("filter") + saved("nat") + saved("mangle");
  ASSERT_NE(rules.find("192.168.1.10"), std::string::npos);
  sb.run("iptables -F; iptables -t nat -F");
  auto r = sb.run("for i in $(seq 20); do /sbin/service firewall restart >/dev/null 2>&1 & done; wait");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sb.read_file("/tmp/.ipt"), one);
  EXPECT_EQ(saved("filter") + saved("nat") + saved("mangle"), rules);
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));
  EXPECT_EQ(sb.run("ls /tmp/.ipt.* 2>/dev/null").out, "");
}

TEST_F(Firewall, RefusedFileKeepsRulesInForce) {
  sb.run("iptables -N keepme && iptables -A INPUT -j keepme");
  std::string before = saved("filter");
  // The real check refuses the TRIGGER target this kernel lacks.
  std::string ipt = build();
  EXPECT_EQ(saved("filter"), before);
  std::string log = sb.syslog();
  EXPECT_NE(log.find("rule file refused, rules in force kept"), std::string::npos) << log;
  // The message names the refused line.
  EXPECT_NE(log.find("-j TRIGGER --trigger-type dnat]"), std::string::npos) << log;
}

TEST_F(Firewall, LoadFailingHalfwayPutsPreviousRulesBack) {
  sb.run("iptables -t mangle -A FORWARD -j ACCEPT && iptables -N keepme && iptables -A INPUT -j keepme");
  std::string before = saved("mangle") + saved("filter");
  // Passes the check, then commits the mangle table and fails, as a kernel
  // refusing a filter rule would.
  sb.run("rm -f /usr/sbin/iptables-restore");
  sb.write_file("/usr/sbin/iptables-restore",
                "#!/bin/sh\n[ \"$1\" = --test ] && exit 0\n"
                "case \"$1\" in *.old) exec iptables-nft-restore \"$1\";; esac\n"
                "sed -n '1,/^COMMIT/p' \"$1\" | iptables-nft-restore\n"
                "echo 'iptables-restore: line 3 failed' >&2; exit 1\n",
                0755);
  build();
  EXPECT_EQ(saved("mangle") + saved("filter"), before);
  EXPECT_NE(sb.syslog().find("previous rules restored"), std::string::npos) << sb.syslog();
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
  router_restore();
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
  for (const auto &argv : sb.recorded("ifconfig"))
    for (const auto &a : argv) EXPECT_EQ(a.find_first_of(";$'\"\n "), std::string::npos) << a;
}

}  // namespace
