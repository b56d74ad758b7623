// Tagged sub-interfaces "<parent>.<id>" from vlan_tags (parent>id>prio>type):
// 802.1Q through vconfig, 802.1ad (type 1) through ip link.
// Reads vlan_tags, <name>_bridged, <name>_ipaddr, <name>_netmask.
// Runs vconfig, ip link add/delete, ifconfig; then the routes.
#include <net/if.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lan/checks.h"
#include "lan/lan.h"
#include "lan/lan_internal.h"
#include "platform/iface.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

struct vlan_tag {
  char parent[64], id[16], prio[16], type[8];
  char name[96];
};

// false ends the walk (a required field is missing); valid says whether
// this entry may be used.
bool parse_tag(const char *entry, vlan_tag &t, bool &valid) {
  if (!getentrybyidx(t.parent, sizeof t.parent, entry, 0) || !getentrybyidx(t.id, sizeof t.id, entry, 1))
    return false;
  if (!getentrybyidx(t.prio, sizeof t.prio, entry, 2)) snprintf(t.prio, sizeof t.prio, "0");
  if (!getentrybyidx(t.type, sizeof t.type, entry, 3)) snprintf(t.type, sizeof t.type, "0");
  snprintf(t.name, sizeof t.name, "%s.%s", t.parent, t.id);
  valid = checked_ifname("vlantagging", "vlan_tags parent", t.parent) &&
          checked_number("vlantagging", "vlan_tags id", t.id, 0, 4095) &&
          checked_number("vlantagging", "vlan_tags priority", t.prio, 0, 7) &&
          checked_ifname("vlantagging", "vlan_tags interface", t.name);
  return true;
}

template <typename F>
void each_tag(F f) {
  char entry[256];
  for (const char *p = foreach_first(nvram_safe_get("vlan_tags"), entry, " ", sizeof entry); *entry;
       p = foreach_last(p, entry, " ", sizeof entry)) {
    vlan_tag t;
    bool valid = false;
    if (!parse_tag(entry, t, valid)) break;
    if (valid) f(t);
  }
}

void address_tag(const vlan_tag &t) {
  if (nvram_default_ngeti(1, "%s_bridged", t.name) == 1) {
    eval_va("ifconfig", t.name, "0.0.0.0", "up", nullptr);
    return;
  }
  char akey[112], mkey[112];
  snprintf(akey, sizeof akey, "%s_ipaddr", t.name);
  snprintf(mkey, sizeof mkey, "%s_netmask", t.name);
  const char *a = nvram_safe_get(akey), *m = nvram_safe_get(mkey);
  if (checked_ipv4("vlantagging", akey, a) && checked_netmask("vlantagging", mkey, m))
    eval_va("ifconfig", t.name, a, "netmask", m, "up", nullptr);
}

}  // namespace

int start_vlantagging(void) {
  each_tag([](const vlan_tag &t) {
    if (strcmp(t.type, "1")) return;
    std::string map[8];
    for (int n = 0; n < 8; n++) map[n] = std::to_string(n) + ":" + t.prio;
    eval_va("ip", "link", "add", "link", t.parent, t.name, "type", "vlan", "proto", "802.1ad", "id", t.id,
            "egress-qos-map", map[0].c_str(), map[1].c_str(), map[2].c_str(), map[3].c_str(), map[4].c_str(),
            map[5].c_str(), map[6].c_str(), map[7].c_str(), nullptr);
    address_tag(t);
  });
  each_tag([](const vlan_tag &t) {
    if (strcmp(t.type, "0")) return;
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD", nullptr);
    eval_va("vconfig", "add", t.parent, t.id, nullptr);
    for (int n = 0; n < 8; n++)
      eval_va("vconfig", "set_egress_map", t.name, std::to_string(n).c_str(), t.prio, nullptr);
    address_tag(t);
  });
  set_routes();
  return 0;
}

int stop_vlantagging(void) {
  eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD", nullptr);
  each_tag([](const vlan_tag &t) {
    if (!strcmp(t.type, "0") && ifexists(t.name)) eval_va("vconfig", "rem", t.name, nullptr);
  });
  each_tag([](const vlan_tag &t) {
    if (!strcmp(t.type, "1") && ifexists(t.name)) eval_va("ip", "link", "delete", t.name, nullptr);
  });
  return 0;
}
