// configurewifi and deconfigurewifi on fixture radios whose phy indices are
// not their numbers; the radio tools are recorders, the interfaces they
// make are taps, so bridges and addresses are the kernel's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"

namespace {

using Args = std::vector<std::string>;

// One command per line with its words joined by single spaces, the form of the golden file. {"iw",
// "reg", "set"} becomes "iw reg set" and a newline. Boundaries between arguments are lost here, so
// checks that depend on them use ran() on the vectors instead.
std::string lines_of(const std::vector<Args> &runs) {
  std::string text;
  for (const Args &a : runs) {
    for (size_t i = 0; i < a.size(); i++) text += (i ? " " : "") + a[i];
    text += '\n';
  }
  return text;
}

// The whole vector has to be equal: a command with one more option, or the same options in another
// order, does not count as run.
bool ran(const std::vector<Args> &runs, const Args &argv) {
  return std::find(runs.begin(), runs.end(), argv) != runs.end();
}

// Index of the first run equal to argv. A command that never ran gives runs.size(), which is past
// every real index, so it can never compare as earlier than another.
size_t position(const std::vector<Args> &runs, const Args &argv) {
  return static_cast<size_t>(std::find(runs.begin(), runs.end(), argv) - runs.begin());
}

// Radios 0, 1, 2 on phy3, phy5, phy7.
class ThreeRadios : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // other two are converted to it.
    for (auto [name, index] : {std::pair{"phy3", 3}, {"phy5", 5}, {"phy7", 7}})
      board.phy({.name = name, .index = index, .description = "antennas 0x3 0x3\n"});
    ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
    for (const char *kv : {"lan_ifname=br0", "wlan0_regdomain=GERMANY"}) box.set(kv);
  }
  // With -o each interface is printed on one line, so its flags, master and address can be
  // searched together. The tests read an empty string as "no such interface".
  std::string link(const std::string &ifname) { return box.run("ip -o link show dev " + ifname).out; }
  std::string addr(const std::string &ifname) { return box.run("ip -o -4 addr show dev " + ifname).out; }
  // The spaces around the name make it match whole: looking for br1 does not find br10.
  bool in_bridge(const std::string &ifname, const std::string &bridge) {
    return link(ifname).find(" master " + bridge + " ") != std::string::npos;
  }

  // box has to stay declared before board. Members are built in declaration order and destroyed in
  // reverse, and board is built from box.
  sbx::Sandbox box;
  sbx::WifiBoard board{box};
};

// One start with three kinds of radio. The checks go from the recorded commands, through the
// markers and the daemons' arguments, to what the kernel shows of the interfaces, because a right
// command line alone does not prove that a bridge or address came about.
TEST_F(ThreeRadios, EachRadioOnItsOwnPhyFromTheHighestDown) {
  for (const char *kv : {
           // radio 0: an access point in the LAN bridge
           "wlan0_mode=ap", "wlan0_net_mode=mixed", "wlan0_ssid=zero", "wlan0_txpwrdbm=20",
           // radio 1: a routed access point with a WDS link
           "wlan1_mode=ap", "wlan1_net_mode=mixed", "wlan1_ssid=one", "wlan1_bridged=0",
           "wlan1_ipaddr=192.168.51.1", "wlan1_netmask=255.255.255.0", "wlan1_distance=0", "wlan1_fc=7",
           "wlan1_rts=1", "wlan1_rtsvalue=900", "wlan1_wds1_enable=1", "wlan1_wds1_if=wds51",
           "wlan1_wds1_hwaddr=00:11:22:33:44:55", "wlan1_wds1_ipaddr=10.5.1.1", "wlan1_wds1_netmask=255.255.0.0",
           // radio 2: a client whose two access points are virtual interfaces
           "wlan2_mode=sta", "wlan2_net_mode=mixed", "wlan2_ssid=uplink", "wlan2_vifs=wlan2.1 wlan2.2",
           "wlan2_fc=3", "wlan2_fc_th=256", "wlan2.1_mode=ap", "wlan2.1_ssid=guest", "wlan2.2_mode=ap",
           "wlan2.2_ssid=iot"})
    box.set(kv);
  // Markers left from an earlier run. The first add below sees none of them ("wlan2:"), so both
  // must be removed before any radio is made, not just the one of the radio at hand.
  box.write_file("/tmp/wlan0_configured", "");
  box.write_file("/tmp/wlan2_configured", "");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);

  const std::vector<Args> runs = board.sequence();
  EXPECT_TRUE(sbx::matches_golden(lines_of(runs), "golden/configure/three_radios.txt"));

  // Each radio made after its marker went and before the next one's came.
  EXPECT_EQ(board.markers_at_add(),
            (std::vector<std::string>{"wlan2:", "wlan2.1:", "wlan1:wlan2_configured", "wds51:wlan2_configured",
                                      "wlan0:wlan1_configured wlan2_configured"}));
  for (const char *m : {"/tmp/wlan0_configured", "/tmp/wlan1_configured", "/tmp/wlan2_configured"})
    EXPECT_TRUE(box.exists(m)) << m;

  // The phy index in every phy command but the final power pass.
  EXPECT_TRUE(ran(runs, {"iw", "phy7", "interface", "add", "wlan2", "type", "managed"}));
  // iw takes the phy with or without the word "phy" before its name, and either form is accepted.
  // The setting wlan1_distance=0 appears here as "auto".
  EXPECT_TRUE(ran(runs, {"iw", "phy5", "set", "distance", "auto"}) ||
              ran(runs, {"iw", "phy", "phy5", "set", "distance", "auto"}));
  // This pass names phys by radio number, phy0 to phy2, where the commands above use index 7 or 5.
  // The power is in hundredths of a dBm: wlan0_txpwrdbm=20 gives 2000, and the two radios without
  // the setting get 1600. Each must come after the first interface is made.
  for (const char *n : {"0", "1", "2"})
    EXPECT_LT(position(runs, {"iw", "phy7", "interface", "add", "wlan2", "type", "managed"}),
              position(runs, {"iw", "phy", std::string("phy") + n, "set", "txpower", "fixed",
                              n[0] == '0' ? "2000" : "1600"}));

  // The client's first access point is made and tied to hostapd's socket;
  // the second is hostapd's own.
  EXPECT_TRUE(ran(runs, {"iw", "phy7", "interface", "add", "wlan2.1", "type", "managed"}));
  // Making wlan2.2 here as well would take the name from hostapd, which creates its further BSS
  // interfaces itself.
  EXPECT_FALSE(ran(runs, {"iw", "phy7", "interface", "add", "wlan2.2", "type", "managed"}));
  EXPECT_TRUE(ran(runs, {"wpa_supplicant", "-P", "/var/run/wlan2_wpa_supplicant.pid", "-B", "-Dnl80211", "-iwlan2",
                         "-H", "/var/run/hostapd/wlan2.1", "-c", "/tmp/wlan2_wpa_supplicant.conf"}));
  // Sorted, so that the check is about one instance per radio with the right files and not about
  // the order in which they start.
  std::vector<Args> hostapd = box.recorded("hostapd");
  std::sort(hostapd.begin(), hostapd.end());
  EXPECT_EQ(hostapd, (std::vector<Args>{{"hostapd", "-B", "-P", "/var/run/wlan0_hostapd.pid", "/tmp/wlan0_hostap.conf"},
                                        {"hostapd", "-B", "-P", "/var/run/wlan1_hostapd.pid", "/tmp/wlan1_hostap.conf"},
                                        {"hostapd", "-B", "-P", "/var/run/wlan2_hostapd.pid", "/tmp/wlan2_hostap.conf"}}));

  // The kernel's view: bridged, routed, and the client left alone.
  EXPECT_TRUE(in_bridge("wlan0", "br0")) << link("wlan0");
  // wlan2.1_bridged is never set, so this also shows that an access point joins the LAN bridge by
  // default.
  EXPECT_TRUE(in_bridge("wlan2.1", "br0")) << link("wlan2.1");
  EXPECT_FALSE(in_bridge("wlan2", "br0")) << link("wlan2");
  // The client gets neither bridge nor IPv4 address from this service.
  EXPECT_EQ(addr("wlan2"), "");
  EXPECT_FALSE(in_bridge("wlan1", "br0")) << link("wlan1");
  EXPECT_NE(addr("wlan1").find("inet 192.168.51.1/24 "), std::string::npos) << addr("wlan1");
  EXPECT_NE(addr("wds51").find("inet 10.5.1.1/16 brd 10.5.255.255 "), std::string::npos) << addr("wds51");
  // The comma matters: the flags read like <BROADCAST,MULTICAST,UP,LOWER_UP>, and a search for
  // "UP" alone would also be met by LOWER_UP.
  EXPECT_NE(link("wlan0").find(",UP"), std::string::npos) << link("wlan0");
  // Six pairs of hex digits and five colons make 17 characters, so a full address was stored.
  EXPECT_EQ(box.get("wlan0_hwaddr").size(), 17u);
  EXPECT_NE(box.get("wl0_hwaddr"), "");
}

TEST_F(ThreeRadios, DeconfigureUndoesItAll) {
  for (const char *kv : {"wlan0_mode=ap", "wlan1_mode=ap", "wlan1_bridged=0", "wlan1_ipaddr=192.168.51.1",
                         "wlan1_netmask=255.255.255.0", "wlan2_mode=sta", "wlan2_vifs=wlan2.1", "wlan2.1_mode=ap"})
    box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  // Written after the start, so that only the teardown can remove them. Two carry the phy indices
  // 3 and 5, and one carries radio number 0 to show which of the two numbers the removal goes by.
  for (const char *f : {"/tmp/wlan3_hostap.conf", "/tmp/wlan5_wpa_supplicant.conf", "/tmp/wlan0_hostap.conf",
                        "/var/run/ath_x"})
    box.write_file(f, "x");
  // Without this the checks below could pass on a start that had set up nothing.
  ASSERT_TRUE(in_bridge("wlan0", "br0"));
  // The start's own iw commands are in the same log. Its length now marks where the teardown's
  // part begins.
  const std::string before = box.read_file("/sbx/log/iw.log");

  ASSERT_EQ(box.service({"deconfigurewifi", "start"}).status, 0);
  for (const char *ifname : {"wlan0", "wlan1", "wlan2", "wlan2.1"}) EXPECT_EQ(link(ifname), "") << ifname;
  // The interfaces must be gone from the fixture's sysfs tree too, not only from the kernel's
  // list.
  EXPECT_EQ(box.run("ls /sys/class/ieee80211/*/device/net/").out.find("wlan"), std::string::npos);
  for (const char *m : {"/tmp/wlan0_configured", "/tmp/wlan1_configured", "/tmp/wlan2_configured", "/var/run/ath_x",
                        // removed by the phy index, as the firmware names them
                        "/tmp/wlan3_hostap.conf", "/tmp/wlan5_wpa_supplicant.conf"})
    EXPECT_FALSE(box.exists(m)) << m;
  // Radio 0 sits on phy3, so the teardown removes wlan3_hostap.conf and this one stays.
  EXPECT_TRUE(box.exists("/tmp/wlan0_hostap.conf"));
  EXPECT_TRUE(box.recorder_signals("hostapd").size() >= 1u);
  EXPECT_EQ(box.run("pidof hostapd").out, "");
  // substr relies on the log only growing; it throws if the file has become shorter than before.
  const std::string iw = box.read_file("/sbx/log/iw.log").substr(before.size());
  // The log puts each argument in quotes, so "wlan2" with its closing quote does not match the
  // entry for "wlan2.1".
  for (const char *del : {"\"wlan0\" \"del\"", "\"wlan1\" \"del\"", "\"wlan2\" \"del\"", "\"wlan2.1\" \"del\""})
    EXPECT_NE(iw.find(del), std::string::npos) << del << "\n" << iw;
}

TEST_F(ThreeRadios, LedsOfTheFirstTwoRadiosAndADisabledOne) {
  box.set("wlan1_net_mode", "disabled");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  std::vector<std::string> leds;
  // Word 1 is the LED and word 2 its state, where 1 is off and 0 is on. at() throws on a call with
  // too few words instead of reading past its end.
  for (const Args &a : box.recorded("ledtool")) leds.push_back(a.at(1) + " " + a.at(2));
  // The exact list also shows that radio 2, which is started as well, touches no LED. LEDs 17 and
  // 11 go with radio 0, 18 and 12 with radio 1.
  EXPECT_EQ(leds, (std::vector<std::string>{// teardown: security and radio LEDs off
                                            "17 1", "11 1", "18 1", "12 1",
                                            // radio 1, disabled: its LED stays off
                                            "18 1", "12 1",
                                            // radio 0: off while made, then on
                                            "17 1", "11 1", "11 0"}));
  // A disabled radio still counts as configured: it gets its marker but no interface.
  EXPECT_TRUE(box.exists("/tmp/wlan1_configured"));
  EXPECT_EQ(link("wlan1"), "");
}

}  // namespace

namespace {

// A single radio whose number, 0, differs from its phy index, 1. Settings and interfaces are
// therefore called wlan0 while phy commands and some file names use 1.
class OneRadio : public ::testing::Test {
 protected:
  void SetUp() override {
    board.phy({.name = "phy1", .index = 1, .description = description});
    ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
    box.set("lan_ifname", "br0");
  }
  std::string link(const std::string &ifname) { return box.run("ip -o link show dev " + ifname).out; }
  std::string addr(const std::string &ifname) { return box.run("ip -o -4 addr show dev " + ifname).out; }

  // One channel that may be used and one marked disabled; the channel test below depends on both
  // lines.
  std::string description = "antennas 0x1 0x1\nchannel 5180 23\nchannel 5260 23 disabled\n";
  sbx::Sandbox box;
  sbx::WifiBoard board{box};
};

TEST_F(OneRadio, RegulatoryCodeOfTheCountryElseDE) {
  // nullptr stands for an unset country, which gives US. That differs from a name that is not
  // known, such as ATLANTIS, which gives DE.
  const std::pair<const char *, const char *> cases[] = {
      {nullptr, "US"}, {"UNITED_STATES", "US"}, {"JAPAN", "JP"}, {"ATLANTIS", "DE"}, {"germany", "DE"}};
  // The recorder keeps the calls of earlier rounds, so each round looks only at entries from this
  // index on.
  size_t seen = 0;
  for (auto [country, code] : cases) {
    if (country)
      box.set("wlan0_regdomain", country);
    else
      box.unset("wlan0_regdomain");
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    std::vector<Args> reg;
    const std::vector<Args> iw = box.recorded("iw");
    // Four words pick out "iw reg set XX" and pass over shorter reg commands.
    for (size_t i = seen; i < iw.size(); i++)
      if (iw[i].size() == 4 && iw[i][1] == "reg") reg.push_back(iw[i]);
    seen = iw.size();
    // Once before the radios and once after them.
    const Args zero = {"iw", "reg", "set", "00"}, set = {"iw", "reg", "set", code};
    // For JAPAN the expected sequence is 00, JP, 00, JP. The world domain 00 comes before the
    // country's code both times.
    EXPECT_EQ(reg, (std::vector<Args>{zero, set, zero, set})) << (country ? country : "unset");
  }
}

TEST_F(OneRadio, AChannelTheDomainDisablesBecomesAutomatic) {
  box.set("wlan0_channel", "5260");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  // The stored setting itself is rewritten, not just the value used for this start; 0 means
  // automatic.
  EXPECT_EQ(box.get("wlan0_channel"), "0");
  EXPECT_NE(box.syslog().find("wlan0_channel 5260 is not allowed"), std::string::npos);
  // The counterpart: an allowed channel has to survive the start unchanged.
  box.set("wlan0_channel", "5180");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  EXPECT_EQ(box.get("wlan0_channel"), "5180");
}

TEST_F(OneRadio, ClientsTakeTheClonedAddress) {
  // The two addresses differ only in the last digit, which tells whether the mode took def_hwaddr
  // (sta) or def_whwaddr (wet).
  const std::pair<const char *, const char *> cases[] = {{"sta", "02:11:22:33:44:01"}, {"wet", "02:11:22:33:44:02"}};
  box.set("mac_clone_enable", "1");
  box.set("def_hwaddr", "02:11:22:33:44:01");
  box.set("def_whwaddr", "02:11:22:33:44:02");
  for (auto [mode, mac] : cases) {
    box.set("wlan0_mode", mode);
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    EXPECT_NE(link("wlan0").find(std::string("link/ether ") + mac + " "), std::string::npos) << mode << link("wlan0");
  }
  // Cloning is still enabled here, so only the mode keeps the access point from taking an address.
  box.set("wlan0_mode", "ap");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  // The last digit is left off the search so that it rules out both cloned addresses.
  EXPECT_EQ(link("wlan0").find("link/ether 02:11:22:33:44:0"), std::string::npos) << link("wlan0");
}

// The teardown removes the daemons' files by the phy index (radio 0 is on
// phy1 here), so the file of radio 0's earlier open access point is still
// there when a station whose first virtual interface is a mesh point has
// only a later BSS to add: that BSS must not revive the old network.
TEST_F(OneRadio, AnEarlierNetworkIsNotServedAgain) {
  for (const char *kv : {"wlan0_mode=ap", "wlan0_ssid=old", "wlan0_akm=disabled"}) box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  // Confirms that the old network really was written under this name. Otherwise its absence at the
  // end would prove nothing.
  ASSERT_NE(box.read_file("/tmp/wlan0_hostap.conf").find("ssid=old\n"), std::string::npos);

  for (const char *kv : {"wlan0_mode=sta", "wlan0_ssid=uplink", "wlan0_vifs=wlan0.1 wlan0.2", "wlan0.1_mode=mesh",
                         "wlan0.1_ssid=m", "wlan0.2_mode=ap", "wlan0.2_ssid=new", "wlan0.2_akm=psk2",
                         "wlan0.2_wpa_psk=correct horse", "wlan0.2_ccmp=1"})
    box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  const std::string conf = box.read_file("/tmp/wlan0_hostap.conf");
  EXPECT_EQ(conf.find("ssid=old\n"), std::string::npos) << conf;
}

// The value of the enable setting picks where a WDS link goes: 2 puts it in br1 and 3 in the LAN
// bridge, while the routed link of the three-radio test uses 1 and has its own address.
TEST_F(OneRadio, SecondBridgeAndTheWdsLinksOfEachKind) {
  for (const char *kv : {"wlan0_mode=ap", "wlan0_br1_enable=1", "wlan0_br1_ipaddr=172.16.9.1",
                         "wlan0_br1_netmask=255.255.255.0", "wlan0_wds1_enable=2", "wlan0_wds1_if=wdsbr1",
                         "wlan0_wds1_hwaddr=00:11:22:33:44:01", "wlan0_wds2_enable=3", "wlan0_wds2_if=wdslan",
                         "wlan0_wds2_hwaddr=00:11:22:33:44:02"})
    box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  EXPECT_NE(addr("br1").find("inet 172.16.9.1/24 "), std::string::npos) << addr("br1");
  EXPECT_NE(link("wdsbr1").find(" master br1 "), std::string::npos) << link("wdsbr1");
  EXPECT_NE(link("wdslan").find(" master br0 "), std::string::npos) << link("wdslan");
  EXPECT_NE(link("wdslan").find(",UP"), std::string::npos) << link("wdslan");
  // Only slots 1 and 2 were set. The start fills in the other eight, up to 10, with "0".
  for (int k = 3; k <= 10; k++) EXPECT_EQ(box.get("wlan0_wds" + std::to_string(k) + "_enable"), "0") << k;
  // Checked before the second start below, whose calls would be added to the same record.
  EXPECT_EQ(box.recorded("startservice"), (std::vector<Args>{{"startservice", "resetleds", "-f"}}));

  // Without an address br1 is made but stays unaddressed.
  box.set("wlan0_br1_ipaddr", "0.0.0.0");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  EXPECT_NE(link("br1"), "");
  EXPECT_EQ(addr("br1"), "");
}

}  // namespace
