// Bond interfaces "bond%d" with their slaves (bondings: bond>slave), the
// bonding module options, and the bonds' bridges from bridgesif.
// Reads bondings, bonding_type, bonding_number, bonding_policy,
// <slave>_mode. Runs rmmod/insmod, ifconfig, iwpriv, ifenslave.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/value.h"
#include "lan/lan.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

// Calls f(bond, slave) for each bondings entry; an entry without both is
// refused alone and the walk goes on. f returns false to end the walk.
template <typename F>
void each_bonding(F f) {
  for (std::string_view entry : words(nvram_safe_get("bondings"), " ")) {
    std::string bond(entry_field(entry, 0).value_or("")), slave(entry_field(entry, 1).value_or(""));
    if (bond.empty() || slave.empty()) {
      log_refused("bonding", "bondings", entry, "no bond or slave");
      continue;
    }
    if (!f(bond.c_str(), slave.c_str())) break;
  }
}

// A module option value, one of the names (or numbers) the bonding driver
// takes: insmod joins its words into one parameter line, so anything else
// could add parameters.
constexpr const char *bond_modes[] = {"balance-rr",  "active-backup", "balance-xor", "broadcast",
                                      "802.3ad",     "balance-tlb",   "balance-alb"};
constexpr const char *hash_policies[] = {"layer2", "layer3+4", "layer2+3", "encap2+3", "encap3+4"};

std::string option(const char *name, const char *key, const char *def, const char *const *names, size_t count) {
  std::string_view v = nvram_default_get(key, def);
  bool ok = parse_int(v, 0, static_cast<long long>(count) - 1).has_value();
  for (size_t i = 0; !ok && i < count; i++) ok = v == names[i];
  if (!ok) {
    log_refused("bonding", key, v, "not a bonding driver option value");
    v = def;
  }
  return std::string(name) + "=" + std::string(v);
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
  std::string mode = option("mode", "bonding_type", "balance-rr", bond_modes, std::size(bond_modes));
  std::string max = "max_bonds=" + std::to_string(checked_int("bonding", "bonding_number",
                                                              nvram_default_get("bonding_number", "1"), 0,
                                                              2147483647)
                                                      .value_or(1));
  std::string policy =
      option("xmit_hash_policy", "bonding_policy", "layer2+3", hash_policies, std::size(hash_policies));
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
