// A real tunnel: two router sandboxes whose WAN ports hang on one ISP (a
// bridge, 100.64.0.1, with a web server at 198.51.100.80 that says who
// asked), a host on the server router's LAN and two on the client router's;
// the server router runs
// `service openvpnserver start`, the client router `service openvpn start`,
// both on Debian's openvpn and the files the program wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/openvpn/ovpn_box.h"

namespace ovpntest {
namespace {

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    server.link("eth1", isp, "wan0");
    client.link("eth1", isp, "wan1");
    server.link("lan0", srv_host, "eth0");
    client.link("lan0", lan_host, "eth0");
    client.link("lan1", lan_host2, "eth0");
    auto r = isp.run(
        "set -e; ip link add isp0 type bridge; for i in wan0 wan1; do ip link set $i master isp0; ip link set $i up; done;"
        " ip addr add 100.64.0.1/24 dev isp0; ip link set isp0 up; echo 1 > /proc/sys/net/ipv4/ip_forward; ip addr add 198.51.100.80/32 dev lo;"
        " mkdir -p /tmp/www/cgi-bin; printf '#!/bin/sh\\necho Content-Type: text/plain\\necho\\necho $REMOTE_ADDR\\n'"
        " > /tmp/www/cgi-bin/whoami; chmod 755 /tmp/www/cgi-bin/whoami; busybox httpd -p 80 -h /tmp/www");
    ASSERT_EQ(r.status, 0) << r.err;
    for (auto *b : {&server, &client}) prepare(*b);
    up(server, "100.64.0.2", "192.168.1.1");
    up(client, "100.64.0.3", "192.168.2.1");
    // The client router's own NAT towards the ISP, as its firewall has it.
    ASSERT_EQ(client.run("iptables -t nat -A POSTROUTING -o eth1 -j MASQUERADE && ip link set lan1 master br0 && "
                         "ip link set lan1 up").status, 0);
    host(lan_host2, "192.168.2.11", "192.168.2.1");
    host(srv_host, "192.168.1.10", "192.168.1.1");
    ASSERT_EQ(srv_host.run("mkdir -p /tmp/www && echo server-lan > /tmp/www/index.html && busybox httpd -p 8080 -h /tmp/www").status, 0);
    host(lan_host, "192.168.2.10", "192.168.2.1");
  }

  static void up(sbx::Sandbox &r, const std::string &wan, const std::string &lan) {
    auto res = r.run("set -e; ip link set eth1 up; ip addr add " + wan +
                     "/24 dev eth1; ip link add br0 type bridge; ip link set lan0 master br0; ip link set lan0 up;"
                     " ip addr add " + lan + "/24 dev br0; ip link set br0 up; echo 1 > /proc/sys/net/ipv4/ip_forward;"
                     " ip route add default via 100.64.0.1");
    ASSERT_EQ(res.status, 0) << res.err;
  }
  static void host(sbx::Sandbox &h, const std::string &ip, const std::string &gw) {
    auto res = h.run("set -e; ip addr add " + ip + "/24 dev eth0; ip link set eth0 up; ip route add default via " + gw);
    ASSERT_EQ(res.status, 0) << res.err;
  }

  Settings server_settings(const Settings &changes = {}) {
    // The LAN sees tunnel clients as the router: the guard against spoofed
    // tunnel addresses drops whatever is sent to them from elsewhere.
    return with(server_base(),
                with({{"openvpn_redirgate", "2"}, {"openvpn_allowcnlan", "1"}, {"wan_ipaddr", "100.64.0.2"}}, changes));
  }
  Settings client_settings(const Settings &changes = {}) {
    return with(client_base(), with({{"lan_ipaddr", "192.168.2.1"}, {"lan_netmask", "255.255.255.0"}}, changes));
  }

  void start(const Settings &s, const Settings &c) {
    set_all(server, s);
    set_all(client, c);
    ASSERT_EQ(server.service({"openvpnserver", "start"}).status, 0);
    ASSERT_EQ(client.service({"openvpn", "start"}).status, 0);
  }

  bool tunnel_up() { return client.run("ip -4 addr show tun1 | grep -q 'inet 10.8.0.'").status == 0; }
  bool reaches_server_lan() {
    return lan_host.run("curl -s --connect-timeout 1 -m 2 http://192.168.1.10:8080/").out == "server-lan\n";
  }

  std::string both_logs() {
    const char *state = "ip -4 -o addr; ip -s -o link; ip route; ip rule; ip route show table 10; iptables-save";
    return "--- server:\n" + server.syslog() + server.run(state).out + "--- client:\n" + client.syslog() +
           client.run(state).out + "--- LAN host:\n" + lan_host.run("curl -sS --connect-timeout 1 -m 2 http://192.168.1.10:8080/ 2>&1").out;
  }

  // The address the ISP's web server saw a LAN host's request come from.
  static std::string seen_by_isp(sbx::Sandbox &h) {
    std::string seen = trim(h.run("curl -s --connect-timeout 1 -m 2 http://198.51.100.80/cgi-bin/whoami").out);
    // busybox httpd names an IPv4 peer in its IPv6 form.
    if (seen.rfind("[::ffff:", 0) == 0) seen = seen.substr(8, seen.size() - 9);
    return seen;
  }

  // What the firewall needs to let the LAN out by itself: the LAN bridge, the
  // WAN's address and the gateway mode (the factory defaults' lan_ifname and
  // wk_mode; without the mode there is no NAT towards the WAN).
  static Settings firewall_settings(const std::string &wan = "100.64.0.3") {
    return {{"lan_ifname", "br0"}, {"wk_mode", "gateway"}, {"wan_ipaddr", wan}, {"wan_netmask", "255.255.255.0"}};
  }
  // The rebuild replaces the NAT the set-up added with the firewall's own.
  static void restart_firewall(sbx::Sandbox &router) {
    auto r = router.service({"firewall", "restart"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void restart_firewall() { restart_firewall(client); }

  // The same, given up to ten seconds to become `want` (a first request may
  // wait on address resolution); the last answer otherwise.
  static std::string seen_within(sbx::Sandbox &h, const std::string &want) {
    std::string seen;
    wait_until([&] { return (seen = seen_by_isp(h)) == want; }, 10);
    return seen;
  }

  sbx::Sandbox isp, server, client, srv_host, lan_host, lan_host2;
};

TEST_F(Tunnel, TlsAuthTunnelRunsTheScriptsAndJoinsTheLans) {
  start(server_settings(), client_settings());
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  EXPECT_EQ(server.run("ip -4 -o addr show tun2").out.find("10.8.0.1/24") != std::string::npos, true)
      << server.run("ip -4 -o addr").out;

  // The server's tunnel-up script: the inline file holds what the shell
  // expanded, its rules are in force, and the DNS service serves the tunnel.
  ASSERT_TRUE(wait_until([&] { return server.exists("/tmp/openvpnsrv_fw.sh"); }, 10)) << both_logs();
  std::string fw = server.read_file("/tmp/openvpnsrv_fw.sh");
  EXPECT_NE(fw.find("-s 10.8.0.0/255.255.255.0 -o eth1 -j MASQUERADE"), std::string::npos) << fw;
  EXPECT_NE(fw.find("! -i tun2 -d 10.8.0.1/255.255.255.0 -j DROP"), std::string::npos) << fw;
  EXPECT_NE(server.run("iptables-save -t nat").out.find("-A POSTROUTING -s 10.8.0.0/24 -o eth1 -j MASQUERADE"),
            std::string::npos);
  EXPECT_NE(server.run("iptables-save -t raw").out.find("-A PREROUTING -d 10.8.0.0/24 ! -i tun2 -j DROP"),
            std::string::npos);
  EXPECT_EQ(trim(server.get("dnsmasq_addifvpn")), "tun2");

  // The client's: its masquerade on the tunnel, and the pushed LAN route.
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/openvpncl_fw.sh"); }, 10)) << both_logs();
  EXPECT_NE(client.run("iptables-save -t nat").out.find("-A POSTROUTING -o tun1 -j MASQUERADE"), std::string::npos);
  EXPECT_NE(client.run("ip route show 192.168.1.0/24").out.find("dev tun1"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return reaches_server_lan(); }, 10)) << both_logs();

  // The stops end both daemons, whose down scripts take back what the up
  // scripts added, and take the files with them.
  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  EXPECT_NE(server.run("pidof openvpnserver").status, 0);
  EXPECT_EQ(server.run("iptables-save -t nat").out.find("10.8.0.0/24"), std::string::npos);
  EXPECT_EQ(server.run("iptables-save -t raw").out.find("tun2"), std::string::npos);
  EXPECT_FALSE(server.has("dnsmasq_addifvpn"));
  EXPECT_EQ(client.run("iptables-save -t nat").out.find("tun1"), std::string::npos);
  EXPECT_FALSE(server.exists("/tmp/openvpnsrv_fw.sh"));
  EXPECT_FALSE(server.exists("/tmp/openvpn/key.pem"));
  EXPECT_FALSE(client.exists("/tmp/openvpncl/client.key"));
  EXPECT_EQ(client.recorded("controlovpnwdog.sh").back(), (std::vector<std::string>{"/usr/bin/controlovpnwdog.sh", "0"}));
}

// A rebuild of either router's firewall replays what the tunnel-up scripts
// added, and the LANs stay joined through the firewalls' own rules.
TEST_F(Tunnel, TunnelRulesOutliveFirewallRestarts) {
  start(with(server_settings(), firewall_settings("100.64.0.2")), client_settings(firewall_settings()));
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/openvpncl_fw.sh") && server.exists("/tmp/openvpnsrv_fw.sh"); }, 20))
      << both_logs();
  restart_firewall(server);
  restart_firewall(client);
  EXPECT_NE(server.run("iptables-save -t nat").out.find("-A POSTROUTING -s 10.8.0.0/24 -o eth1 -j MASQUERADE"),
            std::string::npos) << server.run("iptables-save").out;
  EXPECT_NE(server.run("iptables-save -t raw").out.find("-A PREROUTING -d 10.8.0.0/24 ! -i tun2 -j DROP"),
            std::string::npos);
  EXPECT_NE(client.run("iptables-save -t nat").out.find("-A POSTROUTING -o tun1 -j MASQUERADE"), std::string::npos)
      << client.run("iptables-save").out;
  EXPECT_NE(client.run("iptables-save -t raw").out.find("! -i tun1 -j DROP"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return reaches_server_lan(); }, 10)) << both_logs();
}

// IPv6 in the tunnel: the client takes an address of the server's IPv6
// pool and reaches the server over it; the tunnel-up script's IPv6
// masquerade holds the network from the store, in force.
TEST_F(Tunnel, Ipv6PoolAndMasqueradeOverTheTunnel) {
  start(server_settings({{"ipv6_enable", "1"}, {"openvpn_v6netmask", "fd00:8::/64"}}), client_settings());
  ASSERT_TRUE(wait_until([&] { return client.run("ip -6 addr show tun1 | grep -q 'inet6 fd00:8::'").status == 0; }, 20))
      << both_logs();
  EXPECT_EQ(client.run("busybox ping -c 1 -W 2 fd00:8::1").status, 0) << both_logs();
  ASSERT_TRUE(wait_until([&] { return server.exists("/tmp/openvpnsrv_fw.sh"); }, 10)) << both_logs();
  EXPECT_NE(server.read_file("/tmp/openvpnsrv_fw.sh").find("ip6tables -t nat -A POSTROUTING -s fd00:8::/64 -o eth1 -j MASQUERADE"),
            std::string::npos) << server.read_file("/tmp/openvpnsrv_fw.sh");
  EXPECT_NE(server.run("ip6tables-save -t nat").out.find("-A POSTROUTING -s fd00:8::/64 -o eth1 -j MASQUERADE"),
            std::string::npos) << server.run("ip6tables-save").out;
  EXPECT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  EXPECT_EQ(server.run("ip6tables-save -t nat").out.find("fd00:8::/64"), std::string::npos);
}

// Policy routing: only the listed LAN host goes through the tunnel, and the
// ISP sees it come from the server router; table 10 and its rule outlive a
// tunnel restart and go with the stop.
TEST_F(Tunnel, ListedSourceLeavesThroughTheTunnel) {
  start(server_settings(), client_settings({{"openvpncl_route", "192.168.2.10\n"}, {"openvpncl_spbr", "1"}}));
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/gateway.txt"); }, 10)) << both_logs();
  EXPECT_NE(client.run("ip rule").out.find("from 192.168.2.10 lookup 10"), std::string::npos);
  std::string table = client.run("ip route show table 10").out;
  EXPECT_NE(table.find("0.0.0.0/1 via 10.8.0.1 dev tun1"), std::string::npos) << table;
  EXPECT_NE(table.find("128.0.0.0/1 via 10.8.0.1 dev tun1"), std::string::npos) << table;
  EXPECT_NE(table.find("192.168.2.0/24 dev br0"), std::string::npos) << table;
  EXPECT_TRUE(wait_until([&] { return seen_by_isp(lan_host) == "100.64.0.2"; }, 10)) << both_logs();
  EXPECT_EQ(seen_within(lan_host2, "100.64.0.3"), "100.64.0.3");

  // A restart of the tunnel runs the down script, then the up script again
  // (its three lines more in gateway.txt); the rule stays throughout.
  ASSERT_EQ(client.run("kill -USR1 $(pidof openvpn)").status, 0);
  ASSERT_TRUE(wait_until([&] { return client.run("wc -l < /tmp/gateway.txt").out == "6\n"; }, 20)) << both_logs();
  EXPECT_NE(client.run("ip rule").out.find("from 192.168.2.10 lookup 10"), std::string::npos);

  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(client.run("ip rule").out.find("lookup 10"), std::string::npos) << client.run("ip rule").out;
  EXPECT_EQ(client.run("ip route show table 10").out, "");
}

// The policy kill switch with no server: the listed host is refused by the
// prohibit route and nothing of it leaves by the WAN; the other goes on.
TEST_F(Tunnel, KillSwitchKeepsTheListedSourceOffTheWan) {
  set_all(client, client_settings({{"openvpncl_route", "192.168.2.10\n"}, {"openvpncl_spbr", "1"},
                                   {"openvpncl_killswitch", "1"}}));
  ASSERT_EQ(client.run("iptables -I FORWARD -s 192.168.2.10 -o eth1").status, 0);
  ASSERT_EQ(client.service({"openvpn", "start"}).status, 0);
  EXPECT_NE(client.run("ip route show table 10").out.find("prohibit default"), std::string::npos);
  EXPECT_EQ(seen_by_isp(lan_host), "");
  EXPECT_EQ(seen_within(lan_host2, "100.64.0.3"), "100.64.0.3");
  // Packets of the listed host towards the WAN, as the kernel counted them.
  EXPECT_EQ(client.run("iptables -nvxL FORWARD | awk '/192.168.2.10/ {print $1}'").out, "0\n");
  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(client.run("ip route show table 10").out, "");
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3");
}

// The policy kill switch once the tunnel has been up: the down script keeps
// the rule and table 10 (its prohibit route) while the client is enabled, so
// the listed host stays off the WAN until the stop takes them.
TEST_F(Tunnel, KillSwitchHoldsTheListedSourceWhenTheTunnelGoesDown) {
  start(server_settings(), client_settings({{"openvpncl_route", "192.168.2.10\n"}, {"openvpncl_spbr", "1"},
                                            {"openvpncl_killswitch", "1"}}));
  ASSERT_EQ(client.run("iptables -I FORWARD -s 192.168.2.10 -o eth1").status, 0);
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/gateway.txt"); }, 20)) << both_logs();
  EXPECT_TRUE(wait_until([&] { return seen_by_isp(lan_host) == "100.64.0.2"; }, 10)) << both_logs();
  EXPECT_EQ(seen_within(lan_host2, "100.64.0.3"), "100.64.0.3");

  ASSERT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  ASSERT_EQ(client.run("kill -USR1 $(pidof openvpn)").status, 0);
  ASSERT_TRUE(wait_until([&] { return client.run("ip link show tun1").status != 0; }, 20)) << both_logs();
  EXPECT_NE(client.run("ip rule").out.find("from 192.168.2.10 lookup 10"), std::string::npos) << both_logs();
  std::string table = client.run("ip route show table 10").out;
  EXPECT_NE(table.find("prohibit default"), std::string::npos) << table;
  EXPECT_EQ(table.find("tun1"), std::string::npos) << table;
  EXPECT_EQ(seen_by_isp(lan_host), "");
  EXPECT_EQ(seen_within(lan_host2, "100.64.0.3"), "100.64.0.3");
  EXPECT_EQ(client.run("iptables -nvxL FORWARD | awk '/192.168.2.10/ {print $1}'").out, "0\n");

  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(client.run("ip rule").out.find("lookup 10"), std::string::npos) << client.run("ip rule").out;
  EXPECT_EQ(client.run("ip route show table 10").out, "");
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3");
}

// The listed source by the WAN (openvpncl_spbr 2) under the kill switch:
// the server pushes the default route, the listed host escapes by the
// client router's WAN through the vpn-pbr chain, the other goes through the
// tunnel; with the tunnel down the escape is gone and the kill switch holds
// both, until the stop.
TEST_F(Tunnel, ListedSourceEscapesByTheWanUnderTheKillSwitch) {
  start(server_settings({{"openvpn_redirgate", "1"}}),
        client_settings({{"openvpncl_route", "192.168.2.10\n"}, {"openvpncl_spbr", "2"}, {"openvpncl_killswitch", "1"}}));
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/gateway.txt"); }, 20)) << both_logs();
  EXPECT_NE(client.run("iptables -S vpn-pbr").out.find("-A vpn-pbr -s 192.168.2.10/32 -j ACCEPT"), std::string::npos)
      << both_logs();
  EXPECT_NE(client.run("ip route show table 10").out.find("default via 100.64.0.1 dev eth1"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return seen_by_isp(lan_host2) == "100.64.0.2"; }, 10)) << both_logs();
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3") << both_logs();

  ASSERT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  ASSERT_EQ(client.run("kill -USR1 $(pidof openvpn)").status, 0);
  ASSERT_TRUE(wait_until([&] { return client.run("ip link show tun1").status != 0; }, 20)) << both_logs();
  EXPECT_NE(client.run("iptables -S vpn-pbr").status, 0) << "the escape outlived the tunnel";
  EXPECT_EQ(seen_by_isp(lan_host), "");
  EXPECT_EQ(seen_by_isp(lan_host2), "");

  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3");
  EXPECT_EQ(seen_within(lan_host2, "100.64.0.3"), "100.64.0.3");
}

// The general kill switch: while the tunnel is down no LAN traffic leaves by
// the plain WAN; the stop lifts it.
TEST_F(Tunnel, GeneralKillSwitchDropsLanTrafficToTheWan) {
  set_all(client, client_settings({{"openvpncl_killswitch", "1"}, {"openvpncl_spbr", "0"}}));
  ASSERT_EQ(client.service({"openvpn", "start"}).status, 0);
  EXPECT_NE(client.run("iptables -S FORWARD").out.find("-A FORWARD -o eth1 -j DROP"), std::string::npos);
  EXPECT_EQ(seen_by_isp(lan_host), "");
  EXPECT_EQ(seen_by_isp(lan_host2), "");
  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(client.run("iptables -S FORWARD").out.find("-j DROP"), std::string::npos);
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3");
}

// The same across a rebuild of the firewall, which keeps its own kill-switch
// rule while the client is enabled and drops it with the client off; the
// firewall's own NAT carries the LAN out whenever the switch is not in force.
TEST_F(Tunnel, GeneralKillSwitchOutlivesAFirewallRestart) {
  set_all(client, client_settings(with(firewall_settings(), {{"openvpncl_killswitch", "1"}, {"openvpncl_spbr", "0"}})));
  restart_firewall();
  EXPECT_NE(client.run("iptables-save -t nat").out.find("-A POSTROUTING -s 192.168.2.0/24 -o eth1 -j SNAT"),
            std::string::npos);
  ASSERT_EQ(client.service({"openvpn", "start"}).status, 0);
  restart_firewall();
  EXPECT_NE(client.run("iptables -S FORWARD").out.find("-A FORWARD -o eth1 -j DROP"), std::string::npos);
  EXPECT_EQ(seen_by_isp(lan_host), "") << client.run("iptables-save").out;
  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  client.set("openvpncl_enable", "0");
  restart_firewall();
  EXPECT_EQ(client.run("iptables -S FORWARD").out.find("-A FORWARD -o eth1 -j DROP"), std::string::npos);
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3") << client.run("iptables-save").out;
}

// The control of the two above: the same client, enabled, its tunnel down,
// the firewall rebuilt, and the kill switch off: the LAN goes out by the WAN.
TEST_F(Tunnel, WithoutTheKillSwitchTheLanGoesOutByTheWan) {
  set_all(client, client_settings(with(firewall_settings(), {{"openvpncl_killswitch", "0"}, {"openvpncl_spbr", "0"}})));
  ASSERT_EQ(client.service({"openvpn", "start"}).status, 0);
  restart_firewall();
  EXPECT_EQ(client.run("iptables -S FORWARD").out.find("-o eth1 -j DROP"), std::string::npos);
  EXPECT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3") << client.run("iptables-save").out;
  EXPECT_EQ(seen_within(lan_host2, "100.64.0.3"), "100.64.0.3");
}

// With the tunnel up and the server pushing the default route the LAN leaves
// by the server router; once the tunnel is down nothing of the LAN reaches
// the ISP by the client router's WAN, before and after a firewall rebuild:
// the ISP counts what arrives for its web server from anywhere but the
// server router, the client router counts what its kill switch dropped.
TEST_F(Tunnel, GeneralKillSwitchHoldsWhenThePushedTunnelGoesDown) {
  set_all(client, client_settings(with(firewall_settings(), {{"openvpncl_enable", "0"}})));
  restart_firewall();
  ASSERT_EQ(seen_within(lan_host, "100.64.0.3"), "100.64.0.3") << "the control: the client off, the LAN goes out";
  ASSERT_EQ(isp.run("iptables -A INPUT -p tcp --dport 80 ! -s 100.64.0.2").status, 0);

  start(server_settings({{"openvpn_redirgate", "1"}}),
        client_settings(with(firewall_settings(),
                             {{"openvpncl_enable", "1"}, {"openvpncl_killswitch", "1"}, {"openvpncl_spbr", "0"}})));
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  ASSERT_TRUE(wait_until([&] { return client.run("ip route show 0.0.0.0/1 | grep -q tun1").status == 0; }, 10))
      << both_logs();
  EXPECT_TRUE(wait_until([&] { return seen_by_isp(lan_host) == "100.64.0.2"; }, 10)) << both_logs();

  // The server goes away; the client's restart takes the tunnel and its
  // routes down and keeps trying.
  ASSERT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  ASSERT_EQ(client.run("kill -USR1 $(pidof openvpn)").status, 0);
  ASSERT_TRUE(wait_until([&] { return client.run("ip link show tun1").status != 0; }, 20)) << both_logs();
  ASSERT_EQ(isp.run("iptables -Z INPUT").status, 0);
  auto nothing_leaves = [&](const char *when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(seen_by_isp(lan_host), "");
    EXPECT_EQ(seen_by_isp(lan_host2), "");
    EXPECT_EQ(isp.run("iptables -nvxL INPUT | awk '/dpt:80/ {print $1}'").out, "0\n") << both_logs();
    std::string dropped = client.run("iptables -nvxL FORWARD | awk '$3 == \"DROP\" && $7 == \"eth1\" {print $1}'").out;
    EXPECT_GT(std::atoi(dropped.c_str()), 0) << client.run("iptables -nvxL FORWARD").out;
  };
  nothing_leaves("tunnel down");
  restart_firewall();
  EXPECT_NE(client.run("iptables -S FORWARD").out.find("-A FORWARD -o eth1 -j DROP"), std::string::npos);
  nothing_leaves("tunnel down, firewall rebuilt");
  EXPECT_TRUE(client.run("pidof openvpn").status == 0) << "the client gave up";
}

// Pushed DNS servers: only dotted-decimal addresses are taken, whatever
// else the server sends; the WAN's resolver list comes back with the stop.
TEST_F(Tunnel, PushedDnsServersAreTakenOnlyWhenTheyAreAddresses) {
  client.write_file("/tmp/resolv.dnsmasq", "nameserver 100.64.0.1\n");
  Settings s = server_settings({{"openvpn_config",
                                 "push \"dhcp-option DNS 10.8.0.53\"\npush \"dhcp-option DNS 999.1.1.1\"\n"
                                 "push \"dhcp-option DNS $(>/tmp/p1)\"\npush \"dhcp-option DNS `>/tmp/p2`;reboot\"\n"
                                 "push \"dhcp-option DNS 10.8.0.54\"\npush \"dhcp-option DNS 1.2.3.4$(>/tmp/p3)\""}});
  start(s, client_settings());
  ASSERT_TRUE(wait_until([&] { return client.has("openvpn_get_dns"); }, 20)) << both_logs();
  EXPECT_EQ(trim(client.get("openvpn_get_dns")), "10.8.0.53 10.8.0.54");
  EXPECT_EQ(client.read_file("/tmp/resolv.dnsmasq"), "nameserver 10.8.0.53\nnameserver 10.8.0.54\n");
  EXPECT_EQ(client.read_file("/tmp/resolv.dnsmasq_isp"), "nameserver 100.64.0.1\n");
  for (const char *f : {"/tmp/p1", "/tmp/p2", "/tmp/p3"}) EXPECT_FALSE(client.exists(f)) << f;
  EXPECT_TRUE(client.init_signals().empty());

  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_TRUE(wait_until([&] { return client.read_file("/tmp/resolv.dnsmasq") == "nameserver 100.64.0.1\n"; }, 5));
  EXPECT_FALSE(client.has("openvpn_get_dns"));
}

// Split DNS: the listed host's DNS queries go to the tunnel's server by
// DNAT, the router's own resolver list stays the WAN's; a tunnel restart
// takes the redirections back through /tmp/OVPNDEL and puts them again.
TEST_F(Tunnel, SplitDnsRedirectsOnlyTheListedSource) {
  client.write_file("/tmp/resolv.dnsmasq", "nameserver 100.64.0.1\n");
  start(server_settings({{"openvpn_config", "push \"dhcp-option DNS 10.8.0.53\""}}),
        client_settings({{"openvpncl_route", "192.168.2.10\n"}, {"openvpncl_spbr", "1"}, {"openvpncl_splitdns", "1"}}));
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/gateway.txt"); }, 20)) << both_logs();
  const std::string udp = "-A PREROUTING -s 192.168.2.10/32 -p udp -m udp --dport 53 -j DNAT --to-destination 10.8.0.53";
  const std::string tcp = "-A PREROUTING -s 192.168.2.10/32 -p tcp -m tcp --dport 53 -j DNAT --to-destination 10.8.0.53";
  auto redirections = [&] {
    std::string nat = client.run("iptables-save -t nat").out;
    return (nat.find(udp) != std::string::npos) + (nat.find(tcp) != std::string::npos);
  };
  EXPECT_EQ(redirections(), 2) << client.run("iptables-save -t nat").out;
  EXPECT_EQ(client.run("iptables-save -t nat | grep -c 'dport 53'").out, "2\n") << "only the listed host";
  EXPECT_EQ(client.read_file("/tmp/resolv.dnsmasq"), "nameserver 100.64.0.1\n");
  EXPECT_FALSE(client.has("openvpn_get_dns"));

  // The down script runs the deletions and removes the file; the up script
  // writes both again.
  ASSERT_EQ(client.run("kill -USR1 $(pidof openvpn)").status, 0);
  ASSERT_TRUE(wait_until([&] { return client.run("wc -l < /tmp/gateway.txt").out == "6\n"; }, 20)) << both_logs();
  EXPECT_EQ(redirections(), 2) << client.run("iptables-save -t nat").out;
  EXPECT_EQ(client.run("iptables-save -t nat | grep -c 'dport 53'").out, "2\n") << client.run("iptables-save -t nat").out;
  EXPECT_EQ(client.run("grep -c DNAT /tmp/OVPNDEL").out, "2\n") << client.read_file("/tmp/OVPNDEL");

  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(redirections(), 0) << client.run("iptables-save -t nat").out;
  EXPECT_FALSE(client.exists("/tmp/OVPNDEL"));
}

// A bridged server: tap2 joins br0, the client's tap1 takes an address of
// the pool on the server's LAN, DHCP and multicast stay off the tunnel.
TEST_F(Tunnel, TapServerIsBridgedIntoTheLan) {
  Settings s = server_settings({{"openvpn_tuntap", "tap"},          {"openvpn_gateway", "192.168.1.1"},
                                {"openvpn_mask", "255.255.255.0"},  {"openvpn_startip", "192.168.1.200"},
                                {"openvpn_endip", "192.168.1.220"}, {"openvpn_dhcpbl", "1"},
                                {"openvpn_blockmulticast", "1"}});
  start(s, client_settings({{"openvpncl_tuntap", "tap"}}));
  ASSERT_TRUE(wait_until([&] { return client.run("ip -4 addr show tap1 | grep -q 192.168.1.200/24").status == 0; }, 20))
      << both_logs();
  ASSERT_TRUE(wait_until([&] { return server.run("ip link show master br0 | grep -q tap2").status == 0; }, 10))
      << both_logs();
  EXPECT_TRUE(wait_until([&] {
    return client.run("curl -s --connect-timeout 1 -m 2 http://192.168.1.10:8080/").out == "server-lan\n";
  }, 10)) << both_logs();
  std::string eb = server.run("ebtables -t nat -L").out;
  EXPECT_NE(eb.find("-o tap2 --pkttype-type multicast -j DROP"), std::string::npos) << eb;
  EXPECT_NE(eb.find("-p IPv4 -i tap2 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP"), std::string::npos) << eb;

  EXPECT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  EXPECT_EQ(server.run("ebtables -t nat -L").out.find("67:68"), std::string::npos);
}

// A bridged tap client: tap1 joins the client router's br0 and gives up its
// address, so the two LANs are one Ethernet: a host of the client LAN with
// an address of the server's LAN reaches the server's LAN host directly.
// (The guard of the tunnel address is for routed tunnels: bridged, it would
// drop the LAN's own traffic to the server's network.)
TEST_F(Tunnel, BridgedTapClientJoinsTheLansAtLayerTwo) {
  Settings s = server_settings({{"openvpn_tuntap", "tap"},          {"openvpn_gateway", "192.168.1.1"},
                                {"openvpn_mask", "255.255.255.0"},  {"openvpn_startip", "192.168.1.200"},
                                {"openvpn_endip", "192.168.1.220"}, {"openvpn_redirgate", "0"}});
  start(s, client_settings({{"openvpncl_tuntap", "tap"}, {"openvpncl_bridge", "1"}, {"openvpncl_nat", "0"},
                            {"openvpncl_blockmulticast", "1"}, {"openvpncl_mit", "0"}}));
  ASSERT_TRUE(wait_until([&] { return client.run("ip link show master br0 | grep -q tap1").status == 0; }, 20))
      << both_logs();
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/openvpncl_fw.sh"); }, 10)) << both_logs();
  EXPECT_EQ(client.run("ip -4 addr show tap1 | grep -c inet").out, "0\n") << client.run("ip -4 addr show tap1").out;
  EXPECT_NE(client.run("ebtables -t nat -L").out.find("-o tap1 --pkttype-type multicast -j DROP"), std::string::npos)
      << client.run("ebtables -t nat -L").out;
  ASSERT_EQ(lan_host.run("ip addr add 192.168.1.50/24 dev eth0").status, 0);
  EXPECT_TRUE(wait_until([&] {
    return lan_host.run("curl -s --connect-timeout 1 -m 2 http://192.168.1.10:8080/").out == "server-lan\n";
  }, 10)) << both_logs();

  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_NE(client.run("ip link show master br0").out.find("lan0"), std::string::npos);
  EXPECT_EQ(client.run("ip link show master br0").out.find("tap1"), std::string::npos);
  EXPECT_EQ(client.run("ebtables -t nat -L").out.find("tap1"), std::string::npos);
}

// The user's connect and disconnect scripts run as the daemon calls them,
// with its environment (the client's common name).
TEST_F(Tunnel, ClientConnectAndDisconnectScriptsRun) {
  start(server_settings({{"openvpn_clcon", "echo \"in $common_name\" >> /tmp/clients"},
                         {"openvpn_cldiscon", "echo \"out $common_name\" >> /tmp/clients"}}),
        client_settings({{"openvpncl_config", "explicit-exit-notify 1"}}));
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  EXPECT_TRUE(wait_until([&] { return server.read_file("/tmp/clients") == "in cli\n"; }, 10)) << both_logs();
  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_TRUE(wait_until([&] { return server.read_file("/tmp/clients") == "in cli\nout cli\n"; }, 10))
      << server.read_file("/tmp/clients") << both_logs();
}

// The server's tunnel firewall (openvpn_fw 1): the tunnel stays up, but
// nothing new from it gets in or through; its down script takes the rules.
TEST_F(Tunnel, ServerFirewallRefusesNewConnectionsFromTheTunnel) {
  start(server_settings({{"openvpn_fw", "1"}}), client_settings());
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  ASSERT_TRUE(wait_until([&] { return server.exists("/tmp/openvpnsrv_fw.sh"); }, 10)) << both_logs();
  std::string rules = server.run("iptables -S").out;
  EXPECT_NE(rules.find("-A INPUT -i tun2 -m state --state NEW -j DROP"), std::string::npos) << rules;
  EXPECT_NE(rules.find("-A FORWARD -i tun2 -m state --state NEW -j DROP"), std::string::npos) << rules;
  EXPECT_FALSE(reaches_server_lan());
  // The control: without the forward rule the same request goes through.
  ASSERT_EQ(server.run("iptables -D FORWARD -i tun2 -m state --state NEW -j DROP").status, 0);
  EXPECT_TRUE(wait_until([&] { return reaches_server_lan(); }, 10)) << both_logs();
  ASSERT_EQ(server.run("iptables -I FORWARD -i tun2 -m state --state NEW -j DROP").status, 0);
  EXPECT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  EXPECT_EQ(server.run("iptables -S").out.find("tun2"), std::string::npos);
}

// PKCS#12 on both ends: the settings hold each bundle in base64, the files
// get the bundle itself, and the tunnel comes up on nothing else (the PEM
// certificate and key settings are empty).
TEST_F(Tunnel, Pkcs12BundlesFromBase64SettingsCarryTheTunnel) {
  start(server_settings({{"openvpn_pkcs", "1"}, {"openvpn_pkcs12", "@srv.p12.b64"}, {"openvpn_ca", ""},
                         {"openvpn_crt", ""}, {"openvpn_key", ""}}),
        client_settings({{"openvpncl_pkcs", "1"}, {"openvpncl_pkcs12", "@cli.p12.b64"}, {"openvpncl_ca", ""},
                         {"openvpncl_client", ""}, {"openvpncl_key", ""}}));
  EXPECT_TRUE(server.read_file("/tmp/openvpn/cert.p12") == key("srv.p12")) << "not the server's bundle";
  EXPECT_TRUE(client.read_file("/tmp/openvpncl/cert.p12") == key("cli.p12")) << "not the client's bundle";
  EXPECT_EQ(server.mode_of("/tmp/openvpn/cert.p12"), 0600u);
  EXPECT_EQ(client.mode_of("/tmp/openvpncl/cert.p12"), 0600u);
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  EXPECT_TRUE(wait_until([&] { return reaches_server_lan(); }, 10)) << both_logs();
  // The server names the peer by the common name of the bundle's certificate.
  EXPECT_NE(server.syslog().find("cli/100.64.0.3:"), std::string::npos) << server.syslog();
}

// The default client configuration from the settings, on the mounted flash
// file system, is what the daemon applies to a client that has none of its
// own: here the address it pushes.
TEST_F(Tunnel, DefaultClientConfigOnTheFlashReachesTheClient) {
  ASSERT_EQ(server.run("mkdir -p /jffs && mount -t tmpfs jffs /jffs").status, 0);
  start(server_settings({{"openvpn_ccddef", "ifconfig-push 10.8.0.77 255.255.255.0"}}), client_settings());
  EXPECT_TRUE(server.exists("/jffs/etc/openvpn/ccd/DEFAULT"));
  EXPECT_TRUE(wait_until([&] { return client.run("ip -4 addr show tun1 | grep -q 'inet 10.8.0.77/24'").status == 0; }, 20))
      << both_logs();
  EXPECT_TRUE(wait_until([&] { return reaches_server_lan(); }, 10)) << both_logs();
}

struct Mode {
  const char *name;
  Settings server, client;
};

class TunnelModes : public Tunnel, public ::testing::WithParamInterface<Mode> {};

TEST_P(TunnelModes, ClientReachesTheServersLan) {
  start(server_settings(GetParam().server), client_settings(GetParam().client));
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  EXPECT_TRUE(wait_until([&] { return reaches_server_lan(); }, 10)) << both_logs();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TunnelModes,
    ::testing::Values(
        Mode{"TlsCryptNoDh",
             {{"openvpn_tls_btn", "1"}, {"openvpn_dh_btn", "1"}},
             {{"openvpncl_tls_btn", "1"}}},
        Mode{"TlsCryptV2",
             {{"openvpn_tls_btn", "4"}, {"openvpn_tlsauth", "@v2srv.key"}},
             {{"openvpncl_tls_btn", "4"}, {"openvpncl_tlsauth", "@v2cli.key"}}},
        Mode{"RevocationListWithoutTheClient", {{"openvpn_crl", "@crl0.pem"}}, {}},
        Mode{"TcpServer",
             {{"openvpn_proto", "tcp-server"}},
             {{"openvpncl_proto", "tcp-client"}}},
        // The first server refuses the connection (the ISP, nothing on the
        // port); the client goes on to the next one.
        Mode{"SecondRemote",
             {{"openvpn_proto", "tcp-server"}},
             {{"openvpncl_proto", "tcp-client"}, {"openvpncl_remoteip", "100.64.0.1"}, {"openvpncl_multirem", "1"},
              {"openvpncl_randomsrv", "0"}, {"openvpncl_remoteip2", "100.64.0.2"}, {"openvpncl_remoteport2", "1194"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A static key on both ends: the server from its key line and the user's
// own directives alone (openvpn_switch 0), the client without "client".
TEST_F(Tunnel, StaticKeyTunnelWithTheServersOwnDirectives) {
  start(server_settings({{"openvpn_switch", "0"}, {"openvpn_tls_btn", "2"}, {"openvpn_static", "@static.key"},
                         {"openvpn_config", "dev tun2\nifconfig 10.9.0.1 10.9.0.2\ncipher AES-256-CBC\nauth SHA256\n"
                                            "tun-mtu 1400"}}),
        client_settings({{"openvpncl_tls_btn", "2"}, {"openvpncl_static", "@static.key"}, {"openvpncl_certtype", "0"},
                         {"openvpncl_cipher", "AES-256-CBC"}, {"openvpncl_config", "ifconfig 10.9.0.2 10.9.0.1"}}));
  EXPECT_EQ(server.read_file("/tmp/openvpn/openvpn.conf").rfind("secret /tmp/openvpn/static.key\n", 0), 0u);
  ASSERT_TRUE(wait_until([&] { return client.run("ip -4 addr show tun1 | grep -q 'inet 10.9.0.2'").status == 0; }, 20))
      << both_logs();
  EXPECT_TRUE(wait_until([&] { return client.run("busybox ping -c 1 -W 1 10.9.0.1").status == 0; }, 10)) << both_logs();
}

// A revocation list naming the client: the server refuses it.
TEST_F(Tunnel, RevokedClientIsRefused) {
  start(server_settings({{"openvpn_crl", "@crl1.pem"}}), client_settings());
  EXPECT_NE(server.read_file("/tmp/openvpn/openvpn.conf").find("crl-verify /tmp/openvpn/ca.crl\n"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return server.syslog().find("revoked") != std::string::npos; }, 20)) << both_logs();
  EXPECT_FALSE(tunnel_up());
}

// Password login: the list and the check script take every character as it
// is, and a wrong password is refused without anything of it running.
TEST_F(Tunnel, PasswordLoginTakesHostileTextLiterally) {
  const std::string pass = "a$(>/tmp/p1)`>/tmp/p2`\\'\"*z";
  Settings s = server_settings({{"openvpn_enuserpass", "1"}, {"openvpn_userpassnum", "1"},
                                {"openvpn_userpass", "dave=" + pass}});
  start(s, client_settings({{"openvpncl_upauth", "1"}, {"openvpncl_user", "dave"}, {"openvpncl_pass", pass}}));
  EXPECT_EQ(server.mode_of("/tmp/openvpn/openvpn-auth"), 0600u);
  EXPECT_EQ(client.mode_of("/tmp/openvpncl/credentials"), 0600u);
  ASSERT_TRUE(wait_until([&] { return tunnel_up(); }, 20)) << both_logs();
  EXPECT_EQ(client.syslog().find(pass), std::string::npos) << "a password in the log";

  client.service({"openvpn", "stop"});
  set_all(client, {{"openvpncl_pass", pass + "x"}});
  ASSERT_EQ(client.service({"openvpn", "start"}).status, 0);
  EXPECT_TRUE(wait_until([&] { return client.syslog().find("AUTH_FAILED") != std::string::npos; }, 20)) << both_logs();
  EXPECT_FALSE(tunnel_up());
  for (const char *f : {"/tmp/p1", "/tmp/p2"}) {
    EXPECT_FALSE(server.exists(f)) << f;
    EXPECT_FALSE(client.exists(f)) << f;
  }
}

}  // namespace
}  // namespace ovpntest
