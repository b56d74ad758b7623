// A bridge's spanning-tree settings from its `bridges` entry.

#include <net/if.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "lan/lan.h"
#include "platform/iface.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// The bridges entry of a bridge ("name>mode>prio>mtu>fwd>maxage"), or "".
std::string bridge_entry(const char *bridge) {
  char word[256], name[IFNAMSIZ];
  for (const char *p = foreach_first(nvram_safe_get("bridges"), word, " ", sizeof word); *word;
       p = foreach_last(p, word, " ", sizeof word))
    if (getentrybyidx(name, sizeof name, word, 0) && !strcmp(name, bridge)) return word;
  return "";
}

int entry_seconds(const char *bridge, int idx, int def) {
  std::string e = bridge ? bridge_entry(bridge) : "";
  char f[16];
  if (e.empty() || !getentrybyidx(f, sizeof f, e.c_str(), idx)) return def;
  return static_cast<int>(parse_int(f, 0, 600).value_or(def));
}

}  // namespace

const char *getBridgeSTPType(const char *bridge) {
  std::string e = bridge && parse_ifname(bridge) ? bridge_entry(bridge) : "";
  char f[8];
  if (!e.empty() && getentrybyidx(f, sizeof f, e.c_str(), 1)) {
    for (const char *m : {"Off", "STP", "RSTP", "MSTP"})
      if (!strcmp(f, m)) return m;
    return "Off";
  }
  return bridge && nvram_nmatch("1", "%s_stp", bridge) ? "STP" : "Off";
}

int getBridgeMaxAge(const char *bridge) { return entry_seconds(bridge, 5, 20); }

int getBridgeForwardDelay(const char *bridge) { return entry_seconds(bridge, 4, 15); }
