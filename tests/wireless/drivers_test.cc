// Driver loading on PCI fixtures: which modules load in which order, which
// are unloaded for bringing no radio, and the early stop when compat fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"

namespace {

using Args = std::vector<std::string>;

// Order counts in these lists, since the test compares them with the recorded insmod calls one for
// one. compat is last here, so in the case where it fails this list is exactly what was attempted.
const std::vector<std::string> compression = {"xxhash",         "zstd_common",    "zstd_compress", "zstd_decompress",
                                              "lzo_compress",   "lzo_decompress", "lz4_compress",  "lz4_decompress",
                                              "lzma_compress",  "lzma_decompress", "compat"};
const std::vector<std::string> stack = {"compat_firmware_class", "cfg80211", "mac80211", "ath"};
// thermal_sys and hwmon are not tied to ath11k itself: with noath11k=1 they are still loaded and
// only the other five are left out.
const std::vector<std::string> ath11k = {"thermal_sys", "hwmon", "ath11k", "qrtr", "mhi", "qrtr-mhi", "ath11k_pci"};

// Concatenates in the order given, so a case's loaded list reads as the load order from first to
// last.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The cases use designated initializers, which must follow the order of declaration; a field moved
// here has to move in every case that names it.
struct DriverCase {
  // Also becomes the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char *name;
  std::vector<std::pair<char, std::string>> pci;
  std::vector<std::string> bring_radio;  // modules whose load adds a phy
  std::vector<std::string> failing;      // modules whose load fails
  std::vector<std::string> settings;
  std::vector<std::string> loaded;  // insmod words after the module name joined by " "
  // Compared in order as well, with the modules as rmmod was called on them.
  std::vector<std::string> unloaded;
  // Tells whether the ath9k line is logged, not whether the module loads: it stays true with
  // no_ath9k=1 and when compat fails.
  bool ath9k_logged = true;
  bool radio_there = false;  // a phy present from the start
  bool legacy_parent = false;  // a wireless-extensions radio wifi0, no phy
};

// Built from the lists above at start-up. Within one source file such objects are initialized from
// top to bottom, so the lists must stay above this array.
const DriverCase driver_cases[] = {
    {.name = "ath9k_brings_a_radio",
     .pci = {{'6', "0x0030"}},
     .bring_radio = {"ath9k"},
     .settings = {"power_overdrive=2"},
     .loaded = join({compression, stack, {"ath9k overdrive=2", "ath9k_htc"}, ath11k}),
     .unloaded = {"ath9k_htc"}},
    {.name = "ath5k_without_radio_is_unloaded",
     .pci = {{'a', "0x001b"}, {'3', "0x0030"}},
     .bring_radio = {"ath9k"},
     .loaded = join({compression, stack, {"ath5k", "ath9k overdrive=0", "ath9k_htc"}, ath11k}),
     .unloaded = {"ath5k", "ath9k_htc"}},
    {.name = "ath5k_and_htc_bring_radios",
     .pci = {{'f', "0x0013"}},
     .bring_radio = {"ath5k", "ath9k_htc"},
     .settings = {"noath11k=1"},
     .loaded = join({compression, stack, {"ath5k", "ath9k overdrive=0", "ath9k_htc", "thermal_sys", "hwmon"}}),
     .unloaded = {"ath9k"}},
    {.name = "no_driver_with_a_radio_unloads_ath",
     .pci = {{'7', "0x002a"}},
     .settings = {"no_ath9k=1"},
     .loaded = join({compression, stack, ath11k}),
     .unloaded = {"ath"},
     .radio_there = true},
    {.name = "failing_compat_stops_everything",
     .pci = {{'6', "0x0030"}},
     .failing = {"compat"},
     .loaded = compression,
     .unloaded = {}},
    {.name = "no_atheros_id_loads_only_ath11k",
     .pci = {{'6', "0x1234"}},
     .loaded = ath11k,
     .unloaded = {},
     .ath9k_logged = false,
     .radio_there = true},
    {.name = "legacy_parent_is_no_radio_of_a_driver",
     .pci = {{'2', "0x0013"}},
     .loaded = join({compression, stack, {"ath5k", "ath9k overdrive=0", "ath9k_htc"}, ath11k}),
     .unloaded = {"ath5k", "ath9k", "ath9k_htc", "ath"},
     .legacy_parent = true},
};

// Lets gtest show a case by name in its messages instead of dumping the bytes of the struct.
void PrintTo(const DriverCase &c, std::ostream *os) { *os << c.name; }

class Drivers : public ::testing::TestWithParam<DriverCase> {};

TEST_P(Drivers, ModulesInOrder) {
  const DriverCase &c = GetParam();
  sbx::Sandbox box;
  sbx::WifiBoard board(box);
  for (auto [slot, id] : c.pci) board.pci(slot, id);
  // Numbers the phys in the order of bring_radio: with ath5k and ath9k_htc, the first gets phy0
  // and wlan0, the second phy1 and wlan1.
  int phys = 0;
  for (const std::string &m : c.bring_radio) {
    const std::string phy = "phy" + std::to_string(phys);
    board.module_phy(m, {.name = phy, .index = phys});
    // Each driver makes an interface of its own.
    box.write_file("/sbx/wifi/modules/" + m + "/" + phy + "/device/net/wlan" + std::to_string(phys) + "/type", "1\n");
    phys++;
  }
  // Index 9 stays clear of the numbers given out above. Such a phy belongs to no driver loaded
  // here, and in the no_ath9k case ath is unloaded in spite of it.
  if (c.radio_there) board.phy({.name = "phy9", .index = 9});
  if (c.legacy_parent) box.fixture("/proc/sys/dev/wifi0/maxvaps", "");
  for (const std::string &m : c.failing) board.failing_module(m);
  for (const std::string &kv : c.settings) box.set(kv);
  ASSERT_EQ(box.service({"wifi_drivers", "start"}).status, 0);

  std::vector<std::string> loaded, unloaded;
  for (const Args &a : box.recorded("insmod")) {
    std::string w;
    // Starts at 1 to drop the word insmod itself, and keeps parameters, as in "ath9k overdrive=2".
    for (size_t i = 1; i < a.size(); i++) w += (i > 1 ? " " : "") + a[i];
    loaded.push_back(w);
  }
  for (const Args &a : box.recorded("rmmod")) unloaded.push_back(a.size() > 1 ? a[1] : "");
  EXPECT_EQ(loaded, c.loaded);
  EXPECT_EQ(unloaded, c.unloaded);
  const std::string log = box.syslog();
  EXPECT_EQ(log.find("load ATH9K 802.11n Driver") != std::string::npos, c.ath9k_logged) << log;
  // The ath5k line is expected exactly when the case lists that module as loaded, so it needs no
  // field of its own.
  EXPECT_EQ(log.find("load ATH5K 802.11 Driver") != std::string::npos,
            std::find(c.loaded.begin(), c.loaded.end(), "ath5k") != c.loaded.end())
      << log;
  // The interfaces the drivers made are gone again, in no set order.
  std::vector<Args> deleted = box.recorded("iw");
  // want is built in rising order, so sorting makes the two comparable. All iw calls are taken,
  // which means that any command other than these deletions fails the check.
  std::sort(deleted.begin(), deleted.end());
  std::vector<Args> want;
  for (int i = 0; i < phys; i++) want.push_back({"iw", "wlan" + std::to_string(i), "del"});
  if (c.failing.empty()) {
    EXPECT_EQ(deleted, want);
  }
  // Holds for every case, even the one that stops early at compat.
  EXPECT_EQ(box.get("rate_control"), "minstrel");
}

INSTANTIATE_TEST_SUITE_P(Cases, Drivers, ::testing::ValuesIn(driver_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
