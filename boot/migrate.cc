// The nvram service: clears the volatile state of the last run and moves
// settings written by older firmware to their present names and forms,
// one version step at a time (nvram_ver 4 to 10).
// Reads and rewrites svqos_macs, svqos_ips, svqos_aqd, svqos_port%dbw,
// openvpn_lzo, openvpncl_lzo, hopseq, hopdwell, oet_tunnels, nvram_ver and,
// in a version-4 store, every key and value naming an "ath" radio, with the
// interface fields of bridgesif, vlan_tags, static_route, mdhcpd and
// olsrd_interfaces.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boot/boot.h"
#include "platform/board.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Far beyond any real count; a damaged value must not loop for hours.
constexpr int max_oet_tunnels = 256;

int number_or_zero(const char *key) {
  const char *v = nvram_safe_get(key);
  auto n = parse_int(v, LLONG_MIN, LLONG_MAX);
  if (!n) return 0;
  return static_cast<int>(std::clamp(*n, -100000LL, 100000LL));
}

void unset_if_set(const char *key) {
  if (nvram_get(key)) nvram_unset(key);
}

void clear_volatile(void) {
  for (const char *k : {"wl0_hwaddr", "action_service", "sshd_keyready"}) nvram_unset(k);
  for (const char *k : {"wan_get_dns", "openvpn_get_dns", "ddns_change", "wan_get_domain", "ping_ip", "ping_times",
                        "filter_port", "upnp_wan_proto"})
    nvram_set(k, "");
  nvram_set("filter_id", "1");
  int tunnels = number_or_zero("oet_tunnels");
  if (tunnels > max_oet_tunnels) tunnels = max_oet_tunnels;
  for (int i = 1; i <= tunnels; i++) nvram_nset("0", "oet%d_failstate", i);
  for (int i = 0; i < 1000; i++) {
    char key[24];
    snprintf(key, sizeof key, "forward_port%d", i);
    unset_if_set(key);
  }
  nvram_set("forward_cur", "0");
}

void old_values(void) {
  if (check_hw_type() == HW_BCM4702) {
    nvram_set("opo", "0");
    nvram_set("ag0", "0");
  }
  for (int i = 1; i <= 4; i++)
    if (nvram_nmatch("full", "svqos_port%dbw", i)) nvram_nset("FULL", "svqos_port%dbw", i);
  for (int i = 0; i <= 7; i++) {
    char key[24];
    snprintf(key, sizeof key, "filter_services%d", i);
    unset_if_set(key);
  }
  for (int i = 1; i <= 20; i++) {
    char key[24];
    snprintf(key, sizeof key, "tod%d_enabled", i);
    unset_if_set(key);
  }
  for (const char *k : {"3gcontrol", "3gdata", "wan_3g_mode", "wan_3g_signal", "wan_3g_status", "wan_3g_imsi"})
    unset_if_set(k);
  for (const char *k : {"openvpn_lzo", "openvpncl_lzo"}) {
    if (nvram_match(k, "0")) nvram_set(k, "no");
    if (nvram_match(k, "1")) nvram_set(k, "adaptive");
  }
  for (const char *k : {"vdsl_state", "fromvdsl", "do_reboot"}) unset_if_set(k);
  nvram_set("auth_time", "0");
  nvram_set("dist_type", "std");
  if (nvram_empty("hopseq") || nvram_empty("hopdwell")) {
    nvram_set("hopdwell", "1000");
    nvram_set("hopseq", "0");
  }
  unset_if_set("lasthour");
  const char *aqd = nvram_safe_get("svqos_aqd");
  bool known = false;
  for (const char *q : {"codel", "fq_codel", "fq_codel_fast", "pie", "cake"}) known = known || !strcmp(aqd, q);
  if (!known) nvram_set("svqos_aqd", "sfq");
}

// A QoS list: entries of blank-separated fields, each ended by "|". Older
// firmware wrote fewer fields; the missing ones are "0". An entry without
// the required fields ends the list, and what follows it is dropped.
std::string rewrite_qos_list(std::string_view list, size_t fields, size_t required,
                             bool (*keep)(const std::vector<std::string> &)) {
  std::string out;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t bar = list.find('|', pos);
    std::string_view entry = list.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos);
    pos = bar == std::string_view::npos ? list.size() : bar + 1;
    std::vector<std::string> f;
    size_t i = 0;
    while (f.size() < fields) {
      while (i < entry.size() && isspace(static_cast<unsigned char>(entry[i]))) i++;
      if (i == entry.size()) break;
      size_t start = i;
      while (i < entry.size() && !isspace(static_cast<unsigned char>(entry[i]))) i++;
      f.emplace_back(entry.substr(start, std::min<size_t>(i - start, 31)));
    }
    if (f.empty() && bar == std::string_view::npos) break;
    if (f.size() < required) break;
    while (f.size() < fields) f.emplace_back("0");
    if (keep && !keep(f)) continue;
    if (!out.empty()) out += ' ';
    for (const std::string &w : f) out += w + " ";
    out += '|';
  }
  return out;
}

// Entries made for the daemons' own clients are rebuilt at run time.
bool not_a_daemon_entry(const std::vector<std::string> &f) { return f[3] != "hostapd" && f[3] != "pppd"; }

void qos_lists(void) {
  if (const char *macs = nvram_get("svqos_macs"))
    nvram_set("svqos_macs", rewrite_qos_list(macs, 6, 4, not_a_daemon_entry).c_str());
  if (const char *ips = nvram_get("svqos_ips"))
    nvram_set("svqos_ips", rewrite_qos_list(ips, 5, 3, nullptr).c_str());
}

// "ath" and a digit at the start: the radio's name before the rename.
bool names_ath(std::string_view s) { return s.size() > 3 && s.substr(0, 3) == "ath" && isdigit(static_cast<unsigned char>(s[3])); }

std::string renamed(std::string_view s) { return names_ath(s) ? "wlan" + std::string(s.substr(3)) : std::string(s); }

// The separators stay as they were, so a script kept in a value keeps its
// lines and spacing.
std::string renamed_words(std::string_view v) {
  std::string out;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == ' ') {
      out += v[i++];
      continue;
    }
    size_t end = v.find(' ', i);
    if (end == std::string_view::npos) end = v.size();
    out += renamed(v.substr(i, end - i));
    i = end;
  }
  return out;
}

struct list_layout {
  const char *key;
  int fields;
  int iface;              // which field names the interface
  const char *defaults[10];  // for missing fields, or null for ""
  bool colon;             // static_route: ":"-joined with a trailing ":"
};

constexpr list_layout iface_lists[] = {
    {"bridgesif", 6, 1, {nullptr, nullptr, nullptr, "0", "1", "100"}, false},
    {"vlan_tags", 3, 0, {}, false},
    {"static_route", 5, 4, {}, true},
    {"mdhcpd", 5, 0, {}, false},
    {"olsrd_interfaces", 10, 0, {}, false},
};

void rename_list_ifaces(const list_layout &l) {
  const char *value = nvram_get(l.key);
  if (!value || !*value) return;
  std::string list = value, out;
  char entry[512];
  for (const char *p = foreach_first(list.c_str(), entry, " ", sizeof entry); *entry;
       p = foreach_last(p, entry, " ", sizeof entry)) {
    if (!out.empty()) out += ' ';
    for (int i = 0; i < l.fields; i++) {
      char field[128];
      const char *f = l.colon ? getentrybyidx_d(field, sizeof field, entry, i, ":")
                              : getentrybyidx(field, sizeof field, entry, i);
      std::string v = f ? f : (l.defaults[i] ? l.defaults[i] : "");
      if (i == l.iface) v = renamed(v);
      out += v;
      if (l.colon)
        out += ':';
      else if (i + 1 < l.fields)
        out += '>';
    }
  }
  nvram_set(l.key, out.c_str());
}

// False when the store could not give its pairs.
bool rename_ath_radios(void) {
  std::vector<char> buf(nvram_size() + 1);
  if (nvram_getall(buf.data(), buf.size()) < 0) return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char *p = buf.data(); *p; p += strlen(p) + 1) {
    const char *eq = strchr(p, '=');
    if (eq) pairs.emplace_back(std::string(p, eq), std::string(eq + 1));
  }
  for (const auto &[key, value] : pairs) {
    std::string k = key;
    if (names_ath(k))
      k = renamed(k);
    else if (k.compare(0, 7, "bat_ath") == 0 && names_ath(k.substr(4)))
      k = "bat_wlan" + k.substr(7);
    std::string v = renamed_words(value);
    if (k == key && v == value) continue;
    nvram_unset(key.c_str());
    nvram_set(k.c_str(), v.c_str());
  }
  for (const list_layout &l : iface_lists) rename_list_ifaces(l);
  return true;
}

}  // namespace

int start_nvram(void) {
  clear_volatile();
  old_values();
  qos_lists();

  int ver = number_or_zero("nvram_ver");
  if (ver <= 4) {
    nvram_set("nvram_ver", "5");
    nvram_set("block_multicast", "1");
    if (!rename_ath_radios()) return 0;
    nvram_async_commit();
  }
  if (ver <= 5) {
    nvram_set("nvram_ver", "6");
    nvram_set("portvlan_count", "16");
    nvram_set("portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
  }
  if (ver <= 6) {
    nvram_set("nvram_ver", "7");
    nvram_set("wifi_display", "wlan0");
  }
  if (ver <= 8) nvram_set("nvram_ver", "9");
  if (ver <= 9) {
    nvram_set("nvram_ver", "10");
    for (int i = 0; i <= 6; i++) {
      char key[16];
      snprintf(key, sizeof key, "port%dvlans", i);
      unset_if_set(key);
    }
    nvram_set("vlans", "0");
    nvram_commit();
  }
  return 0;
}
