// The IPv6 rule set in the sandbox's kernel: ip6tables-save for each kind
// of build against golden files, the IPv4 tunnel inserts, and none of it
// when IPv6 is off.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The WAN port eth1 and the LAN bridge br0 with IPv6 addresses (eth1 made
// here unless linked already), and the settings every case shares.
void router(sbx::Sandbox &sb, bool make_wan = true) {
  for (const char *c : {"insmod", "rmmod", "modprobe", "vconfig", "wrtbwmon", "ifconfig"}) sb.recorder(c);
  ASSERT_EQ(sb.run(std::string(make_wan ? "ip link add eth1 type veth peer name eth1p && " : "") +
                   "ip link set lo up && ip link add br0 type bridge && ip link set eth1 up && ip link set br0 up && "
                   "ip -6 addr add 2001:db8:1::2/64 dev eth1 nodad && ip -6 addr add 2001:db8:2::1/64 dev br0 nodad")
                .status,
            0);
  for (const auto &[k, v] : Settings{
           {"wk_mode", "gateway"}, {"filter", "on"}, {"log_enable", "0"}, {"log_level", "0"}, {"ipv6_enable", "1"},
           {"sfe", "0"}, {"wan_proto", "dhcp"}, {"wan_ifname", "eth1"}, {"wan_ipaddr", "203.0.113.5"},
           {"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"},
           {"http_lanport", "80"}, {"http_wanport", "8080"}, {"sshd_port", "22"}, {"sshd_wanport", "22"},
           {"telnet_wanport", "23"}, {"ipv6_typ", "ipv6native"}})
      sb.set(k, v);
}

std::string saved6(sbx::Sandbox &sb) {
  return sb.run("ip6tables-save | grep -v '^#' | sed 's/ \\[[0-9]*:[0-9]*\\]$//'").out;
}

class Ipv6Rules : public ::testing::Test {
 protected:
  sbx::Sandbox sb;
  void SetUp() override { router(sb); }
  std::string saved6() { return ::saved6(sb); }
};

TEST(Ipv6RuleSet, EachKindOfBuild) {
  struct {
    const char *golden;
    Settings s;
    const char *input4 = "";  // the head of the IPv4 INPUT chain, when checked
  } cases[] = {
      {"golden/ipv6_plain.save", {}},
      {"golden/ipv6_log1.save",
       {{"log_enable", "1"}, {"log_level", "1"}, {"log_accepted", "1"}, {"log_dropped", "1"}, {"log_rejected", "1"},
        {"filter_invalid", "1"}}},
      {"golden/ipv6_log2.save", {{"log_enable", "1"}, {"log_level", "2"}, {"log_dropped", "1"}}},
      {"golden/ipv6_filter_off.save", {{"filter", "off"}}},
      {"golden/ipv6_wan_disabled.save", {{"wan_proto", "disabled"}}},
      {"golden/ipv6_3g.save", {{"wan_proto", "3g"}}},
      {"golden/ipv6_remote.save",
       {{"remote_management", "1"}, {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"remote_mgt_telnet", "1"},
        {"telnetd_enable", "1"}}},
      {"golden/ipv6_in4.save", {{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "198.51.100.9"}},
       "-P INPUT ACCEPT\n-A INPUT -s 198.51.100.9/32 -p icmp -j ACCEPT\n-A INPUT -p ipv6 -j ACCEPT\n"},
      {"golden/ipv6_plain.save", {{"ipv6_typ", "ipv6rd"}, {"ipv6_tun_end_ipv4", "198.51.100.9"}},
       "-P INPUT ACCEPT\n-A INPUT -p ipv6 -j ACCEPT\n-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"},
      {"golden/ipv6_plain.save", {{"ipv6_typ", "ipv6to4"}},
       "-P INPUT ACCEPT\n-A INPUT -p ipv6 -j ACCEPT\n-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"},
      {"golden/ipv6_plain.save", {},
       "-P INPUT ACCEPT\n-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
       "-A INPUT -i eth1 -p udp -m udp --sport 67 --dport 68 -j ACCEPT\n"},  // native: no insert
      {"golden/ipv6_openvpn.save",
       {{"openvpn_enable", "1"}, {"openvpn_v6netmask", "64"}, {"openvpn_proto", "udp6"}, {"openvpn_port", "1194"},
        {"openvpn_tuntap", "tun"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.golden);
    sbx::Sandbox s;
    router(s);
    for (const auto &[k, v] : c.s) s.set(k, v);
    s.service({"firewall", "start"});
    std::string first = saved6(s);
    EXPECT_TRUE(sbx::matches_golden(first, c.golden));
    s.service({"firewall", "start"});
    EXPECT_EQ(saved6(s), first);  // a second build leaves the same tables
    EXPECT_FALSE(contains(s.syslog(), "error:")) << s.syslog();
    if (*c.input4) {
      EXPECT_EQ(s.run("iptables -S INPUT | head -3").out, c.input4);
    }
  }
}

// Values that would reach a rule's words as something else leave the rule
// out, logged.
TEST_F(Ipv6Rules, BadValuesLeaveTheirRuleOut) {
  for (const auto &[k, v] : Settings{{"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"sshd_port", "22; reboot"},
                                     {"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "1.2.3.4 -j DROP"},
                                     {"openvpn_enable", "1"}, {"openvpn_v6netmask", "64"},
                                     {"openvpn_proto", "udp"}, {"openvpn_port", "0"}})
    sb.set(k, v);
  sb.service({"firewall", "start"});
  std::string rules = saved6();
  EXPECT_FALSE(contains(rules, "--dport 22")) << rules;
  EXPECT_FALSE(contains(rules, "--dport 0")) << rules;
  EXPECT_FALSE(contains(sb.run("iptables -S INPUT").out, "1.2.3.4"));
  std::string log = sb.syslog();
  for (const char *refusal : {"sshd_port \"22; reboot\" refused:", "ipv6_tun_end_ipv4 \"1.2.3.4 -j DROP\" refused:",
                              "openvpn_port \"0\" refused:"})
    EXPECT_TRUE(contains(log, refusal)) << refusal << "\n" << log;
}

TEST_F(Ipv6Rules, OffRunsNoIp6tables) {
  sb.set("ipv6_enable", "0");
  sb.recorder("ip6tables");
  sb.service({"firewall", "start"});
  EXPECT_TRUE(sb.recorded("ip6tables").empty());
  EXPECT_FALSE(contains(sb.run("iptables -S INPUT").out, "-p ipv6"));
}

}  // namespace

namespace {

// IPv6 on real traffic: the ISP side (2001:db8:1::1) on the router's WAN
// port, a LAN client (2001:db8:2::10) on its LAN bridge.
class Ipv6Traffic : public ::testing::Test {
 protected:
  sbx::Sandbox router, isp, client;

  void SetUp() override {
    router.link("eth1", isp, "eth0");
    router.link("lan0", client, "eth0");
    router_setup();
    ASSERT_EQ(isp.run("ip link set lo up && ip link set eth0 up && "
                      "ip -6 addr add 2001:db8:1::1/64 dev eth0 nodad && "
                      "ip -6 route add 2001:db8:2::/64 via 2001:db8:1::2 && "
                      "mkdir -p /srv/www && echo isp > /srv/www/index.html && "
                      "busybox httpd -p [::]:80 -h /srv/www")
                  .status,
              0);
    ASSERT_EQ(client.run("ip link set lo up && ip link set eth0 up && "
                         "ip -6 addr add 2001:db8:2::10/64 dev eth0 nodad && "
                         "ip -6 route add default via 2001:db8:2::1 && "
                         "mkdir -p /srv/www && echo client > /srv/www/index.html && "
                         "busybox httpd -p [::]:8000 -h /srv/www")
                  .status,
              0);
    // The link-local addresses finish their duplicate detection first.
    ASSERT_EQ(client.run("for i in $(seq 50); do busybox ping6 -c 1 -W 1 2001:db8:1::1 >/dev/null && exit 0; "
                         "sleep 0.2; done; exit 1")
                  .status,
              0);
  }

  void router_setup() {
    ::router(router, false);
    ASSERT_EQ(router.run("ip link set lan0 master br0 && ip link set lan0 up && "
                         "sysctl -qw net.ipv6.conf.all.forwarding=1 && "
                         "mkdir -p /srv/router && echo router > /srv/router/index.html && "
                         "for p in 80 22; do busybox httpd -p [::]:$p -h /srv/router; done")
                  .status,
              0);
    build();
  }

  void build() { router.service({"firewall", "start"}); }

  static std::string get(sbx::Sandbox &from, const std::string &url, int *status = nullptr) {
    auto r = from.exec({"curl", "-s", "-g", "--connect-timeout", "2", "-m", "3", url});
    if (status) *status = r.status;
    return r.status == 0 ? r.out : "";
  }

  long long packets(const std::string &rule) {
    std::string out = router.run("ip6tables -L INPUT -v -x -n").out;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
      if (l.find(rule) != std::string::npos) return std::stoll(l);
    return -1;
  }
};

TEST_F(Ipv6Traffic, OutOnlyWithRemoteManagementAndNeighbours) {
  // Out from the LAN, and the answers back in.
  EXPECT_EQ(get(client, "http://[2001:db8:1::1]/"), "isp\n") << router.run("ip6tables-save").out;
  // Not in to the LAN: refused at once (adm-prohibited), not timed out.
  int status = 0;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(get(isp, "http://[2001:db8:2::10]:8000/", &status), "");
  EXPECT_EQ(status, 7);  // could not connect
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
  // The router's own ports on the WAN stay shut until remote management.
  EXPECT_EQ(get(isp, "http://[2001:db8:1::2]/"), "");
  EXPECT_EQ(get(isp, "http://[2001:db8:1::2]:22/"), "");
  for (const auto &[k, v] : Settings{{"remote_management", "1"}, {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}})
    router.set(k, v);
  build();
  EXPECT_EQ(get(isp, "http://[2001:db8:1::2]/"), "router\n") << router.run("ip6tables-save").out;
  EXPECT_EQ(get(isp, "http://[2001:db8:1::2]:22/"), "router\n");
  // Neighbour discovery works under the DROP policies: a fresh neighbour
  // entry is resolved.
  isp.run("ip -6 neigh flush dev eth0");
  EXPECT_EQ(isp.run("busybox ping6 -c 1 -W 2 2001:db8:1::2").status, 0);
}

TEST_F(Ipv6Traffic, UlaFromTheWanDroppedAndEchoBurstAnswered) {
  isp.run("ip -6 addr add fd00::5/64 dev eth0 nodad && ip -6 route add fd00:1::/64 dev eth0");
  long long before = packets("fc00::/7");
  EXPECT_NE(isp.run("busybox ping6 -c 2 -W 1 -I fd00::5 2001:db8:1::2").status, 0);
  EXPECT_GE(packets("fc00::/7") - before, 2);

  // A burst of new echo flows (one request each; later requests of one
  // flow are established): every one answered, the limited rule counting
  // about its burst (5) and the plain one the rest.
  auto r = isp.run("{ for i in $(seq 20); do (busybox ping6 -c 1 -W 2 2001:db8:1::2 >/dev/null && echo ok) & "
                   "done; wait; } | grep -c ok");
  EXPECT_EQ(r.out, "20\n") << r.err;
  long long limited = packets("limit: avg 30/min burst 5");
  EXPECT_GE(limited, 5);
  EXPECT_LE(limited, 8);
}

}  // namespace
