/*
 * Turns an interface's stored settings into a channel mode word. The width picks the word and, at
 * 40 MHz, the sideband setting picks the sign; a network mode outside the HT list, or WEP
 * security, gives NOHT whatever the width.
 */
#include <string>
#include <string_view>

#include "platform/log.h"
#include "platform/store.h"
#include "wireless/radio.h"

namespace {

std::string_view key(const char *ifname, const char *name, const char *def) {
  char k[64];
  snprintf(k, sizeof k, "%s_%s", ifname, name);
  return nvram_default_get(k, def);
}

}  // namespace

std::string gethtmode(const char *ifname) {
  ost_debug(7, "mac80211: start %s\n", "gethtmode");
  const std::string_view bw = key(ifname, "channelbw", "");
  int width = 20;
  if (bw == "40") width = 40;
  if (bw == "5") width = 5;
  if (bw == "10") width = 10;
  if (bw == "2040") width = 40;
  if (bw == "80") width = 80;
  if (bw == "160") width = 160;
  // 8080 is a tag for the split width, so the switch can tell it from a single 160 MHz block.
  if (bw == "80+80") width = 8080;
  static constexpr std::string_view ht_modes[] = {"ng-only", "na-only",   "n2-only", "n5-only",    "axg-only",
                                                  "ac-only", "acn-mixed", "ax-only", "xacn-mixed", "mixed"};
  const std::string_view net_mode = key(ifname, "net_mode", "mixed");
  bool ht = false;
  for (std::string_view m : ht_modes) ht = ht || net_mode == m;
  std::string mode = "NOHT";
  if (ht && key(ifname, "akm", "") != "wep") {
    const std::string_view sb = key(ifname, "nctrlsb", "luu");
    switch (width) {
      case 8080: mode = "80+80MHz"; break;
      case 160: mode = "160MHz"; break;
      // Any sideband other than "ull" or "upper", including the default "luu", gives HT40-.
      case 40: mode = (sb == "ull" || sb == "upper") ? "HT40+" : "HT40-"; break;
      case 80: mode = "80MHz"; break;
      // Widths of 5, 10 and 20 meet here, as does an unset or unknown one.
      default: mode = "HT20";
    }
  }
  ost_debug(7, "mac80211: leave %s\n", "gethtmode");
  return mode;
}
