// Extra bridges (bridges: name>stp>prio>mtu>fwd_delay>max_age) and bridge
// ports with their options (bridgesif: bridge>ifname>prio>hairpin>stp>cost),
// and the spanning-tree mode of a bridge.
// Reads bridges, bridgesif, <bridge>_hwaddr, lan_hwaddr, br0_stp; writes
// <bridge>_mtu. Acts on the kernel bridges; runs mstpctl and ifconfig, then
// the routes.
#include <net/if.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/value.h"
#include "lan/lan.h"
#include "lan/lan_internal.h"
#include "platform/iface.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

const char *field(char *buf, size_t size, const char *entry, int idx) { return getentrybyidx(buf, size, entry, idx); }

// A numeric field of an entry, refused with a log line when it is no number.
bool number_field(const char *entry, int idx, const char *what, long lo, long hi, int *out) {
  std::string_view f = entry_field(entry, idx).value_or("");
  if (f.empty()) return false;
  auto v = checked_int("bridges", what, f, lo, hi);
  if (!v) return false;
  *out = static_cast<int>(*v);
  return true;
}

// Calls f with each entry of the list setting key whose first required
// fields are there; an entry without them is refused alone and the walk
// goes on. f returns false to end the walk.
template <typename F>
void each_entry(const char *key, int required, F f) {
  for (std::string_view w : words(nvram_safe_get(key), " ")) {
    std::string entry(w);
    bool complete = true;
    for (int i = 0; i < required; i++) complete = complete && !entry_field(entry, i).value_or("").empty();
    if (!complete) {
      log_refused("bridges", key, entry, required > 1 ? "a required field is missing" : "no name");
      continue;
    }
    if (!f(entry.c_str())) break;
  }
}

// The port options of a bridgesif entry, applied to port on bridge.
void port_options(const char *entry, const char *bridge, const char *port) {
  int v;
  if (number_field(entry, 2, "bridgesif port priority", 0, 1023, &v)) br_set_port_prio(bridge, port, v);
  if (number_field(entry, 3, "bridgesif hairpin mode", 0, 1, &v)) br_set_port_hairpin(bridge, port, v);
  if (number_field(entry, 4, "bridgesif port stp", 0, 1, &v)) br_set_port_stp(bridge, port, v);
  if (number_field(entry, 5, "bridgesif path cost", 1, 65535, &v)) br_set_path_cost(bridge, port, v);
}

}  // namespace

void apply_bridgesif_options(const char *parent, const char *port) {
  each_entry("bridgesif", 2, [&](const char *e) {
    char br[64], ifn[64];
    field(br, sizeof br, e, 0);
    field(ifn, sizeof ifn, e, 1);
    if (!strcmp(ifn, parent) && parse_ifname(br)) port_options(e, br, port);
    return true;
  });
}

void set_bridge_stp(const char *bridge, const char *mode) {
  bool off = !strcmp(mode, "Off");
  br_set_stp_state(bridge, off ? 0 : 1);
  eval_va("mstpctl", off ? "delbridge" : "addbridge", bridge, nullptr);
  static const struct {
    const char *mode, *version;
  } versions[] = {{"STP", "stp"}, {"MSTP", "mstp"}, {"RSTP", "rstp"}};
  for (const auto &v : versions)
    if (!strcmp(mode, v.mode)) eval_va("mstpctl", "setforcevers", bridge, v.version, nullptr);
}

int start_bridging(void) {
  each_entry("bridges", 2, [](const char *e) {
    char name[64], mode[16], f[16];
    field(name, sizeof name, e, 0);
    field(mode, sizeof mode, e, 1);
    if (!checked_ifname("bridges", "bridges name", name)) return true;
    if (field(f, sizeof f, e, 3) && checked_int("bridges", "bridges mtu", f, 68, 65535))
      nvram_nset(f, "%s_mtu", name);
    // Only a mode getBridgeSTP knows, so every later start keeps this one.
    const char *stp = stp_mode_of(mode);
    if (!stp) {
      log_refused("bridges", "bridges stp mode", mode, "not Off, STP, RSTP or MSTP; STP stays off");
      stp = "Off";
    }
    br_add_bridge(name);
    set_bridge_stp(name, stp);
    int age = 20, delay = 15, prio;
    if (field(f, sizeof f, e, 5) && !number_field(e, 5, "bridges max age", 6, 40, &age)) age = 20;
    if (field(f, sizeof f, e, 4) && !number_field(e, 4, "bridges forward delay", 2, 30, &delay)) delay = 15;
    br_set_bridge_max_age(name, age);
    br_set_bridge_forward_delay(name, delay);
    if (number_field(e, 2, "bridges priority", 0, 65535, &prio)) br_set_bridge_prio(name, prio);
    const char *hw = nvram_nget("%s_hwaddr", name);
    set_hwaddr(name, strcmp(name, "br0") && *hw ? hw : nvram_safe_get("lan_hwaddr"));
    eval_va("ifconfig", name, "up", nullptr);
    return true;
  });
  set_routes();
  return 0;
}

int stop_bridging(void) {
  each_entry("bridges", 1, [](const char *e) {
    char name[64];
    field(name, sizeof name, e, 0);
    if (parse_ifname(name) && ifexists(name)) {
      eval_va("ifconfig", name, "down", nullptr);
      br_del_bridge(name);
    }
    return true;
  });
  return 0;
}

int start_bridgesif(void) {
  set_bridge_stp("br0", getBridgeSTPType("br0"));
  each_entry("bridgesif", 2, [](const char *e) {
    char br[64], ifn[64];
    field(br, sizeof br, e, 0);
    field(ifn, sizeof ifn, e, 1);
    if (!strncmp(br, "EOP", 3)) return true;
    if (!checked_ifname("bridges", "bridgesif bridge", br) || !checked_ifname("bridges", "bridgesif interface", ifn))
      return true;
    br_add_interface(br, ifn);
    port_options(e, br, ifn);
    return true;
  });
  return 0;
}

int stop_bridgesif(void) {
  each_entry("bridgesif", 2, [](const char *e) {
    char br[64], ifn[64];
    field(br, sizeof br, e, 0);
    field(ifn, sizeof ifn, e, 1);
    if (parse_ifname(br) && parse_ifname(ifn) && ifexists(ifn)) br_del_interface(br, ifn);
    return true;
  });
  return 0;
}

char *bridge_of_interface(const char *ifname, char *buf, size_t size) {
  char *found = nullptr;
  each_entry("bridgesif", 2, [&](const char *e) {
    char br[64], ifn[64];
    field(br, sizeof br, e, 0);
    field(ifn, sizeof ifn, e, 1);
    if (strcmp(ifn, ifname)) return true;
    snprintf(buf, size, "%s", br);
    found = buf;
    return false;
  });
  return found;
}
