// The hostapd security lines of one BSS, against golden files, and the
// refusals that leave a BSS out whole.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/unit/store_fixture.h"
#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "tests/wireless/security_cases.h"
#include "wireless/security.h"

namespace {

// Puts the settings of one BSS into the fixture's store, runs write_security_conf into an
// in-memory config_lines, and checks the text, the flags written back to the store, or the
// refusal. The cipher choice is also tested by itself through build_cipher_lists. The store is the
// shared state: the functions read it by key and the writer adds to it, so a loop over cases has
// to clear old keys before it sets the next ones.
const std::string &golden_dir = unittest::wireless_golden;

class WifiStore : public unittest::StoreTest {
 protected:
};

// A value-parameterised suite needs WithParamInterface beside its fixture. It is a class of its
// own because googletest does not let TEST_F and TEST_P share one suite.
class WifiSecurity : public WifiStore, public ::testing::WithParamInterface<wifitest::SecurityCase> {};

TEST_P(WifiSecurity, BuilderGivesTheGoldenText) {
  const wifitest::SecurityCase &c = GetParam();
  set_all(c.settings);
  config_lines out("hostapd");
  // Not fatal, so the golden comparison still runs and shows the text when the call fails.
  EXPECT_TRUE(write_security_conf(out, "wlan0", true));
  unittest::expect_golden(out.text(), golden_dir + "/" + c.golden);
}

// The case's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Files, WifiSecurity, ::testing::ValuesIn(wifitest::security_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The AKM words and older cipher choice are written back for the pages.
TEST_F(WifiStore, SecurityWritesItsFlagsBack) {
  set_all({"wlan0_akm=psk psk2 psk3", "wlan0_crypto=tkip+aes", "wlan0_wpa_psk=correct horse"});
  config_lines out("hostapd");
  ASSERT_TRUE(write_security_conf(out, "wlan0", false));
  // None of these keys was set above, so a "1" can only come from the call. The three AKM words
  // give the psk flags, and tkip+aes gives both cipher flags.
  for (const char *k : {"wlan0_psk", "wlan0_psk2", "wlan0_psk3", "wlan0_ccmp", "wlan0_tkip"})
    EXPECT_STREQ(nvram_safe_get(k), "1") << k;
  EXPECT_STREQ(nvram_safe_get("wlan0_owe"), "");
  EXPECT_EQ(out.text().find("ieee80211n="), std::string::npos) << out.text();

  // A BSS after the first one, on TKIP alone, drops 802.11n.
  nvram_unset("wlan0_ccmp");
  nvram_unset("wlan0_tkip");
  // The first call left both cipher flags at 1. They are removed before this so that the new
  // choice, TKIP alone, is what decides.
  nvram_set("wlan0_crypto", "tkip");
  config_lines later("hostapd");
  ASSERT_TRUE(write_security_conf(later, "wlan0", false));
  EXPECT_NE(later.text().find("ieee80211n=0\nwpa_pairwise=TKIP\n"), std::string::npos) << later.text();
}

TEST_F(WifiStore, CipherLists) {
  // With strong set, TKIP leaves the group list unless it was itself chosen: CCMP alone gives
  // "CCMP TKIP" without it and "CCMP" with it. Pairwise order is fixed, so ccmp-256 set before
  // ccmp still comes out second. The AKM can add ciphers by itself: wpa3-192 brings GCMP-256 with
  // no cipher flag set. A flag counts as on when it is "1", so "yes" selects nothing.
  struct {
    std::vector<std::string> settings;
    bool strong;
    const char *pairwise, *group;
  } cases[] = {
      {{"wlan0_ccmp=1"}, false, "CCMP", "CCMP TKIP"},
      {{"wlan0_ccmp=1"}, true, "CCMP", "CCMP"},
      {{"wlan0_ccmp=1", "wlan0_tkip=1"}, true, "CCMP TKIP", "CCMP TKIP"},
      {{"wlan0_ccmp-256=1", "wlan0_ccmp=1"}, true, "CCMP CCMP-256", "CCMP CCMP-256 GCMP-256 GCMP"},
      {{"wlan0_gcmp-256=1"}, false, "GCMP-256", "GCMP-256 GCMP CCMP TKIP"},
      {{"wlan0_akm=psk2 wpa3-192"}, true, "GCMP-256", "GCMP-256 GCMP CCMP"},
      {{"wlan0_akm=wpa3-128", "wlan0_ccmp=1"}, true, "CCMP GCMP", "CCMP GCMP"},
      {{"wlan0_ccmp=yes", "wlan0_tkip=0"}, false, "", ""},
  };
  for (auto &c : cases) {
    // Rows share one store, so a ccmp left by one row would widen the lists of the next.
    for (const char *k : {"wlan0_akm", "wlan0_ccmp", "wlan0_tkip", "wlan0_ccmp-256", "wlan0_gcmp-256", "wlan0_gcmp"})
      nvram_unset(k);
    set_all(c.settings);
    cipher_lists l = build_cipher_lists("wlan0", true, c.strong);
    EXPECT_EQ(l.pairwise, c.pairwise) << c.settings[0];
    EXPECT_EQ(l.group, c.group) << c.settings[0];
    // With the second argument false the group list stays empty, whatever ciphers are set.
    EXPECT_EQ(build_cipher_lists("wlan0", false, c.strong).group, "");
  }
}

// A hostile or broken secret, address or number refuses the BSS: the
// caller leaves it out whole rather than run it weaker or with a line the
// value chose.
TEST_F(WifiStore, RefusedValueRefusesTheBss) {
  // Two base setups, one with a passphrase and one with a RADIUS server. Each case changes or adds
  // a single key, so a refusal points at that key.
  const std::vector<std::string> psk = {"wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse"};
  const std::vector<std::string> eap = {"wlan0_akm=wpa2", "wlan0_ccmp=1", "wlan0_radius_ipaddr=192.168.1.5",
                                        "wlan0_radius_port=1812", "wlan0_radius_key=s3cret"};
  const std::string long_text(300, 'a');
  // A WPA passphrase is 8 to 63 printable characters, or 64 hex digits for a raw key. "short" has
  // five, the 64 g's have the right length but are not hex, and a tab is not printable. A newline
  // would start a configuration line of its own.
  struct {
    const std::vector<std::string> *base;
    const char *key;
    std::string value;
  } cases[] = {
      {&psk, "wlan0_wpa_psk", "pass\nwpa=0"},
      {&psk, "wlan0_wpa_psk", "short"},
      {&psk, "wlan0_wpa_psk", long_text},
      {&psk, "wlan0_wpa_psk", std::string(64, 'g')},
      {&psk, "wlan0_wpa_psk", "tab\there ok?"},
      {&psk, "wlan0_akm", "psk3"},  // no SAE password set
      {&psk, "wlan0_eapol_version", "1\nwpa=0"},
      {&psk, "wlan0_wpa_gtk_rekey", "3600; reboot"},
      {&psk, "wlan0_wpa_strict_rekey", "2"},
      {&eap, "wlan0_radius_key", "s3cret\nauth_server_addr=6.6.6.6"},
      {&eap, "wlan0_radius_key", ""},
      {&eap, "wlan0_radius_ipaddr", "192.168.1.5\nwpa=0"},
      {&eap, "wlan0_radius_ipaddr", "$(reboot)"},
      {&eap, "wlan0_radius_port", "0"},
      {&eap, "wlan0_radius_port", "1812#"},
      {&eap, "wlan0_local_ip", "a=b"},
      {&eap, "wlan0_radius_retry", "\"600\""},
  };
  for (auto &c : cases) {
    // A full clear, because keys such as wlan0_eapol_version are not in the base and would linger
    // into later cases.
    nvram_clear();
    set_all(*c.base);
    // Fatal, because if the store did not take the value, the base setting would be tested in its
    // place.
    ASSERT_EQ(nvram_set(c.key, c.value.c_str()), 0);
    config_lines out("hostapd");
    // The verdict is the return value; nothing is promised here about the text already in out.
    EXPECT_FALSE(write_security_conf(out, "wlan0", true)) << c.key << "=" << c.value;
  }
  struct {
    const char *key;
    std::string value;
  } more[] = {{"wlan0_sae_key", "x\ny"}, {"wlan0_nas", long_text}, {"wlan0_domain", "zz00"}, {"wlan0_deadline", "1"},
              {"wlan0_owe_ifname", "../etc"}};
  for (auto &c : more) {
    nvram_clear();
    // This base already holds sae_key, nas and domain, which three of the cases overwrite; the
    // other two add a key. zz00 is as long as a1b2 but is not hex.
    set_all({"wlan0_akm=psk3 owe", "wlan0_ccmp=1", "wlan0_sae_key=battery", "wlan0_ft=1", "wlan0_nas=ap1",
             "wlan0_domain=a1b2"});
    ASSERT_EQ(nvram_set(c.key, c.value.c_str()), 0);
    config_lines out("hostapd");
    EXPECT_FALSE(write_security_conf(out, "wlan0", true)) << c.key << "=" << c.value;
  }
}

}  // namespace
