// The hostapd file of a radio, built in process from fixture phys and
// settings: golden texts, channel and address facts, the channel choice and
// hostile settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "tests/unit/store_fixture.h"
#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "tests/wireless/hostapd_cases.h"
#include "wireless/hostapd.h"

namespace {

const std::string golden_dir = unittest::wireless_golden + "/hostapd";

class HostapdStore : public unittest::StoreTest {
 protected:
  // The file after the case's calls, and the MAC lists they name; empty
  // when a BSS was refused.
  struct Built {
    std::string text;
    std::map<std::string, std::string> files;
    int refused = 0;
  };
  Built build(const wifitest::HostapdCase &c) {
    set_all(c.settings);
    hostapd_phy phy{parse_wiphy(*c.phy), c.driver};
    hostapd_channel chan;
    Built b;
    for (const wifitest::Call &call : c.calls) {
      hostapd_text t = hostapd_conf_text("wlan0", call.first, call.index, phy, chan, b.text);
      if (t.refused) {
        b.refused++;
        continue;
      }
      b.text = t.conf;
      for (auto &[path, content] : t.files) b.files[path] = content;
    }
    return b;
  }
};

class HostapdGolden : public HostapdStore, public ::testing::WithParamInterface<wifitest::HostapdCase> {};

TEST_P(HostapdGolden, WholeFileIsTheGoldenText) {
  const wifitest::HostapdCase &c = GetParam();
  Built b = build(c);
  EXPECT_EQ(b.refused, c.left_out);
  const std::string path = golden_dir + "/" + c.golden;
  // RC_UPDATE_GOLDEN=1 rewrites the file from the text, as in the suites.
  if (getenv("RC_UPDATE_GOLDEN")) {
    ASSERT_EQ(write_file_atomic(path.c_str(), b.text, 0644), 0);
  }
  std::string golden = file_to_string(path.c_str());
  ASSERT_FALSE(golden.empty()) << c.golden;
  EXPECT_EQ(b.text, golden);
  std::map<std::string, std::string> files(c.files.begin(), c.files.end());
  EXPECT_EQ(b.files, files);
}

INSTANTIATE_TEST_SUITE_P(Files, HostapdGolden, ::testing::ValuesIn(wifitest::hostapd_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

const wifitest::HostapdCase &case_named(const std::string &name) {
  static const std::vector<wifitest::HostapdCase> cases = wifitest::hostapd_cases();
  for (const auto &c : cases)
    if (c.name == name) return c;
  ADD_FAILURE() << name;
  return cases.front();
}

bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The channel and address facts of these radios, read from the text
// itself rather than from a golden file.
TEST_F(HostapdStore, ChannelAndAddressFacts) {
  struct {
    const char *name;
    std::vector<std::string> lines;
  } cases[] = {
      {"AutoChannel80", {"channel=36", "frequency=5180", "vht_oper_chwidth=1",
                         "vht_oper_centr_freq_seg0_idx_freq=5210", "ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40]"
                                                                   "[TX-STBC][RX-STBC1][MAX-AMSDU-7935]"}},
      {"AutoChannel40On24", {"channel=1", "ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1]"
                                          "[MAX-AMSDU-7935][DSSS_CCK-40]"}},
      {"Width40Below", {"vht_oper_chwidth=0", "vht_oper_centr_freq_seg0_idx_freq=5190"}},
      {"Vht80", {"vht_oper_centr_freq_seg0_idx_freq=5210", "require_vht=1", "uapsd_advertisement_enabled=1"}},
      {"He160", {"vht_oper_chwidth=2", "vht_oper_centr_freq_seg0_idx_freq=5570", "he_oper_chwidth=2",
                 "he_oper_centr_freq_seg0_idx_freq=5570", "he_su_beamformer=1", "he_mu_beamformer=1",
                 "he_bss_color=5", "he_twt_required=1"}},
      {"He8080", {"vht_oper_chwidth=3", "vht_oper_centr_freq_seg0_idx_freq=5210",
                  "vht_oper_centr_freq_seg1_idx_freq=5530", "he_oper_centr_freq_seg1_idx_freq=5530"}},
      {"AxOnly80", {"require_he=1", "he_oper_centr_freq_seg0_idx_freq=5775"}},
      {"Ht24Width40", {"ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]"
                       "[DSSS_CCK-40]",
                       "channel=6", "hw_mode=g"}},
      {"Ath5k", {"tx_queue_data2_burst=2.0", "hw_mode=a", "supported_rates=60 90 120 180 240 360 480 540"}},
      {"VirtualHeader", {"frequency=5500", "channel=100", "interface=wlan0.1", "bss=wlan0.2",
                         "bssid=02:11:22:33:44:50", "bssid=06:11:22:33:44:50"}},
      {"ThreeBss", {"beacon_int=100", "interface=wlan0", "bssid=00:11:22:33:44:50", "bss=wlan0.1",
                    "bssid=02:11:22:33:44:50", "deny_mac_file=/tmp/wlan0.1_deny", "macaddr_acl=0", "bss=wlan0.2",
                    "bssid=06:11:22:33:44:50", "accept_mac_file=/tmp/wlan0.2_accept", "macaddr_acl=1",
                    "ignore_broadcast_ssid=1", "wds_sta=1", "apup=1"}},
      {"BgMixedWep", {"auth_algs=3", "wep_key0=0011223344", "wep_key1=00112233445566778899aabbcc",
                      "wep_key2=\"abcde\"", "wep_default_key=1", "logger_syslog_level=0"}},
      {"BOnlyDynamicWep", {"hw_mode=b", "ieee8021x=1", "auth_server_shared_secret=s3cret"}},
      {"Extras", {"multicast_to_unicast=1", "vendor_vht=1", "wds_sta=1", "airtime_mode=2", "airtime_bss_weight=4",
                  "airtime_bss_limit=1", "rts_threshold=2347", "proxy_arp=1", "time_zone=JST-9",
                  "owe_transition_ifname=wlan0.1", "mbo_cell_data_conn_pref=1", "bridge=br0",
                  "max_listen_interval=100", "# mine", "beacon_rate=10"}},
  };
  for (auto &c : cases) {
    nvram_clear();
    Built b = build(case_named(c.name));
    for (const std::string &line : c.lines) EXPECT_TRUE(has_line(b.text, line)) << c.name << ": " << line;
  }
  // The derived addresses are stored for the pages.
  EXPECT_STREQ(nvram_safe_get("wlan0.1_hwaddr"), "02:11:22:33:44:50");
}

TEST_F(HostapdStore, BeaconLimitOnlyWithVifsOnALimitedDriver) {
  struct {
    const char *driver, *vifs;
    const char *line;
  } cases[] = {{"ath10k_pci", "wlan0.1", "beacon_int=100"},
               {"ath10k_pci", "", "beacon_int=50"},
               {"ath9k", "wlan0.1", "beacon_int=50"}};
  for (auto &c : cases) {
    nvram_clear();
    set_all(wifitest::with(wifitest::radio0, {"wlan0_channel=5180", "wlan0_bcn=50"}));
    nvram_set("wlan0_vifs", c.vifs);
    hostapd_phy phy{parse_wiphy(wifitest::phy_vht5), c.driver};
    hostapd_channel chan;
    const std::string text = hostapd_radio_section("wlan0", "wlan0", false, phy, chan);
    EXPECT_TRUE(has_line(text, c.line)) << c.driver << " " << c.vifs << "\n" << text;
  }
}

// One country for all radios; a name the table lacks gives Germany's.
TEST_F(HostapdStore, CountryFromTheRegulatoryName) {
  struct {
    const char *regdomain, *line;
  } cases[] = {{nullptr, "country_code=US"},
               {"JAPAN", "country_code=JP"},
               {"UNITED_KINGDOM", "country_code=GB"},
               {"NARNIA", "country_code=DE"},
               {"JAPAN\ncountry_code=XX", "country_code=DE"}};
  for (auto &c : cases) {
    nvram_clear();
    if (c.regdomain) nvram_set("wlan0_regdomain", c.regdomain);
    hostapd_phy phy{parse_wiphy(wifitest::phy_ht24), "ath9k"};
    hostapd_channel chan;
    const std::string text = hostapd_radio_section("wlan0", "wlan0", false, phy, chan);
    EXPECT_TRUE(has_line(text, c.line)) << (c.regdomain ? c.regdomain : "unset");
    EXPECT_EQ(text.find("country_code=XX"), std::string::npos);
  }
}

TEST_F(HostapdStore, SmpsOnlyWhereThePhyHasIt) {
  struct {
    const std::string *phy;
    const char *smps, *line;
  } cases[] = {
      {&wifitest::phy_smps24, "1",
       "ht_capab=[HT20][LDPC][SHORT-GI-20][TX-STBC][RX-STBC1][MAX-AMSDU-7935][SMPS-STATIC]"},
      {&wifitest::phy_smps24, "2", "ht_capab=[HT20][LDPC][SHORT-GI-20][TX-STBC][RX-STBC1][MAX-AMSDU-7935]"},
      {&wifitest::phy_ht24, "1", "ht_capab=[HT20][LDPC][SHORT-GI-20][TX-STBC][RX-STBC1][MAX-AMSDU-7935]"},
  };
  for (auto &c : cases) {
    nvram_clear();
    set_all({"wlan0_net_mode=ng-only", "wlan0_channel=2412"});
    nvram_set("wlan0_smps", c.smps);
    hostapd_phy phy{parse_wiphy(*c.phy), "ath9k"};
    hostapd_channel chan;
    const std::string text = hostapd_radio_section("wlan0", "wlan0", false, phy, chan);
    EXPECT_TRUE(has_line(text, c.line)) << c.smps << "\n" << text;
  }
}

// The channel list's flags and the automatic choice: a block is usable when
// every channel of it is, without radar detection or a no-IR rule.
TEST(HostapdChannels, BlockFlagsAndAutomaticChoice) {
  const wiphy_caps five = parse_wiphy(wifitest::band5);
  struct {
    int freq, width, flags;
  } flags[] = {
      {5180, 80, 0x04}, {5200, 80, 0x08}, {5220, 80, 0x10}, {5240, 80, 0x20}, {5745, 80, 0x04},
      {5805, 80, 0x20}, {5180, 40, 0x08}, {5200, 40, 0x10}, {5180, 20, 0},
      {5180, 160, 0},  // its upper half needs radar detection
      {5500, 80, 0},   // likewise
      {5745, 160, 0},  // no 160 MHz block there
      {5825, 80, 0},   // channel 165 has no 80 MHz block of four
      {5000, 80, 0},
  };
  for (auto &f : flags)
    EXPECT_EQ(hostapd_block_flags(five, f.freq, f.width), f.flags) << f.freq << "/" << f.width;

  const wiphy_caps gaps = parse_wiphy(
      "channel 5180 23 radar\nchannel 5200 23\nchannel 5220 23 no-ir\nchannel 5240 23\n"
      "channel 5745 30\nchannel 5765 30\nchannel 5785 30\nchannel 5805 30\n");
  struct {
    const wiphy_caps *caps;
    int width, freq;
  } choices[] = {
      {&five, 80, 5180}, {&five, 160, 0}, {&gaps, 20, 5200}, {&gaps, 40, 5745}, {&gaps, 80, 5745},
      {&gaps, 160, 0},
  };
  for (auto &c : choices) EXPECT_EQ(hostapd_choose_channel(*c.caps, c.width).freq, c.freq) << c.width;
  EXPECT_EQ(hostapd_choose_channel(five, 80).flags & 0x04, 0x04);
}

// The automatic choice at 160 MHz where a block is clear; without a usable
// channel the radio falls back to 2437 MHz, or to 5500 MHz with its widths
// on a 5 GHz-only radio.
TEST_F(HostapdStore, AutomaticChannelAndItsFallback) {
  struct {
    std::string phy;
    const char *bw;
    std::vector<std::string> lines;
  } cases[] = {
      {"ht_capab 0x19ef\nchannel 2412 20 disabled\nchannel 2437 20 no-ir\n", "20", {"channel=6", "frequency=2437"}},
      {"ht_capab 0x09ff\nvht_capab 0x338001b2\nchannel 5500 20 radar\n", "80",
       {"frequency=5500", "vht_oper_centr_freq_seg0_idx_freq=5530", "ht_capab=[HT40+][LDPC][SHORT-GI-20][SHORT-GI-40]"
                                                                    "[TX-STBC][RX-STBC1][MAX-AMSDU-7935]"}},
      {"ht_capab 0x09ef\nvht_capab 0x339b79f6\nchannel 5180 23\nchannel 5200 23\nchannel 5220 23\n"
       "channel 5240 23\nchannel 5260 23\nchannel 5280 23\nchannel 5300 23\nchannel 5320 23\n",
       "160",
       {"frequency=5180", "vht_oper_chwidth=2", "vht_oper_centr_freq_seg0_idx_freq=5250"}},
      // No 160 MHz block clear of radar for 80+80: the fixed pair of
      // segments.
      {wifitest::phy_vht5, "80+80",
       {"frequency=5500", "vht_oper_chwidth=3", "vht_oper_centr_freq_seg0_idx_freq=5530",
        "vht_oper_centr_freq_seg1_idx_freq=5775"}},
  };
  for (auto &c : cases) {
    nvram_clear();
    set_all({"wlan0_net_mode=ac-only", "wlan0_channel=0"});
    nvram_set("wlan0_channelbw", c.bw);
    hostapd_phy phy{parse_wiphy(c.phy), "ath10k_pci"};
    hostapd_channel chan;
    const std::string text = hostapd_radio_section("wlan0", "wlan0", false, phy, chan);
    for (const std::string &l : c.lines) EXPECT_TRUE(has_line(text, l)) << l << "\n" << text;
  }
}

// A setting read without a default of its own stays unset: an unset mode
// is no mode of the lists (no HT lines), and a WEP BSS without a default
// key number uses the first key, neither stored.
TEST_F(HostapdStore, UnsetSettingsWithoutADefaultStayUnset) {
  set_all({"wlan0_hwaddr=00:11:22:33:44:50", "wlan0_ssid=home", "wlan0_akm=disabled", "wlan0_channel=2437",
           "wlan0_vifs=wlan0.1", "wlan0.1_ssid=old", "wlan0.1_akm=wep", "wlan0.1_key1=0011223344"});
  hostapd_phy phy{parse_wiphy(wifitest::phy_ht24), "ath9k"};
  hostapd_channel chan;
  hostapd_text first = hostapd_conf_text("wlan0", true, 0, phy, chan, "");
  ASSERT_FALSE(first.refused);
  hostapd_text second = hostapd_conf_text("wlan0", false, 1, phy, chan, first.conf);
  ASSERT_FALSE(second.refused);
  for (const char *line : {"tx_queue_data2_burst=0", "wmm_ac_be_txop_limit=64", "hw_mode=g", "wep_key0=0011223344",
                           "wep_default_key=0"})
    EXPECT_TRUE(has_line(second.conf, line)) << line << "\n" << second.conf;
  EXPECT_FALSE(has_line(second.conf, "ieee80211n=1")) << second.conf;
  for (const char *key : {"wlan0_net_mode", "wlan0.1_key"}) EXPECT_EQ(nvram_get(key), nullptr) << key;
}

// An 802.1X-only BSS writes nothing; a refused first BSS leaves no text.
TEST_F(HostapdStore, RefusedFirstBssLeavesNoFile) {
  set_all(wifitest::with(wifitest::radio0, {"wlan0_channel=5180", "wlan0_wpa_psk=short"}));
  hostapd_phy phy{parse_wiphy(wifitest::phy_vht5), "ath10k_pci"};
  hostapd_channel chan;
  hostapd_text t = hostapd_conf_text("wlan0", true, 0, phy, chan, "");
  EXPECT_TRUE(t.refused);
  EXPECT_EQ(t.conf, "");
}

// Hostile values: each is set on one BSS of an otherwise sound two-BSS
// radio. A refused secret or network name leaves that BSS out whole; any
// other value loses only its own line. No value adds a directive, and the
// secured BSS stays as strong as it was.
TEST_F(HostapdStore, HostileSettingsAddNoDirectiveAndWeakenNothing) {
  const std::string long_text(300, 'x');
  const std::vector<std::string> base = wifitest::with(
      wifitest::radio0, {"wlan0_net_mode=mixed", "wlan0_channel=5180", "wlan0_vifs=wlan0.1", "wlan0.1_ssid=guest",
                         "wlan0.1_bridged=0", "wlan0.1_akm=psk2", "wlan0.1_ccmp=1", "wlan0.1_wpa_psk=guest secret",
                         "wlan0.1_radius_ipaddr=192.168.1.5", "wlan0.1_radius_port=1812",
                         "wlan0.1_radius_key=s3cret", "lan_ipaddr=192.168.1.1", "wan_proto=disabled"});
  struct {
    const char *key;
    std::string value;
    bool left_out;  // the BSS wlan0.1 is refused
    const char *akm = nullptr;
  } cases[] = {
      {"wlan0.1_ssid", "guest\nwpa=0", true},
      {"wlan0.1_ssid", "guest\rwpa=0", true},
      {"wlan0.1_ssid", long_text, true},
      {"wlan0.1_ssid", "", true},
      {"wlan0.1_ssid", "#guest=\"$(reboot)\";`id`|&", false},
      {"wlan0.1_wpa_psk", "guest secret\nwpa=0", true},
      {"wlan0.1_wpa_psk", long_text, true},
      {"wlan0.1_wpa_psk", "\"quoted\" #=;$(x)", false},
      {"wlan0.1_sae_key", "x\nwpa=0", true, "psk3"},
      {"wlan0.1_sae_key", long_text + "\x01", true, "psk3"},
      {"wlan0.1_sae_key", "battery staple|id=x", true, "psk3"},
      {"wlan0.1_sae_key", "x|mac=ff:ff:ff:ff:ff:ff|vlanid=0", true, "psk3"},
      {"wlan0.1_sae_key", "battery|pk=staple", true, "psk3"},
      {"wlan0.1_radius_key", "s3cret\nauth_server_addr=6.6.6.6", true, "wpa2"},
      {"wlan0.1_radius_key", "", true, "wpa2"},
      {"wlan0.1_radius_ipaddr", "6.6.6.6\nwpa=0", true, "wpa2"},
      {"wlan0.1_radius_port", "1812 #", true, "wpa2"},
      {"wlan0.1_key1", "0011223344\nwep_key1=0", true, "wep"},
      {"wlan0.1_key", "0", true, "wep"},
      {"wlan0.1_maclist", "00:11:22:33:44:55\nwpa=0 $(reboot) aa:bb:cc:dd:ee:ff#", false},
      {"wlan0.1_dtim", "2\nwpa=0", false},
      {"wlan0.1_maxassoc", "256;reboot", false},
      {"wlan0.1_hwaddr", "02:11:22:33:44:55\nwpa=0", false},
      {"wlan0.1_owe_ifname", "wlan0\nwpa=0", false},
      {"wlan0.1_rtsvalue", "=500", false},
      {"wlan0.1_connect", long_text, false},
      {"wlan0.1_time_zone", "Europe/Berlin\nwpa=0", false},
      {"wlan0.1_mbo_cell_data_conn_pref", "1\nwpa=0", false},
      {"wlan0.1_preamble", "1\nwpa=0", false},
      {"wlan0_bcn", "50\nwpa=0", false},
      {"wlan0_channel", "5180\nwpa=0", false},
      {"wlan0_bss_color", "5\nwpa=0", false},
  };
  for (auto &c : cases) {
    nvram_clear();
    set_all(base);
    for (const char *k : {"wlan0.1_macmode=deny", "wlan0.1_rts=1", "wlan0.1_80211v=1", "wlan0.1_time_advertisement=1",
                          "wlan0.1_mbo=1"})
      set_all({k});
    if (c.akm) {
      nvram_set("wlan0.1_akm", c.akm);
      nvram_set("wlan0.1_sae_key", "battery staple");
      nvram_set("wlan0.1_key1", "0011223344");
    }
    ASSERT_EQ(nvram_set(c.key, c.value.c_str()), 0);
    hostapd_phy phy{parse_wiphy(wifitest::phy_vht5), "ath10k_pci"};
    hostapd_channel chan;
    hostapd_text first = hostapd_conf_text("wlan0", true, 0, phy, chan, "");
    ASSERT_FALSE(first.refused) << c.key;
    hostapd_text second = hostapd_conf_text("wlan0", false, 1, phy, chan, first.conf);
    const std::string what = std::string(c.key) + "=" + c.value;
    EXPECT_EQ(second.refused, c.left_out) << what << "\n" << second.conf;
    const std::string text = second.refused ? first.conf : second.conf;
    // Every line is one the writer makes: none starts what a value held.
    for (const char *forged : {"wpa=0", "auth_server_addr=6.6.6.6", "wep_key1=0", "reboot", "$(reboot)"})
      EXPECT_FALSE(has_line(text, forged)) << what << "\n" << text;
    for (const auto &[path, content] : second.files)
      EXPECT_EQ(content.find("wpa=0"), std::string::npos) << what << " " << path;
    if (!second.refused) {
      const std::string bss = text.substr(text.find("bss=wlan0.1\n"));
      const std::string akm = nvram_safe_get("wlan0.1_akm");
      if (akm == "psk2") {
        EXPECT_TRUE(has_line(bss, "wpa=2") && has_line(bss, "wpa_key_mgmt=WPA-PSK ")) << what;
      }
      EXPECT_TRUE(has_line(bss, "ssid=" + std::string(nvram_safe_get("wlan0.1_ssid")))) << what;
    }
    // The first BSS is untouched by the second's values.
    EXPECT_TRUE(has_line(first.conf, "wpa_passphrase=correct horse")) << what;
  }
}

}  // namespace
