// `vhtcaps <ifname>`: the vht_capab flags the radio section would write.
#include <cstdio>
#include <string>

#include "platform/store.h"
#include "platform/value.h"
#include "wireless/hostapd.h"
#include "wireless/wireless.h"

// Prints the VHT capability flags for one interface, combining what its phy reports with the
// interface's stored settings, whose keys are the interface name plus a suffix, such as
// wlan0_channelbw.
int vhtcaps_main(int argc, char **argv) {
  if (argc < 2 || !parse_ifname(argv[1])) {
    fprintf(stderr, "usage: vhtcaps <ifname>\n");
    return 1;
  }
  const std::string x = argv[1];
  auto on = [&](const char *name, const char *def) {
    return nvram_default_match((x + "_" + name).c_str(), "1", def) != 0;
  };
  const std::string_view bw = nvram_safe_get((x + "_channelbw").c_str());
  const bool is160 = bw == "160", is8080 = bw == "80+80";
  const hostapd_phy phy = hostapd_phy_of(x.c_str());
  // The 80 MHz argument is true for the wider modes too: "80+80" sets it and is8080, while is160
  // stays false.
  const std::string caps = vht_capab_flags(phy.caps, on("shortgi", "1"), bw == "80" || is160 || is8080, is160,
                                           is8080, on("subf", "0"), on("mubf", "0"));
  printf("%s: caps = %s\n", argv[1], caps.c_str());
  return 0;
}
