// A bridge's spanning-tree settings from its `bridges` entry
// ("name>mode>prio>mtu>fwd_delay>max_age").

#include <string>
#include <string_view>

#include "lan/lan.h"
#include "lan/lan_internal.h"
#include "platform/iface.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// The first entry of `bridges` for bridge whose field idx is present and
// not empty, as a copy of that field; "" when there is none.
std::string entry_value(const char *bridge, int idx) {
  if (!bridge) return "";
  for (std::string_view entry : words(nvram_safe_get("bridges"), " ")) {
    if (entry_field(entry, 0) != std::string_view(bridge)) continue;
    std::string_view f = entry_field(entry, idx).value_or("");
    if (!f.empty()) return std::string(f);
  }
  return "";
}

int entry_seconds(const char *bridge, int idx, int def) {
  return static_cast<int>(parse_int(entry_value(bridge, idx), 0, 600).value_or(def));
}

}  // namespace

const char *stp_mode_of(std::string_view field) {
  for (const char *m : {"Off", "STP", "RSTP", "MSTP"})
    if (field == m) return m;
  return nullptr;
}

// As getBridgeSTP decides on and off: the entry's mode (an unknown one is
// off), else `<bridge>_stp`.
const char *getBridgeSTPType(const char *bridge) {
  std::string mode = entry_value(bridge, 1);
  if (!mode.empty()) {
    const char *m = stp_mode_of(mode);
    return m ? m : "Off";
  }
  return getBridgeSTP(bridge) ? "STP" : "Off";
}

int getBridgeMaxAge(const char *bridge) { return entry_seconds(bridge, 5, 20); }

int getBridgeForwardDelay(const char *bridge) { return entry_seconds(bridge, 4, 15); }
