// service lan start/stop on veth ports named as on the board: the bridge,
// its members, address and MAC read back from the kernel, the settings of
// the fixed layout, the hosts file, and refusal of unsafe settings.
#include <gtest/gtest.h>

#include "tests/lan/lan_fixture.h"

namespace lantest {
namespace {

class Lan : public LanBox {
 protected:
  void SetUp() override {
    LanBox::SetUp();
    ports({"ixp0", "ixp1"});
    nvset("lan_ipaddr=192.168.1.1");
    nvset("lan_netmask=255.255.255.0");
    nvset("lan_gateway=0.0.0.0");
    nvset("wan_proto=dhcp");
    nvset("router_name=rtr");
    nvset("lan_domain=home.lan");
  }
  std::string mac_of(const std::string &ifname) { return sysfs("/sys/class/net/" + ifname + "/address"); }
};

TEST_F(Lan, StartBuildsBridgeWithLanPortOnlyAndAddress) {
  nvset("lan_ifname=vlan1");  // replaced by the fixed layout
  std::string ixp0_mac = mac_of("ixp0");
  auto r = box.service({"lan", "start"});
  ASSERT_EQ(r.status, 0) << r.err;

  EXPECT_EQ(sysfs("/sys/class/net/br0/bridge/bridge_id").empty(), false);
  EXPECT_EQ(master_of("ixp0"), "br0");
  EXPECT_EQ(master_of("ixp1"), "");
  std::string addr = sh("ip -4 -o addr show dev br0");
  EXPECT_NE(addr.find("inet 192.168.1.1/24"), std::string::npos) << addr;
  EXPECT_TRUE(admin_up("br0"));
  EXPECT_NE(sh("ip -4 -o addr show dev lo").find("127.0.0.1/8"), std::string::npos);

  EXPECT_EQ(nvget("lan_ifname"), "br0");
  EXPECT_EQ(nvget("wan_ifname"), "ixp1");
  EXPECT_EQ(nvget("wan_ifnames"), "ixp1");
  EXPECT_EQ(nvget("lan_ifnames"), "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
  EXPECT_EQ(nvget("sta_ifname"), "");

  // No stored LAN MAC: the bridge's own (its first port's) is kept and stored.
  EXPECT_EQ(nvget("lan_hwaddr"), ixp0_mac);
  EXPECT_EQ(mac_of("br0"), ixp0_mac);
  EXPECT_EQ(nvget("et0macaddr"), ixp0_mac);

  EXPECT_EQ(box.read_file("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.1\trtr\n192.168.1.1\trtr.home.lan\n");
  // The WAN port is named to ead as well, then left alone.
  ASSERT_EQ(box.recorded("ead").size(), 1u);
  EXPECT_EQ(box.recorded("ead")[0], (Args{"ead", "-d", "ixp0", "-d", "ixp1", "-B"}));
  EXPECT_EQ(box.recorded("gratarp").back(), (Args{"gratarp", "br0"}));
}

TEST_F(Lan, SecondStartLeavesTheSameStateAndStopUndoesIt) {
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  std::string addrs = sh("ip -4 -o addr show dev br0");
  // The carrier and the ports' STP states move on their own; compare what
  // the start decides.
  const std::string routes_cmd = "ip -4 route show table all | sed 's/ linkdown//'";
  const std::string ports_cmd = "ls /sys/class/net/br0/brif";
  std::string routes = sh(routes_cmd);
  std::string ports = sh(ports_cmd);
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(sh("ip -4 -o addr show dev br0"), addrs);
  EXPECT_EQ(sh(routes_cmd), routes);
  EXPECT_EQ(sh(ports_cmd), ports);
  EXPECT_NE(ports.find("ixp0"), std::string::npos);
  EXPECT_EQ(count_of(box.read_file("/tmp/hosts"), "\n"), 3u);

  ASSERT_EQ(box.service({"lan", "stop"}).status, 0);
  EXPECT_FALSE(box.exists("/sys/class/net/br0"));
  EXPECT_EQ(master_of("ixp0"), "");
  EXPECT_FALSE(admin_up("ixp0"));
}

TEST_F(Lan, StoredMacAndGatewayAndUnbridgedPort) {
  nvset("lan_hwaddr=02:11:22:33:44:55");
  nvset("lan_gateway=192.168.1.254");
  nvset("ixp1_bridged=0");
  nvset("ixp1_ipaddr=10.9.8.1");
  nvset("ixp1_netmask=255.255.0.0");
  nvset("wan_proto=disabled");
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(mac_of("br0"), "02:11:22:33:44:55");
  EXPECT_NE(sh("ip route show default").find("default via 192.168.1.254 dev br0"), std::string::npos);
  // No WAN: the WAN port is a LAN candidate, here set up alone.
  EXPECT_EQ(nvget("wan_ifname"), "");
  EXPECT_EQ(nvget("wan_ifnames"), "");
  EXPECT_EQ(master_of("ixp1"), "");
  EXPECT_NE(sh("ip -4 -o addr show dev ixp1").find("10.9.8.1/16"), std::string::npos);
  bool arp = false;
  for (const Args &a : box.recorded("gratarp")) arp |= a == Args{"gratarp", "ixp1"};
  EXPECT_TRUE(arp);
}

// This board once stored its base MAC without separators: it is derived
// from the radio's MAC minus one (borrowing), once, and used for the LAN.
TEST_F(Lan, Board15895RepairsItsBaseMac) {
  nvset("OST_BOARD=Netgear WG302");
  nvset("et0macaddr=001122334455");
  nvset("wl0_hwaddr=02:11:22:33:45:00");
  nvset("lan_hwaddr=02:99:99:99:99:99");
  nvset("wan_hwaddr=02:88:88:88:88:88");
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(nvget("et0macaddr"), "02:11:22:33:44:ff");
  EXPECT_EQ(nvget("lan_hwaddr"), "02:11:22:33:44:ff");
  EXPECT_EQ(nvget("wan_hwaddr"), "");
  EXPECT_EQ(mac_of("br0"), "02:11:22:33:44:ff");
  EXPECT_EQ(box.recorded("event"), (std::vector<Args>{{"event", "5", "1", "15"}}));
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(box.recorded("event").size(), 1u);
}

TEST_F(Lan, NoDefaultRouteForNullGateway) {
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(sh("ip route show default"), "");
}

TEST_F(Lan, Board10511UsesIxp0AsWan) {
  nvset("OST_BOARD=Linksys NSLU2");
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(nvget("wan_ifname"), "ixp0");
  EXPECT_EQ(nvget("lan_ifnames"), "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm");
  EXPECT_EQ(master_of("ixp0"), "");
}

TEST_F(Lan, WanHostnameWinsAndEmptyDomainIsNotRepeated) {
  nvset("wan_hostname=gw");
  nvset("lan_domain=");
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  EXPECT_EQ(box.read_file("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n");
}

// Values that would change a command, a path or the hosts file are refused
// for that entry with a log line; the rest of the LAN still comes up.
TEST_F(Lan, UnsafeSettingsAreRefusedAndTheRestApplies) {
  struct Case {
    const char *key, *value, *log;
  } cases[] = {
      {"wan_ifname2", "ixp1;touch /tmp/pwned", "wan_ifname2"},
      {"static_route", "10.0.0.0:255.0.0.0:0.0.0.0:0:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "static route interface"},
      {"lan_gateway", "1.2.3.4 dev lo", "lan_gateway"},
      {"router_name", "evil\n6.6.6.6\tbank", "hosts entry"},
  };
  for (const Case &c : cases) nvset(std::string(c.key) + "=" + c.value);
  auto r = box.service({"lan", "start"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = box.syslog();
  for (const Case &c : cases) EXPECT_NE(log.find(c.log), std::string::npos) << c.key << "\n" << log;
  EXPECT_FALSE(box.exists("/tmp/pwned"));
  EXPECT_EQ(box.read_file("/tmp/hosts"), "127.0.0.1\tlocalhost\n");
  EXPECT_EQ(sh("ip route show default"), "");
  EXPECT_EQ(master_of("ixp0"), "br0");
  EXPECT_NE(sh("ip -4 -o addr show dev br0").find("192.168.1.1/24"), std::string::npos);

  nvset("lan_ipaddr=192.168.1.1/8");
  box.service({"lan", "start"});
  EXPECT_NE(box.syslog().find("lan_ipaddr"), std::string::npos);
  EXPECT_NE(sh("ip -4 -o addr show dev br0").find("192.168.1.1/24"), std::string::npos);
}

// A wireless station keeps the WAN's own MAC: the system MAC one up, or one
// past the second port's on a board with swapped ports.
TEST_F(Lan, StationStoresTheDefaultWanMac) {
  struct Case {
    const char *proto, *swap, *et1, *want;
  };
  const Case cases[] = {
      {"dhcp", "0", "", "02:00:00:00:00:11"},
      {"dhcp", "1", "02:00:00:00:00:20", "02:00:00:00:00:21"},
      {"dhcp", "1", "", "02:00:00:00:00:12"},
      {"disabled", "1", "02:00:00:00:00:20", "02:00:00:00:00:10"},
  };
  for (const Case &c : cases) {
    nvset("wlan0_mode=sta");
    nvset("et0macaddr=02:00:00:00:00:10");
    nvset(std::string("wan_proto=") + c.proto);
    nvset(std::string("port_swap=") + c.swap);
    nvset(std::string("et1macaddr=") + c.et1);
    ASSERT_EQ(box.service({"lan", "start"}).status, 0);
    EXPECT_EQ(nvget("wan_hwaddr"), c.want) << c.proto << " swap " << c.swap << " et1 " << c.et1;
  }
}

}  // namespace
}  // namespace lantest
