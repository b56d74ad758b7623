// Debian's hostapd reads each golden security text behind a small radio
// section, and each whole golden radio file. It has no check mode: in the
// foreground it parses the whole file first and then fails on the absent
// nl80211, so a file it accepts ends in the driver failure with no
// complaint about a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"
#include "tests/wireless/daemon_check.h"
#include "tests/wireless/hostapd_cases.h"
#include "tests/wireless/security_cases.h"

namespace wifitest {
namespace {

constexpr const char *radio =
    "driver=nl80211\n"
    "ctrl_interface=/var/run/hostapd\n"
    "country_code=US\n"
    "hw_mode=g\n"
    "channel=6\n"
    "\n"
    "interface=wlan9\n"
    "ssid=ostrel\n";

Verdict hostapd_reads_file(sbx::Sandbox &box, const std::string &text) { return hostapd_reads_text(box, text); }

Verdict hostapd_reads(sbx::Sandbox &box, const std::string &bss) { return hostapd_reads_file(box, radio + bss); }

// What the router's own hostapd knows and Debian's 2.10 refuses: the lines
// stay in the golden texts and are left out for this check only.
std::string for_debian(const std::string &text) {
  static constexpr const char *newer[] = {"noscan",
                                          "dynamic_ht40",
                                          "frequency",
                                          "no_country_ie",
                                          "require_he",
                                          "apup",
                                          "signal_connect",
                                          "signal_stay",
                                          "signal_poll_time",
                                          "signal_strikes",
                                          "vht_oper_centr_freq_seg0_idx_freq",
                                          "vht_oper_centr_freq_seg1_idx_freq",
                                          "he_oper_centr_freq_seg0_idx_freq",
                                          "he_oper_centr_freq_seg1_idx_freq"};
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    const std::string key = line.substr(0, line.find('='));
    bool drop = false;
    for (const char *k : newer) drop = drop || key == k;
    if (drop) continue;
    if (line == "driver=madwifi") line = "driver=nl80211";
    out += line + "\n";
  }
  return out;
}

class HostapdReads : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(HostapdReads, GoldenSecurityText) {
  const SecurityCase &c = GetParam();
  sbx::Sandbox box;
  std::string bss = host_file(std::string(TEST_DATA_DIR) + "/golden/" + c.golden);
  ASSERT_FALSE(bss.empty()) << c.golden;
  Verdict v = hostapd_reads(box, bss);
  // WPA-EAP-SHA384 is newer than Debian's hostapd: the text stays, refused.
  EXPECT_EQ(v.accepted, c.hostapd_knows) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Files, HostapdReads, ::testing::ValuesIn(security_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

class HostapdReadsRadio : public ::testing::TestWithParam<HostapdCase> {};

TEST_P(HostapdReadsRadio, GoldenRadioFile) {
  const HostapdCase &c = GetParam();
  sbx::Sandbox box;
  std::string text = host_file(std::string(TEST_DATA_DIR) + "/golden/hostapd/" + c.golden);
  ASSERT_FALSE(text.empty()) << c.golden;
  for (const auto &[path, content] : c.files) box.write_file(path, content);
  Verdict v = hostapd_reads_file(box, for_debian(text));
  EXPECT_TRUE(v.accepted) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Files, HostapdReadsRadio, ::testing::ValuesIn(hostapd_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The check itself must be able to fail: a broken line is caught.
TEST(HostapdCheck, RefusesABrokenLine) {
  sbx::Sandbox box;
  Verdict v = hostapd_reads(box, "wpa=2\nwpa_key_mgmt=WPA-PSK\nwpa_passphrase=short\n");
  EXPECT_FALSE(v.accepted) << v.out;
  EXPECT_NE(v.out.find("Line "), std::string::npos) << v.out;
}


// hostapd reads "|mac=" and the like inside an SAE password as parameters
// of the entry, which is why the writer refuses a key that holds one: here
// the address after it is no address.
TEST(HostapdCheck, ReadsParametersInsideAnSaePassword) {
  sbx::Sandbox box;
  const std::string sae = "wpa=2\nwpa_key_mgmt=SAE\nieee80211w=2\nrsn_pairwise=CCMP\n";
  EXPECT_TRUE(hostapd_reads(box, sae + "sae_password=battery|staple\n").accepted);
  Verdict v = hostapd_reads(box, sae + "sae_password=battery|mac=staple\n");
  EXPECT_FALSE(v.accepted) << v.out;
}

// configurewifi on a 2.4 GHz radio (phy3, so the teardown's removal "with
// P" spares /tmp/wlan0_hostap.conf) whose primary and two virtual
// interfaces are access points: the real file it leaves, then hostapd's
// reading of it. A vif's refused passphrase leaves out that BSS alone; a
// refused first BSS leaves no file, not even the one an earlier run wrote.
class RadioFile : public ::testing::Test {
 protected:
  void SetUp() override {
    board.phy({.name = "phy3", .index = 3, .description = "ht_capab 0x19ef\nantennas 0x3 0x3\n" + band24});
    ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
    for (const char *kv : {"lan_ifname=br0", "wlan0_regdomain=GERMANY", "wlan0_mode=ap", "wlan0_net_mode=ng-only",
                           "wlan0_channel=2437", "wlan0_channelbw=20", "wlan0_ssid=home", "wlan0_akm=psk2",
                           "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse", "wlan0_vifs=wlan0.1 wlan0.2",
                           "wlan0.1_mode=ap", "wlan0.1_ssid=guest", "wlan0.1_akm=psk2 psk3", "wlan0.1_ccmp=1",
                           "wlan0.1_wpa_psk=guest secret", "wlan0.2_mode=ap", "wlan0.2_ssid=iot",
                           "wlan0.2_akm=disabled"})
      box.set(kv);
  }
  std::string conf() { return box.read_file("/tmp/wlan0_hostap.conf"); }
  static bool has(const std::string &text, const std::string &line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
  }

  sbx::Sandbox box;
  sbx::WifiBoard board{box};
};

TEST_F(RadioFile, EveryBssInOneSecretFileHostapdReads) {
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  const std::string text = conf();
  EXPECT_EQ(box.mode_of("/tmp/wlan0_hostap.conf"), 0600u);
  for (const char *line : {"interface=wlan0", "ssid=home", "bss=wlan0.1", "ssid=guest", "wpa_key_mgmt=WPA-PSK SAE ",
                           "bss=wlan0.2", "ssid=iot", "channel=6"})
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  EXPECT_LT(text.find("bss=wlan0.1"), text.find("bss=wlan0.2")) << text;
  // Renamed into place: no temporary file is left beside it.
  EXPECT_EQ(box.run("ls -a /tmp | grep hostap").out, "wlan0_hostap.conf\n");
  Verdict v = hostapd_reads_file(box, for_debian(text));
  EXPECT_TRUE(v.accepted) << v.out;
}

TEST_F(RadioFile, ARefusedVifPassphraseLeavesOutThatBssAlone) {
  box.set("wlan0.1_wpa_psk", "short");
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  const std::string text = conf();
  EXPECT_EQ(box.mode_of("/tmp/wlan0_hostap.conf"), 0600u);
  for (const char *line : {"interface=wlan0", "ssid=home", "bss=wlan0.2", "ssid=iot"})
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  for (const char *line : {"bss=wlan0.1", "ssid=guest"}) EXPECT_FALSE(has(text, line)) << line << "\n" << text;
  EXPECT_NE(box.syslog().find("wlan0.1_wpa_psk"), std::string::npos) << box.syslog();
  Verdict v = hostapd_reads_file(box, for_debian(text));
  EXPECT_TRUE(v.accepted) << v.out;
}

// A client primary: its access points begin the file under the placeholder
// channel of the band, the first one as the file's interface.
TEST_F(RadioFile, AClientPrimaryLeavesItsAccessPointsAPlaceholderChannel) {
  for (const char *kv : {"wlan0_mode=sta", "wlan0_channel=2462"}) box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  const std::string text = conf();
  EXPECT_EQ(box.mode_of("/tmp/wlan0_hostap.conf"), 0600u);
  for (const char *line : {"interface=wlan0.1", "ssid=guest", "bss=wlan0.2", "ssid=iot", "channel=6"})
    EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  for (const char *line : {"interface=wlan0", "ssid=home", "channel=11"})
    EXPECT_FALSE(has(text, line)) << line << "\n" << text;
  Verdict v = hostapd_reads_file(box, for_debian(text));
  EXPECT_TRUE(v.accepted) << v.out;
}

// So does a first BSS that is no access point (802.1X only).
TEST_F(RadioFile, ARefusedFirstBssLeavesNoFileOfTheRadio) {
  for (const char *kv : {"wlan0_wpa_psk=short", "wlan0_akm=8021X"}) {
    box.write_file("/tmp/wlan0_hostap.conf", "interface=wlan0\nssid=older\n", 0600);
    box.set(kv);
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    EXPECT_FALSE(box.exists("/tmp/wlan0_hostap.conf")) << kv << "\n" << conf();
  }
}

}  // namespace
}  // namespace wifitest
