// One access point's section of a hostapd file: address, MAC list,
// network name, security, signal limits, airtime and the 802.11v/k/MBO
// extras.
#include <net/if.h>

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "platform/board.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wireless/hostapd.h"
#include "wireless/security.h"

using namespace hostapd_caps;

namespace {

// Turns the settings of one access point into its part of the hostapd file, line by line in one
// pass. Two kinds of bad value are kept apart: a wrong number or switch costs only its own line,
// while a bad SSID, secret or text line refuses the whole section. The radio section must have
// been built before, because the channel and its VHT flags come from there. Besides returning
// text, the pass stores the BSS's address back into the settings, and the MAC list files travel in
// the result for the caller to write.
constexpr const char *tag = "hostapd";

std::string key_of(const std::string &b, const char *name) { return b + "_" + name; }

std::string get(const std::string &b, const char *name, const char *def = "") {
  return nvram_default_get(key_of(b, name).c_str(), def);
}

// def when unset, which stays unset: a fallback of this writer's own.
std::string get_or(const std::string &b, const char *name, const char *def) {
  // Only a null gives def; a value stored as empty comes back empty.
  const char *v = nvram_get(key_of(b, name).c_str());
  return v ? v : def;
}

// A line from a number setting; a value that is no number in range leaves
// the line out (hostapd's default applies), logged.
void number_line(config_lines &out, const std::string &b, const char *name, const char *def, long long lo,
                 long long hi, const char *directive) {
  // The default passes the same range check as a stored value, and the parsed number is printed,
  // not the raw text. A dtim of 300 is outside 1 to 255, so no dtim_period line appears.
  const std::string key = key_of(b, name), v = get(b, name, def);
  if (auto n = checked_int(tag, key.c_str(), v, lo, hi)) out.addf(key.c_str(), "%s=%lld", directive, *n);
}

// The result is false in every case, so a caller can log and fail in one return. Callers that drop
// just one line ignore it.
bool refuse(const std::string &b, const char *name, std::string_view value, const char *why) {
  log_refused(tag, key_of(b, name).c_str(), value, why);
  return false;
}

// The BSS's address: the primary's (cloned, stored or its own) for the
// first BSS, a derived one for the others unless one is stored.
std::string bss_address(const char *x, const std::string &b, int index) {
  std::optional<std::array<uint8_t, 6>> base;
  const std::string clone = nvram_safe_get("def_whwaddr");
  // The cloned address is meant for the first radio only, and an all-zero one counts as not set.
  if (nvram_match("mac_clone_enable", "1") && clone != "00:00:00:00:00:00" && !clone.empty() &&
      std::string_view(x) == "wlan0")
    base = parse_mac(clone);
  if (!base) base = parse_mac(get(x, "hwaddr"));
  if (!base) {
    char hw[18] = "";
    if (get_hwaddr(x, hw, sizeof hw) == 0) base = parse_mac(hw);
  }
  if (index > 0) {
    // A stored address wins over a derived one. Since hostapd_bss_section stores what it gets from
    // here, a derived address is found as stored on the next run.
    const std::string stored = get(b, "hwaddr");
    if (auto own = parse_mac(stored)) {
      base = own;
    } else if (base) {
      // The bad value is only logged; an address is still derived from the primary's.
      if (!stored.empty()) refuse(b, "hwaddr", stored, "not a MAC address");
      std::array<uint8_t, 6> &a = *base;
      const int brand = getRouterBrand();
      if (brand == 1052929 || brand == 1057025) {
        // Bit 0x02 marks a locally administered address. The last byte wraps without a carry: FE
        // with index 3 becomes 01.
        a[0] |= 0x02;
        a[5] = static_cast<uint8_t>(a[5] + (index & 15));
      } else {
        // The index goes into the first byte above the two flag bits. A primary starting with 00
        // gives 02, 06 and 0A for index 1, 2 and 3. Bit 0x01 is left alone, so a unicast address
        // stays unicast.
        a[0] ^= static_cast<uint8_t>(((index - 1) << 2) | 0x02);
      }
    }
  }
  // With no address from any source the caller writes no bssid line and stores nothing.
  if (!base) return "";
  char text[18];
  const std::array<uint8_t, 6> &a = *base;
  snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return text;
}

// A WEP key as hostapd takes it: 10, 26 or 32 hex digits, or 5, 13 or 16
// characters quoted.
std::optional<std::string> wep_key(std::string_view k) {
  if ((k.size() == 10 || k.size() == 26 || k.size() == 32) && parse_hex(k)) return std::string(k);
  // The two sets of lengths do not overlap, so a value of 10, 26 or 32 characters that is not hex
  // ends here.
  if (k.size() != 5 && k.size() != 13 && k.size() != 16) return std::nullopt;
  // A quote inside the key would end the quoted value early, and hostapd reads one line per
  // directive, so control bytes cannot pass either.
  for (unsigned char c : k)
    if (c < 0x20 || c > 0x7e || c == '"') return std::nullopt;
  return "\"" + std::string(k) + "\"";
}

// hostapd's scale runs the other way from what 3 suggests: level 0 logs the most. Other values
// write no line.
void syslog_level(config_lines &out, const std::string &b) {
  const std::string debug = get(b, "wpa_debug");
  if (debug == "1") out.fixed("logger_syslog_level=1");
  if (debug == "2") out.fixed("logger_syslog_level=2");
  if (debug == "3") out.fixed("logger_syslog_level=0");
}

bool wep_lines(config_lines &out, const std::string &b) {
  out.fixed("logger_syslog=-1");
  syslog_level(out, b);
  out.fixed("logger_stdout=-1");
  out.fixed("logger_stdout_level=2");
  const std::string auth = get(b, "authmode");
  // auth_algs is a bit mask: 1 is open system, 2 shared key, 3 both.
  out.fixed(auth == "shared" ? "auth_algs=2" : auth == "auto" ? "auth_algs=3" : "auth_algs=1");
  const std::string def = get_or(b, "key", "1");
  const auto index = parse_int(def, 1, 4);
  if (!index) return refuse(b, "key", def, "not a key number 1-4");
  // Settings count keys from 1 and hostapd from 0: with key set to 2, key2 is written as wep_key1
  // and wep_default_key is 1. Empty keys are skipped unless the default one is empty, which
  // refuses the BSS.
  for (int k = 1; k <= 4; k++) {
    const std::string name = "key" + std::to_string(k), v = get(b, name.c_str());
    if (v.empty()) {
      if (k == *index) return refuse(b, name.c_str(), v, "the default key is empty");
      continue;
    }
    const auto key = wep_key(v);
    // The value is left out of the log call because it is a secret.
    if (!key) return refuse(b, name.c_str(), "", "not a 40, 104 or 128 bit key");
    out.addf(key_of(b, name.c_str()).c_str(), "wep_key%d=%s", k - 1, key->c_str());
  }
  out.addf("key", "wep_default_key=%lld", *index - 1);
  return true;
}

// The first match decides, so wep beside psk2 gives WEP lines. False means the BSS must be left
// out; an akm with none of these words adds nothing and returns true.
bool security_lines(config_lines &out, const std::string &b, bool first) {
  const std::string akm = get(b, "akm");
  if (has_word(akm, "wep")) return wep_lines(out, b);
  if (has_word(akm, "disabled")) return true;
  for (const char *w : {"psk", "psk2", "psk3", "wpa", "wpa2", "wpa3", "owe", "wpa3-128", "wpa3-192", "wpa2-sha256",
                        "wpa2-sha384", "psk2-sha256"})
    if (has_word(akm, w)) return write_security_conf(out, b, first);
  if (has_word(akm, "radius")) {
    out.fixed("ieee8021x=1");
    return write_radius_lines(out, b);
  }
  return true;
}

// The 802.11v, 802.11k and MBO lines.
void roaming_lines(config_lines &out, const std::string &b) {
  if (get(b, "80211v") == "1") {
    // The comparison gives 0 or 1, so unset or odd values turn the feature off instead of dropping
    // the line, unlike switch_line.
    out.addf("wnm_sleep_mode", "wnm_sleep_mode=%d", get(b, "wnm_sleep_mode") == "1");
    out.addf("wnm_sleep_mode_no_keys", "wnm_sleep_mode_no_keys=%d", get(b, "wnm_sleep_mode_no_keys") == "1");
    out.addf("bss_transition", "bss_transition=%d", get(b, "bss_transition") == "1");
    // Proxy ARP is written as on only for a bridged BSS, and client isolation is switched on with
    // it.
    if (get(b, "proxy_arp") == "1" && get(b, "bridged") == "1") {
      out.fixed("ap_isolate=1");
      out.fixed("proxy_arp=1");
    } else {
      out.fixed("proxy_arp=0");
    }
    if (get(b, "time_advertisement") == "1") {
      out.fixed("time_advertisement=2");
      const char *tz = hostapd_zone_tz(get(b, "time_zone"));
      // A zone that is not in the table gives a null pointer, which must not reach %s, so the
      // Berlin entry stands in.
      out.addf("time_zone", "time_zone=%s", tz ? tz : hostapd_zone_tz("Europe/Berlin"));
    } else {
      out.fixed("time_advertisement=0");
    }
  }
  if (get(b, "80211k") == "1") {
    out.addf("rrm_neighbor_report", "rrm_neighbor_report=%d", get(b, "rrm_neighbor_report") == "1");
    out.addf("rrm_beacon_report", "rrm_beacon_report=%d", get(b, "rrm_beacon_report") == "1");
  }
  if (get(b, "mbo") == "1") {
    out.fixed("mbo=1");
    const std::string pref = get(b, "mbo_cell_data_conn_pref", "0");
    // Another value drops this line only; mbo=1 stays.
    if (pref == "0" || pref == "1" || pref == "255")
      out.addf("mbo_cell_data_conn_pref", "mbo_cell_data_conn_pref=%s", pref.c_str());
    else
      refuse(b, "mbo_cell_data_conn_pref", pref, "not 0, 1 or 255");
  }
}

// A 0/1 switch written as hostapd's number; anything else leaves the line
// out.
void switch_line(config_lines &out, const std::string &b, const char *name, const char *def, const char *directive) {
  const std::string v = get(b, name, def);
  if (v == "0" || v == "1")
    out.addf(key_of(b, name).c_str(), "%s=%s", directive, v.c_str());
  else
    refuse(b, name, v, "not 0 or 1");
}

}  // namespace

// Settings shared by the radio are read under x, the primary, and the BSS's own under b. The
// result is either a whole section or refused with an empty conf.
hostapd_text hostapd_bss_section(const char *x, const std::string &b, int index, bool first, const hostapd_phy &phy,
                                 const hostapd_channel &chan) {
  hostapd_text t;
  config_lines out(tag);
  out.addf("m2u", "multicast_to_unicast=%d", get(b, "m2u", "0") == "1");
  // issuperchannel answers false for every phy, so in effect this needs a channel narrower than 80
  // MHz, turbo_qam set to 1 and a VHT phy with 2.4 GHz channels.
  const bool qam = has_qam256(phy) && has_2ghz(phy) &&
                   (chan.width < 80 || (issuperchannel(phy) && get(x, "regulatory") == "0" &&
                                        get(x, "fwtype") == "ostrel")) &&
                   get(x, "turbo_qam") == "1";
  // These lines describe the whole radio, so they appear once, in the first BSS; later ones get
  // just vendor_vht.
  if (qam && first) {
    out.addf("turbo_qam", "vht_capab=%s", chan.vht.c_str());
    out.fixed("ieee80211ac=1");
    hostapd_oper_lines(out, "vht", chan);
  }
  out.fixed("no_country_ie=1");
  if (qam) out.fixed("vendor_vht=1");
  if (index == 0) switch_line(out, b, "preamble", "1", "preamble");
  switch_line(out, b, "d_lowack", "1", "disassoc_low_ack");
  const std::string mode = get(b, "mode");
  if (mode == "wdsap" || mode == "apup") {
    out.fixed("wds_sta=1");
    if (mode == "apup") out.fixed("apup=1");
  }
  switch_line(out, b, "wmm", "1", "wmm_enabled");
  if (has_uapsd(phy)) switch_line(out, b, "uapsd", "0", "uapsd_advertisement_enabled");
  const std::string addr = bss_address(x, b, index);
  if (!addr.empty()) {
    out.addf("hwaddr", "bssid=%s", addr.c_str());
    nvram_set(key_of(b, "hwaddr").c_str(), addr.c_str());
    fprintf(stderr, "setup %s %s\n", b.c_str(), addr.c_str());
  }
  // The list goes into t.files, not to disk. If the section is refused later, write_hostapd_conf
  // returns before it writes them.
  setMacFilter(out, t, b);
  if (get(b, "ap_isolate", "0") == "1") out.fixed("ap_isolate=1");
  out.addf("closed", "ignore_broadcast_ssid=%d", get(b, "closed", "0") == "1");
  number_line(out, b, "maxassoc", "256", 1, 2007, "max_num_sta");
  number_line(out, b, "dtim", "2", 1, 255, "dtim_period");

  bool ok = true;
  const std::string ssid = get(b, "ssid", "ostrel");
  // The limit counts bytes, not characters, so a name in UTF-8 may hold fewer than 32 letters.
  // From here on ok skips the bridge and security steps after a refusal.
  if (ssid.empty() || ssid.size() > 32) ok = refuse(b, "ssid", ssid, "not 1-32 bytes");
  if (ok) ok = out.addf(key_of(b, "ssid").c_str(), "ssid=%s", ssid.c_str());
  if (ok && get(b, "bridged") == "1") {
    char buf[IFNAMSIZ + 1] = "";
    const char *br = getBridge(b.c_str(), buf, sizeof buf);
    if (br && *br) {
      // A bad bridge name is logged and costs only this line, as the result of refuse is not used.
      if (parse_ifname(br))
        out.addf("bridge", "bridge=%s", br);
      else
        refuse(b, "bridged", br, "its bridge is no interface name");
    }
  }
  if (ok) ok = security_lines(out, b, first);
  // A section cut short could lack its security lines and come up as an open network, so it is
  // dropped whole. out.ok() also catches refused lines whose result was ignored above.
  if (!ok || !out.ok()) {
    ost_loginfo(tag, "%s left out: a refused value above\n", b.c_str());
    t.refused = true;
    return t;
  }

  number_line(out, b, "connect", "-128", -128, 0, "signal_connect");
  number_line(out, b, "stay", "-128", -128, 0, "signal_stay");
  number_line(out, b, "poll_time", "10", 1, 3600, "signal_poll_time");
  number_line(out, b, "strikes", "3", 1, 100, "signal_strikes");
  const std::string at = get(x, "at_policy");
  // The policy belongs to the radio, the numbers to the BSS. Policy 1 writes the weight alone,
  // policy 2 the weight and the limit.
  if (at == "1" || at == "2") number_line(out, b, "at_weight", "1", 1, 255, "airtime_bss_weight");
  if (at == "2") number_line(out, b, "at_limit", "0", 0, 1, "airtime_bss_limit");
  if (get(b, "rts") == "1") number_line(out, b, "rtsvalue", "500", 0, 65535, "rts_threshold");

  const std::string owe = get(b, "owe_ifname");
  if (!owe.empty()) {
    if (!parse_ifname(owe)) {
      refuse(b, "owe_ifname", owe, "not an interface name");
    } else if (has_word(get(x, "vifs"), owe) && get(owe, "net_mode") != "disabled" &&
               get(owe, "mode") != "disabled" && get(owe, "owe") == "1") {
      out.addf("owe_ifname", "owe_transition_ifname=%s", owe.c_str());
    }
  }
  roaming_lines(out, b);

  const std::string config = get(b, "config");
  if (!config.empty()) {
    // The user's own directives, as they are.
    out.fixed("");
    out.fixed(config);
    out.fixed("");
  }
  // A second check is needed because lines were added since the first one. A number out of range
  // does not count here, as number_line never hands it to out.
  if (!out.ok()) {
    ost_loginfo(tag, "%s left out: a refused value above\n", b.c_str());
    t.refused = true;
    return t;
  }
  t.conf = out.text();
  return t;
}
