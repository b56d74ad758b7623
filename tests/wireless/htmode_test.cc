// The channel-width keyword as the ad-hoc join of radio 0 carries it, for
// the widths, side bands, PHY modes and security of the table below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"

namespace {

struct HtCase {
  const char *channelbw, *net_mode, *nctrlsb, *akm;  // nullptr: unset
  // Compared exactly with one word of the recorded iw command, so the sign in HT40+ or HT40-
  // matters.
  const char *keyword;
};

// Neighbouring rows vary one input at a time: at width 40 with "upper", psk2 expects HT40+ and wep
// expects NOHT. With no side band, 40 expects HT40-, as "lower" does; 5, 10 and "unknown" expect
// HT20.
constexpr HtCase ht_cases[] = {
    {nullptr, "mixed", nullptr, nullptr, "HT20"},
    {"20", "mixed", nullptr, nullptr, "HT20"},
    {"5", "mixed", nullptr, nullptr, "HT20"},
    {"10", "mixed", nullptr, nullptr, "HT20"},
    {"40", "mixed", nullptr, nullptr, "HT40-"},
    {"40", "mixed", "luu", nullptr, "HT40-"},
    {"40", "mixed", "lower", nullptr, "HT40-"},
    {"40", "mixed", "ull", nullptr, "HT40+"},
    {"40", "mixed", "upper", nullptr, "HT40+"},
    {"2040", "mixed", "upper", nullptr, "HT40+"},
    {"2040", "mixed", nullptr, nullptr, "HT40-"},
    {"80", "ac-only", nullptr, nullptr, "80MHz"},
    {"160", "ax-only", nullptr, nullptr, "160MHz"},
    {"80+80", "xacn-mixed", nullptr, nullptr, "80+80MHz"},
    {"20", "ng-only", nullptr, nullptr, "HT20"},
    {"40", "na-only", "upper", nullptr, "HT40+"},
    {"20", "n2-only", nullptr, nullptr, "HT20"},
    {"20", "n5-only", nullptr, nullptr, "HT20"},
    {"20", "axg-only", nullptr, nullptr, "HT20"},
    {"80", "acn-mixed", nullptr, nullptr, "80MHz"},
    {"20", "g-only", nullptr, nullptr, "NOHT"},
    {"40", "bg-mixed", nullptr, nullptr, "NOHT"},
    {"80", "a-only", nullptr, nullptr, "NOHT"},
    {"80", "b-only", nullptr, nullptr, "NOHT"},
    {"40", "mixed", "upper", "wep", "NOHT"},
    {"40", "mixed", "upper", "psk2", "HT40+"},
    {"unknown", "mixed", nullptr, nullptr, "HT20"},
};

// All rows share one sandbox, so settings and the iw record carry over from row to row; the loop
// has to rewrite the four varying keys and skip the commands already examined.
TEST(HtMode, KeywordOfEachWidthModeAndSecurity) {
  sbx::Sandbox box;
  sbx::WifiBoard board(box);
  board.phy({.name = "phy0", .index = 0});
  for (const char *kv : {"wlan0_mode=adhoc", "wlan0_ssid=cell", "wlan0_channel=5180"}) box.set(kv);
  size_t seen = 0;
  for (const HtCase &c : ht_cases) {
    const std::pair<const char *, const char *> keys[] = {
        {"wlan0_channelbw", c.channelbw}, {"wlan0_net_mode", c.net_mode}, {"wlan0_nctrlsb", c.nctrlsb}, {"wlan0_akm", c.akm}};
    // A null must remove the key: otherwise the "wep" of one row would still apply to a later row
    // that leaves akm unset.
    for (auto [k, v] : keys)
      if (v)
        box.set(k, v);
      else
        box.unset(k);
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    const auto iw = box.recorded("iw");
    std::vector<std::string> join;
    // The length test skips shorter ibss commands and makes join[7] below a valid index. If
    // several commands match, the last one wins.
    for (size_t i = seen; i < iw.size(); i++)
      if (iw[i].size() > 7 && iw[i][3] == "ibss") join = iw[i];
    // The next row starts here, so a run that issues no join leaves the vector empty and fails
    // instead of matching an older command.
    seen = iw.size();
    ASSERT_FALSE(join.empty()) << c.channelbw;
    EXPECT_EQ(join[7], c.keyword) << "channelbw " << (c.channelbw ? c.channelbw : "unset") << ", net_mode "
                                  << c.net_mode << ", nctrlsb " << (c.nctrlsb ? c.nctrlsb : "unset") << ", akm "
                                  << (c.akm ? c.akm : "unset");
  }
}

}  // namespace
