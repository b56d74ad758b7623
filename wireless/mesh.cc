// The 802.11s parameters of mesh points, applied with iw.
#include <unistd.h>

#include <string>

#include "platform/board.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wireless/wireless.h"

namespace {

// name serves twice: as the parameter given to iw and, after the interface name and an underscore,
// as the store key. def applies when that key has no value.
struct mesh_param {
  const char *name, *def;
};

// In the order iw is given them; the misspelt name is the kernel's own.
constexpr mesh_param mesh_params[] = {
    {"mesh_fwding", "1"},
    {"mesh_retry_timeout", "100"},
    {"mesh_confirm_timeout", "100"},
    {"mesh_holding_timeout", "100"},
    {"mesh_max_peer_links", "3"},
    {"mesh_max_retries", "3"},
    {"mesh_ttl", "5"},
    {"mesh_element_ttl", "3"},
    {"mesh_auto_open_plinks", "1"},
    {"mesh_hwmp_max_preq_retries", "2"},
    {"mesh_path_refresh_time", "1000"},
    {"mesh_min_discovery_timeout", "100"},
    {"mesh_hwmp_active_path_timeout", "5000"},
    {"mesh_hwmp_preq_min_interval", "10"},
    {"mesh_hwmp_net_diameter_traversal_time", "50"},
    {"mesh_hwmp_rootmode", "0"},
    {"mesh_hwmp_rann_interval", "5000"},
    {"mesh_gate_announcements", "0"},
    {"mesh_sync_offset_max_neighor", "10"},
    {"mesh_rssi_threshold", "-80"},
    {"mesh_hwmp_active_path_to_root_timeout", "6000"},
    {"mesh_hwmp_confirmation_interval", "5000"},
    {"mesh_power_mode", "active"},
    {"mesh_awake_window", "10"},
    {"mesh_plink_timeout", "0"},
    {"mesh_nolearn", "0"},
    {"mesh_connected_to_gate", "0"},
    {"mesh_connected_to_as", "0"},
};

// The power mode is a word, the others are numbers. One range covers them all, from negative
// values such as the -80 threshold up to the largest unsigned 32-bit number; tighter limits of a
// single parameter are not checked here.
bool value_ok(std::string_view name, std::string_view v) {
  if (name == "mesh_power_mode") return v == "active" || v == "light" || v == "deep";
  return parse_int(v, -255, 4294967295LL).has_value();
}

// Both keys count: an interface in mesh mode whose network mode is disabled is passed over.
bool is_mesh(const std::string &ifname) {
  const std::string net_mode = nvram_safe_get((ifname + "_net_mode").c_str());
  const std::string mode = nvram_safe_get((ifname + "_mode").c_str());
  return net_mode != "disabled" && mode == "mesh";
}

}  // namespace

// Doesn't test the mode itself; callers ask is_mesh first. ifname must not be null. With
// wlan0_mesh_ttl unset it runs iw dev wlan0 set mesh_param mesh_ttl 5.
void set_mesh_params(const char *ifname) {
  ost_debug(1, "mac80211: start %s\n", "set_mesh_params");
  for (const mesh_param &p : mesh_params) {
    const std::string key = std::string(ifname) + "_" + p.name;
    const std::string v = nvram_default_get(key.c_str(), p.def);
    if (!value_ok(p.name, v)) {
      log_refused("mesh_params", key.c_str(), v, "not a value of this parameter");
      // Only this parameter is skipped and keeps the value it has in the kernel; the rest are
      // still applied.
      continue;
    }
    argv_builder("iw").add("dev", ifname, "set", "mesh_param", p.name, v).run();
  }
  ost_debug(1, "mac80211: leave %s\n", "set_mesh_params");
}

// Goes through the radios wlan0, wlan1 and so on, each followed by its virtual interfaces. A
// disabled radio is skipped together with those and costs no wait; each other radio adds three
// seconds.
int mesh_params_main(int, char **) {
  ost_debug(1, "mac80211: start %s\n", "mesh_params_main");
  const int count = getdevicecount();
  for (int n = 0; n < count; n++) {
    const std::string radio = "wlan" + std::to_string(n);
    if (nvram_match((radio + "_net_mode").c_str(), "disabled") || nvram_match((radio + "_mode").c_str(), "disabled"))
      continue;
    // The interfaces come up after the radio's configuration returns.
    sleep(3);
    if (is_mesh(radio)) set_mesh_params(radio.c_str());
    // Read even if the radio itself is no mesh point, since one of its virtual interfaces may be.
    const std::string vifs = nvram_safe_get((radio + "_vifs").c_str());
    for (std::string_view w : words(vifs, " ")) {
      // The word becomes part of store keys and an argument of iw, so it must parse as an
      // interface name; a bad one is skipped alone.
      auto vif = parse_ifname(w);
      if (!vif) {
        log_refused("mesh_params", (radio + "_vifs").c_str(), w, "not an interface name");
        continue;
      }
      if (is_mesh(*vif)) set_mesh_params(vif->c_str());
    }
  }
  ost_debug(1, "mac80211: leave %s\n", "mesh_params_main");
  return 0;
}
