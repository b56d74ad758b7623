// Bond interfaces "bond%d" with their slaves (bondings: bond>slave), the
// bonding module options, and the bonds' bridges from bridgesif.
// Reads bondings, bonding_type, bonding_number, bonding_policy,
// <slave>_mode. Runs rmmod/insmod, ifconfig, iwpriv, ifenslave.
#include <cstdio>
#include <cstring>
#include <string>

#include "lan/checks.h"
#include "lan/lan.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

template <typename F>
void each_bonding(F f) {
  char entry[256], bond[64], slave[64];
  for (const char *p = foreach_first(nvram_safe_get("bondings"), entry, " ", sizeof entry); *entry;
       p = foreach_last(p, entry, " ", sizeof entry)) {
    if (!getentrybyidx(bond, sizeof bond, entry, 0) || !getentrybyidx(slave, sizeof slave, entry, 1)) break;
    if (!f(static_cast<const char *>(bond), static_cast<const char *>(slave))) break;
  }
}

// A module option value: insmod joins its words into one parameter line, so
// a blank in a value would add parameters.
std::string option(const char *name, const char *key, const char *def) {
  const char *v = nvram_default_get(key, def);
  if (!checked_token("bonding", key, v, 32)) v = def;
  return std::string(name) + "=" + v;
}

}  // namespace

int is_wdsap_slave(const char *ifname) {
  int found = 0;
  each_bonding([&](const char *, const char *slave) {
    found = !strcmp(slave, ifname);
    return !found;
  });
  return found;
}

int start_bonding(void) {
  stop_bonding();
  std::string mode = option("mode", "bonding_type", "balance-rr");
  std::string max = option("max_bonds", "bonding_number", "1");
  std::string policy = option("xmit_hash_policy", "bonding_policy", "layer2+3");
  bool loaded = false;
  each_bonding([&](const char *bond, const char *slave) {
    if (!checked_ifname("bonding", "bondings bond", bond) || !checked_ifname("bonding", "bondings slave", slave))
      return true;
    if (!strncmp(slave, "wlan", 4) && nvram_nmatch("wdsap", "%s_mode", slave)) {
      eval_va("ifconfig", slave, "down", nullptr);
      eval_va("iwpriv", slave, "wdssep", "0", nullptr);
      eval_va("ifconfig", slave, "up", nullptr);
    }
    if (!loaded) {
      rmmod("qca-nss-vlan");
      rmmod("bonding");
      eval_va("insmod", "bonding", "miimon=1000", "downdelay=200", "updelay=200", mode.c_str(), max.c_str(),
              policy.c_str(), nullptr);
      insmod("qca-nss-vlan");
      loaded = true;
    }
    eval_va("ifconfig", bond, "0.0.0.0", "up", nullptr);
    eval_va("ifenslave", bond, slave, nullptr);
    return true;
  });
  int n = nvram_default_geti("bonding_number", 1);
  if (n > 10) n = 10;  // the stop handles bond0 to bond9
  for (int i = 0; i < n; i++) {
    char bond[16], br[64];
    snprintf(bond, sizeof bond, "bond%d", i);
    if (bridge_of_interface(bond, br, sizeof br) && checked_ifname("bonding", "bridgesif bridge", br))
      br_add_interface(br, bond);
  }
  return 0;
}

int stop_bonding(void) {
  for (int i = 0; i < 10; i++) {
    char bond[16], br[64];
    snprintf(bond, sizeof bond, "bond%d", i);
    if (!ifexists(bond)) continue;
    if (bridge_of_interface(bond, br, sizeof br)) br_del_interface(br, bond);
    eval_va("ifconfig", bond, "down", nullptr);
  }
  rmmod("bonding");
  return 0;
}
