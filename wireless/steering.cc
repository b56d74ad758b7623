// Band steering: usteerd over the ubus bus.
// Reads wlanN_net_mode, wlanN_mode, wlanN_80211k, wlanN_80211v,
// wlanN_usteer, wlanN_ssid, wlanN_vifs and the same of each virtual
// interface, the usteer_* settings, ipv6_enable and usteer_debug. Runs
// `ubus -t 10 wait_for hostapd.<if>` for each steered interface, starts
// `usteerd -i br0 -s -v 1`, hands it the configuration with
// `ubus call usteer set_config <json>`; with usteer_debug 1 the JSON also
// goes to "/tmp/usteer.json".
#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wireless/steering.h"
#include "wireless/wireless.h"

namespace {

// Gathers the SSIDs that take part in band steering and hands them to usteerd together with its
// tuning values as one JSON object. start_usteer drives the path: steered_ssids scans the radios
// and their virtual interfaces, usteer_config builds the text from the key table, the fixed lists
// and the SSIDs, and ubus delivers it once the daemon is on the bus. Without an SSID nothing is
// started. The kind of a table row tells value_of whether to produce a constant true, a number, a
// boolean, or a boolean that also needs ipv6_enable.
enum class kind { always_true, number, flag, ipv6_flag };

// One row links a JSON name to its setting. def applies when the setting is unset or refused. An
// always_true row has a null setting, which value_of must not read.
struct usteer_key {
  const char *json;
  const char *setting;
  int def;
  kind k;
};

// Row order is the order of the keys in the JSON. Apart from syslog, each setting is the JSON name
// with "usteer_" in front. Rows of kind flag or ipv6_flag accept 0 and 1 only, and number rows
// take the whole int range.
constexpr usteer_key usteer_keys[] = {
    {"syslog", nullptr, 1, kind::always_true},
    {"debug_level", "usteer_debug_level", 1, kind::number},
    {"ipv6", "usteer_ipv6", 0, kind::ipv6_flag},
    {"local_mode", "usteer_local_mode", 0, kind::flag},
    {"sta_block_timeout", "usteer_sta_block_timeout", 30000, kind::number},
    {"local_sta_timeout", "usteer_local_sta_timeout", 120000, kind::number},
    {"local_sta_update", "usteer_local_sta_update", 1000, kind::number},
    {"max_neighbor_reports", "usteer_max_neighbor_reports", 6, kind::number},
    {"max_retry_band", "usteer_max_retry_band", 6, kind::number},
    {"seen_policy_timeout", "usteer_seen_policy_timeout", 30000, kind::number},
    {"measurement_report_timeout", "usteer_measurement_report_timeout", 120000, kind::number},
    {"load_balancing_threshold", "usteer_load_balancing_threshold", 0, kind::number},
    {"band_steering_threshold", "usteer_band_steering_threshold", 0, kind::number},
    {"remote_update_interval", "usteer_remote_update_interval", 1000, kind::number},
    {"remote_node_timeout", "usteer_remote_node_timeout", 50, kind::number},
    {"assoc_steering", "usteer_assoc_steering", 0, kind::flag},
    {"min_connect_snr", "usteer_min_connect_snr", 0, kind::number},
    {"min_snr", "usteer_min_snr", 15, kind::number},
    {"min_snr_kick_delay", "usteer_min_snr_kick_delay", 5000, kind::number},
    {"steer_reject_timeout", "usteer_steer_reject_timeout", 60000, kind::number},
    {"roam_process_timeout", "usteer_roam_process_timeout", 5000, kind::number},
    {"roam_scan_snr", "usteer_roam_scan_snr", 20, kind::number},
    {"roam_scan_tries", "usteer_roam_scan_tries", 6, kind::number},
    {"roam_scan_timeout", "usteer_roam_scan_timeout", 60000, kind::number},
    {"roam_scan_interval", "usteer_roam_scan_interval", 15000, kind::number},
    {"roam_trigger_snr", "usteer_roam_trigger_snr", 15, kind::number},
    {"roam_trigger_interval", "usteer_roam_trigger_interval", 180000, kind::number},
    {"roam_kick_delay", "usteer_roam_kick_delay", 100, kind::number},
    {"signal_diff_threshold", "usteer_signal_diff_threshold", 12, kind::number},
    {"initial_connect_delay", "usteer_initial_connect_delay", 0, kind::number},
    {"load_kick_enabled", "usteer_load_kick_enabled", 0, kind::flag},
    {"load_kick_threshold", "usteer_load_kick_threshold", 75, kind::number},
    {"load_kick_delay", "usteer_load_kick_delay", 10000, kind::number},
    {"load_kick_min_clients", "usteer_load_kick_min_clients", 10, kind::number},
    {"load_kick_reason_code", "usteer_load_kick_reason_code", 5, kind::number},
    {"band_steering_interval", "usteer_band_steering_interval", 120000, kind::number},
    {"band_steering_min_snr", "usteer_band_steering_min_snr", 20, kind::number},
    {"link_measurement_interval", "usteer_link_measurement_interval", 30000, kind::number},
    {"budget_5ghz", "usteer_budget_5ghz", 5, kind::number},
    {"prefer_5ghz", "usteer_prefer_5ghz", 0, kind::flag},
    {"prefer_he", "usteer_prefer_he", 0, kind::flag},
};
// Has to change together with the table, so a row dropped or added by accident stops the build.
static_assert(std::size(usteer_keys) == 41);

// Must name the same bridge as the -i argument in start_usteer.
constexpr const char *steered_bridges[] = {"br0"};
constexpr const char *event_log_types[] = {"auth_req_deny", "assoc_req_deny", "load_kick_client", "signal_kick"};

// The setting as a number within lo..hi, def when unset or refused.
int setting_or(const char *setting, int def, int lo, int hi) {
  const char *v = nvram_get(setting);
  if (!v) return def;
  auto n = checked_int("usteer", setting, v, lo, hi);
  // The cast loses nothing, because the callers' limits lie within INT_MIN..INT_MAX.
  return n ? static_cast<int>(*n) : def;
}

// Returns a new object whose reference passes to the parent in json_object_object_add, so it is
// not released separately.
json_object *value_of(const usteer_key &key) {
  switch (key.k) {
    case kind::always_true:
      return json_object_new_boolean(1);
    case kind::number:
      return json_object_new_int(setting_or(key.setting, key.def, INT_MIN, INT_MAX));
    case kind::flag:
      return json_object_new_boolean(setting_or(key.setting, key.def, 0, 1));
    case kind::ipv6_flag:
      // usteer_ipv6 at 1 still yields false unless ipv6_enable is 1 as well.
      return json_object_new_boolean(setting_or(key.setting, key.def, 0, 1) && nvram_match("ipv6_enable", "1"));
  }
  return nullptr;
}

// The auto parameter lets it take both the constant arrays and the vector of SSIDs. Strings are
// added by length, and the array takes over each new string object.
json_object *string_array(const auto &list) {
  json_object *a = json_object_new_array();
  for (std::string_view s : list) json_object_array_add(a, json_object_new_string_len(s.data(), static_cast<int>(s.size())));
  return a;
}

bool setting_is(const std::string &ifname, const char *name, const char *value) {
  return nvram_match((ifname + "_" + name).c_str(), value);
}

// All three switches must be "1": 802.11k, 802.11v and the interface's own usteer.
bool steered(const std::string &ifname) {
  return setting_is(ifname, "80211k", "1") && setting_is(ifname, "80211v", "1") && setting_is(ifname, "usteer", "1");
}

// Waits for the interface's hostapd object on the bus, then adds its SSID
// unless an equal one is listed already.
void add_steered(const std::string &ifname, std::vector<std::string> &ssids) {
  // Waits at most 10 seconds. The result is not used, so the SSID is added after a timeout too.
  // The closing nullptr ends the argument list.
  eval_va("ubus", "-t", "10", "wait_for", ("hostapd." + ifname).c_str(), nullptr);
  std::string ssid = nvram_safe_get((ifname + "_ssid").c_str());
  // The same SSID on two radios is the normal case for band steering and must appear once: "home"
  // on wlan0 and wlan1 gives a single entry. An empty SSID is skipped.
  if (ssid.empty() || std::find(ssids.begin(), ssids.end(), ssid) != ssids.end()) return;
  ssids.push_back(std::move(ssid));
}

std::vector<std::string> steered_ssids(void) {
  std::vector<std::string> ssids;
  const int count = getdevicecount();
  for (int n = 0; n < count; n++) {
    const std::string primary = "wlan" + std::to_string(n);
    // `continue` skips the virtual interfaces as well, so a disabled radio contributes nothing.
    if (setting_is(primary, "net_mode", "disabled") || setting_is(primary, "mode", "disabled")) continue;
    // 802.11k and 802.11v on the primary are a condition for its virtual interfaces too, but its
    // usteer switch counts for itself alone. With wlan0_usteer off, wlan0.1 can still be steered.
    if (!setting_is(primary, "80211k", "1") || !setting_is(primary, "80211v", "1")) continue;
    if (setting_is(primary, "usteer", "1")) add_steered(primary, ssids);
    const std::string vifs_key = primary + "_vifs";
    for (std::string_view v : words(nvram_safe_get(vifs_key.c_str()), " ")) {
      // The name goes into setting keys and a ubus argument, so an entry that is not a valid
      // interface name is passed over; the rest of the list is still read.
      auto vif = checked_ifname("usteer", vifs_key.c_str(), v);
      if (vif && !setting_is(*vif, "mode", "disabled") && steered(*vif)) add_steered(*vif, ssids);
    }
  }
  return ssids;
}

}  // namespace

std::string usteer_config(const std::vector<std::string> &ssids) {
  json_object *o = json_object_new_object();
  for (const usteer_key &key : usteer_keys) json_object_object_add(o, key.json, value_of(key));
  json_object_object_add(o, "interfaces", string_array(steered_bridges));
  json_object_object_add(o, "ssid_list", string_array(ssids));
  json_object_object_add(o, "event_log_types", string_array(event_log_types));
  // The returned text belongs to o, so it is copied into a std::string before json_object_put
  // releases the object. NOSLASHESCAPE keeps a "/" in an SSID as it is.
  std::string text = json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  json_object_put(o);
  return text;
}

// Returns 0 when there is nothing to steer. The only -1 comes from the debug copy, and by then the
// daemon has been started and the configuration sent.
int start_usteer(void) {
  const std::vector<std::string> ssids = steered_ssids();
  if (ssids.empty()) return 0;
  const std::string config = usteer_config(ssids);
  pid_t pid;
  argv_builder("usteerd").add("-i", "br0", "-s", "-v", "1").log_run_bg(&pid);
  // The daemon starts in the background, so its bus object may not exist yet; set_config sent
  // before that would find no receiver.
  eval_va("ubus", "-t", "10", "wait_for", "usteer", nullptr);
  argv_builder("ubus").add("call", "usteer", "set_config", config).run();
  if (nvram_match("usteer_debug", "1") && write_file_atomic("/tmp/usteer.json", config, 0644) != 0) {
    ost_loginfo("usteer", "cannot write /tmp/usteer.json: %m");
    return -1;
  }
  return 0;
}
