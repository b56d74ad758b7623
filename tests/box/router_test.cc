// What a person sees of a factory-default router: a LAN client gets an
// address, resolves the ISP's name through the router and fetches its page
// through NAT; from the ISP side only what was opened is open; a changed
// setting and a restarted service take effect; a lost WAN lease is regained.
#include "tests/box/box_net.h"

namespace boxtest {
namespace {

constexpr const char *kWebAddr = "100.64.0.80";

TEST_F(RouterBox, FactoryRouterServesTheLan) {
  boot_until_page();

  // Factory defaults, applied by the boot to an empty store.
  EXPECT_EQ(nvget("lan_ipaddr"), "192.168.1.1");
  EXPECT_EQ(nvget("wan_ifname"), "ixp1");
  EXPECT_EQ(nvget("wan_proto"), "dhcp");

  // The WAN lease from the ISP, on the WAN port.
  std::string wan_ip = nvget("wan_ipaddr");
  int wan_host = last_octet(wan_ip);
  EXPECT_TRUE(wan_ip.rfind("100.64.0.", 0) == 0 && wan_host >= 100 && wan_host <= 150) << wan_ip;
  EXPECT_TRUE(contains(router.run("ip -4 -o addr show dev ixp1").out, "inet " + wan_ip + "/24"));
  EXPECT_EQ(trim(router.run("ip -4 route show default").out), "default via 100.64.0.1 dev ixp1");

  // The client's lease: from 192.168.1.100 on, the router as gateway and DNS.
  std::string ip = client_ip();
  int host = last_octet(ip);
  EXPECT_TRUE(ip.rfind("192.168.1.", 0) == 0 && host >= 100 && host < 150) << ip;
  EXPECT_EQ(lease_field("router"), "192.168.1.1");
  EXPECT_EQ(lease_field("dns"), "192.168.1.1");
  EXPECT_TRUE(contains(router.read_file("/tmp/dnsmasq.leases"), " " + ip + " laptop "))
      << router.read_file("/tmp/dnsmasq.leases");

  // The name is resolved by the router: the client knows no other server,
  // and the router's forwarder holds the answer it got from the ISP.
  EXPECT_EQ(client.read_file("/etc/resolv.conf"), "nameserver 192.168.1.1\n");
  auto r = client.run("busybox nslookup -type=a www.isp.example 192.168.1.1");
  EXPECT_TRUE(contains(r.out, kWebAddr)) << r.out << r.err;
  EXPECT_TRUE(contains(router.syslog(), "using nameserver 100.64.0.1#53")) << router.syslog();

  // NAT: the ISP sees the router's WAN address, never the LAN one.
  EXPECT_EQ(seen_by_isp(), wan_ip);
  std::string nat = saved("nat");
  EXPECT_TRUE(has_line(nat, "-A POSTROUTING -s 192.168.1.0/24 -o ixp1 -j SNAT --to-source " + wan_ip)) << nat;

  // The rule set loaded by the boot is the one written for this lease.
  EXPECT_TRUE(contains(router.read_file("/tmp/.ipt"), wan_ip));
  int rules = std::stoi(router.run("iptables-save | grep -c '^-A'").out);
  EXPECT_GT(rules, 20);
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_EQ(router.read_file("/proc/sys/net/ipv4/ip_forward"), "1\n");
}

// The router's own web interface, ssh and telnet are not this program's:
// stand-ins listen on their ports, so "closed" means the firewall closed it.
TEST_F(RouterBox, WanSideReachesOnlyWhatIsOpened) {
  boot_until_page();
  role(router, "router-services");
  role(client, "client-server 8000");
  const std::string wan = nvget("wan_ipaddr"), lan_host = client_ip();
  ASSERT_FALSE(wan.empty());

  // Open from the LAN side, so each probe below has something to find.
  for (const char *port : {"80", "22", "23"}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(fetch(client, std::string("http://192.168.1.1:") + port + "/"), "router\n");
    EXPECT_EQ(fetch(isp, "http://" + wan + ":" + port + "/"), "");
  }
  EXPECT_EQ(fetch(isp, "http://" + wan + ":8080/"), "");  // management port, not enabled
  EXPECT_EQ(fetch(isp, "http://" + wan + ":8000/"), "");
  // Not even an ISP that routes the LAN's addresses to the router reaches a
  // LAN host.
  ASSERT_EQ(isp.run("ip route add 192.168.1.0/24 via " + wan).status, 0);
  EXPECT_EQ(fetch(isp, "http://" + lan_host + ":8000/"), "");
  EXPECT_EQ(fetch(isp, "http://192.168.1.1:80/"), "");

  // A port forward to the client's server, applied by a firewall restart;
  // the server sees the ISP host itself (destination NAT only).
  nvset("forward_spec=web>on>tcp>8000>" + lan_host + ">8000");
  ASSERT_EQ(router.service({"firewall", "restart"}).status, 0);
  EXPECT_EQ(fetch(isp, "http://" + wan + ":8000/"), "client\n") << saved("nat") << saved("filter");
  EXPECT_EQ(trim(fetch(isp, "http://" + wan + ":8000/cgi-bin/whoami")), "100.64.0.1");
  EXPECT_EQ(fetch(isp, "http://" + wan + ":80/"), "");

  // Disabled, it is gone again.
  nvset("forward_spec=web>off>tcp>8000>" + lan_host + ">8000");
  ASSERT_EQ(router.service({"firewall", "restart"}).status, 0);
  EXPECT_EQ(fetch(isp, "http://" + wan + ":8000/"), "") << saved("nat");

  // Remote management: the web interface on the management port.
  nvset("remote_management=1");
  ASSERT_EQ(router.service({"firewall", "restart"}).status, 0);
  EXPECT_EQ(fetch(isp, "http://" + wan + ":8080/"), "router\n") << saved("nat") << saved("filter");
  EXPECT_EQ(fetch(isp, "http://" + wan + ":80/"), "");
  EXPECT_EQ(fetch(isp, "http://" + wan + ":22/"), "");
  // The LAN still reaches the page through it all.
  EXPECT_TRUE(client_gets_page());
}

TEST_F(RouterBox, StaticLeaseTakesEffectAfterDnsmasqRestart) {
  boot_until_page();
  const std::string dynamic = client_ip();
  const std::string mac = trim(client.read_file("/sys/class/net/eth0/address"));
  ASSERT_FALSE(mac.empty());

  nvset("static_leasenum=1");
  nvset("static_leases=" + mac + "=laptop=192.168.1.20=");
  ASSERT_EQ(router.service({"dnsmasq", "restart"}).status, 0);
  // The client's renewal time comes: it asks for its old address and is
  // moved to the one kept for it.
  ASSERT_EQ(client.run("kill -USR1 $(cat /var/run/client.pid)").status, 0);
  ASSERT_TRUE(wait_until([&] { return client_ip() == "192.168.1.20"; }, 20))
      << "still " << client_ip() << " (was " << dynamic << ")\n" << client.read_file("/tmp/client.log")
      << router.syslog();
  EXPECT_EQ(lease_field("router"), "192.168.1.1");
  EXPECT_TRUE(contains(client.run("ip -4 -o addr show dev eth0").out, "inet 192.168.1.20/24"));
  EXPECT_TRUE(wait_until([&] { return client_gets_page(); }, 10)) << diagnosis();
  EXPECT_EQ(seen_by_isp(), nvget("wan_ipaddr"));
}

// wanup stays 1 from wan_done to stop_wan: a refused renewal takes the
// address away (deconfig) and a new lease brings wan_done again, while
// stopping the WAN is what takes wanup down.
TEST_F(RouterBox, LostWanLeaseIsRegained) {
  boot_until_page();
  const std::string old_ip = nvget("wan_ipaddr");
  // Notes each change of "wanup wan_ipaddr", for at most 60 seconds.
  router.run("setsid sh -c 'end=$(($(date +%s) + 60)); prev=; "
             "while [ $(date +%s) -lt $end ]; do v=\"$(nvram get wanup) $(nvram get wan_ipaddr)\"; "
             "[ \"$v\" != \"$prev\" ] && echo \"$v\" >>/tmp/wan.trace; prev=$v; sleep 0.05; done' "
             "</dev/null >/dev/null 2>&1 &");
  ASSERT_TRUE(wait_until([&] { return router.exists("/tmp/wan.trace"); }, 5));
  auto snat_to = [&](const std::string &ip) {
    return has_line(saved("nat"), "-A POSTROUTING -s 192.168.1.0/24 -o ixp1 -j SNAT --to-source " + ip);
  };

  // The ISP's server comes back with another range and no memory of the
  // lease; at its renewal time the router is refused and starts over.
  role(isp, "isp-dhcp start 100.64.0.200 100.64.0.250");
  ASSERT_EQ(router.run("kill -USR1 $(cat /var/run/udhcpc.pid)").status, 0);
  std::string new_ip;
  ASSERT_TRUE(wait_until(
      [&] {
        new_ip = nvget("wan_ipaddr");
        // Loaded, and the file it came from in place.
        return last_octet(new_ip) >= 200 && snat_to(new_ip) &&
               contains(router.read_file("/tmp/.ipt"), new_ip);
      },
      30))
      << new_ip << "\n" << saved("nat") << router.syslog() << isp.read_file("/tmp/isp.log");
  EXPECT_TRUE(new_ip.rfind("100.64.0.", 0) == 0) << new_ip;
  std::string addr = router.run("ip -4 -o addr show dev ixp1").out;
  EXPECT_TRUE(contains(addr, "inet " + new_ip + "/24")) << addr;
  EXPECT_FALSE(contains(addr, old_ip + "/")) << addr;
  EXPECT_EQ(trim(router.run("ip -4 route show default").out), "default via 100.64.0.1 dev ixp1");

  // The firewall was rebuilt for the new address, and only for it.
  EXPECT_FALSE(contains(saved("nat"), old_ip)) << saved("nat");
  EXPECT_FALSE(contains(router.read_file("/tmp/.ipt"), old_ip));

  // The client reaches the page again, now from the new address.
  EXPECT_TRUE(wait_until([&] { return client_gets_page(); }, 15)) << diagnosis();
  EXPECT_EQ(seen_by_isp(), new_ip);

  // The address went away in between; the link stayed up.
  std::vector<std::string> lost = {"1 " + old_ip, "1 0.0.0.0", "1 " + new_ip};
  EXPECT_TRUE(wait_until([&] { return lines_of(router.read_file("/tmp/wan.trace")) == lost; }, 5))
      << router.read_file("/tmp/wan.trace");

  // The WAN taken down and started again, as the web interface applies a
  // WAN change: down, then back with a lease.
  ASSERT_EQ(router.service({"wan", "stop"}).status, 0);
  EXPECT_EQ(nvget("wanup"), "0");
  EXPECT_FALSE(contains(saved("nat"), "SNAT")) << saved("nat");
  ASSERT_EQ(router.service({"wan_boot", "start"}).status, 0);
  ASSERT_TRUE(wait_until([&] { return nvget("wanup") == "1" && snat_to(nvget("wan_ipaddr")); }, 30))
      << router.syslog();
  EXPECT_TRUE(wait_until([&] { return client_gets_page(); }, 15)) << diagnosis();
}

}  // namespace
}  // namespace boxtest
