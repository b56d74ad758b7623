// The software fast path. Connections it has learned bypass netfilter and
// the shaper, so the firewall and QoS stop it while they rebuild and start
// it again after. Only mode 1 (shortcut-fe with its classifier) is a
// software engine; the other modes name the board's offload hardware,
// which this build does not drive.
#include "firewall/firewall.h"
#include "platform/kernel.h"
#include "platform/store.h"

namespace {
constexpr const char *load_order = "shortcut-fe shortcut-fe-ipv6 fast-classifier";
constexpr const char *unload_order = "fast-classifier shortcut-fe-ipv6 shortcut-fe";
}  // namespace

int start_sfe(void) {
  if (!nvram_match("sfe", "1")) return 0;
  insmod(load_order);
  return 0;
}

int stop_sfe(void) {
  rmmod(unload_order);
  return 0;
}
