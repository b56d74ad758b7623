// The settings migration of the nvram service: old radio names, list
// fields, QoS lists, version steps and the volatile clean-up.
#include "platform/store.h"
#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

// A test writes an old or damaged store, runs the service once or more, and reads the settings
// back. The stored nvram_ver decides whether the version steps run; the clean-up of values and
// lists also happens on a store already at version 10.
class Migrate : public BootBox {
 protected:
  void migrate() { ASSERT_EQ(box.service({"nvram", "start"}).status, 0); }
};

TEST_F(Migrate, VersionFourStoreGetsWlanNames) {
  nvset("nvram_ver", "4");
  nvset("ath0_ssid", "home");
  // Begins with ath but has no number after it, so it is no radio name and must stay.
  nvset("athens", "city");
  nvset("bat_ath1_hop", "3");
  // Covers the word boundaries: ath1.2 is renamed with its suffix kept, bath0 only contains the
  // name and stays, and the double space survives.
  nvset("wan_ifnames", "ath0 ixp1  ath1.2 bath0");
  nvset("rc_firewall", "iptables -i ath0 -j ACCEPT\necho ath1 done");
  // An entry has six fields after the migration. The first has three and gets 0, 1 and 100 added;
  // the second already has six and only its radio is renamed.
  nvset("bridgesif", "br1>ath0>30 br2>ath1.1>10>1>0>50");
  // Each route has five fields; the colon added at its end makes an empty sixth one.
  nvset("static_route", "10.0.0.0:255.0.0.0:0.0.0.0:1:ath0 192.0.2.0:255.255.255.0:10.0.0.9:2:ixp1");
  nvset("port0vlans", "1 2");
  migrate();
  EXPECT_EQ(nvget("wlan0_ssid"), "home");
  EXPECT_FALSE(nvhas("ath0_ssid"));
  EXPECT_EQ(nvget("athens"), "city");
  EXPECT_EQ(nvget("bat_wlan1_hop"), "3");
  EXPECT_FALSE(nvhas("bat_ath1_hop"));
  EXPECT_EQ(nvget("wan_ifnames"), "wlan0 ixp1  wlan1.2 bath0");
  EXPECT_EQ(nvget("rc_firewall"), "iptables -i wlan0 -j ACCEPT\necho wlan1 done");
  EXPECT_EQ(nvget("bridgesif"), "br1>wlan0>30>0>1>100 br2>wlan1.1>10>1>0>50");
  EXPECT_EQ(nvget("static_route"),
            "10.0.0.0:255.0.0.0:0.0.0.0:1:wlan0: 192.0.2.0:255.255.255.0:10.0.0.9:2:ixp1:");
  for (const auto &[k, v] : std::vector<std::pair<std::string, std::string>>{
           {"nvram_ver", "10"}, {"block_multicast", "1"}, {"portvlan_count", "16"},
           {"portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"}, {"wifi_display", "wlan0"}, {"vlans", "0"}})
    EXPECT_EQ(nvget(k), v) << k;
  EXPECT_FALSE(nvhas("port0vlans"));
  // The image file is the sign that the changed store was committed; the next test checks that it
  // is absent.
  EXPECT_TRUE(box.exists("/etc/nvram/nvram.img"));
}

// At version 10 the radio names and the old VLAN key are left, even though an older store would
// have them changed.
TEST_F(Migrate, CurrentStoreIsLeftAndNotCommitted) {
  nvset("nvram_ver", "10");
  nvset("ath0_ssid", "home");
  nvset("port0vlans", "1 2");
  migrate();
  EXPECT_EQ(nvget("ath0_ssid"), "home");
  EXPECT_EQ(nvget("port0vlans"), "1 2");
  EXPECT_FALSE(box.exists("/etc/nvram/nvram.img"));
}

TEST_F(Migrate, VolatileStateAndOldValues) {
  nvset("nvram_ver", "10");
  nvset("forward_port7", "x");
  nvset("action_service", "lan");
  nvset("wan_get_dns", "1.1.1.1");
  // With two tunnels oet2 gets its state and oet3 does not, which pins the upper end of the count.
  nvset("oet_tunnels", "2");
  nvset("svqos_aqd", "bogus");
  nvset("svqos_port2bw", "full");
  nvset("openvpn_lzo", "1");
  nvset("openvpncl_lzo", "0");
  nvset("tod3_enabled", "1");
  migrate();
  EXPECT_FALSE(nvhas("forward_port7"));
  EXPECT_FALSE(nvhas("action_service"));
  EXPECT_EQ(nvget("wan_get_dns"), "");
  EXPECT_EQ(nvget("oet2_failstate"), "0");
  EXPECT_FALSE(nvhas("oet3_failstate"));
  EXPECT_EQ(nvget("svqos_aqd"), "sfq");
  EXPECT_EQ(nvget("svqos_port2bw"), "FULL");
  EXPECT_EQ(nvget("openvpn_lzo"), "adaptive");
  EXPECT_EQ(nvget("openvpncl_lzo"), "no");
  EXPECT_FALSE(nvhas("tod3_enabled"));
  EXPECT_EQ(nvget("filter_id"), "1");
  EXPECT_EQ(nvget("forward_cur"), "0");
  EXPECT_EQ(nvget("hopdwell"), "1000");
}

TEST_F(Migrate, QosListsGetTheirMissingFields) {
  struct Case {
    const char *key, *old, *want;
  };
  // A first field of 100 characters comes back cut to 31, with the rest of its entry intact.
  const std::string longword(100, 'u');
  const std::string cut(31, 'u');
  // In the first case the four-field entry gains "0 0" and the five-field one a single 0, while
  // the hostapd entry between them is dropped, as is pppd in the second. Entries are joined by a
  // space after the bar.
  const Case cases[] = {
      {"svqos_macs",
       "aa:bb:cc:dd:ee:ff 100 200 user |aa:bb:cc:00:00:01 1 2 hostapd 5 6 |aa:bb:cc:00:00:02 1 2 user 5 |",
       "aa:bb:cc:dd:ee:ff 100 200 user 0 0 | aa:bb:cc:00:00:02 1 2 user 5 0 |"},
      {"svqos_macs", "aa 1 2 pppd 0 0 |bb 1 2 x 3 4 |", "bb 1 2 x 3 4 |"},
      // Too few fields end the list; what follows is dropped.
      {"svqos_macs", "aa 1 2 x |bb 1 | cc 1 2 y |", "aa 1 2 x 0 0 |"},
      {"svqos_macs", "aa 1 2 x 3 4", "aa 1 2 x 3 4 |"},  // unterminated
      {"svqos_ips", "10.0.0.1/32 100 200 |10.0.0.2/32 1 2 3 |", "10.0.0.1/32 100 200 0 0 | 10.0.0.2/32 1 2 3 0 |"},
      {"svqos_ips", "garbage", ""},
  };
  nvset("nvram_ver", "10");
  // The store stays at version 10 throughout, so the lists are filled up on each start and not by
  // a version step.
  for (const Case &c : cases) {
    nvset(c.key, c.old);
    migrate();
    EXPECT_EQ(nvget(c.key), c.want) << c.old;
  }
  nvset("svqos_ips", longword + " 1 2 |");
  migrate();
  EXPECT_EQ(nvget("svqos_ips"), cut + " 1 2 0 0 |");
}

// A damaged store boots: every garbage value is survived and the other
// settings stay as they were.
TEST_F(Migrate, GarbageSurvivesTheWholePostBoot) {
  board_recorders();
  // Far too many digits for any integer type, used as a count, a version and a list field.
  const std::string huge(3000, '9');
  nvset("router_name", "home");
  nvset("lan_ipaddr", "10.3.3.1");
  nvset("wan_proto", "pppoe");
  nvset("dhcp_start", "x\x01y");
  nvset("boot_fails", huge);
  nvset("nvram_ver", huge);
  nvset("svqos_macs", "| | |" + huge + " | a b");
  nvset("svqos_ips", std::string(2000, '|'));
  // The largest 32-bit int; a loop up to this count would hardly end, and the last check shows
  // that no state was written for tunnel 300.
  nvset("oet_tunnels", "2147483647");
  for (const char *svc : {"check_bootfails", "post_sysinit"}) {
    auto r = box.service({svc, "start"});
    EXPECT_EQ(r.status, 0) << svc << "\n" << r.err;
  }
  EXPECT_EQ(nvget("lan_ipaddr"), "10.3.3.1");
  EXPECT_EQ(nvget("wan_proto"), "pppoe");
  EXPECT_EQ(nvget("router_name"), "home");
  EXPECT_EQ(nvget("dhcp_start"), "x\x01y");
  // The unusable count is not carried on: the result is what counting from zero gives.
  EXPECT_EQ(nvget("boot_fails"), "1");
  EXPECT_EQ(nvget("svqos_macs"), "");
  EXPECT_FALSE(nvhas("oet300_failstate"));
}

}  // namespace
}  // namespace boot_test
