// hotplug_net with the kernel's environment: queue steering values in the
// interface's sysfs files, and WDS station interfaces joining and leaving
// their parent's bridge with the parent's port options.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/lan/lan_fixture.h"

namespace lantest {
namespace {

// The interfaces are veth pairs, so after a "remove" event they still exist and their bridge and
// flags can be read.
class Hotplug : public LanBox {
 protected:
  // Gives back only the exit status. Refused names also end in 0, so tests need the log or the
  // kernel state to tell whether anything was done.
  int hotplug(const std::string &action, const std::string &ifname) {
    return box.exec({"/sbin/service", "hotplug_net", "start"}, {{"ACTION", action}, {"INTERFACE", ifname}}).status;
  }
  // The files hold processor masks in hexadecimal. An empty read parses as 0 too, just like a mask
  // with no processor.
  unsigned long mask(const std::string &ifname, const std::string &file) {
    return strtoul(box.read_file("/sys/class/net/" + ifname + "/queues/" + file).c_str(), nullptr, 16);
  }
};

TEST_F(Hotplug, TwoProcessorsSpreadTheQueues) {
  box.fixture("/sys/devices/system/cpu/online", "0-1\n");
  ASSERT_EQ(box.run("ip link add eth5 numtxqueues 4 numrxqueues 4 type veth peer name eth5p").status, 0);
  ASSERT_EQ(hotplug("add", "eth5"), 0);
  // Queue 0 gets processor 0 (bit value 1) and queue 1 gets processor 1 (bit value 2). Queues 2
  // and 3 have no processor of that number and stay 0, yet their flow count is still 256.
  unsigned long expect[] = {1, 2, 0, 0};
  for (int q = 0; q < 4; q++) {
    std::string n = std::to_string(q);
    EXPECT_EQ(mask("eth5", "rx-" + n + "/rps_cpus"), expect[q]) << q;
    EXPECT_EQ(mask("eth5", "tx-" + n + "/xps_cpus"), expect[q]) << q;
    EXPECT_EQ(sysfs("/sys/class/net/eth5/queues/rx-" + n + "/rps_flow_cnt"), "256") << q;
  }
}

TEST_F(Hotplug, OneProcessorWritesNothing) {
  box.fixture("/sys/devices/system/cpu/online", "0\n");
  ASSERT_EQ(box.run("ip link add eth5 type veth peer name eth5p").status, 0);
  ASSERT_EQ(hotplug("add", "eth5"), 0);
  // Zero is what the kernel starts with, so these two reads show that the files were left as they
  // were.
  EXPECT_EQ(mask("eth5", "rx-0/rps_cpus"), 0u);
  EXPECT_EQ(sysfs("/sys/class/net/eth5/queues/rx-0/rps_flow_cnt"), "0");
}

TEST_F(Hotplug, StationJoinsParentBridgeWithItsPortOptionsAndLeaves) {
  ports({"wlan0", "wlan0.sta1", "wlan0.1"});
  nvset("bridges=br1>Off");
  ASSERT_EQ(box.service({"bridging", "start"}).status, 0);
  nvset("wlan0_bridged=1");
  // Priority 9, hairpin 1 and path cost 33 differ from the kernel's defaults, so finding them on
  // the station proves they were copied.
  nvset("bridgesif=br1>wlan0>9>1>0>33");
  ASSERT_EQ(box.service({"bridgesif", "start"}).status, 0);
  // The station can only follow its parent, so without this membership the checks below would mean
  // nothing.
  ASSERT_EQ(master_of("wlan0"), "br1");

  // No bridgesif entry names wlan0.sta1: the bridge and options come from the entry of wlan0, the
  // part before ".sta1".
  ASSERT_EQ(hotplug("add", "wlan0.sta1"), 0);
  EXPECT_EQ(master_of("wlan0.sta1"), "br1");
  EXPECT_EQ(sysfs("/sys/class/net/wlan0.sta1/brport/priority"), "9");
  EXPECT_EQ(sysfs("/sys/class/net/wlan0.sta1/brport/hairpin_mode"), "1");
  EXPECT_EQ(sysfs("/sys/class/net/wlan0.sta1/brport/path_cost"), "33");
  EXPECT_TRUE(admin_up("wlan0.sta1"));

  // A virtual access point and an unknown action are left alone.
  ASSERT_EQ(hotplug("add", "wlan0.1"), 0);
  EXPECT_EQ(master_of("wlan0.1"), "");
  ASSERT_EQ(hotplug("change", "wlan0.sta1"), 0);
  EXPECT_EQ(master_of("wlan0.sta1"), "br1");

  // Leaving takes both steps, out of the bridge and administratively down.
  ASSERT_EQ(hotplug("remove", "wlan0.sta1"), 0);
  EXPECT_EQ(master_of("wlan0.sta1"), "");
  EXPECT_FALSE(admin_up("wlan0.sta1"));
}

TEST_F(Hotplug, UnbridgedParentAndHostileNames) {
  ports({"wlan1", "wlan1.sta2"});
  nvset("wlan1_bridged=0");
  ASSERT_EQ(hotplug("add", "wlan1.sta2"), 0);
  EXPECT_EQ(master_of("wlan1.sta2"), "");
  // An event for an unbridged parent must not create the LAN bridge as a side effect.
  EXPECT_FALSE(box.exists("/sys/class/net/br0"));

  // The name would climb out of /sys/class/net if used in a path, and the next would end a shell
  // command. Both are refused with a log line naming INTERFACE.
  EXPECT_EQ(hotplug("add", "../../../tmp/x"), 0);
  EXPECT_EQ(hotplug("add", "wlan0.sta1;reboot"), 0);
  EXPECT_NE(box.syslog().find("INTERFACE"), std::string::npos);
  // An event without an INTERFACE variable at all must end quietly with status 0 as well.
  EXPECT_EQ(box.exec({"/sbin/service", "hotplug_net", "start"}, {{"ACTION", "add"}}).status, 0);
}

}  // namespace
}  // namespace lantest
