// Extra bridges and bridge ports: STP, timers, priorities, hairpin and path
// cost read back from the kernel's bridge files; bonding, the client-bridge
// relay and the dual uplinks by the commands they run and the kernel state.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/lan/lan_fixture.h"

namespace lantest {
namespace {

// Settings go in through nvset, a service runs, and the result is read from the kernel's sysfs
// files or from the recorded commands. Recorded tools such as mstpctl and ifenslave do not act, so
// only their arguments can be checked.
class Bridges : public LanBox {
 protected:
  std::string br(const std::string &bridge, const std::string &knob) {
    return sysfs("/sys/class/net/" + bridge + "/bridge/" + knob);
  }
  // The kernel provides the brport directory only while the interface belongs to a bridge, so
  // check master_of first when a read comes back empty.
  std::string port(const std::string &p, const std::string &knob) {
    return sysfs("/sys/class/net/" + p + "/brport/" + knob);
  }
};

TEST_F(Bridges, BridgesFromSettingsWithTheirTimersAndMac) {
  nvset("lan_hwaddr=02:00:00:00:00:01");
  nvset("br2_hwaddr=02:00:00:00:00:22");
  // The fields are name, mode, priority, MTU, forward delay and maximum age, separated by ">".
  // Empty trailing fields, as in br3, are accepted, but an empty mode, as in "bad>", is not.
  nvset("bridges=br1>STP br2>RSTP>4096>1400>4>10 br3>Off>>>> br;x>STP bad>");
  ASSERT_EQ(box.service({"bridging", "start"}).status, 0);

  // A name and a mode only: default timers and the LAN MAC.
  EXPECT_EQ(br("br1", "stp_state"), "1");
  // The kernel reports these timers in hundredths of a second: 1500 is 15 seconds, and the 4 given
  // for br2 below reads back as 400.
  EXPECT_EQ(br("br1", "forward_delay"), "1500");
  EXPECT_EQ(br("br1", "max_age"), "2000");
  EXPECT_EQ(sysfs("/sys/class/net/br1/address"), "02:00:00:00:00:01");
  EXPECT_TRUE(admin_up("br1"));

  EXPECT_EQ(br("br2", "forward_delay"), "400");
  EXPECT_EQ(br("br2", "max_age"), "1000");
  EXPECT_EQ(br("br2", "priority"), "4096");
  EXPECT_EQ(sysfs("/sys/class/net/br2/address"), "02:00:00:00:00:22");
  EXPECT_EQ(nvget("br2_mtu"), "1400");
  EXPECT_EQ(br("br3", "stp_state"), "0");

  // The malformed entry and the entry without a mode are refused.
  EXPECT_FALSE(box.exists("/sys/class/net/bad"));
  EXPECT_NE(box.syslog().find("bridges name"), std::string::npos);

  auto m = box.recorded("mstpctl");
  // Searches the whole record, so these checks say that a command ran, not when or how often.
  auto has = [&](const Args &a) { return std::find(m.begin(), m.end(), a) != m.end(); };
  EXPECT_TRUE(has({"mstpctl", "addbridge", "br1"}));
  EXPECT_TRUE(has({"mstpctl", "setforcevers", "br1", "stp"}));
  EXPECT_TRUE(has({"mstpctl", "setforcevers", "br2", "rstp"}));
  EXPECT_TRUE(has({"mstpctl", "delbridge", "br3"}));

  ASSERT_EQ(box.service({"bridging", "stop"}).status, 0);
  for (const char *b : {"br1", "br2", "br3"}) EXPECT_FALSE(box.exists(std::string("/sys/class/net/") + b)) << b;
}

TEST_F(Bridges, BridgePortsWithOptionsAndEopSkipped) {
  ports({"ixp0", "ixp1", "ixp2"});
  nvset("bridges=br1>STP");
  ASSERT_EQ(box.service({"bridging", "start"}).status, 0);
  // Bridge, port, priority, hairpin, a field not read back here, and path cost. The bridge must
  // already exist, which is why bridging starts first. The entry for EOP1 leaves its port outside
  // every bridge.
  nvset("bridgesif=br1>ixp0>5>1>1>42 EOP1>ixp1>1 br1>ixp2;ls>3 br1>ixp2>70000");
  ASSERT_EQ(box.service({"bridgesif", "start"}).status, 0);
  EXPECT_EQ(master_of("ixp0"), "br1");
  EXPECT_EQ(port("ixp0", "priority"), "5");
  EXPECT_EQ(port("ixp0", "hairpin_mode"), "1");
  EXPECT_EQ(port("ixp0", "path_cost"), "42");
  EXPECT_EQ(master_of("ixp1"), "");
  // The refused interface name changes nothing; the next entry applies with
  // its out-of-range priority refused.
  EXPECT_EQ(master_of("ixp2"), "br1");
  EXPECT_NE(box.syslog().find("bridgesif interface"), std::string::npos);
  EXPECT_NE(box.syslog().find("bridgesif port priority"), std::string::npos);

  ASSERT_EQ(box.service({"bridgesif", "stop"}).status, 0);
  EXPECT_EQ(master_of("ixp0"), "");
  EXPECT_EQ(master_of("ixp2"), "");
}

// The STP of the LAN bridge has one source: its `bridges` entry, else
// br0_stp. Every step that applies it (the bridge ports, the LAN start, the
// WAN start, the WAN completion) gives the kernel what mstpd was told.
TEST_F(Bridges, LanBridgeStpHasOneSourceThroughEveryStart) {
  ports({"ixp0", "ixp1"});
  // These stand in for commands the LAN and WAN starts may call, so no real daemon or module is
  // involved.
  for (const char *cmd : {"pppd", "listen", "comgt", "modprobe", "startservice", "stopservice"}) box.recorder(cmd);
  box.recorder("udhcpc");
  nvset("lan_ipaddr=192.168.1.1");
  nvset("lan_netmask=255.255.255.0");
  nvset("wan_ipaddr=192.0.2.10");
  nvset("wan_netmask=255.255.255.0");
  nvset("wan_gateway=0.0.0.0");
  // Creates br0, whose stp_state file the loop below writes before the first step runs.
  ASSERT_EQ(box.service({"lan", "start"}).status, 0);
  // An entry for br0 with a mode decides alone: "br0>Off" beats br0_stp=1, and an unknown mode
  // such as Spanning counts as off. With no br0 entry, or one with an empty mode as in
  // "br0>>4096", br0_stp decides.
  struct Case {
    const char *bridges, *br0_stp;
    bool on;
  } cases[] = {
      {"br0>STP", "0", true},      {"br0>RSTP>>>4>10", "0", true}, {"br0>MSTP", "0", true},
      {"br0>Off", "1", false},     {"", "1", true},                {"", "0", false},
      {"br0>Spanning", "1", false}, {"br0>>4096 br1>STP", "1", true}, {"br1>STP", "0", false},
  };
  int host = 20;
  struct Step {
    const char *name;
    std::function<void()> run;
  };
  // The order matters: the last two steps set wan_proto themselves, so from the second case on the
  // first two run with the dhcp left by the lease step.
  const Step steps[] = {
      {"bridgesif start", [&] { box.service({"bridgesif", "start"}); }},
      {"lan start", [&] { box.service({"lan", "start"}); }},
      {"wan start",
       [&] {
         nvset("wan_proto=static");
         box.service({"wan_boot", "start"});
       }},
      {"wan_done of a lease",
       [&] {
         // A new address each time, or the event has nothing to apply.
         nvset("wan_proto=dhcp");
         auto r = box.exec({"/sbin/service", "dhcpc", "main", "bound"},
                           {{"interface", "ixp1"}, {"ip", "192.0.2." + std::to_string(host++)},
                            {"subnet", "255.255.255.0"}});
         EXPECT_EQ(r.status, 0) << r.err;
         EXPECT_EQ(nvget("dhcpc_done"), "1");
       }},
  };
  for (const Case &c : cases) {
    nvset(std::string("bridges=") + c.bridges);
    nvset(std::string("br0_stp=") + c.br0_stp);
    // The record is never cleared, so this index marks where the commands of the present case
    // begin.
    size_t mstp_before = box.recorded("mstpctl").size();
    for (const Step &s : steps) {
      SCOPED_TRACE(std::string(c.bridges) + " / br0_stp " + c.br0_stp + " / " + s.name);
      // The opposite state first, so each step shows what it sets itself.
      box.run(std::string("echo ") + (c.on ? "0" : "1") + " >/sys/class/net/br0/bridge/stp_state");
      // Confirms that the opposite value was really taken. Otherwise a step that sets nothing
      // could pass on what the previous one left.
      ASSERT_EQ(br("br0", "stp_state"), c.on ? "0" : "1");
      s.run();
      EXPECT_EQ(br("br0", "stp_state"), c.on ? "1" : "0");
    }
    auto m = box.recorded("mstpctl");
    ASSERT_GT(m.size(), mstp_before);
    // The first mstpctl command of the case must already agree with the kernel state: addbridge
    // when STP is on, delbridge when it is off.
    EXPECT_EQ(m[mstp_before], (Args{"mstpctl", c.on ? "addbridge" : "delbridge", "br0"})) << c.bridges;
  }
}

// An entry without its required fields is refused alone, with its log line,
// and every later entry still applies.
TEST_F(Bridges, EntryMissingAFieldIsSkippedAlone) {
  ports({"ixp0", "ixp1", "ixp2", "ixp3"});
  // In each of the three settings the incomplete entry stands between two good ones, so giving up
  // at the first error would lose the last one and be noticed.
  nvset("bridges=br1>STP br2 br3>Off");
  ASSERT_EQ(box.service({"bridging", "start"}).status, 0);
  EXPECT_TRUE(box.exists("/sys/class/net/br1"));
  EXPECT_FALSE(box.exists("/sys/class/net/br2"));
  EXPECT_TRUE(box.exists("/sys/class/net/br3"));

  nvset("bridgesif=br1>ixp0 br3 br3>ixp1>9");
  ASSERT_EQ(box.service({"bridgesif", "start"}).status, 0);
  EXPECT_EQ(master_of("ixp0"), "br1");
  EXPECT_EQ(master_of("ixp1"), "br3");
  EXPECT_EQ(sysfs("/sys/class/net/ixp1/brport/priority"), "9");

  nvset("bondings=bond0>ixp2 >ixp9 bond0>ixp3");
  ASSERT_EQ(box.service({"bonding", "start"}).status, 0);
  // Comparing the whole list fixes both order and number, so an ifenslave call for ixp9 would fail
  // here.
  EXPECT_EQ(box.recorded("ifenslave"),
            (std::vector<Args>{{"ifenslave", "bond0", "ixp2"}, {"ifenslave", "bond0", "ixp3"}}));

  std::string log = box.syslog();
  for (const char *line : {"]: bridges \"br2\" refused: a required field is missing",
                           "]: bridgesif \"br3\" refused: a required field is missing",
                           "]: bondings \">ixp9\" refused: no bond or slave"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // The stops walk past the bad entries too.
  ASSERT_EQ(box.service({"bridgesif", "stop"}).status, 0);
  EXPECT_EQ(master_of("ixp1"), "");
  // The list is changed before the stop so that an entry without a name precedes br3, which must
  // still be removed.
  nvset("bridges=br1>STP >Off br3>Off");
  ASSERT_EQ(box.service({"bridging", "stop"}).status, 0);
  EXPECT_FALSE(box.exists("/sys/class/net/br3"));
}

TEST_F(Bridges, StationInterfaceBridgeLookupFeedsHotplugAndBonding) {
  // A veth pair plays the bond, since insmod is a recorder and creates no device.
  ports({"bond0"});
  nvset("bridges=br5>Off");
  ASSERT_EQ(box.service({"bridging", "start"}).status, 0);
  // The bridgesif service is not started in this test, so bond0 can join br5 only through the
  // bonding start, which has to look the entry up.
  nvset("bridgesif=br5>bond0>7");
  nvset("bondings=bond0>ixp0 bond0>ixp1");
  nvset("bonding_type=802.3ad");
  ASSERT_EQ(box.service({"bonding", "start"}).status, 0);
  auto ins = box.recorded("insmod");
  // Two entries name the same bond, so max_bonds is 1: it counts bonds, not slaves.
  Args expect{"insmod", "bonding", "miimon=1000", "downdelay=200", "updelay=200", "mode=802.3ad",
              "max_bonds=1", "xmit_hash_policy=layer2+3"};
  ASSERT_FALSE(ins.empty());
  EXPECT_EQ(std::count(ins.begin(), ins.end(), expect), 1);
  auto ens = box.recorded("ifenslave");
  EXPECT_EQ(ens, (std::vector<Args>{{"ifenslave", "bond0", "ixp0"}, {"ifenslave", "bond0", "ixp1"}}));
  EXPECT_EQ(master_of("bond0"), "br5");

  ASSERT_EQ(box.service({"bonding", "stop"}).status, 0);
  EXPECT_EQ(master_of("bond0"), "");
  EXPECT_EQ(box.recorded("rmmod").back(), (Args{"rmmod", "bonding"}));
}

TEST_F(Bridges, BondingOptionsCannotAddModuleParameters) {
  nvset("bondings=bond0>ixp0");
  nvset("bonding_type=balance-rr miimon=1");
  ASSERT_EQ(box.service({"bonding", "start"}).status, 0);
  Args bonding;
  // The size test keeps index 5 within range for the mode check, and if several calls match, the
  // last is kept.
  for (const Args &a : box.recorded("insmod"))
    if (a.size() > 5 && a[1] == "bonding") bonding = a;
  ASSERT_FALSE(bonding.empty());
  EXPECT_EQ(bonding[5], "mode=balance-rr");
  // Eight words is the full command of the previous test, so an extra miimon=1 passed as its own
  // argument would make nine.
  EXPECT_EQ(bonding.size(), 8u);
  EXPECT_NE(box.syslog().find("bonding_type"), std::string::npos);
}

// With no bondings set, a start still unloads the module but must not load it again.
TEST_F(Bridges, EmptyBondingsDoNotReloadTheModule) {
  ASSERT_EQ(box.service({"bonding", "start"}).status, 0);
  for (const Args &a : box.recorded("insmod")) EXPECT_NE(a[1], "bonding");
  EXPECT_EQ(box.recorded("rmmod").back(), (Args{"rmmod", "bonding"}));
}

TEST_F(Bridges, ClientBridgeRelayQuotesItsValues) {
  ports({"wlan0"});
  nvset("wlan0_mode=wet");
  nvset("lan_ipaddr=192.168.1.1");
  nvset("wlan0_relayd_gw_auto=0");
  nvset("wlan0_relayd_gw_ipaddr=192.168.1.254");
  // The service returns before relayd is recorded, so the record is polled for up to 50 times 0.1
  // seconds.
  ASSERT_EQ(box.service({"stabridge", "start"}).status, 0);
  // relayd is started in the background.
  for (int i = 0; i < 50 && box.recorded("relayd").empty(); i++) box.run("sleep 0.1");
  auto r = box.recorded("relayd");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (Args{"relayd", "-I", "br0", "-I", "wlan0", "-G", "192.168.1.254", "-L", "192.168.1.1", "-D",
                        "-B"}));

  nvset("wlan0_relayd_gw_ipaddr=1.1.1.1;touch /tmp/pwned");
  ASSERT_EQ(box.service({"stabridge", "start"}).status, 0);
  // There is nothing to poll for when a start must not happen, so a fixed pause gives a background
  // one time to show up before the count is compared.
  box.run("sleep 0.3");
  EXPECT_EQ(box.recorded("relayd").size(), 1u);
  EXPECT_FALSE(box.exists("/tmp/pwned"));
}

TEST_F(Bridges, DualLinkTablesAndOneMarkRule) {
  ports({"wlan0", "wlan1"});
  // Both ends of each veth pair are brought up so that the links have a carrier, and the addresses
  // put each gateway on a connected network.
  box.run(
      "ip addr add 192.168.5.2/24 dev wlan0 && ip addr add 192.168.6.2/24 dev wlan1 && "
      "ip link set wlan0 up && ip link set wlan1 up && ip link set wlan0-p up && ip link set wlan1-p up");
  nvset("duallink=master");
  nvset("wlan0_ipaddr=192.168.5.2");
  nvset("wlan0_netmask=255.255.255.0");
  nvset("wlan0_duallink_parent=192.168.5.1");
  nvset("wlan1_ipaddr=192.168.6.2");
  nvset("wlan1_netmask=255.255.255.0");
  nvset("wlan1_duallink_parent=192.168.6.1");
  // The second run is what gives the counts of one below their meaning: a start that merely
  // appended would leave two rules and two marks.
  for (int run = 0; run < 2; run++) ASSERT_EQ(box.service({"duallink", "start"}).status, 0);
  std::string t100 = sh("ip route show table 100"), t200 = sh("ip route show table 200");
  EXPECT_NE(t100.find("192.168.5.0/24 dev wlan0"), std::string::npos) << t100;
  EXPECT_NE(t100.find("default via 192.168.5.1"), std::string::npos) << t100;
  EXPECT_NE(t200.find("192.168.6.0/24 dev wlan1"), std::string::npos) << t200;
  EXPECT_NE(t200.find("default via 192.168.6.1"), std::string::npos) << t200;
  EXPECT_EQ(count_of(sh("ip rule show"), "fwmark 0x1 lookup 200"), 1u) << sh("ip rule show");
  EXPECT_EQ(count_of(sh("iptables -t mangle -S PREROUTING"), "MARK"), 1u);

  nvset("duallink=off");
  ASSERT_EQ(box.service({"duallink", "start"}).status, 0);
  // The mark rule outlives the switch to off: this start neither removes it nor adds another.
  EXPECT_EQ(count_of(sh("ip rule show"), "fwmark 0x1 lookup 200"), 1u);
}

}  // namespace
}  // namespace lantest
