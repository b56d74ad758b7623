// start_wan: device preparation (MAC, MTU, queue length) and the dispatch
// on wan_proto, for the methods that complete at once (static, disabled)
// and the ones that leave a client or PPP daemon behind.
#include <sys/stat.h>

#include "tests/wan/wan_box.h"

namespace wantest {
namespace {

// Runs the wan_boot service in a sandbox and checks what it leaves behind: addresses, routes, MAC
// and MTU in the kernel, stored settings, log lines and the commands caught by recorders. A test
// writes its settings, calls boot() and then reads the results; where a daemon is launched in the
// background it polls before reading the record. A test that starts the WAN more than once keeps
// the same box, so settings and recorded commands carry over from one start to the next. Some
// tests go on to wan_redial or wan stop to check what those do differently.
class StartWan : public WanBox {
 protected:
  // The base setup must come first, since it installs the recorders and the factory settings; the
  // veth port and wan_ifname then give the start a device to work on.
  void SetUp() override {
    WanBox::SetUp();
    port("ixp1");
    nvset("wan_ifname=ixp1");
  }
  sbx::Result boot() { return box.service({"wan_boot", "start"}); }
};

TEST_F(StartWan, StaticAppliesAddressRouteAndResolverAndCompletes) {
  nvset_all({"wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0", "wan_gateway=192.0.2.1",
             "wan_dns=192.0.2.53 192.0.2.54", "wan_domain=corp.example"});
  boot();
  EXPECT_TRUE(contains(addr_of("ixp1"), "192.0.2.10/24")) << addr_of("ixp1");
  EXPECT_EQ(default_route(), "default via 192.0.2.1 dev ixp1");
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "search corp.example\nnameserver 192.0.2.53\nnameserver 192.0.2.54\n");
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_EQ(nvget("wan_iface"), "ixp1");
  EXPECT_TRUE(box.exists("/tmp/.wanuptime"));
  EXPECT_EQ(box.recorded("gratarp"), (std::vector<Args>{{"gratarp", "ixp1"}}));
  EXPECT_TRUE(contains(box.syslog(), "WAN is up. IP: 192.0.2.10")) << box.syslog();
  // LED 4 off for the user scripts, then on once the WAN is up.
  auto leds = box.recorded("ledtool");
  // Ends the test if fewer than two calls were recorded: size() is unsigned, so size() - 2 would
  // wrap round to a huge index.
  ASSERT_GE(leds.size(), 2u);
  // Argument 1 switches the LED off and 0 switches it on, so the last two calls must come in this
  // order.
  EXPECT_EQ(leds[leds.size() - 2], (Args{"ledtool", "4", "1"}));
  EXPECT_EQ(leds.back(), (Args{"ledtool", "4", "0"}));

  // A repeated start replaces rather than duplicates the default route.
  boot();
  // The whole route listing is compared, so a second default route would add a line and fail.
  EXPECT_EQ(default_route(), "default via 192.0.2.1 dev ixp1");
}

TEST_F(StartWan, UnknownAndPhoneMethodsBehaveAsStatic) {
  // The last name is no method at all and shows the fallback of the dispatch: it needs the same
  // address settings as static and gives the same result.
  for (const char *proto : {"iphone", "android", "something"}) {
    SCOPED_TRACE(proto);
    nvset(std::string("wan_proto=") + proto);
    nvset_all({"wan_ipaddr=198.51.100.7", "wan_netmask=255.255.255.0", "wan_gateway=198.51.100.1"});
    boot();
    EXPECT_TRUE(contains(addr_of("ixp1"), "198.51.100.7/24"));
    EXPECT_EQ(default_route(), "default via 198.51.100.1 dev ixp1");
    EXPECT_EQ(nvget("wanup"), "1");
  }
}

TEST_F(StartWan, GatewayZeroStillCompletes) {
  nvset_all({"wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0", "wan_gateway=0.0.0.0"});
  boot();
  EXPECT_EQ(default_route(), "");
  EXPECT_EQ(nvget("wanup"), "1");
}

// With the WAN disabled its face is the LAN bridge: neither the start nor
// the stop may take it down (the box test shows the LAN client's lease).
TEST_F(StartWan, DisabledLeavesTheLanBridgeUpSetsNoMacAndCompletesQuietly) {
  // The bridge gets a fixed MAC that differs from 00:11:22:33:44:51, the system MAC plus one, so a
  // start that wrote its usual MAC would show below.
  ASSERT_EQ(
      box.run("ip link add br0 type bridge && ip link set br0 address 02:00:00:00:00:aa && ip link set br0 up").status,
      0);
  // The gateway is set so that the empty default route below proves the disabled method ignores
  // it.
  nvset_all({"wan_proto=disabled", "wan_gateway=192.0.2.1"});
  boot();
  EXPECT_EQ(mac_of("br0"), "02:00:00:00:00:aa");
  EXPECT_EQ(nvget("wan_hwaddr"), "02:00:00:00:00:aa");
  // The comma matters: ",UP" matches the administrative flag in the link's flag list but not
  // LOWER_UP.
  EXPECT_TRUE(contains(sh("ip -o link show br0"), ",UP")) << sh("ip -o link show br0");
  EXPECT_EQ(default_route(), "");
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_FALSE(contains(box.syslog(), "WAN is up"));
  // The LED ends up off even though wanup is 1, unlike the static case.
  EXPECT_EQ(box.recorded("ledtool").back(), (Args{"ledtool", "4", "1"}));

  ASSERT_EQ(box.service({"wan", "stop"}).status, 0);
  EXPECT_EQ(nvget("wanup"), "0");
  EXPECT_TRUE(contains(sh("ip -o link show br0"), ",UP")) << sh("ip -o link show br0");
}

TEST_F(StartWan, TestModeSkipsCompletion) {
  nvset_all({"wan_proto=static", "wan_testmode=1", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0"});
  auto r = boot();
  EXPECT_TRUE(contains(r.err, "[SERVICE WAN] testmode\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "[WAN IF] testmode: skipping wan_done\n")) << r.err;
  // Checks that the key is absent rather than 0, since neither the setup nor a start without
  // completion creates it.
  EXPECT_FALSE(nvexists("wanup"));
}

// One row of MacChoice: settings are laid over a common baseline, and expected is the MAC that
// both the device and wan_hwaddr must show.
struct MacCase {
  const char *name;
  std::vector<std::string> settings;
  const char *expected;
};

// The MAC is the system MAC plus one, counted over the bytes: 44:50 gives 44:51 and 44:ff gives
// 45:00. A clone address wins only when enabled and not all zeros. With the ports swapped the base
// is et1macaddr, so 44:60 gives 44:61; if that is empty, et0macaddr plus two is used, so 44:50
// gives 44:52.
TEST_F(StartWan, MacChoice) {
  const MacCase cases[] = {
      {"default is the system MAC plus one", {}, "00:11:22:33:44:51"},
      {"carry into the next byte", {"et0macaddr=00:11:22:33:44:ff"}, "00:11:22:33:45:00"},
      {"clone", {"mac_clone_enable=1", "def_hwaddr=02:aa:bb:cc:dd:ee"}, "02:aa:bb:cc:dd:ee"},
      {"clone of zeros falls back", {"mac_clone_enable=1", "def_hwaddr=00:00:00:00:00:00"}, "00:11:22:33:44:51"},
      {"clone disabled", {"mac_clone_enable=0", "def_hwaddr=02:aa:bb:cc:dd:ee"}, "00:11:22:33:44:51"},
      {"port swap with et1", {"port_swap=1", "et1macaddr=00:11:22:33:44:60"}, "00:11:22:33:44:61"},
      {"port swap without et1", {"port_swap=1"}, "00:11:22:33:44:52"},
  };
  for (const MacCase &c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one box, so every key a row may change is reset here first; otherwise a clone
    // or port swap would leak into the next row.
    nvset_all({"et0macaddr=00:11:22:33:44:50", "mac_clone_enable=0", "def_hwaddr=", "port_swap=0",
               "et1macaddr=", "wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0"});
    nvset_all(c.settings);
    boot();
    EXPECT_EQ(mac_of("ixp1"), c.expected);
    EXPECT_EQ(nvget("wan_hwaddr"), c.expected);
  }
}

TEST_F(StartWan, AllZeroMacIsReportedAndLeavesTheDeviceMac) {
  // The veth's own MAC is not fixed by the test, so it is read before the start for comparison.
  std::string before = mac_of("ixp1");
  // No system MAC known: no et0macaddr and no first Ethernet port.
  nvset_all({"et0macaddr=", "wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0"});
  auto r = boot();
  EXPECT_TRUE(contains(r.err, "Write WAN mac fail")) << r.err;
  EXPECT_EQ(mac_of("ixp1"), before);
  // Failing to set a MAC is reported but does not stop the start from completing.
  EXPECT_EQ(nvget("wanup"), "1");
}

TEST_F(StartWan, WirelessClientGetsNoHardwareAddress) {
  // A veth named wlan0 takes the place of the radio; with wlan0_mode=sta the start must leave the
  // MAC of ixp1 alone, although et0macaddr is set.
  port("wlan0");
  std::string before = mac_of("ixp1");
  nvset_all({"wlan0_mode=sta", "wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0"});
  boot();
  EXPECT_EQ(mac_of("ixp1"), before);
}

// The first three fields go into the store; stored_mtu and stored_enable are what the start must
// write back, and device_mtu is what ixp1 itself must have.
struct MtuCase {
  const char *proto, *mtu_enable, *wan_mtu;
  const char *stored_mtu, *stored_enable;
  int device_mtu;
};

// The lower limit is 576, or 1200 for l2tp; the upper is 1492 for pppoe and 1460 for pptp. So
// pppoe with 1600 stores 1492 and static with 100 stores 576. The PPP rows store mtu_enable=1 even
// when it was 0 and leave the device at 1500, as the smaller value is not meant for the port.
// Static with mtu_enable=0 goes back to 1500, and so does an empty value.
TEST_F(StartWan, MtuClamping) {
  const MtuCase cases[] = {
      {"pppoe", "0", "1500", "1492", "1", 1500},    {"pppoe", "1", "1600", "1492", "1", 1500},
      {"pppoe_dual", "1", "400", "576", "1", 1500}, {"pptp", "1", "1500", "1460", "1", 1500},
      {"l2tp", "1", "1000", "1200", "1", 1500},     {"dhcp", "1", "1500", "1500", "1", 1500},
      {"dhcp", "1", "1400", "1400", "1", 1400},     {"static", "0", "1400", "1500", "0", 1500},
      {"static", "1", "100", "576", "1", 576},      {"static", "1", "", "1500", "1", 1500},
  };
  box.recorder("udhcpc");
  for (const MtuCase &c : cases) {
    SCOPED_TRACE(std::string(c.proto) + " " + c.wan_mtu);
    // Both MTU keys are written again for each row because the start overwrites them with its
    // clamped values.
    nvset_all({std::string("wan_proto=") + c.proto, std::string("mtu_enable=") + c.mtu_enable,
               std::string("wan_mtu=") + c.wan_mtu, "ppp_demand=0"});
    boot();
    EXPECT_EQ(nvget("wan_mtu"), c.stored_mtu);
    EXPECT_EQ(nvget("mtu_enable"), c.stored_enable);
    EXPECT_EQ(mtu_of("ixp1"), c.device_mtu);
  }
}

TEST_F(StartWan, DeviceMtuFromItsOwnSettingWhenWanMtuIs1500) {
  box.recorder("udhcpc");
  // With wan_mtu at 1500 the device takes ixp1_mtu instead, so 1480 reaches the kernel; ixp1_txq
  // sets the transmit queue length in the same way.
  nvset_all({"wan_proto=dhcp", "mtu_enable=1", "wan_mtu=1500", "ixp1_mtu=1480", "ixp1_txq=321"});
  boot();
  EXPECT_EQ(mtu_of("ixp1"), 1480);
  EXPECT_EQ(trim(box.read_file("/sys/class/net/ixp1/tx_queue_len")), "321");
}

TEST_F(StartWan, DhcpStartsTheClientOnTheWanFace) {
  box.recorder("udhcpc");
  nvset("wan_proto=dhcp");
  boot();
  // The client is started without waiting for it.
  ASSERT_TRUE(wait_until([&] { return !box.recorded("udhcpc").empty(); }, 5));
  auto rec = box.recorded("udhcpc");
  ASSERT_EQ(rec.size(), 1u);
  // The whole argument list is compared, so the order of the options counts as well as their
  // presence.
  EXPECT_EQ(rec[0], (Args{"udhcpc", "-i", "ixp1", "-p", "/var/run/udhcpc.pid", "-s", "/tmp/dhcpc", "-O", "routes", "-O",
                          "msstaticroutes", "-O", "staticroutes"}));
  // The client calls /tmp/dhcpc on lease events, and the link makes that call run rc.
  EXPECT_EQ(box.run("readlink /tmp/dhcpc").out, "/sbin/rc\n");
  // The device is up and the WAN is not complete until the lease arrives.
  EXPECT_TRUE(contains(sh("ip -o link show ixp1"), ",UP"));
  EXPECT_FALSE(nvexists("wanup"));
  for (const char *k : {"wan_ipaddr", "wan_gateway", "wan_get_dns"}) EXPECT_EQ(nvget(k), "") << k;
}

TEST_F(StartWan, PppoeRunsPppdAndRedialOnlyInBootMode) {
  // redial is recorded at its full path, /sbin/redial, not just under its name.
  box.recorder("redial", {}, {"/sbin/redial"});
  nvset_all({"wan_proto=pppoe", "ppp_demand=0", "ppp_redialperiod=30"});
  boot();
  EXPECT_EQ(box.recorded("pppd"), (std::vector<Args>{{"pppd", "file", "/tmp/ppp/options.pppoe"}}));
  EXPECT_TRUE(box.exists("/tmp/ppp/options.pppoe"));
  ASSERT_TRUE(wait_until([&] { return box.recorded("redial").size() == 1; }, 5));
  // pppd runs ip-up and ip-down when the link changes, so both must lead back to rc.
  EXPECT_EQ(box.run("readlink /tmp/ppp/ip-up /tmp/ppp/ip-down").out, "/sbin/rc\n/sbin/rc\n");
  EXPECT_EQ(box.mode_of("/tmp/ppp"), 0755u);

  // A redial runs pppd a second time but must not add another redial daemon, so that count stays
  // at 1.
  box.service({"wan_redial", "start"});
  EXPECT_EQ(box.recorded("pppd").size(), 2u);
  EXPECT_EQ(box.recorded("redial").size(), 1u);

  // Test mode forces boot mode, so the redial daemon is started again.
  nvset("wan_testmode=1");
  box.service({"wan_redial", "start"});
  EXPECT_TRUE(wait_until([&] { return box.recorded("redial").size() == 2; }, 5));
}

TEST_F(StartWan, PptpWritesSecretsOnlyInBootModeAndResolvesTheServer) {
  nvset_all({"wan_proto=pptp", "pptp_use_dhcp=0", "ppp_username=alice", "ppp_passwd=s3cret",
             "pptp_server_name=203.0.113.9", "pptp_wan_gateway=192.0.2.1", "wan_ipaddr=192.0.2.10",
             "wan_netmask=255.255.255.0", "ppp_demand=0"});
  // Forwarding is set to 0 first, so the 1 read later can only come from the start.
  box.write_file("/proc/sys/net/ipv4/ip_forward", "0\n");
  auto r = boot();
  for (const char *f : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
    // Both files hold the same line, with name and password in single quotes; mode 0600 keeps the
    // plain password from other users.
    EXPECT_EQ(box.read_file(f), "'alice' * 's3cret' *\n") << f;
    EXPECT_EQ(box.mode_of(f), 0600u) << f;
  }
  EXPECT_EQ(trim(box.read_file("/proc/sys/net/ipv4/ip_forward")), "1");
  EXPECT_EQ(nvget("pptp_ifname"), "ixp1");
  EXPECT_EQ(nvget("pptp_server_ip"), "203.0.113.9");
  // The server needs its own route through the underlay gateway, so that the tunnel's packets do
  // not depend on the tunnel.
  EXPECT_TRUE(contains(sh("ip -4 route show 203.0.113.9"), "via 192.0.2.1 dev ixp1")) << sh("ip route");
  EXPECT_EQ(box.recorded("pppd"), (std::vector<Args>{{"pppd", "file", "/tmp/ppp/options.pptp"}}));
  EXPECT_TRUE(box.exists("/tmp/ppp/options.pptp")) << r.err;
  EXPECT_FALSE(contains(box.syslog(), "s3cret"));

  // The changed password must not reach the file on a redial, which reuses the secrets written at
  // boot; pppd itself still runs again.
  nvset("ppp_passwd=changed");
  box.service({"wan_redial", "start"});
  EXPECT_EQ(box.read_file("/tmp/ppp/chap-secrets"), "'alice' * 's3cret' *\n");
  EXPECT_EQ(box.recorded("pppd").size(), 2u);
}

TEST_F(StartWan, PptpRefusesSecretsThatWouldBreakTheFile) {
  // Written out as it is, this name would close its quotes and, after the newline, begin a second
  // entry in the secrets file.
  nvset_all({"wan_proto=pptp", "pptp_use_dhcp=0", "ppp_username=bob\" * \"x\" *\nmallory", "ppp_passwd=pw",
             "pptp_server_name=203.0.113.9", "pptp_wan_gateway=0.0.0.0"});
  boot();
  EXPECT_FALSE(box.exists("/tmp/ppp/chap-secrets"));
  EXPECT_FALSE(box.exists("/tmp/ppp/pap-secrets"));
  EXPECT_TRUE(box.recorded("pppd").empty());
  // The log shows the refused value with quotes as \x22 and the newline as \x0a, so it stays on
  // one line.
  EXPECT_TRUE(contains(box.syslog(), "ppp_username \"bob\\x22 * \\x22x\\x22 *\\x0amallory\" refused: a control"))
      << box.syslog();
}

TEST_F(StartWan, PptpDemandStartsTheActivityListener) {
  nvset_all({"wan_proto=pptp", "pptp_use_dhcp=0", "ppp_username=a", "ppp_passwd=b", "pptp_server_name=203.0.113.9",
             "pptp_wan_gateway=0.0.0.0", "ppp_demand=1", "wan_ipaddr=192.0.2.10"});
  boot();
  ASSERT_TRUE(wait_until([&] { return !box.recorded("listen").empty(); }, 5));
  // The listener watches br0, the LAN interface from lan_ifname, because demand dialling waits for
  // LAN traffic.
  EXPECT_EQ(box.recorded("listen")[0], (Args{"listen", "br0"}));
}

TEST_F(StartWan, L2tpAndPppoeDualUnderlays) {
  box.recorder("udhcpc");
  nvset_all({"wan_proto=l2tp", "l2tp_use_dhcp=1", "pptp_iptv=1", "wan_iface=ixp2"});
  boot();
  ASSERT_TRUE(wait_until([&] { return box.recorded("udhcpc").size() == 1; }, 5));
  // Word 2 is the value after -i: the client runs on wan_ifname, while the earlier wan_iface,
  // ixp2, is kept in tvnicfrom as long as pptp_iptv is 1.
  EXPECT_EQ(box.recorded("udhcpc")[0][2], "ixp1");
  EXPECT_EQ(nvget("tvnicfrom"), "ixp2");

  // The second start has no DHCP underlay and no server name, so the empty name is refused, and
  // with pptp_iptv=0 the old tvnicfrom must be removed.
  nvset_all({"l2tp_use_dhcp=0", "pptp_iptv=0"});
  boot();
  EXPECT_TRUE(contains(box.syslog(), "l2tp_server_name \"\" refused")) << box.syslog();
  EXPECT_FALSE(nvexists("tvnicfrom"));

  // The dual case puts its static address on wan_iface, so ixp2 has to exist by now; the address
  // comes from the keys ending in _static.
  port("ixp2");
  nvset_all({"wan_proto=pppoe_dual", "pptp_use_dhcp=0", "wan_iface=ixp2", "wan_ipaddr_static=10.1.1.2",
             "wan_netmask_static=255.255.255.0", "pptp_wan_gateway_static=10.1.1.1"});
  auto r = boot();
  EXPECT_TRUE(contains(addr_of("ixp2"), "10.1.1.2/24")) << addr_of("ixp2");
  EXPECT_TRUE(box.exists("/tmp/ppp/options.pppoe")) << r.err;
}

TEST_F(StartWan, MobileBroadbandPreparesPppAndEnablesUsb) {
  nvset_all({"wan_proto=3g", "usb_enable=0"});
  boot();
  EXPECT_EQ(nvget("usb_enable"), "1");
  EXPECT_EQ(box.run("readlink /tmp/ppp/ip-up").out, "/sbin/rc\n");
  // No modem attached and none named: nothing is dialled.
  EXPECT_TRUE(contains(box.syslog(), "no mobile modem found")) << box.syslog();
}

TEST_F(StartWan, DemandDialPppoeCompletesOnPpp0AtOnce) {
  // pppd in demand mode leaves ppp0 addressed before any traffic.
  port("ppp0");
  ASSERT_EQ(box.run("ip addr add 100.64.0.2 peer 100.64.0.1 dev ppp0").status, 0);
  nvset_all({"wan_proto=pppoe", "ppp_demand=1", "action_service=start_pppoe"});
  auto r = boot();
  EXPECT_EQ(nvget("wan_ipaddr"), "100.64.0.2");
  EXPECT_EQ(nvget("wan_netmask"), "255.255.255.255");
  EXPECT_EQ(nvget("wan_gateway"), "100.64.0.1");
  EXPECT_EQ(default_route(), "default via 100.64.0.1 dev ppp0");
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_FALSE(contains(r.err, "start_force_to_dial")) << r.err;
  // The pending action_service is used up by the start, and neither a forced dial nor a redial may
  // follow from it.
  EXPECT_FALSE(nvexists("action_service"));
  EXPECT_FALSE(contains(r.err, "start_redial")) << r.err;
}

TEST_F(StartWan, NativeIpv6OnCompletion) {
  ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
  // With ipv6_pf_len=0 the LAN gets a /64 cut from the /48, and the bridge takes host number 1,
  // giving 2001:db8:1::1/64.
  nvset_all({"wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0", "ipv6_enable=1",
             "ipv6_typ=ipv6native", "ipv6_prefix=2001:db8:1::/48", "ipv6_pf_len=0"});
  boot();
  EXPECT_TRUE(contains(sh("ip -6 addr show dev br0"), "2001:db8:1::1/64")) << sh("ip -6 addr show dev br0");
  EXPECT_TRUE(contains(sh("ip -6 route show default"), "default dev ixp1 metric 2048"))
      << sh("ip -6 route show default");
  // The value 2 makes the kernel accept router advertisements even while it forwards packets.
  EXPECT_EQ(trim(box.read_file("/proc/sys/net/ipv6/conf/ixp1/accept_ra")), "2");
  EXPECT_EQ(box.recorded("stopservice"), (std::vector<Args>{{"stopservice", "dhcp6s", "-f"}}));
  EXPECT_EQ(box.recorded("startservice"), (std::vector<Args>{{"startservice", "dhcp6s", "-f"}}));

  nvset("ipv6_typ=ipv6pd");
  boot();
  auto stops = box.recorded("stopservice");
  // Records add up over both starts: entry 0 is the dhcp6s stop of the first, entries 1 and 2 are
  // the client and then the server stopped by the second.
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[1], (Args{"stopservice", "dhcp6c", "-f"}));
  EXPECT_EQ(stops[2], (Args{"stopservice", "dhcp6s", "-f"}));
}

}  // namespace
}  // namespace wantest
