// Debian's hostapd reads each golden security text behind a small radio
// section, and each whole golden radio file. It has no check mode: in the
// foreground it parses the whole file first and then fails on the absent
// nl80211, so a file it accepts ends in the driver failure with no
// complaint about a line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/sandbox.h"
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

Verdict hostapd_reads_file(sbx::Sandbox &box, const std::string &text) {
  box.write_file("/tmp/check_hostap.conf", text, 0600);
  auto r = box.run("timeout 20 /usr/sbin/hostapd /tmp/check_hostap.conf 2>&1");
  bool accepted = r.out.find("Failed to initialize driver 'nl80211'") != std::string::npos &&
                  r.out.find("Line ") == std::string::npos &&
                  r.out.find("errors found in configuration file") == std::string::npos &&
                  r.out.find("Failed to read or parse configuration") == std::string::npos;
  return {accepted, r.out};
}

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

}  // namespace
}  // namespace wifitest
