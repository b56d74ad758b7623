// Debian's wpa_supplicant reads each golden station file. With no check
// mode, it runs in the foreground on an absent interface with the nl80211
// driver (the wext driver would keep running) and must reach the driver
// failure with no complaint about a line. First the lines the router's own
// wpa_supplicant knows and Debian's 2.10 refuses are dropped from a copy;
// the golden text keeps them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/sandbox.h"
#include "tests/wireless/supplicant_cases.h"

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

Verdict supplicant_reads(sbx::Sandbox &box, const std::string &conf) {
  box.write_file("/tmp/check_supplicant.conf", conf, 0600);
  auto r = box.run(
      "sed -E '/^\\t(smps|disable_he|noscan|htmode|he)=/d' /tmp/check_supplicant.conf > /tmp/check_debian.conf &&"
      " timeout 20 /usr/sbin/wpa_supplicant -D nl80211 -i wlan9 -c /tmp/check_debian.conf 2>&1");
  bool accepted = r.out.find("Failed to initialize driver 'nl80211'") != std::string::npos &&
                  r.out.find("Line ") == std::string::npos &&
                  r.out.find("Failed to read or parse configuration") == std::string::npos;
  return {accepted, r.out};
}

class SupplicantReads : public ::testing::TestWithParam<SupplicantCase> {};

TEST_P(SupplicantReads, GoldenStationFile) {
  sbx::Sandbox box;
  std::string conf = host_file(std::string(TEST_DATA_DIR) + "/golden/" + GetParam().golden);
  ASSERT_FALSE(conf.empty()) << GetParam().golden;
  Verdict v = supplicant_reads(box, conf);
  // WPA-EAP-SHA384 is newer than Debian's wpa_supplicant: the text stays.
  EXPECT_EQ(v.accepted, GetParam().debian_knows) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Files, SupplicantReads, ::testing::ValuesIn(supplicant_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The check must be able to fail; and a mesh point on a pre-shared key is
// refused by Debian's wpa_supplicant ("key_mgmt for mesh network should be
// open or SAE"), which the router's own accepts: such a file is text only.
TEST(SupplicantCheck, RefusesBrokenAndMeshPskNetworks) {
  sbx::Sandbox box;
  Verdict broken = supplicant_reads(box, "network={\n\tssid=\"x\"\n\tkey_mgmt=NOPE\n}\n");
  EXPECT_FALSE(broken.accepted) << broken.out;
  Verdict mesh = supplicant_reads(
      box, "ctrl_interface=/var/run/wpa_supplicant\nnetwork={\n\tssid=\"m\"\n\tmode=5\n\tfrequency=2437\n"
           "\tkey_mgmt=WPA-PSK \n\tpsk=\"correct horse\"\n}\n");
  EXPECT_FALSE(mesh.accepted) << mesh.out;
}

}  // namespace
}  // namespace wifitest
