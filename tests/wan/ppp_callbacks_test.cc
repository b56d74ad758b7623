// pppd's link-up and link-down callbacks with its arguments and
// environment, the heartbeat login callbacks and checkwanip. This kernel
// has no PPP, so "ppp0" is a veth standing in for the link, addressed as
// pppd leaves it before it runs ip-up (local and peer address).
#include "tests/wan/wan_box.h"

namespace wantest {
namespace {

// Runs rc under the names pppd calls, "ip-up" and "ip-down", and through the service command for
// the heartbeat and address checks, then looks at the store, routes, firewall, link file and exit
// status. SetUp gives ppp0 the same addresses that link_env() and ip_up() report, since the
// callbacks expect a link that is already configured. State passes from call to call through nvram
// and "/tmp/ppp/link": ip-up fills them and ip-down clears the link's part, so tests prepare or
// repeat calls in that order. A status of 1 is the normal result of ip-down, while 255 means the
// call was refused.
class PppCallbacks : public WanBox {
 protected:
  void SetUp() override {
    WanBox::SetUp();
    port("ixp1");
    port("ppp0");
    nvset_all({"wan_proto=pppoe", "wan_ifname=ixp1"});
    ASSERT_EQ(box.run("mkdir -p /tmp/ppp && ln -sf /sbin/rc /tmp/ppp/ip-up && ln -sf /sbin/rc /tmp/ppp/ip-down && "
                      "ip link set ppp0 up && ip addr add 100.64.0.2 peer 100.64.0.1 dev ppp0")
                  .status,
              0);
  }
  Env link_env() {
    return {{"IFNAME", "ppp0"},  {"IPLOCAL", "100.64.0.2"}, {"IPREMOTE", "100.64.0.1"}, {"DNS1", "9.9.9.9"},
            {"DNS2", "1.1.1.1"}, {"AC_NAME", "isp-ac"},     {"SRV_NAME", "inet"},       {"MTU", "1492"}};
  }
  // The arguments follow pppd's order: interface, tty, speed, local address, remote address and
  // the ipparam string.
  sbx::Result ip_up(const Env &env) {
    return box.exec({"/tmp/ppp/ip-up", "ppp0", "/dev/ttyS0", "115200", "100.64.0.2", "100.64.0.1", "pppoe"}, env);
  }
  sbx::Result ip_down(const Env &env) { return box.exec({"/tmp/ppp/ip-down", "ppp0", "/dev/ttyS0"}, env); }
};

TEST_F(PppCallbacks, IpUpCompletesTheWan) {
  // An address from before the link, to show below that ip-up moves it to wan_ipaddr_buf before it
  // stores the new one.
  nvset("wan_ipaddr=10.0.0.1");
  auto r = ip_up(link_env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(addr_of("ppp0"), "inet 100.64.0.2 peer 100.64.0.1/32")) << addr_of("ppp0");
  EXPECT_EQ(default_route(), "default via 100.64.0.1 dev ppp0");
  EXPECT_EQ(nvget("wan_ipaddr_buf"), "10.0.0.1");
  EXPECT_EQ(nvget("wan_ipaddr"), "100.64.0.2");
  // The link is point to point, so the mask covers the one local address.
  EXPECT_EQ(nvget("wan_netmask"), "255.255.255.255");
  EXPECT_EQ(nvget("wan_gateway"), "100.64.0.1");
  EXPECT_EQ(nvget("wan_get_dns"), "9.9.9.9 1.1.1.1");
  EXPECT_EQ(nvget("ppp_get_ac"), "isp-ac");
  EXPECT_EQ(nvget("ppp_get_srv"), "inet");
  EXPECT_EQ(nvget("wan_run_mtu"), "1492");
  EXPECT_EQ(nvget("pppd_pppifname"), "ppp0");
  EXPECT_EQ(nvget("pppoe_ifname"), "ppp0");
  EXPECT_EQ(box.read_file("/tmp/ppp/link"), "ppp0");
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "nameserver 9.9.9.9\nnameserver 1.1.1.1\n");
  EXPECT_EQ(nvget("wanup"), "1");
  // wan_done leaves wan_iface at wan_ifname.
  EXPECT_EQ(nvget("wan_iface"), "ixp1");
}

TEST_F(PppCallbacks, DnsFromWhatPppdGives) {
  struct Case {
    const char *dns1, *dns2, *expected;
  };
  const Case cases[] = {{"9.9.9.9", "1.1.1.1", "9.9.9.9 1.1.1.1"},
                        {nullptr, "1.1.1.1", "1.1.1.1"},
                        {"9.9.9.9", nullptr, "9.9.9.9"},
                        {nullptr, nullptr, ""},
                        {"9.9.9.9\nnameserver 6.6.6.6", "1.1.1.1;reboot", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    Env env = link_env();
    env.erase("DNS1");
    env.erase("DNS2");
    if (c.dns1) env["DNS1"] = c.dns1;
    if (c.dns2) env["DNS2"] = c.dns2;
    EXPECT_EQ(ip_up(env).status, 0);
    EXPECT_EQ(nvget("wan_get_dns"), c.expected);
  }
  EXPECT_FALSE(contains(box.read_file("/tmp/resolv.conf"), "6.6.6.6"));
}

TEST_F(PppCallbacks, PeerChosenNamesAreCleaned) {
  Env env = link_env();
  // The "$" and the control character are removed, and the rest stays, brackets included.
  env["AC_NAME"] = "ac$(reboot)\x01x";
  // A number with anything behind it is not cut down to 1492 but left out of the store altogether.
  env["MTU"] = "1492;reboot";
  EXPECT_EQ(ip_up(env).status, 0);
  EXPECT_EQ(nvget("ppp_get_ac"), "ac(reboot)x");
  EXPECT_FALSE(nvexists("wan_run_mtu"));
  EXPECT_TRUE(contains(box.syslog(), "removed unsafe characters from AC_NAME"));
}

TEST_F(PppCallbacks, PptpAndL2tpKeepTheTunnelAddressApart) {
  for (const char *proto : {"pptp", "l2tp"}) {
    SCOPED_TRACE(proto);
    // Set again for each protocol; this is the address of the line under the tunnel, which must
    // survive while the tunnel's own address goes to "pptp_get_ip" or "l2tp_get_ip".
    nvset_all({std::string("wan_proto=") + proto, "wan_ipaddr=192.0.2.10"});
    EXPECT_EQ(ip_up(link_env()).status, 0);
    EXPECT_EQ(nvget(std::string(proto) + "_get_ip"), "100.64.0.2");
    EXPECT_EQ(nvget("wan_ipaddr"), "192.0.2.10");
    EXPECT_EQ(nvget("wan_ipaddr_buf"), "192.0.2.10");
  }
}

TEST_F(PppCallbacks, IpDownCountsTrafficCumulatively) {
  nvset_all({"ppp_traffic=1", "ppp_byte_in=1000", "ppp_byte_out=10"});
  ip_up(link_env());
  Env env = {{"BYTES_RCVD", "100"}, {"BYTES_SENT", "50"}};
  // Two calls with the same counts add up on top of the stored totals: 1000 + 100 + 100 = 1200 in
  // and 10 + 50 + 50 = 110 out.
  EXPECT_EQ(ip_down(env).status, 1);
  EXPECT_EQ(ip_down(env).status, 1);
  EXPECT_EQ(nvget("ppp_byte_in"), "1200");
  EXPECT_EQ(nvget("ppp_byte_out"), "110");
  EXPECT_NE(nvget("ppp_byte_stamp"), "");
  EXPECT_EQ(nvget("pppd_pppifname"), "");
  EXPECT_EQ(nvget("pppoe_ifname"), "");
  EXPECT_FALSE(box.exists("/tmp/ppp/link"));
  // Garbage counts as nothing.
  ip_down({{"BYTES_RCVD", "5;reboot"}, {"BYTES_SENT", "-7"}});
  // "5;reboot" is not read as 5, nor is -7 subtracted.
  EXPECT_EQ(nvget("ppp_byte_in"), "1200");
  EXPECT_EQ(nvget("ppp_byte_out"), "110");
}

TEST_F(PppCallbacks, IpDownDemandRestartsListener) {
  // With dial on demand, the end of the link must start the listener on the LAN bridge again, so
  // that traffic can bring the link back.
  nvset("ppp_demand=1");
  EXPECT_EQ(ip_down({}).status, 1);
  ASSERT_TRUE(wait_until([&] { return !box.recorded("listen").empty(); }, 5));
  EXPECT_EQ(box.recorded("listen")[0], (Args{"listen", "br0"}));
}

TEST_F(PppCallbacks, PptpLinkDownRestoresTheUnderlayGateway) {
  ASSERT_EQ(box.run("ip addr add 192.0.2.10/24 dev ixp1 && ip link set ixp1 up").status, 0);
  nvset_all({"wan_proto=pptp", "wan_gateway_buf=192.0.2.1", "pptp_ifname=ixp1"});
  EXPECT_EQ(ip_down({}).status, 1);
  EXPECT_EQ(nvget("wan_gateway"), "192.0.2.1");
  EXPECT_EQ(default_route(), "default via 192.0.2.1 dev ixp1");
  EXPECT_TRUE(contains(sh("iptables -t nat -S POSTROUTING"), "-A POSTROUTING -o ixp1 -j MASQUERADE"));
}

TEST_F(PppCallbacks, BusyActionRefusesBothCallbacks) {
  box.write_file("/tmp/.service_action", "1\n");
  EXPECT_EQ(ip_up(link_env()).status, 255);
  EXPECT_FALSE(box.exists("/tmp/ppp/link"));
  EXPECT_FALSE(nvexists("wanup"));
  // wan_iface is taken from IFNAME before the test.
  EXPECT_EQ(nvget("wan_iface"), "ppp0");
  // Counting is turned on so that the missing ppp_byte_in proves ip-down stopped before it did any
  // accounting.
  nvset("ppp_traffic=1");
  EXPECT_EQ(ip_down({{"BYTES_RCVD", "100"}}).status, 255);
  EXPECT_FALSE(nvexists("ppp_byte_in"));
}

TEST_F(PppCallbacks, UnwritableLinkFileStopsBeforeCompletion) {
  // A directory in the file's place makes opening it for writing fail even for root, which file
  // permissions would not.
  box.run("rm -rf /tmp/ppp/link && mkdir /tmp/ppp/link");
  auto r = ip_up(link_env());
  EXPECT_EQ(r.status, 21);  // EISDIR
  EXPECT_TRUE(contains(r.err, "/tmp/ppp/link")) << r.err;
  EXPECT_FALSE(nvexists("wanup"));
}

TEST_F(PppCallbacks, FastpathModemCompletesOnWwan0) {
  port("wwan0");
  nvset_all({"wan_proto=3g", "3gdata=qmi", "wan_gateway=0.0.0.0"});
  // "fastpath" stands where pppd would give the tty, and no environment comes with it. The WAN is
  // completed without a link file being written.
  auto r = box.exec({"/tmp/ppp/ip-up", "wwan0", "fastpath"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_FALSE(box.exists("/tmp/ppp/link"));
}

TEST_F(PppCallbacks, HeartbeatLoginAndLogout) {
  ASSERT_EQ(box.run("ip addr add 192.0.2.10/24 dev ixp1 && ip link set ixp1 up").status, 0);
  nvset_all({"wan_proto=heartbeat", "wan_ipaddr=192.0.2.10", "wan_gateway=192.0.2.1"});
  // The arguments after "main" are the UDP port to open, the text for the link file and the
  // server's address, as the checks below show.
  auto r = box.service({"hb_connect", "main", "5050", "hb-link", "192.0.2.200"});
  // Here 1 is the expected result of a login that worked.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(box.read_file("/tmp/ppp/link"), "hb-link");
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_TRUE(contains(sh("iptables -S INPUT"),
                       "-A INPUT -s 192.0.2.200/32 -d 192.0.2.10/32 -i ixp1 -p udp -m udp --dport 5050 -j ACCEPT"))
      << sh("iptables -S INPUT");
  EXPECT_TRUE(contains(box.syslog(), "The user has been logged in successfully"));

  // Argument 1: stay up, only the link file goes.
  box.service({"hb_disconnect", "main", "1"});
  // The link file is gone from here on, so the second logout, with argument 0, shows by wanup
  // alone that the WAN is taken down.
  EXPECT_FALSE(box.exists("/tmp/ppp/link"));
  EXPECT_EQ(nvget("wanup"), "1");
  box.service({"hb_disconnect", "main", "0"});
  EXPECT_EQ(nvget("wanup"), "0");
  EXPECT_TRUE(contains(box.syslog(), "The user has been logged out"));
}

TEST_F(PppCallbacks, CheckWanIp) {
  nvset_all({"wan_proto=static", "wan_ipaddr=0.0.0.0"});
  auto r = box.service({"checkwanip", "main"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  nvset("wan_ipaddr=192.0.2.10");
  r = box.service({"checkwanip", "main"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "192.0.2.10\n");
  nvset("wan_proto=disabled");
  EXPECT_EQ(box.service({"checkwanip", "main"}).status, 255);
}

}  // namespace
}  // namespace wantest
