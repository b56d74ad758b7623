// Debian's daemons read each golden file of a wireless-extensions
// interface, in the foreground on an absent interface, as the access-point
// and station checks do: "madwifi" becomes nl80211 (Debian has no madwifi
// driver), the rest is read as written.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sandbox.h"
#include "tests/wireless/daemon_check.h"
#include "tests/wireless/legacy_cases.h"

namespace wifitest {
namespace {

Verdict hostapd_reads(sbx::Sandbox &box, const std::string &conf) {
  return hostapd_reads_text(box, conf, "s/^driver=madwifi$/driver=nl80211/;s/^interface=.*/interface=wlan9/");
}

Verdict supplicant_reads(sbx::Sandbox &box, const std::string &conf) { return supplicant_reads_text(box, conf); }

class LegacyHostapdReads : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyHostapdReads, GoldenFile) {
  sbx::Sandbox box;
  const std::string conf = host_file(std::string(TEST_DATA_DIR) + "/golden/" + GetParam().golden);
  ASSERT_FALSE(conf.empty()) << GetParam().golden;
  Verdict v = hostapd_reads(box, conf);
  // WPA-EAP-SHA384 is newer than Debian's hostapd: the text stays, refused.
  EXPECT_EQ(v.accepted, GetParam().debian_knows) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Files, LegacyHostapdReads, ::testing::ValuesIn(legacy_hostapd_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

class LegacySupplicantReads : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacySupplicantReads, GoldenFile) {
  sbx::Sandbox box;
  const std::string conf = host_file(std::string(TEST_DATA_DIR) + "/golden/" + GetParam().golden);
  ASSERT_FALSE(conf.empty()) << GetParam().golden;
  Verdict v = supplicant_reads(box, conf);
  EXPECT_EQ(v.accepted, GetParam().debian_knows) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Files, LegacySupplicantReads, ::testing::ValuesIn(legacy_supplicant_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The checks must be able to fail: a passphrase too short and a network
// with an unknown key management are caught.
TEST(LegacyCheck, RefusesBrokenFiles) {
  sbx::Sandbox box;
  Verdict ap = hostapd_reads(box, "interface=wlan0\ndriver=madwifi\nwpa=2\nwpa_key_mgmt=WPA-PSK\nwpa_passphrase=short\n");
  EXPECT_FALSE(ap.accepted) << ap.out;
  Verdict sta = supplicant_reads(box, "ap_scan=1\nnetwork={\n\tssid=\"x\"\n\tkey_mgmt=NOPE\n}\n");
  EXPECT_FALSE(sta.accepted) << sta.out;
}

}  // namespace
}  // namespace wifitest
