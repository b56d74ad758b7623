// dhcpfwd's file, its server side by the WAN's protocol, and ipvs' commands
// from checked entries.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts the dhcpfwd and ipvs services with recorders in place of the programs they run. For
// dhcpfwd the tests read the written file and the settings the start itself changes; for ipvs they
// compare the full, ordered list of ipvsadm calls. SetUp gives the LAN address, the WAN interface
// and the relay's server address, and each test picks the protocol or entries.
class Relay : public DaemonBox {
 protected:
  void SetUp() override {
    record_daemon("dhcpfwd");
    box.recorder("ipvsadm");
    box.recorder("modprobe");
    box.recorder("insmod");
    set_all({"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "wan_ifname=eth1", "dhcpfwd_ip=192.0.2.67"});
  }
};

TEST_F(Relay, DhcpfwdGoldenFile) {
  set_all(conf_case("dhcpfwd").settings);
  start("dhcpfwd");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/dhcp-fwd/dhcp-fwd.conf"), "golden/dhcp-fwd.conf"));
  // The start writes to the settings as well. The client bridge test sets lan_proto to dhcp first,
  // to show the change.
  EXPECT_EQ(box.get("lan_proto"), "static");
  EXPECT_EQ(box.mode_of("/var/run/dhcp-fwd"), 0700u);
  EXPECT_EQ(box.recorded("dhcpfwd"), (std::vector<Args>{{"dhcpfwd", "-c", "/tmp/dhcp-fwd/dhcp-fwd.conf"}}));
}

TEST_F(Relay, DhcpfwdServerSideByWanProtocol) {
  struct Case {
    std::vector<std::string> settings;
    std::string server;
  } cases[] = {
      {{"wan_proto=pppoe"}, "ppp0"},          {{"wan_proto=dhcp"}, "eth1"},
      {{"wan_proto=static"}, "eth1"},         {{"wan_proto=dhcp_auth"}, "eth1"},
      {{"wan_proto=3g", "3gdata=qmi"}, "wwan0"}, {{"wan_proto=3g", "3gdata=ppp"}, "ppp0"},
      {{"wan_proto=pptp"}, "ppp0"},           {{"wan_proto=pppoe_dual"}, "ppp0"},
      {{"wan_proto=l2tp"}, "ppp0"},           {{"wan_proto=heartbeat"}, "ppp0"},
      {{"wan_proto=iphone"}, "eth1"},         {{"wan_proto=pppoe", "dhcpfwd_ifname=vlan7"}, "vlan7"},
      {{"wan_proto=dhcp", "wlan0_mode=sta"}, "wlan0"},  // a wireless client: its station interface
  };
  set("dhcpfwd_enable=1");
  for (const Case &c : cases) {
    // Settings outlive a case, so these are put back first. Otherwise the vlan7 of one case would
    // still name the interface in the next, which expects wlan0.
    set_all({"dhcpfwd_ifname=", "3gdata=", "wlan0_mode=ap"});
    set_all(c.settings);
    start("dhcpfwd");
    // The fields are parted by tabs: wan_proto=3g with 3gdata=qmi must give the line for wwan0,
    // with 3gdata=ppp the one for ppp0.
    EXPECT_TRUE(has_line(box.read_file("/tmp/dhcp-fwd/dhcp-fwd.conf"), "if\t" + c.server + "\tfalse\ttrue\ttrue"))
        << c.settings[0] << "\n" << box.read_file("/tmp/dhcp-fwd/dhcp-fwd.conf");
  }
  for (const std::string &v : hostile_values()) {
    box.set("dhcpfwd_ifname", v);
    box.set("dhcpfwd_ip", v);
    start("dhcpfwd");
    const std::string conf = box.read_file("/tmp/dhcp-fwd/dhcp-fwd.conf");
    // A bad address has no substitute, so the server line must be missing altogether.
    EXPECT_FALSE(contains(conf, "pwned") || contains(conf, "evil") || contains(conf, "server\t")) << conf;
  }
}

TEST_F(Relay, DhcpfwdOnAClientBridgeOnlyMakesTheLanStatic) {
  set_all({"dhcpfwd_enable=1", "wan_proto=dhcp", "wlan0_mode=wet", "lan_proto=dhcp"});
  start("dhcpfwd");
  EXPECT_EQ(box.get("lan_proto"), "static");
  // No earlier start in this test could have left a file, so its absence shows that this one wrote
  // none.
  EXPECT_FALSE(box.exists("/tmp/dhcp-fwd/dhcp-fwd.conf"));
  EXPECT_TRUE(box.recorded("dhcpfwd").empty());
}

TEST_F(Relay, IpvsRunsCheckedEntriesAsArgumentVectors) {
  set_all({"wan_proto=dhcp", "ipvs_role=backup",
           "ipvs=web>lan>80>wlc>tcp bad>1.2.3.4>80>wlc;reboot>tcp phone>lan>5060>rr>sip",
           "ipvstarget=web>192.168.1.10>8080>3 web>192.168.1.11>80> nosuch>192.168.1.12>80>1 web>$(x)>80>1"});
  start("ipvs");
  // Order counts: ipvsadm can add a target with -a only to a service already made with -A. The
  // target with an empty weight gets no -w, and those naming nosuch or $(x) lead to no call.
  EXPECT_EQ(box.recorded("ipvsadm"),
            (std::vector<Args>{
                {"ipvsadm", "--start-daemon", "backup", "--mcast-interface", "br0"},
                {"ipvsadm", "-A", "-t", "192.168.1.1:80", "-s", "wlc"},
                {"ipvsadm", "-A", "-u", "192.168.1.1:5060", "-s", "rr", "-p", "--pe", "sip"},
                {"ipvsadm", "-a", "-t", "192.168.1.1:80", "-r", "192.168.1.10:8080", "-m", "-w", "3"},
                {"ipvsadm", "-a", "-t", "192.168.1.1:80", "-r", "192.168.1.11:80", "-m"},
            }));
  const std::string log = box.syslog();
  EXPECT_TRUE(contains(log, "ipvs \"bad>1.2.3.4>80>wlc;reboot>tcp\" refused")) << log;
  EXPECT_TRUE(contains(log, "ipvstarget \"nosuch>")) << log;
}

}  // namespace
}  // namespace daemontest
