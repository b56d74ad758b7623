// Tagged sub-interfaces "<parent>.<id>" from vlan_tags (parent>id>prio>type):
// 802.1Q through vconfig, 802.1ad (type 1) through ip link.
// Reads vlan_tags, <name>_bridged, <name>_ipaddr, <name>_netmask.
// Runs vconfig, ip link add/delete, ifconfig; then the routes.
#include <net/if.h>

#include <cstdio>
#include <cstring>
#include <optional>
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

// Creates and removes tagged sub-interfaces from the vlan_tags setting. each_tag walks the
// setting, parse_tag fills in defaults and checks the entry, and each callback acts on one type
// only, so an entry with a type other than "0" or "1" is passed over. Starting handles type "1"
// before type "0", which lets an 802.1Q tag sit on an 802.1ad one; stopping goes the other way
// round. Routes are set after both passes, once the interfaces they may name exist.
struct vlan_tag {
  std::string parent, id, prio, type, name;
};

// The entry as a tag, or nullopt after its refusal line: a bad entry is
// skipped alone and the walk goes on.
std::optional<vlan_tag> parse_tag(std::string_view entry) {
  vlan_tag t;
  t.parent = entry_field(entry, 0).value_or("");
  t.id = entry_field(entry, 1).value_or("");
  if (t.parent.empty() || t.id.empty()) {
    log_refused("vlantagging", "vlan_tags", entry, "no parent or id");
    return std::nullopt;
  }
  t.prio = entry_field(entry, 2).value_or("");
  t.type = entry_field(entry, 3).value_or("");
  // Missing fields get their defaults before the checks: "eth1>7" becomes priority 0, type 0 and
  // the name eth1.7.
  if (t.prio.empty()) t.prio = "0";
  if (t.type.empty()) t.type = "0";
  t.name = t.parent + "." + t.id;
  if (!checked_ifname("vlantagging", "vlan_tags parent", t.parent) ||
      !checked_int("vlantagging", "vlan_tags id", t.id, 0, 4095) ||
      !checked_int("vlantagging", "vlan_tags priority", t.prio, 0, 7) ||
      !checked_ifname("vlantagging", "vlan_tags interface", t.name))
    return std::nullopt;
  return t;
}

template <typename F>
void each_tag(F f) {
  for (std::string_view entry : words(nvram_safe_get("vlan_tags"), " "))
    if (auto t = parse_tag(entry)) f(*t);
}

void address_tag(const vlan_tag &t) {
  // An unset <name>_bridged counts as 1: the interface is brought up without an address and is not
  // added to a bridge here.
  if (nvram_default_ngeti(1, "%s_bridged", t.name.c_str()) == 1) {
    eval_va("ifconfig", t.name.c_str(), "0.0.0.0", "up", nullptr);
    return;
  }
  std::string akey = t.name + "_ipaddr", mkey = t.name + "_netmask";
  const char *a = nvram_safe_get(akey.c_str()), *m = nvram_safe_get(mkey.c_str());
  if (checked_ipv4("vlantagging", akey.c_str(), a) && checked_netmask("vlantagging", mkey.c_str(), m))
    eval_va("ifconfig", t.name.c_str(), a, "netmask", m, "up", nullptr);
}

}  // namespace

int start_vlantagging(void) {
  each_tag([](const vlan_tag &t) {
    if (t.type != "1") return;
    std::string map[8];
    // All eight kernel priorities map to the tag's one priority; prio 5 gives "0:5" to "7:5".
    for (int n = 0; n < 8; n++) map[n] = std::to_string(n) + ":" + t.prio;
    eval_va("ip", "link", "add", "link", t.parent.c_str(), t.name.c_str(), "type", "vlan", "proto", "802.1ad", "id",
            t.id.c_str(),
            "egress-qos-map", map[0].c_str(), map[1].c_str(), map[2].c_str(), map[3].c_str(), map[4].c_str(),
            map[5].c_str(), map[6].c_str(), map[7].c_str(), nullptr);
    address_tag(t);
  });
  each_tag([](const vlan_tag &t) {
    if (t.type != "0") return;
    // The naming mode is global and the switch code sets another, so it is chosen again before
    // each add; otherwise the new interface would not be called t.name.
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD", nullptr);
    eval_va("vconfig", "add", t.parent.c_str(), t.id.c_str(), nullptr);
    for (int n = 0; n < 8; n++)
      eval_va("vconfig", "set_egress_map", t.name.c_str(), std::to_string(n).c_str(), t.prio.c_str(), nullptr);
    address_tag(t);
  });
  set_routes();
  return 0;
}

int stop_vlantagging(void) {
  eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD", nullptr);
  each_tag([](const vlan_tag &t) {
    // The check passes over tags that were never created or that went away together with their
    // parent.
    if (t.type == "0" && ifexists(t.name.c_str())) eval_va("vconfig", "rem", t.name.c_str(), nullptr);
  });
  each_tag([](const vlan_tag &t) {
    if (t.type == "1" && ifexists(t.name.c_str())) eval_va("ip", "link", "delete", t.name.c_str(), nullptr);
  });
  return 0;
}
