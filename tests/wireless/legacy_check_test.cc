// Debian's daemons read each golden file of a wireless-extensions
// interface, in the foreground on an absent interface, as the access-point
// and station checks do: "madwifi" becomes nl80211 (Debian has no madwifi
// driver), the rest is read as written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/sandbox.h"
#include "tests/wireless/legacy_cases.h"

namespace wifitest {
namespace {

std::string host_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Verdict {
  bool accepted;
  std::string out;
};

bool reached_driver(const std::string &out) {
  return out.find("Failed to initialize driver 'nl80211'") != std::string::npos &&
         out.find("Line ") == std::string::npos &&
         out.find("errors found in configuration file") == std::string::npos &&
         out.find("Failed to read or parse configuration") == std::string::npos;
}

Verdict hostapd_reads(sbx::Sandbox &box, const std::string &conf) {
  box.write_file("/tmp/check_hostap.conf", conf, 0600);
  auto r = box.run(
      "sed -e 's/^driver=madwifi$/driver=nl80211/' -e 's/^interface=.*/interface=wlan9/' /tmp/check_hostap.conf"
      " > /tmp/check_debian.conf && timeout 20 /usr/sbin/hostapd /tmp/check_debian.conf 2>&1");
  return {reached_driver(r.out), r.out};
}

Verdict supplicant_reads(sbx::Sandbox &box, const std::string &conf) {
  box.write_file("/tmp/check_supplicant.conf", conf, 0600);
  auto r = box.run("timeout 20 /usr/sbin/wpa_supplicant -D nl80211 -i wlan9 -c /tmp/check_supplicant.conf 2>&1");
  return {reached_driver(r.out), r.out};
}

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
