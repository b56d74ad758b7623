// The radios of a board in the sandbox: fixture phys under
// /sys/class/ieee80211 (driver, index, description file /etc/wiphy/<phy>),
// PCI ids, and the radio tools as recorders that behave as far as the rest
// of the system sees: `iw <phy> interface add X ...` makes a tap X and lists
// it under the phy, `iw X del` and `iw dev X del` remove it, ifconfig runs
// for real, insmod of a module can bring a phy or fail, hostapd stays up and
// writes the pid file its -P names.
#pragma once

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace sbx {

struct FixturePhy {
  std::string name;  // "phy3"
  int index = 0;
  std::string driver = "ath9k";
  std::string description;  // the text of /etc/wiphy/<name>; empty for none
};

class WifiBoard {
 public:
  explicit WifiBoard(Sandbox &box);

  void phy(const FixturePhy &p);  // there from the start
  // Appears when `insmod <module>` runs.
  void module_phy(const std::string &module, const FixturePhy &p);
  void failing_module(const std::string &module);  // its insmod exits 1
  void pci(char slot, const std::string &device_id);

  // The runs of iw, iwconfig, ifconfig and wpa_supplicant, in the order
  // they ran, each as its argument vector (argv[0] the bare name).
  std::vector<std::vector<std::string>> sequence();
  // For each `iw ... interface add X`: "X:" and the markers
  // /tmp/*_configured present just then, blank-separated.
  std::vector<std::string> markers_at_add();

 private:
  Sandbox &box_;
};

}  // namespace sbx
