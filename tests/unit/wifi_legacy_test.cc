// The files of a wireless-extensions interface against golden texts, the
// certificates an EAP network names, and the refusals that leave a network
// out.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/unit/store_fixture.h"
#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "tests/wireless/legacy_cases.h"
#include "tests/wireless/supplicant_cases.h"
#include "wireless/legacy.h"
#include "wireless/supplicant.h"

namespace {

const std::string &golden_dir = unittest::wireless_golden;

class LegacyStore : public unittest::StoreTest {
 protected:
  void expect_golden(const std::string &text, const char *name) { unittest::expect_golden(text, golden_dir + "/" + name); }
};

class LegacyHostapd : public LegacyStore, public ::testing::WithParamInterface<wifitest::LegacyCase> {};

TEST_P(LegacyHostapd, BuilderGivesTheGoldenText) {
  set_all(GetParam().settings);
  config_lines out("hostapd");
  ASSERT_EQ(build_legacy_hostapd(out, "wlan0"), legacy_ap::hostapd);
  expect_golden(out.text(), GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Files, LegacyHostapd, ::testing::ValuesIn(wifitest::legacy_hostapd_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

class LegacySupplicant : public LegacyStore, public ::testing::WithParamInterface<wifitest::LegacyCase> {};

TEST_P(LegacySupplicant, BuilderGivesTheGoldenText) {
  set_all(GetParam().settings);
  config_lines out("wpa_supplicant");
  ASSERT_EQ(build_legacy_supplicant(out, "wlan0", GetParam().ssid, nullptr), supplicant_conf::written);
  expect_golden(out.text(), GetParam().golden);
}

INSTANTIATE_TEST_SUITE_P(Files, LegacySupplicant, ::testing::ValuesIn(wifitest::legacy_supplicant_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LegacyStore, EachAkmSetPicksItsStart) {
  struct {
    const char *akm;
    legacy_ap kind;
  } cases[] = {{"radius", legacy_ap::radauth}, {"disabled", legacy_ap::open}, {"8021X", legacy_ap::none},
               {"psk2", legacy_ap::hostapd},   {"wep", legacy_ap::hostapd},     {"wpa3", legacy_ap::hostapd}};
  for (auto &c : cases) {
    nvram_clear();
    set_all({"wlan0_wpa_psk=correct horse", "wlan0_key1=abcde", "wlan0_radius_ipaddr=10.0.0.1",
             "wlan0_radius_port=1812", "wlan0_radius_key=k", "wlan0_ccmp=1"});
    ASSERT_EQ(nvram_set("wlan0_akm", c.akm), 0);
    config_lines out("hostapd");
    EXPECT_EQ(build_legacy_hostapd(out, "wlan0"), c.kind) << c.akm;
    EXPECT_EQ(out.text().empty(), c.kind != legacy_ap::hostapd) << c.akm;
  }
}

// A refused secret leaves the whole access point or network out: no file
// that would serve a weaker or different network.
TEST_F(LegacyStore, RefusedValuesLeaveTheNetworkOut) {
  const std::vector<std::string> psk = {"wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse",
                                        "wlan0_bridged=0", "wlan0_ssid=home"};
  const std::vector<std::string> wep = {"wlan0_akm=wep", "wlan0_key1=abcde", "wlan0_bridged=0", "wlan0_ssid=home"};
  const std::vector<std::string> ent = {"wlan0_akm=wpa2", "wlan0_ccmp=1", "wlan0_bridged=0",
                                        "wlan0_radius_ipaddr=10.0.0.1", "wlan0_radius_port=1812",
                                        "wlan0_radius_key=k", "wlan0_ssid=home"};
  struct {
    const std::vector<std::string> *base;
    const char *key;
    std::string value;
    // wpa_supplicant reads a quoted value up to its last quote, so the
    // station keeps a quote inside a key that the access point refuses.
    bool station_refuses = true;
  } cases[] = {
      {&psk, "wlan0_wpa_psk", "correct horse\nwpa=0"},
      {&psk, "wlan0_wpa_psk", "short"},
      {&wep, "wlan0_key1", "ab\"de", false},
      {&wep, "wlan0_key1", "abcd\n"},
      {&wep, "wlan0_key", "0"},
      {&ent, "wlan0_radius_key", "k\nauth_server_addr=10.6.6.6"},
      {&ent, "wlan0_radius_ipaddr", "10.0.0.1\nx"},
  };
  for (auto &c : cases) {
    nvram_clear();
    set_all(*c.base);
    ASSERT_EQ(nvram_set(c.key, c.value.c_str()), 0);
    config_lines out("hostapd");
    EXPECT_EQ(build_legacy_hostapd(out, "wlan0"), legacy_ap::refused) << c.key << "=" << c.value;
    config_lines st("wpa_supplicant");
    if (c.base != &ent) {
      EXPECT_EQ(build_legacy_supplicant(st, "wlan0", "", nullptr),
                c.station_refuses ? supplicant_conf::refused : supplicant_conf::written)
          << c.key << "=" << c.value;
    }
  }
  struct {
    const char *ssid;
    supplicant_conf result;
  } ssids[] = {{"home\"\n\tkey_mgmt=NONE", supplicant_conf::refused},
               {"a\"b", supplicant_conf::written},
               {"0123456789abcdef0123456789abcdef0", supplicant_conf::refused}};
  for (auto &c : ssids) {
    nvram_clear();
    set_all(psk);
    config_lines st("wpa_supplicant");
    EXPECT_EQ(build_legacy_supplicant(st, "wlan0", c.ssid, nullptr), c.result) << c.ssid;
  }
  // An AKM set of no station variant: nothing to write, nothing refused.
  nvram_clear();
  set_all({"wlan0_akm=owe", "wlan0_ssid=home"});
  config_lines st("wpa_supplicant");
  EXPECT_EQ(build_legacy_supplicant(st, "wlan0", "", nullptr), supplicant_conf::none);
  EXPECT_EQ(st.text(), "");
}

// A refused value in one EAP block leaves that block out and keeps the
// other; a network refused whole leaves nothing.
TEST_F(LegacyStore, EapBlocksAreLeftOutOneByOne) {
  set_all({"wlan0_mode=sta", "wlan0_akm=peap tls wpa2", "wlan0_ccmp=1", "wlan0_ssid=corp",
           "wlan0_tls8021xuser=dev", "wlan0_tls8021xpasswd=pass\nword", "wlan0_tls8021xprv=KEY",
           "wlan0_peap8021xuser=alice", "wlan0_peap8021xpasswd=pw"});
  config_lines out("wpa_supplicant");
  std::vector<eap_file> certs;
  ASSERT_EQ(build_supplicant_conf(out, "wlan0", false, &certs), supplicant_conf::written);
  EXPECT_EQ(out.text().find("eap=TLS"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("eap=PEAP"), std::string::npos) << out.text();
  EXPECT_TRUE(certs.empty());
  ASSERT_EQ(nvram_set("wlan0_peap8021xpasswd", "p\nw"), 0);
  config_lines none("wpa_supplicant");
  EXPECT_EQ(build_supplicant_conf(none, "wlan0", false, &certs), supplicant_conf::refused);
}

TEST_F(LegacyStore, TlsNetworkNamesItsCertificates) {
  const auto cases = wifitest::supplicant_cases();
  const auto tls = std::find_if(cases.begin(), cases.end(), [](auto &c) { return std::string(c.name) == "EapTlsThenPeap"; });
  ASSERT_NE(tls, cases.end());
  set_all(tls->settings);
  config_lines out("wpa_supplicant");
  std::vector<eap_file> certs;
  ASSERT_EQ(build_supplicant_conf(out, "wlan0", false, &certs), supplicant_conf::written);
  ASSERT_EQ(certs.size(), 3u);
  EXPECT_EQ(certs[0].path, "/tmp/wlan0/ca.pem");
  EXPECT_EQ(certs[0].text, nvram_safe_get("wlan0_tls8021xca"));
  EXPECT_EQ(certs[1].path, "/tmp/wlan0/user.pem");
  EXPECT_EQ(certs[2].path, "/tmp/wlan0/user.prv");
  EXPECT_EQ(certs[2].text, nvram_safe_get("wlan0_tls8021xprv"));
  EXPECT_EQ(certs[2].mode, 0600u);
}

}  // namespace

namespace {

// Only a wifiN device and the driver parameters of this path are written:
// a name that reaches elsewhere under /proc/sys is refused before any file
// is opened.
TEST(LegacySysctl, RefusesOtherDevicesAndParameters) {
  struct {
    const char *device, *name;
  } cases[] = {
      {"wifi0/../../kernel", "distance"}, {"wifi0", "../../kernel/hostname"}, {"eth0", "distance"},
      {"wifi", "distance"},               {"wifi01", "distance"},             {"wifi0", "hostname"},
      {"", "distance"},                   {nullptr, "distance"},              {"wifi0", nullptr},
  };
  for (auto &c : cases)
    EXPECT_EQ(set_legacy_sysctl(c.device, c.name, 1), -1) << (c.device ? c.device : "null") << "/"
                                                           << (c.name ? c.name : "null");
}

}  // namespace
