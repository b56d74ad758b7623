// The radio configuration's platform calls that need no live radio: the
// channel offset of the stored channel and width, and the country codes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/unit/store_fixture.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "platform/wifi.h"

namespace {

class StoredChannelOffset : public unittest::StoreTest {
 protected:
};

struct OffsetCase {
  const char *channel, *channelbw;
  const char *keyword;  // nullptr: none
  int a, b;
};

constexpr OffsetCase offset_cases[] = {
    {"2412", "40", "HT40+", 1, 2},      {"2462", "2040", "HT40-", -1, -2},  {"5180", "40", "HT40+", 1, 2},
    {"5200", "40", "HT40-", -1, -2},    {"5180", "80", "HT40+", 1, 6},      {"5240", "80", "HT40-", -1, -6},
    {"5745", "80+80", "HT40+", 1, 6},   {"5500", "160", "HT40+", 1, 14},    {"5640", "160", "HT40-", -1, -14},
    {"2412", "20", nullptr, 0, 0},      {"5180", nullptr, nullptr, 0, 0},   {"0", "80", nullptr, 0, 0},
    {"5180 ", "80", nullptr, 0, 0},     {"5190", "80", nullptr, 0, 0},      {nullptr, "40", nullptr, 0, 0},
};

TEST_F(StoredChannelOffset, OfTheStoredChannelAndWidth) {
  for (const OffsetCase &c : offset_cases) {
    c.channel ? nvram_set("wlan1_channel", c.channel) : nvram_unset("wlan1_channel");
    c.channelbw ? nvram_set("wlan1_channelbw", c.channelbw) : nvram_unset("wlan1_channelbw");
    int a = 99, b = 99;
    const char *k = get_channeloffset("wlan1", &a, &b);
    const std::string what = std::string(c.channel ? c.channel : "unset") + " at " + (c.channelbw ? c.channelbw : "unset");
    EXPECT_EQ(k ? std::string(k) : "none", c.keyword ? c.keyword : "none") << what;
    EXPECT_EQ(a, c.a) << what;
    EXPECT_EQ(b, c.b) << what;
  }
  int a = 99, b = 99;
  EXPECT_EQ(get_channeloffset("../wlan1", &a, &b), nullptr);
  EXPECT_EQ(a + b, 0);
}

TEST(IsoName, KnownCountriesAndNoneElse) {
  const std::pair<const char *, const char *> cases[] = {
      {"UNITED_STATES", "US"}, {"GERMANY", "DE"}, {"JAPAN", "JP"}, {"UNITED_KINGDOM", "GB"},
      {"KOREA_REPUBLIC", "KR"}, {"germany", nullptr}, {"", nullptr}, {"GERMANY ", nullptr}};
  for (auto [name, code] : cases) {
    const char *got = getIsoName(name);
    EXPECT_EQ(got ? std::string(got) : "none", code ? code : "none") << name;
  }
  EXPECT_EQ(getIsoName(nullptr), nullptr);
}

}  // namespace
