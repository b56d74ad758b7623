// The switch programmed through /proc/switch (copies of its files) and the VLAN
// commands this kernel cannot carry out, checked as recorded.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/lan/lan_fixture.h"

namespace lantest {
namespace {

class Vlans : public LanBox {
 protected:
  // The switch driver's files live directly under /proc, where nothing can
  // be added for the whole sandbox. The service runs in a mount namespace
  // of its own whose /proc is a tmpfs of links to the real entries plus a
  // copy of the switch files, which are copied back out afterwards. New
  // processes get no /proc entry there, which the leak checker of sanitizer
  // builds needs at exit.
  void switch_files() {
    std::string mk = "mkdir -p /sbx/switch/eth0/vlan /sbx/switch/eth0/port && cd /sbx/switch/eth0 && "
                     ": > enable && : > reset && : > enable_vlan";
    for (int v = 0; v < 3; v++) mk += " && mkdir -p vlan/" + std::to_string(v) + " && : > vlan/" + std::to_string(v) + "/ports";
    for (int p = 0; p < 6; p++) {
      std::string d = "port/" + std::to_string(p);
      mk += " && mkdir -p " + d + " && : > " + d + "/enable";
      if (p < 5) mk += " && : > " + d + "/media";
    }
    ASSERT_EQ(box.run(mk).status, 0);
  }
  sbx::Result service_with_switch(const Args &args) {
    std::string line =
        "unshare -m sh -c 'mkdir -p /sbx/realproc && /usr/bin/mount --rbind /proc /sbx/realproc && "
        "/usr/bin/mount -t tmpfs fakeproc /proc && for e in /sbx/realproc/*; do ln -s \"$e\" /proc/; done && "
        "cp -r /sbx/switch /proc/switch && { ASAN_OPTIONS=detect_leaks=0 /sbin/service \"$@\"; s=$?; rm -rf /sbx/switch-out; "
        "cp -r /proc/switch /sbx/switch-out; exit $s; }' service";
    for (const std::string &a : args) line += " '" + a + "'";
    return box.run(line);
  }
  std::string sw(const std::string &rest) { return box.read_file("/sbx/switch-out/eth0/" + rest); }
};

class SwitchLayout : public Vlans {
 protected:
  void SetUp() override {
    Vlans::SetUp();
    nvset("portvlan_count=2");
    nvset("portvlanlist=1 2");
    nvset("lan_ifnames=vlan0 eth1");
    nvset("vlan0ports=0 1 2 3 5*");
    nvset("wan_ifname=vlan2");
    nvset("port0vlans=0 17000 18000 19000");
    nvset("port1vlans=0 17000");
    nvset("port2vlans=1 16000");
    nvset("port3vlans=0 17000 18000 20000");
    nvset("port4vlans=1 21000");
    nvset("port5vlans=0 1 16000 21000");
  }
};

// The lists the switch is given are also printed, so they can be checked
// where the switch files cannot be placed.
TEST_F(SwitchLayout, MemberListsTagsAndCpuPort) {
  ports({"vlan1"});  // what "vconfig add eth0 1" would have made
  ASSERT_EQ(box.run("ip link add br0 type bridge").status, 0);
  nvset("vlan1_hwaddr=02:00:00:00:01:01");
  auto r = box.service({"setup_vlans", "start"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("configure vlan ports to 0 1 3 5*\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("configure vlan ports to 2t 4 5*\n"), std::string::npos) << r.err;

  // The CPU port carries both VLANs; only the non-WAN one is configured.
  auto v = box.recorded("vconfig");
  EXPECT_EQ(std::count(v.begin(), v.end(), Args{"vconfig", "add", "eth0", "1"}), 1);
  EXPECT_EQ(std::count(v.begin(), v.end(), Args{"vconfig", "add", "eth0", "2"}), 1);
  EXPECT_EQ(v.front(), (Args{"vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD"}));
  EXPECT_EQ(sysfs("/sys/class/net/vlan1/address"), "02:00:00:00:01:01");
  EXPECT_EQ(master_of("vlan1"), "br0");
  EXPECT_TRUE(admin_up("vlan1"));
}

TEST_F(SwitchLayout, SwitchFilesGetListsMediaAndEnable) {
  switch_files();
  auto r = service_with_switch({"setup_vlans", "start"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sw("vlan/1/ports"), "0 1 3 5*");
  EXPECT_EQ(sw("vlan/2/ports"), "2t 4 5*");
  const char *media[] = {"10FD", "1000FD", "AUTO", "100HD", "AUTO"};
  for (int p = 0; p < 5; p++) EXPECT_EQ(sw("port/" + std::to_string(p) + "/media"), media[p]) << p;
  const char *enable[] = {"1", "1", "1", "1", "0", "1"};
  for (int p = 0; p < 6; p++) EXPECT_EQ(sw("port/" + std::to_string(p) + "/enable"), enable[p]) << p;
}

TEST_F(Vlans, NothingProgrammedWithoutCpuPortListOrWhenOff) {
  nvset("portvlan_count=1");
  nvset("portvlanlist=1");
  nvset("port0vlans=0");
  auto programmed = [&] {
    auto r = box.service({"setup_vlans", "start"});
    EXPECT_EQ(r.status, 0);
    return r.err.find("configure vlan ports to") != std::string::npos;
  };
  EXPECT_FALSE(programmed());
  nvset("port5vlans=0");
  nvset("vlans=0");
  EXPECT_FALSE(programmed());
  nvset("vlans=1");
  nvset("wan_vdsl=1");
  EXPECT_FALSE(programmed());
  EXPECT_EQ(nvget("vdsl_state"), "0");
  EXPECT_TRUE(box.recorded("vconfig").empty());
  nvset("fromvdsl=1");
  EXPECT_TRUE(programmed());
}

TEST_F(Vlans, ConfigVlanFindsTheParentByItsMac) {
  ports({"ixp1"});
  std::string mac = sysfs("/sys/class/net/ixp1/address");
  nvset("vlan1hwname=et1");
  nvset("et1macaddr=" + mac);
  nvset("vlan2hwname=et2");
  nvset("et2macaddr=02:de:ad:00:00:01");
  ASSERT_EQ(box.service({"config_vlan", "start"}).status, 0);
  EXPECT_EQ(box.recorded("vconfig"), (std::vector<Args>{{"vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD"},
                                                         {"vconfig", "add", "ixp1", "1"}}));
  EXPECT_TRUE(admin_up("ixp1"));
}

TEST_F(Vlans, ConfigVlanWritesTheSwitchFiles) {
  switch_files();
  nvset("vlan0ports=0 1 2 3 5*");
  nvset("vlan1ports=4 5");
  ASSERT_EQ(service_with_switch({"config_vlan", "start"}).status, 0);
  EXPECT_EQ(sw("reset"), "1");
  EXPECT_EQ(sw("enable_vlan"), "1");
  EXPECT_EQ(sw("vlan/0/ports"), "0 1 2 3 5*");
  EXPECT_EQ(sw("vlan/1/ports"), "4 5");
}

TEST_F(Vlans, TaggedInterfacesByTypeAndTheirRemoval) {
  // The kernel has no 802.1Q: the interfaces the tools would make are veths.
  ports({"ixp0", "ixp0.10", "ixp0.20"});
  box.recorder("ip");
  nvset("ixp0.10_bridged=0");
  nvset("ixp0.10_ipaddr=10.10.0.1");
  nvset("ixp0.10_netmask=255.255.255.0");
  nvset("vlan_tags=ixp0>10>3 ixp0>20>0>1 ixp0>30>0>2 ixp0;x>40 ixp0>50>9 ixp0 ixp0>60");
  ASSERT_EQ(box.service({"vlantagging", "start"}).status, 0);

  std::vector<Args> q{{"vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD"}, {"vconfig", "add", "ixp0", "10"}};
  for (int n = 0; n < 8; n++) q.push_back({"vconfig", "set_egress_map", "ixp0.10", std::to_string(n), "3"});
  // The entry without an id is refused alone: the one after it still applies.
  q.push_back({"vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD"});
  q.push_back({"vconfig", "add", "ixp0", "60"});
  for (int n = 0; n < 8; n++) q.push_back({"vconfig", "set_egress_map", "ixp0.60", std::to_string(n), "0"});
  EXPECT_EQ(box.recorded("vconfig"), q);
  Args ad{"ip", "link", "add", "link", "ixp0", "ixp0.20", "type", "vlan", "proto", "802.1ad", "id", "20",
          "egress-qos-map"};
  for (int n = 0; n < 8; n++) ad.push_back(std::to_string(n) + ":0");
  auto ip = box.recorded("ip");
  ASSERT_FALSE(ip.empty());
  EXPECT_EQ(ip[0], ad);
  for (const Args &a : ip) EXPECT_EQ(std::find(a.begin(), a.end(), "30"), a.end());
  EXPECT_NE(sh("ifconfig ixp0.10").find("inet 10.10.0.1  netmask 255.255.255.0"), std::string::npos);
  std::string log = box.syslog();
  EXPECT_NE(log.find("vlan_tags parent"), std::string::npos) << log;
  EXPECT_NE(log.find("vlan_tags priority \"9\" refused: not a number from 0 to 7"), std::string::npos) << log;
  EXPECT_NE(log.find("]: vlan_tags \"ixp0\" refused: no parent or id"), std::string::npos) << log;

  ASSERT_EQ(box.service({"vlantagging", "stop"}).status, 0);
  auto v = box.recorded("vconfig");
  EXPECT_EQ(v.back(), (Args{"vconfig", "rem", "ixp0.10"}));
  EXPECT_EQ(box.recorded("ip").back(), (Args{"ip", "link", "delete", "ixp0.20"}));
}

}  // namespace
}  // namespace lantest
