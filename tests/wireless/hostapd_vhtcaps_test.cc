// `service vhtcaps main <ifname>`: the vht_capab flags of a fixture phy as
// the radio's width and beamforming settings select them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

TEST(Vhtcaps, PrintsTheFlagsTheSettingsSelect) {
  sbx::Sandbox box;
  box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
  box.write_file("/etc/wiphy/phy0", "ht_capab 0x09ef\nvht_capab 0x339b79f6\nchannel 5180 23\n");
  struct {
    std::vector<std::string> settings;
    const char *line;
  } cases[] = {
      {{"wlan0_channelbw=20"},
       "wlan0: caps = [MAX-MPDU-11454][RXLDPC][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN]"
       "[TX-ANTENNA-PATTERN]\n"},
      {{"wlan0_channelbw=160", "wlan0_subf=1", "wlan0_mubf=1"},
       "wlan0: caps = [MAX-MPDU-11454][VHT160][RXLDPC][SHORT-GI-80][SHORT-GI-160][TX-STBC-2BY1][RX-STBC-1]"
       "[SU-BEAMFORMER][SU-BEAMFORMEE][MU-BEAMFORMER][MU-BEAMFORMEE][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN]"
       "[TX-ANTENNA-PATTERN]\n"},
      {{"wlan0_channelbw=80", "wlan0_shortgi=0", "wlan0_subf=0", "wlan0_mubf=0"},
       "wlan0: caps = [MAX-MPDU-11454][RXLDPC][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN]"
       "[TX-ANTENNA-PATTERN]\n"},
  };
  for (auto &c : cases) {
    for (const std::string &kv : c.settings) box.set(kv);
    sbx::Result r = box.service({"vhtcaps", "main", "wlan0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line) << c.settings[0];
  }
  // A radio the kernel does not describe has no flags.
  sbx::Result r = box.service({"vhtcaps", "main", "wlan5"});
  EXPECT_EQ(r.out, "wlan5: caps = \n");
  // No interface, or no interface name: nothing computed.
  for (std::vector<std::string> args : {std::vector<std::string>{"vhtcaps", "main"},
                                        std::vector<std::string>{"vhtcaps", "main", "wlan0;reboot"}}) {
    sbx::Result bad = box.service(args);
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.out, "");
  }
}

// A diagnostic: the defaults it applies to unset settings are not stored.
TEST(Vhtcaps, StoresNothing) {
  sbx::Sandbox box;
  box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
  box.write_file("/etc/wiphy/phy0", "ht_capab 0x09ef\nvht_capab 0x339b79f6\nchannel 5180 23\n");
  box.set("wlan0_channelbw", "80");
  sbx::Result r = box.service({"vhtcaps", "main", "wlan0"});
  EXPECT_EQ(r.out.rfind("wlan0: caps = [MAX-MPDU-11454][RXLDPC][SHORT-GI-80]", 0), 0u) << r.out;
  for (const char *key : {"wlan0_shortgi", "wlan0_subf", "wlan0_mubf"}) EXPECT_FALSE(box.has(key)) << key;
}

}  // namespace
