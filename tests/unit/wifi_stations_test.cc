// The stations file of an interface and the radios' soft switches, read
// from fixture trees.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/wifi_radio.h"

namespace {

// Checks the reader of an interface's stations file and the lookup of a radio's soft switch.
// parse_wifi_link works on text alone, while wifi_link_at and radio_switch_at find their files
// below a root, here the temporary tree that WifiRoot makes for each test. Input that does not fit
// gives a shorter or empty result, not an error.
TEST(WifiLink, StationsInOrderAndMalformedLinesSkipped) {
  wifi_link l = parse_wifi_link(
      "# survey\n"
      "station 00:11:22:33:44:55 -61\n"
      "station 00:11:22:33:44:zz -50\n"   // not a MAC
      "station 00:11:22:33:44:66 strong\n"  // not a number
      "station 00:11:22:33:44:77 -40 extra\n"
      "station 00:11:22:33:44:88 -400\n"  // out of range
      "\n"
      "noise\n"
      "noise -92\n"
      "chatter 1\n"
      "station 0a:0b:0c:0d:0e:0f -70\n");
  // Two of six station lines remain; the one with -40 falls to its extra word.
  ASSERT_EQ(l.stations.size(), 2u);
  EXPECT_EQ(l.stations[0].mac, (std::array<uint8_t, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  EXPECT_EQ(l.stations[0].signal, -61);
  EXPECT_EQ(l.stations[1].mac, (std::array<uint8_t, 6>{0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f}));
  EXPECT_EQ(l.stations[1].signal, -70);
  // The bare noise line has no number and changes nothing; the one after it sets the value.
  EXPECT_EQ(l.noise, -92);
  // Without a noise line the field tests false, so a caller can tell that there was no reading.
  EXPECT_FALSE(parse_wifi_link("station 00:11:22:33:44:55 -61\n").noise);
}

class WifiRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/wifi_stations.XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // path needs its leading slash, as it is appended to root unchanged.
  void put(const std::string &path, const std::string &text) {
    std::filesystem::path p = root + path;
    std::filesystem::create_directories(p.parent_path());
    FILE *f = fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string root;
};

TEST_F(WifiRoot, AnInterfaceNameIsOneFileOrNone) {
  put("/etc/wiphy/wlan0.stations", "station 00:11:22:33:44:55 -61\n");
  // This is the very file that "../x" would reach from /etc/wiphy, so the empty result below shows
  // that the name was refused, not that the file was missing.
  put("/etc/x.stations", "station 00:11:22:33:44:55 -61\n");
  EXPECT_EQ(wifi_link_at(root, "wlan0").stations.size(), 1u);
  EXPECT_TRUE(wifi_link_at(root, "wlan1").stations.empty());
  EXPECT_TRUE(wifi_link_at(root, "../x").stations.empty());
}

// Radio N is the N-th phy by index; its switch the rfkill entry under it.
TEST_F(WifiRoot, EachRadioFindsTheSwitchOfItsOwnPhy) {
  // Indices 0, 2 and 7 make radio 1 phy2. Under phy0, rfkillx has no number and is passed over for
  // rfkill1.
  put("/sys/class/ieee80211/phy2/index", "2\n");
  put("/sys/class/ieee80211/phy2/rfkill5/soft", "0\n");
  put("/sys/class/ieee80211/phy0/index", "0\n");
  put("/sys/class/ieee80211/phy0/rfkillx/soft", "0\n");
  put("/sys/class/ieee80211/phy0/rfkill1/soft", "0\n");
  put("/sys/class/ieee80211/phy7/index", "7\n");
  // The result is the path of the soft file, not the state it holds.
  EXPECT_EQ(radio_switch_at(root, 0), root + "/sys/class/ieee80211/phy0/rfkill1/soft");
  EXPECT_EQ(radio_switch_at(root, 1), root + "/sys/class/ieee80211/phy2/rfkill5/soft");
  EXPECT_EQ(radio_switch_at(root, 2), "");  // no switch
  EXPECT_EQ(radio_switch_at(root, 3), "");  // no radio
  EXPECT_EQ(radio_switch_at(root, -1), "");
}

}  // namespace
