// Radios from fixture sysfs trees, and the per-phy description files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/wifi.h"
#include "tests/wireless/caps_cases.h"

namespace {

// Lays out small sysfs and /etc trees in a fresh temporary directory and checks what the radio,
// PCI slot and description readers make of them. put writes one file with its parent directories,
// phy uses it to lay down the group of files a PCI radio has, and a test then hands root_ to a
// function ending in _at, which reads below that directory instead of the real root. The two Wiphy
// tests need no tree: one parses text from memory, the other runs shared capability cases.
class WifiTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // string literal.
    char t[] = "/tmp/wifi_tree.XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root_ = t;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // path is joined to root_ as plain text, so it must begin with a slash. A failed ASSERT here
  // ends put alone, not the test that called it.
  void put(const std::string &path, const std::string &text) {
    std::filesystem::path p = root_ + path;
    // Directories that already exist are no error, so several files can go into one phy's
    // directory.
    std::filesystem::create_directories(p.parent_path());
    FILE *f = fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
  }
  // A phy on a PCI device bound to driver, with its interfaces.
  void phy(const std::string &name, const std::string &index, const std::string &driver, const std::string &device,
           std::initializer_list<const char *> ifnames) {
    const std::string dir = "/sys/class/ieee80211/" + name;
    put(dir + "/index", index + "\n");
    put(dir + "/device/uevent", "DRIVER=" + driver + "\nPCI_CLASS=28000\n");
    put(dir + "/device/vendor", "0x168c\n");
    put(dir + "/device/device", device + "\n");
    // This name file ties an interface to its radio. An empty list writes none, which gives a
    // radio without interfaces.
    for (const char *i : ifnames) put(std::string("/sys/class/net/") + i + "/phy80211/name", name + "\n");
  }
  std::string root_;
};

// Three radios whose phy indices are unlike their numbers: radio N is the
// N-th phy by index, not by its name's order.
TEST_F(WifiTree, RadiosInKernelIndexOrder) {
  // Name order would be phy10, phy4, phy7 and creation order 7, 10, 4; the expected 4, 7, 10
  // matches neither, so sorting by index is what passes.
  phy("phy7", "7", "ath9k", "0x0030", {"wlan2"});
  phy("phy10", "10", "ath10k_pci", "0x003c", {});
  phy("phy4", "4", "ath5k", "0x001b", {"wlan1.1", "wlan1"});
  // eth0 has no phy80211 entry, so it must not turn up in a radio's ifnames.
  put("/sys/class/net/eth0/address", "00:11:22:33:44:55\n");

  auto radios = wifi_radios_at(root_);
  // Fatal on a wrong count, because the loop below indexes three entries.
  ASSERT_EQ(radios.size(), 3u);
  struct {
    const char *phy;
    int index;
    const char *driver, *device;
    std::vector<std::string> ifnames;
  } want[] = {{"phy4", 4, "ath5k", "0x001b", {"wlan1", "wlan1.1"}},
              {"phy7", 7, "ath9k", "0x0030", {"wlan2"}},
              {"phy10", 10, "ath10k_pci", "0x003c", {}}};
  for (size_t n = 0; n < 3; n++) {
    EXPECT_EQ(radios[n].phy, want[n].phy) << n;
    EXPECT_EQ(radios[n].index, want[n].index) << n;
    EXPECT_EQ(radios[n].driver, want[n].driver) << n;
    EXPECT_EQ(radios[n].pci_vendor, "0x168c") << n;
    EXPECT_EQ(radios[n].pci_device, want[n].device) << n;
    EXPECT_EQ(radios[n].ifnames, want[n].ifnames) << n;
  }

  // The phy link decides over the name; a name alone counts while its
  // radio exists; nothing else is a radio.
  struct {
    const char *ifname;
    int radio;
  } of[] = {{"wlan2", 1}, {"wlan1", 0}, {"wlan1.1", 0}, {"wlan0", 0}, {"wlan0.3", 0}, {"wlan3", -1},
            {"eth0", -1}, {"wlan", -1}, {"wlanx", -1}, {"../wlan0", -1}, {"", -1}, {"wlan00000000000000", -1}};
  // wlan2 is linked to phy7, the second by index, so it gives 1 and not 2. wlan0 has no entry in
  // the tree, so its number 0 picks the first radio, and wlan0.3 follows it; wlan3 would need a
  // fourth radio and gives -1.
  for (auto &c : of) EXPECT_EQ(wifi_radio_of(radios, root_, c.ifname), c.radio) << c.ifname;
}

// phy3 has no index file, so the 3 comes from its name. phyx offers a number in neither place, and
// wiphy is left out although its index file reads 0, so two radios remain, ordered 1 and 3.
TEST_F(WifiTree, PhyWithoutIndexFileTakesItsNameAndNoDriver) {
  put("/sys/class/ieee80211/phy3/name", "phy3\n");
  put("/sys/class/ieee80211/phy1/index", "1\n");
  put("/sys/class/ieee80211/phyx/index", "junk\n");
  put("/sys/class/ieee80211/wiphy/index", "0\n");
  auto radios = wifi_radios_at(root_);
  ASSERT_EQ(radios.size(), 2u);
  EXPECT_EQ(radios[0].index, 1);
  EXPECT_EQ(radios[1].index, 3);
  EXPECT_EQ(radios[1].driver, "");
  EXPECT_EQ(radios[1].pci_device, "");
  // A tree without the class directory gives an empty list, not a failure.
  EXPECT_TRUE(wifi_radios_at(root_ + "/none").empty());
}

// The slot is one lower-case hex digit, the device number on bus 0: 'e' reads 0000:00:0e.0 and '3'
// reads 0000:00:03.0. An empty slot and a character outside that set, 'E' included, both give an
// empty id.
TEST_F(WifiTree, PciSlots) {
  put("/sys/bus/pci/devices/0000:00:0e.0/device", "0x0029\n");
  // The id ends at the first blank, so the extra word is dropped.
  put("/sys/bus/pci/devices/0000:00:03.0/device", "0x001b extra\n");
  struct {
    char slot;
    const char *id;
  } cases[] = {{'e', "0x0029"}, {'3', "0x001b"}, {'4', ""}, {'g', ""}, {'/', ""}, {'E', ""}};
  for (auto &c : cases) EXPECT_EQ(pci_slot_device_at(root_, c.slot), c.id) << c.slot;
}

TEST_F(WifiTree, DescriptionFilePerPhy) {
  put("/etc/wiphy/phy2",
      "# a dual-stream 5 GHz radio\n"
      "ht_capab 0x19ef\n"
      "vht_capab 0x338001b2\n"
      "he 1\n"
      "antennas 0x3 0x3\n"
      "\n"
      "channel 5500 23 radar\n"
      "channel 5180 20\n"
      "channel 5865 14 disabled no-ir\n"
      "colour blue\n");
  // The file lists 5500 before 5180, yet the channels come back by rising frequency. The unknown
  // colour line is passed over and does not stop the file from counting as known.
  wiphy_caps c = wiphy_caps_at(root_, "phy2");
  EXPECT_TRUE(c.known);
  EXPECT_EQ(c.ht_capab, 0x19efu);
  EXPECT_EQ(c.vht_capab, 0x338001b2u);
  EXPECT_TRUE(c.he);
  EXPECT_EQ(c.avail_tx, 3);
  EXPECT_EQ(c.avail_rx, 3);
  ASSERT_EQ(c.channels.size(), 3u);
  EXPECT_EQ(c.channels[0].freq, 5180);
  EXPECT_FALSE(c.channels[0].radar || c.channels[0].disabled || c.channels[0].no_ir);
  EXPECT_EQ(c.channels[1].freq, 5500);
  EXPECT_EQ(c.channels[1].max_dbm, 23);
  EXPECT_TRUE(c.channels[1].radar);
  // Flags on one channel add up, and a disabled channel stays in the list with its flags.
  EXPECT_TRUE(c.channels[2].disabled && c.channels[2].no_ir && !c.channels[2].radar);

  EXPECT_FALSE(wiphy_caps_at(root_, "phy0").known);
  EXPECT_FALSE(wiphy_caps_at(root_, "../etc/wiphy/phy2").known);
}

// A bad line is skipped alone; the lines after it still count.
TEST(Wiphy, BadLinesSkippedAlone) {
  // A number counts whole or not at all: 0x1g leaves ht at 0, and 0x123456789 needs 33 bits, so
  // the 12 after it is taken. An antennas line needs two masks, and 0x100 is too large for one. A
  // power of 200 drops its channel, while a power of -1 and an unknown flag do not.
  struct {
    const char *text;
    uint32_t ht;
    int tx, channels;
  } cases[] = {
      {"ht_capab 0x1g\nantennas 1 2\n", 0, 1, 0},
      {"ht_capab 0x123456789\nht_capab 12\n", 12, 0, 0},
      {"ht_capab\nantennas 0x3\nantennas 0x100 1\n", 0, 0, 0},
      {"channel 2412\nchannel x 20\nchannel 2412 200\nchannel 2437 20 \n", 0, 0, 1},
      {"channel -5 20\nchannel 2412 -1 bogus\n", 0, 0, 1},
  };
  for (auto &c : cases) {
    wiphy_caps w = parse_wiphy(c.text);
    EXPECT_EQ(w.ht_capab, c.ht) << c.text;
    EXPECT_EQ(w.avail_tx, c.tx) << c.text;
    EXPECT_EQ(static_cast<int>(w.channels.size()), c.channels) << c.text;
  }
}

TEST(Wiphy, CapabilityFlagsOfWhatThePhyCanAndTheSettingsWant) {
  for (const wifitest::CapsCase &c : wifitest::caps_cases) {
    // A new object for each case, with just these two fields set, so nothing carries over and the
    // flags follow from the two words and the wanted settings.
    wiphy_caps caps;
    caps.ht_capab = c.ht_capab;
    caps.vht_capab = c.vht_capab;
    EXPECT_EQ(ht_capab_flags(caps, c.shortgi, c.greenfield, c.wide, c.ldpc), c.ht) << std::hex << c.ht_capab;
    EXPECT_EQ(vht_capab_flags(caps, c.shortgi, c.wide80, c.is160, c.is8080, c.subf, c.mubf), c.vht)
        << std::hex << c.vht_capab;
  }
}

}  // namespace
