// Wireless-extensions radios in the sandbox: no phy is registered, so wlan0
// is no mac80211 interface and radio 0 is the legacy device wifi0, whose
// driver parameters are fixture files under /proc/sys/dev/wifi0 read back.
// wlanconfig, iwpriv, iwconfig and the daemons are recorders; wlanconfig's
// create makes a tap of the name, so MAC addresses and bridge ports are
// real.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

// Each name becomes an empty file under /proc/sys/dev/wifi0. A parameter the program never wrote
// therefore reads back as "", which the tests use to tell "left alone" from "set to 0".
constexpr const char *params[] = {"pollingmode", "maxvaps",   "distance",  "dynack_count", "csma",
                                  "intmit",      "noise_immunity", "ofdm_weak_det", "diversity", "rxantenna",
                                  "txantenna",   "powerfix"};

// emp_card: the driver offers the power fix of an EMP high-power card.
void legacy_board(sbx::Sandbox &box, bool emp_card = true) {
  // Without emp_card the powerfix file is not created at all, so the program has to notice its
  // absence. An empty file would mean that the driver has the parameter.
  for (const char *p : params)
    if (emp_card || std::string(p) != "powerfix") box.fixture(std::string("/proc/sys/dev/wifi0/") + p, "");
  // In this script $1 is the interface and $2 the verb, as in `wlanconfig wlan0 create wlandev
  // wifi0 ...`. The destroy branch matters as much as create: a second configuration can make
  // wlan0 again only once the first tap is gone.
  box.recorder("wlanconfig", {.side_effect = "case \"$2\" in\n"
                                             "  create) ip tuntap add dev \"$1\" mode tap ;;\n"
                                             "  destroy) ip link del \"$1\" ;;\n"
                                             "esac\n"});
  // These leave nothing behind but their recorded words, so a test that needs a real effect from
  // one of them, such as a WDS link, has to make it by hand.
  for (const char *name : {"iwpriv", "iwconfig", "hostapd", "wpa_supplicant", "wrt-radauth", "insmod", "ledtool"})
    box.recorder(name);
  // ASSERT_EQ returns from the function it stands in, so this helper has to stay void. A failure
  // here ends legacy_board but not the test that called it.
  ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
  box.set("lan_ifname", "br0");
}

// Settings are applied in order. Tests lay a common base first and the settings of a case second,
// so that a case can replace a base value, as the RADIUS port 70000 replaces 1812.
void set_all(sbx::Sandbox &box, const std::vector<std::string> &settings) {
  for (const std::string &kv : settings) box.set(kv);
}

// legacy_radio exits with 0 once its argument parses as a number from 0 to 15, whatever becomes of
// the settings. A zero status shows only that the routine ran and returned, so the tests judge the
// outcome by recorded commands, files and the log.
sbx::Result configure(sbx::Sandbox &box, int radio = 0) {
  return box.exec({LEGACY_RADIO, std::to_string(radio)});
}

// The recorded words after the program name of the commands on ifname.
std::vector<Args> on(const std::vector<Args> &recorded, const std::string &ifname) {
  std::vector<Args> v;
  // a[0] is the program and a[1] the interface, so {"iwpriv", "wlan0", "mode", "3"} becomes
  // {"mode", "3"}. The match is exact: asking for wlan0 does not bring in the commands of wlan0.1.
  // The size check keeps a command without arguments from being read past its end.
  for (const Args &a : recorded)
    if (a.size() > 1 && a[1] == ifname) v.emplace_back(a.begin() + 2, a.end());
  return v;
}

// The run of iwpriv commands expected each time the wireless mode is set. xr is cleared both
// before and after the mode, and pureg appears only for a g-only network. Keeping the run here
// lets the long expected lists repeat it by name.
std::vector<Args> phymode(const std::string &mode, bool pureg = false) {
  std::vector<Args> v = {{"xr", "0"}, {"mode", mode}};
  if (pureg) v.push_back({"pureg", "1"});
  v.push_back({"xr", "0"});
  v.push_back({"ff", "0"});
  return v;
}

// Flattens the parts in the order given. The result is compared as a whole vector, so an extra,
// missing or reordered command fails the test.
std::vector<Args> join(std::initializer_list<std::vector<Args>> parts) {
  std::vector<Args> v;
  for (const auto &p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// A daemon started in the background may record its words after the
// program has exited: waits for n records (or a while).
std::vector<Args> recorded_bg(sbx::Sandbox &box, const std::string &name, size_t n) {
  // At most 100 waits of 20 ms, about two seconds. With n = 0 the loop ends at once, so a test
  // that expects no daemon sees only what was recorded by then. What comes back is the full
  // record, not just n entries, so a surplus start still breaks an equality check.
  for (int i = 0; i < 100 && box.recorded(name).size() < n; i++) usleep(20000);
  return box.recorded(name);
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// One configuration with three roles on one radio: a protected access point, an open hidden guest
// network and a station uplink. The expected lists are complete, so this test also pins the order
// of commands on each interface.
TEST(LegacyRadio, AccessPointWithTwoVirtualInterfacesRunsTheSequence) {
  sbx::Sandbox box;
  legacy_board(box);
  set_all(box, {"wlan0_mode=ap", "wlan0_net_mode=g-only", "wlan0_ssid=office", "wlan0_akm=psk2", "wlan0_ccmp=1",
                "wlan0_wpa_psk=correct horse", "wlan0_bcn=200", "wlan0_protmode=CTS", "wlan0_macmode=deny",
                "wlan0_maclist=00:11:22:33:44:55 bogus 66:77:88:99:aa:bb", "wlan0_channel=2437",
                "wlan0_distance=1200", "wlan0_vifs=wlan0.1 wlan0.2", "wlan0.1_mode=ap", "wlan0.1_ssid=guest",
                "wlan0.1_closed=1", "wlan0.1_akm=disabled", "wlan0.1_ap_isolate=1", "wlan0.2_mode=sta",
                "wlan0.2_ssid=uplink", "wlan0.2_akm=psk2", "wlan0.2_ccmp=1", "wlan0.2_wpa_psk=battery staple"});
  ASSERT_EQ(configure(box).status, 0);

  // The primary is created first, then the virtual interfaces in the order of wlan0_vifs. Only the
  // station gets nosbeacon.
  EXPECT_EQ(box.recorded("wlanconfig"),
            (std::vector<Args>{{"wlanconfig", "wlan0", "create", "wlandev", "wifi0", "wlanmode", "ap"},
                               {"wlanconfig", "wlan0.1", "create", "wlandev", "wifi0", "wlanmode", "ap"},
                               {"wlanconfig", "wlan0.2", "create", "wlandev", "wifi0", "wlanmode", "sta",
                                "nosbeacon"}}));
  const auto iwpriv = box.recorded("iwpriv");
  // With no wlan0_scanlist the list is cleared and then filled with everything. When channels are
  // set, +ALL gives way to one entry per channel, as HostileSettingsAddNothing shows.
  const std::vector<Args> scan = {{"setscanlist", "-ALL"}, {"setscanlist", "+ALL"}};
  // How settings map to commands here: wlan0_bcn=200 gives bintval 200, wlan0_protmode=CTS gives
  // protmode 1, and macmode deny gives maccmd 3 followed by maccmd 2 and the addresses. The word
  // "bogus" in the list yields no addmac, yet the address after it is still added. The mode run
  // appears three times, and each one counts.
  EXPECT_EQ(on(iwpriv, "wlan0"),
            join({phymode("3", true),
                  {{"bintval", "200"}, {"dtim_period", "2"}, {"wmm", "0"}, {"doth", "0"}},
                  scan,
                  phymode("3", true),
                  {{"protmode", "1"}, {"maxassoc", "256"}, {"channelshift", "0"}, {"wdssep", "0"}},
                  scan,  // the scan list of the primary, once for each virtual interface
                  scan,
                  {{"addmtikie", "1"}, {"hide_ssid", "0"}, {"bgscan", "0"}, {"shpreamble", "1"}},
                  phymode("3", true),
                  {{"maccmd", "3"}, {"maccmd", "2"}, {"addmac", "00:11:22:33:44:55"},
                   {"addmac", "66:77:88:99:aa:bb"}, {"inact_tick", "15"}, {"inact", "300"}}}));
  // wlan0.1_closed=1 becomes hide_ssid 1, and wlan0.1_ap_isolate=1 is inverted into ap_bridge 0.
  // With no macmode of its own, the guest gets maccmd 3 and no addresses: the deny list of wlan0
  // does not carry over. The order also differs from that of the primary.
  EXPECT_EQ(on(iwpriv, "wlan0.1"),
            join({phymode("0"), phymode("0"),
                  {{"maxassoc", "256"}, {"channelshift", "0"}, {"protmode", "0"}, {"bgscan", "0"},
                   {"hide_ssid", "1"}, {"wmm", "0"}, {"ap_bridge", "0"}, {"addmtikie", "1"}, {"wdssep", "0"},
                   {"maccmd", "3"}, {"inact_tick", "15"}, {"inact", "300"}}}));
  const auto iwconfig = box.recorded("iwconfig");
  // No wlan0_txpwrdbm is set, so 16dBm is the default. The protected primary gets no "key off",
  // while the open guest network does.
  EXPECT_EQ(on(iwconfig, "wlan0"),
            (std::vector<Args>{{"rts", "off"}, {"essid", "--", "office"}, {"txpower", "16dBm"}, {"freq", "2437M"}}));
  EXPECT_EQ(on(iwconfig, "wlan0.1"), (std::vector<Args>{{"rts", "off"},
                                                        {"freq", "2437M"},
                                                        {"essid", "--", "guest"},
                                                        {"key", "off"}}));
  // The station is given no frequency, although the radio has a channel set.
  EXPECT_EQ(on(iwconfig, "wlan0.2"), (std::vector<Args>{{"rts", "off"}, {"essid", "--", "uplink"}}));

  // maxvaps is 4 although only three interfaces exist; the ManyVirtualInterfaces case, with five,
  // expects 5. So 4 is a lower bound, not a count. powerfix stays empty because no wlan0_cardtype
  // is set, even though the driver offers it.
  const std::map<std::string, std::string> written = {
      {"pollingmode", "0"}, {"maxvaps", "4"},       {"dynack_count", "0"}, {"distance", "1200"},
      {"csma", "1"},        {"intmit", "-1"},       {"noise_immunity", "4"}, {"ofdm_weak_det", "1"},
      {"diversity", "0"},   {"rxantenna", "1"},     {"txantenna", "1"},    {"powerfix", ""}};
  for (const auto &[param, value] : written)
    EXPECT_EQ(box.read_file("/proc/sys/dev/wifi0/" + param), value) << param;

  // The sysfs address file ends in a newline, which the stored setting does not have, so the text
  // is cut there before comparing.
  auto mac = [&](const std::string &ifname) {
    std::string a = box.read_file("/sys/class/net/" + ifname + "/address");
    return a.substr(0, a.find('\n'));
  };
  EXPECT_EQ(box.get("wlan0_hwaddr"), mac("wlan0"));
  EXPECT_EQ(box.get("wlan0.1_hwaddr"), mac("wlan0.1"));
  EXPECT_TRUE(box.exists("/sys/class/net/br0/brif/wlan0"));
  EXPECT_TRUE(box.exists("/sys/class/net/br0/brif/wlan0.1"));
  // The station uplink stays out of the LAN bridge, unlike the two access points.
  EXPECT_FALSE(box.exists("/sys/class/net/br0/brif/wlan0.2"));

  // One hostapd for two access points: the guest network has its security disabled and so gets
  // neither a daemon nor a configuration file.
  EXPECT_EQ(recorded_bg(box, "hostapd", 1),
            (std::vector<Args>{{"hostapd", "-B", "-P", "/var/run/wlan0_hostapd.pid", "/tmp/wlan0_hostap.conf"}}));
  // The file carries the passphrase, so nobody but its owner may read it. The same holds for the
  // station file below.
  EXPECT_EQ(box.mode_of("/tmp/wlan0_hostap.conf"), 0600u);
  EXPECT_TRUE(contains(box.read_file("/tmp/wlan0_hostap.conf"), "interface=wlan0\ndriver=madwifi\n"));
  EXPECT_FALSE(box.exists("/tmp/wlan0.1_hostap.conf"));
  EXPECT_EQ(box.recorded("wpa_supplicant"),
            (std::vector<Args>{{"wpa_supplicant", "-P", "/var/run/wlan0.2_wpa_supplicant.pid", "-B", "-Dwext",
                                "-iwlan0.2", "-c", "/tmp/wlan0.2_wpa_supplicant.conf"}}));
  EXPECT_EQ(box.mode_of("/tmp/wlan0.2_wpa_supplicant.conf"), 0600u);
  // A refused list entry is named in the log along with its setting, so a dropped address does not
  // go unnoticed.
  EXPECT_TRUE(contains(box.syslog(), "wlan0_maclist \"bogus\" refused")) << box.syslog();
}

// The driver parameters and shifts that follow from one setting each.
TEST(LegacyRadio, DriverParametersFollowTheirSettings) {
  // Each case lists only what it changes and what it expects to follow. Expected files are checked
  // one by one and parameters not listed are not compared, so a case that cares about an untouched
  // parameter must list it with "". Polled does so: with polling on, dynack_count stays unwritten
  // even at automatic distance, where it would otherwise be 20.
  struct {
    const char *name;
    std::vector<std::string> settings;
    std::map<std::string, std::string> files;
    Args iwpriv;  // a command on ifname that must be among those run
    bool emp_card = true;
    std::string ifname = "wlan0";
  } cases[] = {
      {"AutomaticDistance", {"wlan0_distance=0"}, {{"distance", "100000"}, {"dynack_count", "20"}}, {"wmm", "0"}},
      {"NegativeDistanceIsAutomatic", {"wlan0_distance=-30"}, {{"distance", "100000"}, {"dynack_count", "20"}},
       {"wmm", "0"}},
      {"Polled",
       {"wlan0_pollingmode=1", "wlan0_distance=0"},
       {{"pollingmode", "1"}, {"distance", "100000"}, {"dynack_count", ""}},
       {"wmm", "1"}},
      {"HalfRateShift", {"wlan0_chanshift=10"}, {{"distance", "500"}}, {"channelshift", "-2"}},
      {"NegativeShift", {"wlan0_chanshift=-10"}, {{"dynack_count", "0"}}, {"channelshift", "2"}},
      {"NoiseImmunityFloor",
       {"wlan0_noise_immunity=-3", "wlan0_rxantenna=3", "wlan0_csma=0"},
       {{"noise_immunity", "4"}, {"rxantenna", "3"}, {"csma", "0"}},
       {"maxassoc", "256"}},
      {"ManyVirtualInterfaces",
       {"wlan0_vifs=wlan0.1 wlan0.2 wlan0.3 wlan0.4", "wlan0_net_mode=a-only", "wlan0_channelbw=40"},
       {{"maxvaps", "5"}},
       {"mode", "5"}},
      {"WdsAccessPoint", {"wlan0_mode=wdsap"}, {{"maxvaps", "4"}}, {"wdssep", "1"}},
      {"EmpCardPowerFix", {"wlan0_cardtype=1"}, {{"powerfix", "7"}, {"diversity", "0"}}, {"wmm", "0"}},
      {"EmpCardOfAnotherType", {"wlan0_cardtype=2"}, {{"powerfix", ""}}, {"wmm", "0"}},
      {"NoEmpCard", {"wlan0_cardtype=1"}, {{"txantenna", "1"}}, {"wmm", "0"}, false},
      {"WdsVirtualAccessPoint",
       {"wlan0_vifs=wlan0.1", "wlan0.1_mode=wdsap", "wlan0.1_akm=disabled"},
       {{"maxvaps", "4"}},
       {"wdssep", "1"},
       true,
       "wlan0.1"},
  };
  // Some values to trace: with no distance set the file holds 500, while 0 and -30 both give
  // 100000. A channel shift of 10 is sent as channelshift -2 and -10 as 2, so the sign flips. A
  // noise immunity of -3 is raised to 4.
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    sbx::Sandbox box;
    legacy_board(box, c.emp_card);
    set_all(box, {"wlan0_akm=disabled", "wlan0_ssid=office"});
    // Applied after the common settings, so that a case may override them.
    set_all(box, c.settings);
    ASSERT_EQ(configure(box).status, 0);
    for (const auto &[param, value] : c.files)
      EXPECT_EQ(box.read_file("/proc/sys/dev/wifi0/" + param), value) << param;
    const auto cmds = on(box.recorded("iwpriv"), c.ifname);
    // Only presence is checked here, not position. The failure message prints the first two words,
    // so the iwpriv entry of a new case needs at least two.
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), c.iwpriv), cmds.end()) << c.iwpriv[0] << " " << c.iwpriv[1];
    // Only the parameters the driver has are written.
    EXPECT_FALSE(contains(box.syslog(), "cannot write")) << box.syslog();
  }
}

// A customer-premises unit is a client of its access point: "ap" is stored
// as "sta" and the radio joins as a station; another board keeps "ap".
TEST(LegacyRadio, CustomerPremisesUnitStoresStationMode) {
  struct {
    bool cpe;
    const char *mode;
    Args create;
    bool hostapd, supplicant;
  } cases[] = {
      {true, "sta", {"wlanconfig", "wlan0", "create", "wlandev", "wifi0", "wlanmode", "sta"}, false, true},
      {false, "ap", {"wlanconfig", "wlan0", "create", "wlandev", "wifi0", "wlanmode", "ap"}, true, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.mode);
    sbx::Sandbox box;
    legacy_board(box);
    // The only difference in input between the two cases; the settings below ask for "ap" in both.
    if (c.cpe) box.set("cpe_board", "1");
    set_all(box, {"wlan0_mode=ap", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=tower",
                  "wlan0_wpa_psk=correct horse"});
    ASSERT_EQ(configure(box).status, 0);
    // The setting itself is rewritten, not just the mode used for this run, so later readers of
    // wlan0_mode see "sta" on such a unit.
    EXPECT_EQ(box.get("wlan0_mode"), c.mode);
    EXPECT_EQ(box.recorded("wlanconfig"), std::vector<Args>{c.create});
    EXPECT_EQ(recorded_bg(box, "hostapd", c.hostapd ? 1 : 0).size(), c.hostapd ? 1u : 0u);
    EXPECT_EQ(box.recorded("wpa_supplicant").size(), c.supplicant ? 1u : 0u);
    // A station names its network twice, the access point once.
    const auto iwconfig = on(box.recorded("iwconfig"), "wlan0");
    EXPECT_EQ(std::count(iwconfig.begin(), iwconfig.end(), Args{"essid", "--", "tower"}), c.cpe ? 2 : 1);
  }
}

// A routed WDS access point: its own address, the peers added on the first
// interface in link order, and the links brought up.
TEST(LegacyRadio, WdsLinksAndARoutedPrimary) {
  sbx::Sandbox box;
  legacy_board(box);
  // The iwpriv recorder creates no link for wds_add, so the two enabled links are made beforehand.
  // wds0.2 is left out because its peer is disabled.
  for (const char *l : {"wds0.1", "wds0.3"})
    ASSERT_EQ(box.run(std::string("ip tuntap add dev ") + l + " mode tap").status, 0);
  set_all(box, {"wlan0_mode=wdsap", "wlan0_akm=disabled", "wlan0_bridged=0", "wlan0_ipaddr=10.8.0.1",
                "wlan0_netmask=255.255.255.0", "wlan0_wds1_enable=1", "wlan0_wds1_if=wds0.1",
                "wlan0_wds1_hwaddr=00:11:22:33:44:01", "wlan0_wds2_enable=0", "wlan0_wds2_if=wds0.2",
                "wlan0_wds2_hwaddr=00:11:22:33:44:02", "wlan0_wds3_enable=1", "wlan0_wds3_if=wds0.3",
                "wlan0_wds3_hwaddr=00:11:22:33:44:03", "wlan0_maxrate=24"});
  ASSERT_EQ(configure(box).status, 0);
  // Keeps the WDS and rate commands and drops the rest, so that their order relative to each other
  // can be compared.
  std::vector<Args> wds;
  for (const Args &a : on(box.recorded("iwpriv"), "wlan0"))
    if (a[0] == "wds" || a[0] == "wdssep" || a[0] == "wds_add" || a[0] == "maxrate") wds.push_back(a);
  // maxrate is sent once for the interface and again after each added peer: two enabled peers give
  // three maxrate commands. The second peer, with enable=0, adds neither a wds_add nor a rate.
  EXPECT_EQ(wds, (std::vector<Args>{{"wds", "1"},
                                    {"wdssep", "1"},
                                    {"maxrate", "24"},
                                    {"wds_add", "00:11:22:33:44:01"},
                                    {"maxrate", "24"},
                                    {"wds_add", "00:11:22:33:44:03"},
                                    {"maxrate", "24"}}));
  EXPECT_TRUE(contains(box.run("ip -4 addr show dev wlan0").out, "inet 10.8.0.1/24"));
  EXPECT_FALSE(box.exists("/sys/class/net/br0/brif/wlan0"));
  // `ip link` prints flags as in <BROADCAST,MULTICAST,UP>. The leading comma selects the
  // administrative flag; LOWER_UP and "state UP" do not match.
  for (const char *l : {"wds0.1", "wds0.3"})
    EXPECT_TRUE(contains(box.run(std::string("ip link show dev ") + l).out, ",UP")) << l;
}

// An ad-hoc cell: created without beacons of its own, joined to its cell,
// named twice, and taken down and up again at the end.
TEST(LegacyRadio, AdhocCellJoinsItsCell) {
  sbx::Sandbox box;
  legacy_board(box);
  // The mode that makes an ad-hoc cell is stored as "infra"; wlanconfig is given "adhoc" for it.
  set_all(box, {"wlan0_mode=infra", "wlan0_akm=disabled", "wlan0_ssid=cell", "wlan0_cellid=02:11:22:33:44:55",
                "wlan0_channel=2412", "wlan0_txpwrdbm=12"});
  ASSERT_EQ(configure(box).status, 0);
  EXPECT_EQ(box.recorded("wlanconfig"),
            (std::vector<Args>{{"wlanconfig", "wlan0", "create", "wlandev", "wifi0", "wlanmode", "adhoc", "nosbeacon"}}));
  // The cell address is set before the network name. The power follows wlan0_txpwrdbm=12 here
  // rather than the default of 16.
  EXPECT_EQ(on(box.recorded("iwconfig"), "wlan0"), (std::vector<Args>{{"rts", "off"},
                                                                      {"ap", "02:11:22:33:44:55"},
                                                                      {"essid", "--", "cell"},
                                                                      {"essid", "--", "cell"},
                                                                      {"txpower", "12dBm"},
                                                                      {"freq", "2412M"},
                                                                      {"key", "off"}}));
  EXPECT_TRUE(contains(box.run("ip link show dev wlan0").out, ",UP"));
  EXPECT_TRUE(box.exists("/sys/class/net/br0/brif/wlan0"));
}

// A disabled primary disables the whole radio: its virtual interface is not created either, and
// the driver parameters are not touched, as the empty maxvaps file shows. The program still exits
// with 0.
TEST(LegacyRadio, DisabledRadioCreatesNothing) {
  sbx::Sandbox box;
  legacy_board(box);
  set_all(box, {"wlan0_net_mode=disabled", "wlan0_vifs=wlan0.1"});
  ASSERT_EQ(configure(box).status, 0);
  EXPECT_TRUE(box.recorded("wlanconfig").empty());
  EXPECT_EQ(box.read_file("/proc/sys/dev/wifi0/maxvaps"), "");
}

// RADIUS MAC authentication alone: wrt-radauth as an argument vector, its
// secret kept out of the log, and no hostapd; a refused server field
// starts nothing.
TEST(LegacyRadio, RadiusOnlyStartsRadauthAndNoHostapd) {
  // The space and the semicolon check that the key arrives as a single argument. The word "secret"
  // in it is what the log is searched for at the end, so a changed key must keep that word.
  const std::string key = "top secret; reboot";
  struct {
    const char *name;
    std::string setting;
    Args argv;  // empty: nothing started
  } cases[] = {
      {"DefaultMacFormat", "wlan0_radmactype=0",
       {"wrt-radauth", "-n1", "wlan0", "192.168.1.10", "1812", key, "1", "1", "0"}},
      {"SecondMacFormat", "wlan0_radmactype=1",
       {"wrt-radauth", "-n2", "wlan0", "192.168.1.10", "1812", key, "1", "1", "0"}},
      {"NoMacFormat", "wlan0_radmactype=7", {"wrt-radauth", "wlan0", "192.168.1.10", "1812", key, "1", "1", "0"}},
      {"KeyWithALineBreak", "wlan0_radius_key=top\nsecret", {}},
      {"ServerWithAShellWord", "wlan0_radius_ipaddr=192.168.1.10;reboot", {}},
      {"PortOutOfRange", "wlan0_radius_port=70000", {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    sbx::Sandbox box;
    legacy_board(box);
    set_all(box, {"wlan0_akm=radius", "wlan0_radius_ipaddr=192.168.1.10", "wlan0_radius_port=1812",
                  "wlan0_radius_key=" + key});
    // Replaces one of the four common settings or adds the MAC format. The format picks the
    // option: 0 gives -n1, 1 gives -n2, and 7 gives none.
    box.set(c.setting);
    ASSERT_EQ(configure(box).status, 0);
    const std::vector<Args> expected = c.argv.empty() ? std::vector<Args>{} : std::vector<Args>{c.argv};
    EXPECT_EQ(recorded_bg(box, "wrt-radauth", expected.size()), expected);
    EXPECT_TRUE(box.recorded("hostapd").empty());
    EXPECT_FALSE(box.exists("/tmp/wlan0_hostap.conf"));
    const std::string log = box.syslog();
    // The start is logged under the program's name exactly when it happened. Two patterns are
    // needed because the interface follows the name directly when no format option is given.
    EXPECT_EQ(contains(log, "wrt-radauth wlan0") || contains(log, "wrt-radauth -n"), !c.argv.empty()) << log;
    // This holds for the refused key as well: "top\nsecret" must not be quoted in its refusal,
    // unlike other refused values.
    EXPECT_FALSE(contains(log, "secret")) << log;
  }
}

// The lowest rate is dropped (and stored as 0) where the channel's width
// cannot carry it.
TEST(LegacyRadio, RatesTheChannelCannotCarryAreReset) {
  // A dropped minimum sends no minrate command at all, not "minrate 0"; the maximum is sent either
  // way. At width 2 the rate 6 passes and 9 does not, and at width 10 the rate 12 passes and 13.5
  // does not.
  struct {
    const char *width, *minrate, *stored;
    std::vector<Args> commands;  // rate commands on wlan0, in order
  } cases[] = {
      {"20", "13.5", "0", {{"maxrate", "54"}}},
      {"20", "6", "6", {{"maxrate", "54"}, {"minrate", "6"}}},
      {"10", "13.5", "0", {{"maxrate", "54"}}},
      {"10", "12", "12", {{"maxrate", "54"}, {"minrate", "12"}}},
      {"5", "18", "0", {{"maxrate", "54"}}},
      {"2", "6", "6", {{"maxrate", "54"}, {"minrate", "6"}}},
      {"2", "9", "0", {{"maxrate", "54"}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.width) + "/" + c.minrate);
    sbx::Sandbox box;
    legacy_board(box);
    set_all(box, {"wlan0_akm=disabled", "wlan0_maxrate=54"});
    box.set("wlan0_channelbw", c.width);
    box.set("wlan0_minrate", c.minrate);
    ASSERT_EQ(configure(box).status, 0);
    EXPECT_EQ(box.get("wlan0_minrate"), c.stored);
    std::vector<Args> rates;
    for (const Args &a : on(box.recorded("iwpriv"), "wlan0"))
      if (a[0] == "maxrate" || a[0] == "minrate") rates.push_back(a);
    EXPECT_EQ(rates, c.commands);
  }
}

// Hostile settings: every value reaches its command as one word or not at
// all; refused names and secrets are logged and leave their interface or
// network out.
TEST(LegacyRadio, HostileSettingsAddNothing) {
  sbx::Sandbox box;
  legacy_board(box);
  // Odd as it looks, this is a valid network name with no line break, so it must reach iwconfig
  // unchanged as one argument. The test thus covers both sides: text that is passed on whole and
  // text that is refused.
  const std::string ssid = "x\"; reboot; echo \"#=";
  // The refused values sit among good ones on purpose, to show that a bad word does not stop the
  // rest of its list. The name of twenty letters exceeds the 15 characters Linux allows for an
  // interface, and the name of 300 letters exceeds the 32 bytes of an SSID.
  set_all(box, {"wlan0_mode=ap", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse\nwpa=0",
                "wlan0_vifs=wlan0.1 ../../etc/x a;reboot $(id) " + std::string(20, 'v') + " wlan0.2",
                "wlan0.1_ssid=" + std::string(300, 's'), "wlan0.2_ssid=guest\nbssid=1", "wlan0_distance=500; reboot",
                "wlan0_channel=2437M; reboot", "wlan0_macmode=allow", "wlan0_maclist=aa:bb;rm 00:11:22:33:44:55",
                "wlan0_scanlist=2412 `id` 2437", "wlan0_wds1_enable=1", "wlan0_wds1_if=../x",
                "wlan0_wds1_hwaddr=00:11:22:33:44:55", "wlan0_wds2_enable=1", "wlan0_wds2_if=wds0.2",
                "wlan0_wds2_hwaddr=00:11:22:33:44:55\n", "wlan0_txpwrdbm=$(reboot)"});
  box.set("wlan0_ssid", ssid);
  ASSERT_EQ(configure(box).status, 0);

  Args created;
  for (const Args &a : box.recorded("wlanconfig")) created.push_back(a[1]);
  // wlan0.2 stands last in the list, after four refused names, and is still created.
  EXPECT_EQ(created, (Args{"wlan0", "wlan0.1", "wlan0.2"}));
  const auto iwconfig = on(box.recorded("iwconfig"), "wlan0");
  EXPECT_NE(std::find(iwconfig.begin(), iwconfig.end(), Args{"essid", "--", ssid}), iwconfig.end());
  for (const Args &a : iwconfig) EXPECT_NE(a[0], "freq");
  // A refused power does not fall back to the default: no txpower is sent, whereas an unset power
  // would give 16dBm.
  for (const Args &a : iwconfig) EXPECT_NE(a[0], "txpower");
  // These two interfaces exist, but a name that is too long or has a line break in it is not set
  // on them, not even shortened.
  for (const std::string vif : {"wlan0.1", "wlan0.2"})
    for (const Args &a : on(box.recorded("iwconfig"), vif)) EXPECT_NE(a[0], "essid") << vif;
  const auto iwpriv = on(box.recorded("iwpriv"), "wlan0");
  const std::vector<Args> filter = {{"maccmd", "3"}, {"maccmd", "1"}, {"addmac", "00:11:22:33:44:55"}};
  // std::search looks for the three commands as one unbroken run, so an addmac for the refused
  // word between them would fail the test.
  EXPECT_NE(std::search(iwpriv.begin(), iwpriv.end(), filter.begin(), filter.end()), iwpriv.end());
  const std::vector<Args> scan = {{"setscanlist", "-ALL"}, {"setscanlist", "+2412"}, {"setscanlist", "+2437"}};
  EXPECT_NE(std::search(iwpriv.begin(), iwpriv.end(), scan.begin(), scan.end()), iwpriv.end());
  // Each enabled peer has one bad half: the first its interface name, the second a line break at
  // the end of its address. Either is enough to drop the peer.
  for (const Args &a : iwpriv) EXPECT_NE(a[0], "wds_add");
  // Neither the leading 500 of "500; reboot" nor the default, which is also 500, is written.
  EXPECT_EQ(box.read_file("/proc/sys/dev/wifi0/distance"), "");

  // The refused passphrase leaves the access point out: no file, no hostapd,
  // and the interface down rather than serving an open network.
  EXPECT_FALSE(contains(box.run("ip link show dev wlan0").out, ",UP"));
  // A refusal is confined to its own interface: wlan0 goes down while wlan0.1 stays up.
  EXPECT_TRUE(contains(box.run("ip link show dev wlan0.1").out, ",UP"));
  EXPECT_FALSE(box.exists("/tmp/wlan0_hostap.conf"));
  EXPECT_TRUE(box.recorded("hostapd").empty());
  const std::string log = box.syslog();
  // Refused text is logged with its line break written as \x0a, so a value cannot forge a log
  // line. For the passphrase only the name of the setting is looked for.
  for (const char *refused : {"wlan0_vifs \"../../etc/x\" refused", "wlan0_vifs \"a;reboot\" refused",
                              "wlan0_vifs \"$(id)\" refused", "wlan0_distance \"500; reboot\" refused",
                              "wlan0_maclist \"aa:bb;rm\" refused", "wlan0_wds1_if \"../x\" refused",
                              "wlan0.2_ssid \"guest\\x0abssid=1\" refused", "wlan0_wpa_psk", "wlan0: network left out, interface down"})
    EXPECT_TRUE(contains(log, refused)) << refused << "\n" << log;
  // Where /tmp/../../etc/x_hostap.conf would end up if the refused interface name were put into a
  // path.
  EXPECT_FALSE(box.exists("/etc/x_hostap.conf"));
  EXPECT_FALSE(box.exists("/tmp/wlan0_wpa_supplicant.conf"));
}

// `service supplicant main <ifname> <ssid>`: the station file for that
// network, its certificates, and wpa_supplicant on the wext driver.
TEST(LegacySupplicant, MainWritesTheFileAndStartsTheStation) {
  struct {
    const char *name;
    std::vector<std::string> settings;
    Args argv;
  } cases[] = {
      {"PlainStation",
       {"wlan0_mode=sta", "wlan0_akm=psk2"},
       {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-B", "-Dwext", "-iwlan0", "-c",
        "/tmp/wlan0_wpa_supplicant.conf"}},
      {"BridgedWdsStationWithDebug",
       {"wlan0_mode=wdssta", "wlan0_bridged=1", "wlan0_akm=psk2", "wlan0_wpa_debug=2"},
       {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-b", "br0", "-Bdds", "-Dwext", "-iwlan0",
        "-c", "/tmp/wlan0_wpa_supplicant.conf"}},
      {"EapOnTheLanBridge",
       {"wlan0_mode=wdssta_mtik", "wlan0_bridged=1", "wlan0_akm=tls wpa2"},
       {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-b", "br0", "-B", "-Dwext", "-iwlan0", "-c",
        "/tmp/wlan0_wpa_supplicant.conf"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    sbx::Sandbox box;
    legacy_board(box);
    set_all(box, {"wlan0_ssid=home", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse", "wlan0_tls8021xuser=dev",
                  "wlan0_tls8021xpasswd=pw", "wlan0_tls8021xca=CA", "wlan0_tls8021xpem=CERT",
                  "wlan0_tls8021xprv=PRIVATE"});
    set_all(box, c.settings);
    // The name given on the command line, "corp", differs from the stored "home", so the file
    // check below shows that the argument wins.
    ASSERT_EQ(box.service({"supplicant", "main", "wlan0", "corp"}).status, 0);
    // "-b br0" appears for the bridged WDS station modes and not for a plain station. A debug
    // level of 2 turns -B into -Bdds.
    EXPECT_EQ(box.recorded("wpa_supplicant"), std::vector<Args>{c.argv});
    EXPECT_EQ(box.recorded("ledtool"), (std::vector<Args>{{"ledtool", "17", "0"}}));
    const std::string conf = box.read_file("/tmp/wlan0_wpa_supplicant.conf");
    EXPECT_TRUE(contains(conf, "\tssid=\"corp\"\n")) << conf;
    EXPECT_EQ(box.mode_of("/tmp/wlan0_wpa_supplicant.conf"), 0600u);
    // Looks only at the last setting of a case, so a new case that uses certificates must put its
    // wlan0_akm entry last.
    const bool eap = contains(c.settings.back(), "tls");
    const auto iwpriv = on(box.recorded("iwpriv"), "wlan0");
    // Compares the full command list: with certificates hostroaming 2 must be the one iwpriv
    // command, and without them the list must be something else.
    EXPECT_EQ(iwpriv == (std::vector<Args>{{"hostroaming", "2"}}), eap);
    if (eap) {
      // The directory holds the private key, so both it and the key file are closed to other
      // users. The three settings ending in ca, pem and prv become ca.pem, user.pem and user.prv.
      EXPECT_EQ(box.mode_of("/tmp/wlan0"), 0700u);
      EXPECT_EQ(box.read_file("/tmp/wlan0/user.prv"), "PRIVATE");
      EXPECT_EQ(box.mode_of("/tmp/wlan0/user.prv"), 0600u);
      EXPECT_EQ(box.read_file("/tmp/wlan0/ca.pem"), "CA");
      EXPECT_EQ(box.read_file("/tmp/wlan0/user.pem"), "CERT");
    } else {
      EXPECT_FALSE(box.exists("/tmp/wlan0"));
    }
  }
}

TEST(LegacySupplicant, RefusedNetworkStartsNothing) {
  sbx::Sandbox box;
  legacy_board(box);
  // The interface starts out up, so finding it down later proves that the refusal took it down.
  ASSERT_EQ(box.run("ip tuntap add dev wlan0 mode tap && ip link set wlan0 up").status, 0);
  // A file left by an earlier start. It must be removed as well, or it would describe a network
  // that is no longer wanted.
  box.write_file("/tmp/wlan0_wpa_supplicant.conf", "network={\n}\n", 0600);
  set_all(box, {"wlan0_mode=sta", "wlan0_akm=psk2", "wlan0_wpa_psk=correct horse"});
  // Written into the file as it stands, this name would close its quotes and add a key_mgmt line
  // of its own, turning a protected network into an open one. The refusal still exits with 0,
  // whereas missing arguments further down do not.
  auto r = box.service({"supplicant", "main", "wlan0", "home\"\n\tkey_mgmt=NONE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(box.recorded("wpa_supplicant").empty());
  EXPECT_FALSE(box.exists("/tmp/wlan0_wpa_supplicant.conf"));
  // Without its supplicant the station would join an open namesake.
  EXPECT_FALSE(contains(box.run("ip link show dev wlan0").out, ",UP"));
  EXPECT_NE(box.service({"supplicant", "main"}).status, 0);
  box.service({"supplicant", "main", "../../etc/x", "home"});
  EXPECT_FALSE(box.exists("/etc/x_wpa_supplicant.conf"));
  EXPECT_TRUE(box.recorded("wpa_supplicant").empty());
}

// `service vifs start` bridges or addresses every virtual interface but a
// station; `stop` takes them all down.
TEST(LegacyVifs, StartBridgesOrAddressesAndStopTakesDown) {
  sbx::Sandbox box;
  legacy_board(box);
  // `vifs start` works on interfaces that already exist, so the taps are made here; wlanconfig has
  // no part in this test.
  for (const char *v : {"wlan0.1", "wlan0.2", "wlan0.3"})
    ASSERT_EQ(box.run(std::string("ip tuntap add dev ") + v + " mode tap").status, 0);
  // The refused "../x" stands before wlan0.3, whose commands below show that the rest of the list
  // is still handled.
  set_all(box, {"wlan0_vifs=wlan0.1 wlan0.2 ../x wlan0.3", "wlan0.2_bridged=0", "wlan0.2_ipaddr=10.9.0.1",
                "wlan0.2_netmask=255.255.255.0", "wlan0.3_mode=sta", "wlan0.1_macmode=allow",
                "wlan0.1_maclist=00:11:22:33:44:55"});
  ASSERT_EQ(box.service({"vifs", "start"}).status, 0);
  EXPECT_TRUE(box.exists("/sys/class/net/br0/brif/wlan0.1"));
  EXPECT_FALSE(box.exists("/sys/class/net/br0/brif/wlan0.2"));
  EXPECT_TRUE(contains(box.run("ip -4 addr show dev wlan0.2").out, "inet 10.9.0.1/24"));
  EXPECT_TRUE(contains(box.run("ip link show dev wlan0.1").out, ",UP"));
  // The station is passed over for bridging and for being brought up, yet it still receives maccmd
  // 3.
  EXPECT_FALSE(contains(box.run("ip link show dev wlan0.3").out, ",UP"));
  EXPECT_EQ(on(box.recorded("iwpriv"), "wlan0.1"),
            (std::vector<Args>{{"maccmd", "3"}, {"maccmd", "1"}, {"addmac", "00:11:22:33:44:55"}}));
  EXPECT_EQ(on(box.recorded("iwpriv"), "wlan0.3"), (std::vector<Args>{{"maccmd", "3"}}));
  EXPECT_TRUE(contains(box.syslog(), "wlan0_vifs \"../x\" refused"));

  ASSERT_EQ(box.service({"vifs", "stop"}).status, 0);
  // wlan0.3 is left out because it was already down after the start and would prove nothing.
  for (const char *v : {"wlan0.1", "wlan0.2"})
    EXPECT_FALSE(contains(box.run(std::string("ip link show dev ") + v).out, ",UP")) << v;
}

}  // namespace

namespace {

// The radio configuration service reaches a wifiN radio through its own
// count and test: no phy, yet one radio, configured on the legacy path.
TEST(LegacyRadio, ConfigureWifiTakesTheLegacyPath) {
  sbx::Sandbox box;
  legacy_board(box);
  // The service path runs more programs than legacy_radio does. Recording them keeps them from
  // acting and lets the test look at the iw calls.
  for (const char *name : {"iw", "rmmod", "startservice", "killall"}) box.recorder(name);
  set_all(box, {"wlan0_mode=ap", "wlan0_ssid=office", "wlan0_akm=disabled"});
  sbx::Result r = box.exec({"/sbin/service", "configurewifi", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "not built")) << r.err;
  const std::vector<Args> made = box.recorded("wlanconfig");
  EXPECT_NE(std::find(made.begin(), made.end(), Args{"wlanconfig", "wlan0", "create", "wlandev", "wifi0", "wlanmode", "ap"}),
            made.end());
  // The marker that the teardown test later expects to be gone.
  EXPECT_TRUE(box.exists("/tmp/wlan0_configured"));
  // The regulatory reset must not run for this radio. The loop also passes when iw was not called
  // at all.
  for (const Args &a : box.recorded("iw")) EXPECT_NE(a, (Args{"iw", "reg", "set", "00"}));
}

// The teardown of a wifiN radio, as configurewifi runs it before making
// the radio anew and as deconfigurewifi runs it: the WDS link and the
// primary out of br0 and down, then the primary destroyed before its
// virtual interfaces, and the marker gone.
TEST(LegacyRadio, DeconfigureWifiDestroysWhatConfigureMade) {
  sbx::Sandbox box;
  legacy_board(box);
  for (const char *name : {"iw", "rmmod", "startservice", "killall"}) box.recorder(name);
  set_all(box, {"wlan0_mode=ap", "wlan0_ssid=office", "wlan0_akm=disabled", "wlan0_vifs=wlan0.1 wlan0.2",
                "wlan0.1_ssid=guest", "wlan0.1_akm=disabled", "wlan0.2_ssid=iot", "wlan0.2_akm=disabled",
                "wlan0_wds1_enable=1", "wlan0_wds1_if=wlan0.wds0", "wlan0_wds1_hwaddr=00:11:22:33:44:55"});
  // The driver's link to the WDS peer, which the hotplug put in the LAN.
  ASSERT_EQ(box.run("ip tuntap add dev wlan0.wds0 mode tap && ip link set wlan0.wds0 master br0").status, 0);
  // -o prints a link on one line, so an empty result means that the interface does not exist; the
  // message `ip` prints in that case is discarded.
  auto link = [&](const std::string &ifname) { return box.run("ip -o link show dev " + ifname + " 2>/dev/null").out; };
  const Args made[] = {{"wlanconfig", "wlan0", "create", "wlandev", "wifi0", "wlanmode", "ap"},
                       {"wlanconfig", "wlan0.1", "create", "wlandev", "wifi0", "wlanmode", "ap"},
                       {"wlanconfig", "wlan0.2", "create", "wlandev", "wifi0", "wlanmode", "ap"}};
  const Args destroyed[] = {{"wlanconfig", "wlan0", "destroy"},
                            {"wlanconfig", "wlan0.1", "destroy"},
                            {"wlanconfig", "wlan0.2", "destroy"}};

  // The second round starts with the interfaces of the first still present. It can succeed only if
  // they are destroyed before being created again.
  for (int round = 0; round < 2; round++) {
    sbx::Result r = box.service({"configurewifi", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The trailing space in " master br0 " keeps a bridge with a longer name, such as br01, from
    // matching.
    for (const char *ifname : {"wlan0", "wlan0.1", "wlan0.2"})
      EXPECT_TRUE(contains(link(ifname), " master br0 ")) << round << " " << ifname << link(ifname);
    EXPECT_TRUE(box.exists("/tmp/wlan0_configured"));
  }
  // The second configuration first destroyed what the first had made.
  std::vector<Args> expected(std::begin(made), std::end(made));
  // After two rounds the record holds nine commands: three created, three destroyed, three created
  // again. The first round adds no destroy, since nothing had been made yet. The teardown below
  // brings the total to twelve.
  expected.insert(expected.end(), std::begin(destroyed), std::end(destroyed));
  expected.insert(expected.end(), std::begin(made), std::end(made));
  EXPECT_EQ(box.recorded("wlanconfig"), expected);

  sbx::Result r = box.service({"deconfigurewifi", "start"});
  ASSERT_EQ(r.status, 0) << r.err;
  expected.insert(expected.end(), std::begin(destroyed), std::end(destroyed));
  EXPECT_EQ(box.recorded("wlanconfig"), expected);
  // Checks the real links and not just the recorded words: the recorder's destroy branch has
  // deleted the taps.
  for (const char *ifname : {"wlan0", "wlan0.1", "wlan0.2"}) EXPECT_EQ(link(ifname), "") << ifname;
  const std::string wds = link("wlan0.wds0");
  // The WDS link was not made by wlanconfig in this test, so the teardown must leave it in place,
  // only without its bridge and down.
  EXPECT_NE(wds, "");
  EXPECT_FALSE(contains(wds, " master ")) << wds;
  EXPECT_FALSE(contains(wds, ",UP")) << wds;
  EXPECT_FALSE(box.exists("/tmp/wlan0_configured"));
  // Nothing of the mac80211 teardown on a wifiN radio.
  for (const Args &a : box.recorded("iw")) EXPECT_NE(a.back(), "del") << a[1];
}

}  // namespace
