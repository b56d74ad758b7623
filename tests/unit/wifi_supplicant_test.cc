// wpa_supplicant files against golden texts, the refusals that leave the
// network out, and the channel blocks the mesh and ad-hoc lines use.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/unit/store_fixture.h"
#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "platform/wifi.h"
#include "tests/wireless/supplicant_cases.h"
#include "wireless/supplicant.h"

namespace {

// Builds wpa_supplicant configurations from settings in the fixture's store and checks the text,
// the verdict and the file on disk. build_supplicant_conf fills a config_lines and answers
// written, refused or none; write_supplicant_file puts the result in a file and reports 0 or -1.
// Tests that loop clear the store first, then set a working base, then the value under test, in
// that order, since a later set replaces an earlier one. channel_offset is tested apart from this,
// as it works on numbers alone.
const std::string &golden_dir = unittest::wireless_golden;

class SupplicantStore : public unittest::StoreTest {
 protected:
};

// Kept apart from SupplicantStore, which the TEST_F tests use, because googletest wants one
// fixture class per suite.
class Supplicant : public SupplicantStore, public ::testing::WithParamInterface<wifitest::SupplicantCase> {};

TEST_P(Supplicant, BuilderGivesTheGoldenText) {
  const wifitest::SupplicantCase &c = GetParam();
  set_all(c.settings);
  config_lines out("wpa_supplicant");
  // Not fatal, so a wrong verdict still leaves the golden comparison to show what was built.
  EXPECT_EQ(build_supplicant_conf(out, "wlan0", c.adhoc), supplicant_conf::written);
  unittest::expect_golden(out.text(), golden_dir + "/" + c.golden);
}

INSTANTIATE_TEST_SUITE_P(Files, Supplicant, ::testing::ValuesIn(wifitest::supplicant_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SupplicantStore, RefusedValuesLeaveTheNetworkOut) {
  // One base for each kind of network: passphrase, SAE, WEP and mesh. A case overrides or adds one
  // key on top of its base.
  const std::vector<std::string> psk = {"wlan0_mode=sta", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=home",
                                        "wlan0_wpa_psk=correct horse"};
  const std::vector<std::string> sae = {"wlan0_mode=sta", "wlan0_akm=psk3", "wlan0_ccmp=1", "wlan0_ssid=home",
                                        "wlan0_sae_key=battery"};
  const std::vector<std::string> wep = {"wlan0_mode=sta", "wlan0_akm=wep", "wlan0_ssid=home", "wlan0_key1=abcde"};
  const std::vector<std::string> mesh = {"wlan0_mode=mesh", "wlan0_akm=psk3", "wlan0_ssid=m", "wlan0_sae_key=k",
                                         "wlan0_channel=5180", "wlan0_channelbw=80"};
  // A quote and newline in the SSID would end the quoted string and start a line of its own; 300
  // characters exceed the 32 bytes an SSID may have. A WEP key typed as text has 5 or 13
  // characters, so abcdef with six fits neither. The transmit key setting counts from 1, so 0
  // names no key. 5170 is not the centre of a channel in these blocks.
  struct {
    const std::vector<std::string> *base;
    const char *key;
    std::string value;
  } cases[] = {
      {&psk, "wlan0_ssid", "home\"\n\tkey_mgmt=NONE"},
      {&psk, "wlan0_ssid", std::string(300, 'x')},
      {&psk, "wlan0_ssid", ""},
      {&psk, "wlan0_wpa_psk", "pass\nword\n}\nnetwork={"},
      {&psk, "wlan0_wpa_psk", "short"},
      {&psk, "wlan0_eapol_version", "1;reboot"},
      {&psk, "wlan0_bgscan_mode", "simple"},  // with the next
      {&sae, "wlan0_sae_key", "bat\ntery"},
      {&sae, "wlan0_sae_key", ""},
      {&wep, "wlan0_key1", "abcdef"},
      {&wep, "wlan0_key", "0"},
      {&mesh, "wlan0_channel", "5180\nfrequency=1"},
      {&mesh, "wlan0_channel", "5170"},
      {&mesh, "wlan0_mesh_fwding", "2"},
  };
  for (auto &c : cases) {
    nvram_clear();
    set_all(*c.base);
    ASSERT_EQ(nvram_set(c.key, c.value.c_str()), 0);
    // "simple" is a good scan mode by itself; the refusal has to come from the interval set here.
    if (c.value == "simple") {
      ASSERT_EQ(nvram_set("wlan0_bgscan_short_int", "$(id)"), 0);
    }
    config_lines out("wpa_supplicant");
    EXPECT_EQ(build_supplicant_conf(out, "wlan0", false), supplicant_conf::refused) << c.key << "=" << c.value;
  }
  nvram_clear();
  set_all({"wlan0_akm=802.1x"});
  config_lines out("wpa_supplicant");
  // none is not a refusal: these settings call for no file, and no text is left behind.
  EXPECT_EQ(build_supplicant_conf(out, "wlan0", false), supplicant_conf::none);
  EXPECT_EQ(out.text(), "");
}

// The file holds the key: 0600 from the first byte. A refused network
// leaves no file, not even the one of the last good settings.
TEST_F(SupplicantStore, FileIsPrivateAndGoesWithARefusal) {
  set_all({"wlan0_mode=sta", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=home", "wlan0_wpa_psk=correct horse"});
  const std::string path = dir + "/wlan0_wpa_supplicant.conf";
  ASSERT_EQ(write_supplicant_file(path.c_str(), "wlan0", false), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps the permission bits and the setuid, setgid and sticky bits and drops the file
  // type, so the comparison is exact.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(file_to_string(path.c_str()).find("psk=\"correct horse\""), std::string::npos);
  // The good file is still on disk at this point, so its absence below shows that the refusal
  // removed it.
  ASSERT_EQ(nvram_set("wlan0_wpa_psk", "correct horse\n}\nnetwork={\n\tkey_mgmt=NONE"), 0);
  EXPECT_EQ(write_supplicant_file(path.c_str(), "wlan0", false), -1);
  EXPECT_FALSE(std::filesystem::exists(path));
  // An interface name with a path in it is turned down, as it would become part of a file name.
  EXPECT_EQ(write_supplicant_conf("../etc/x", 0), -1);
}

// HT40 stays allowed for every width of 40 MHz or more, as the width
// setting's number reads: "2040" and "80+80" included.
TEST_F(SupplicantStore, Ht40DisabledOnlyBelowFortyMegahertz) {
  const std::pair<const char *, bool> widths[] = {{nullptr, true}, {"20", true},   {"10", true},
                                                  {"40", false},   {"2040", false}, {"80", false},
                                                  {"80+80", false}, {"160", false}};
  // Both a protected and an open network are tried, since the HT40 line must follow the width in
  // either.
  for (const char *akm : {"psk2", "disabled"}) {
    for (auto [width, disabled] : widths) {
      nvram_clear();
      set_all({"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_ccmp=1", "wlan0_ssid=home",
               "wlan0_wpa_psk=correct horse"});
      nvram_set("wlan0_akm", akm);
      // After the clear, a null width leaves the key unset, which counts as below 40 MHz.
      if (width) nvram_set("wlan0_channelbw", width);
      config_lines out("wpa_supplicant");
      ASSERT_EQ(build_supplicant_conf(out, "wlan0", false), supplicant_conf::written);
      // Compares the presence of the line with the expected flag, so one check covers both a
      // missing and an unwanted line.
      EXPECT_EQ(out.text().find("\tdisable_ht40=1\n") != std::string::npos, disabled)
          << akm << " " << (width ? width : "unset") << "\n" << out.text();
    }
  }
}

// Settings the station reads without a default of their own stay unset:
// the background scan's numbers (0 picks each one's value) and the WEP
// transmit key (the first).
TEST_F(SupplicantStore, UnsetSettingsWithoutADefaultStayUnset) {
  // With no numbers set, the scan line must read 30, -45 and 300. The WEP index in the file counts
  // from 0 while the key settings count from 1, so the first key, wlan0_key1, is index 0.
  struct {
    std::vector<std::string> settings;
    const char *line;
    std::vector<const char *> unset;
  } cases[] = {
      {{"wlan0_akm=psk2", "wlan0_wpa_psk=correct horse", "wlan0_bgscan_mode=simple"},
       "\tbgscan=\"simple:30:-45:300\"",
       {"wlan0_bgscan_short_int", "wlan0_bgscan_threshold", "wlan0_bgscan_long_int"}},
      {{"wlan0_akm=wep", "wlan0_key1=abcde"}, "wep_tx_keyidx=0", {"wlan0_key"}},
  };
  for (auto &c : cases) {
    nvram_clear();
    set_all({"wlan0_mode=sta", "wlan0_ssid=home", "wlan0_ccmp=1"});
    set_all(c.settings);
    config_lines out("wpa_supplicant");
    ASSERT_EQ(build_supplicant_conf(out, "wlan0", false), supplicant_conf::written);
    EXPECT_NE(out.text().find(std::string(c.line) + "\n"), std::string::npos) << c.line << "\n" << out.text();
    // nvram_get tells an unset key (null) from an empty one. A builder that stored its fallback
    // would leave a string here and change what other readers of the key see.
    for (const char *key : c.unset) EXPECT_EQ(nvram_get(key), nullptr) << key;
  }
}

// A client names its access point by a whole address, blanks dropped; a
// shorter value or the zero address names none.
TEST_F(SupplicantStore, BssidLineOnlyForAWholeAddress) {
  // The second address has blanks before, inside and after it and still gives the plain 17
  // characters. One digit too few or a seventh group makes the value unusable.
  const std::pair<const char *, const char *> cases[] = {
      {"00:11:22:33:44:55", "\tbssid=00:11:22:33:44:55\n"},
      {" 00:11:22:33: 44:55 ", "\tbssid=00:11:22:33:44:55\n"},
      {"00:11:22:33:44:5", nullptr},
      {"00:00:00:00:00:00", nullptr},
      {"00:11:22:33:44:55:66", nullptr},
  };
  for (auto [bssid, line] : cases) {
    nvram_clear();
    set_all({"wlan0_mode=sta", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=home", "wlan0_wpa_psk=correct horse"});
    nvram_set("wlan0_bssid", bssid);
    config_lines out("wpa_supplicant");
    // An unusable address does not refuse the network as a bad SSID does: the file is still
    // written, just without the line.
    ASSERT_EQ(build_supplicant_conf(out, "wlan0", false), supplicant_conf::written);
    if (line)
      EXPECT_NE(out.text().find(line), std::string::npos) << bssid << "\n" << out.text();
    else
      EXPECT_EQ(out.text().find("bssid="), std::string::npos) << bssid << "\n" << out.text();
  }
}

// The keyword says on which side the second 20 MHz channel lies, and d is the same as a sign. o is
// the distance from the primary channel to the centre of the block in steps of 5 MHz: 5180 at 80
// MHz lies in 5170 to 5250 with its centre at 5210, so o is 30 / 5 = 6, while 5240 in the same
// block gives -6.
TEST(ChannelOffset, BlocksOfEachWidth) {
  struct {
    int freq, width;
    const char *kw;
    int d, o;
  } cases[] = {
      {2412, 40, "HT40+", 1, 2},  {2462, 40, "HT40-", -1, -2}, {5180, 40, "HT40+", 1, 2},  {5200, 40, "HT40-", -1, -2},
      {5745, 40, "HT40+", 1, 2},  {5765, 40, "HT40-", -1, -2}, {5180, 80, "HT40+", 1, 6},  {5200, 80, "HT40-", -1, 2},
      {5220, 80, "HT40+", 1, -2}, {5240, 80, "HT40-", -1, -6}, {5500, 80, "HT40+", 1, 6},  {5785, 80, "HT40+", 1, -2}, {5805, 80, "HT40-", -1, -6},
      {5180, 160, "HT40+", 1, 14}, {5320, 160, "HT40-", -1, -14}, {5580, 160, "HT40+", 1, -2},
  };
  for (auto &c : cases) {
    int d = 0, o = 0;
    const char *kw = channel_offset(c.freq, c.width, &d, &o);
    // Fatal, because d and o are worth reading only when a keyword came back.
    ASSERT_NE(kw, nullptr) << c.freq << "/" << c.width;
    EXPECT_STREQ(kw, c.kw) << c.freq << "/" << c.width;
    EXPECT_EQ(d, c.d) << c.freq << "/" << c.width;
    EXPECT_EQ(o, c.o) << c.freq << "/" << c.width;
  }
  // No block exists for these: 2437 has no 80 MHz block, 5182 is off the channel grid, a width of
  // 20 has no second channel, and 5720 lies in no 160 MHz block. The answer is null, and nothing
  // is checked about d and o.
  struct {
    int freq, width;
  } none[] = {{2437, 80}, {5170, 40}, {5182, 40}, {5180, 20}, {5720, 160}, {0, 40}, {6000, 40}};
  for (auto &c : none) {
    int d = 0, o = 0;
    EXPECT_EQ(channel_offset(c.freq, c.width, &d, &o), nullptr) << c.freq << "/" << c.width;
  }
}

}  // namespace
