// `legacy_radio N`: the wireless-extensions branch of configuring radio N,
// for the wireless suite to run inside the sandbox. The radio
// configuration service calls the same routine for a radio that mac80211
// does not drive.
#include <cstdio>

#include "platform/value.h"
#include "wireless/radio.h"

int main(int argc, char **argv) {
  auto radio = argc == 2 ? parse_int(argv[1], 0, 15) : std::nullopt;
  if (!radio) {
    fprintf(stderr, "usage: legacy_radio N\n");
    return 2;
  }
  configure_single_legacy(static_cast<int>(*radio));
  return 0;
}
