// A real tunnel: two router sandboxes whose WAN ports share one wire, each
// with a host on its LAN bridge; the server router runs
// `service openvpnserver start`, the client router `service openvpn start`,
// both on Debian's openvpn and the files the program wrote.
#include <gtest/gtest.h>

#include <string>

#include "tests/openvpn/ovpn_box.h"

namespace ovpntest {
namespace {

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    server.link("eth1", client, "eth1");
    server.link("lan0", srv_host, "eth0");
    client.link("lan0", lan_host, "eth0");
    for (auto *b : {&server, &client}) prepare(*b);
    up(server, "100.64.0.2", "192.168.1.1");
    up(client, "100.64.0.3", "192.168.2.1");
    host(srv_host, "192.168.1.10", "192.168.1.1");
    ASSERT_EQ(srv_host.run("mkdir -p /tmp/www && echo server-lan > /tmp/www/index.html && busybox httpd -p 8080 -h /tmp/www").status, 0);
    host(lan_host, "192.168.2.10", "192.168.2.1");
  }

  static void up(sbx::Sandbox &r, const std::string &wan, const std::string &lan) {
    auto res = r.run("set -e; ip link set eth1 up; ip addr add " + wan +
                     "/24 dev eth1; ip link add br0 type bridge; ip link set lan0 master br0; ip link set lan0 up;"
                     " ip addr add " + lan + "/24 dev br0; ip link set br0 up; echo 1 > /proc/sys/net/ipv4/ip_forward");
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
    const char *state = "ip -4 -o addr; ip route; ip rule; iptables-save";
    return "--- server:\n" + server.syslog() + server.run(state).out + "--- client:\n" + client.syslog() +
           client.run(state).out + "--- LAN host:\n" + lan_host.run("curl -sS --connect-timeout 1 -m 2 http://192.168.1.10:8080/ 2>&1").out;
  }

  sbx::Sandbox server, client, srv_host, lan_host;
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

  // The stops end both daemons and take the files with them.
  EXPECT_EQ(client.service({"openvpn", "stop"}).status, 0);
  EXPECT_EQ(server.service({"openvpnserver", "stop"}).status, 0);
  EXPECT_NE(server.run("pidof openvpnserver").status, 0);
  EXPECT_FALSE(server.exists("/tmp/openvpnsrv_fw.sh"));
  EXPECT_FALSE(server.exists("/tmp/openvpn/key.pem"));
  EXPECT_FALSE(client.exists("/tmp/openvpncl/client.key"));
  EXPECT_EQ(client.recorded("controlovpnwdog.sh").back(), (std::vector<std::string>{"/usr/bin/controlovpnwdog.sh", "0"}));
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
        Mode{"TcpServer",
             {{"openvpn_proto", "tcp-server"}},
             {{"openvpncl_proto", "tcp-client"}}}),
    [](const auto &info) { return std::string(info.param.name); });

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
