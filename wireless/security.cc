// hostapd security lines: WPA/WPA2/WPA3 key management, protection, keys,
// fast transition, RADIUS servers and ciphers.
#include "wireless/security.h"

#include <net/if.h>

#include <initializer_list>
#include <string_view>

#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Turns the settings of one BSS into hostapd security lines. write_security_conf walks them in a
// fixed order, from bridge and logging through protection, keys, key management, fast transition
// and RADIUS to ciphers and rekeying. The words of the `akm` setting, read through akm_set, pick
// most branches. A refused value ends the work with false while earlier lines already stand in
// out, so the text is usable only after a true result. The code also writes to the store: AKM
// flags, and cipher switches that a later build_cipher_lists reads back.
constexpr const char *tag = "hostapd";

// Settings are named after the interface: bss "wlan0" and name "akm" give "wlan0_akm".
std::string key_of(const std::string &bss, const char *name) { return bss + "_" + name; }

std::string get(const std::string &bss, const char *name, const char *def = "") {
  return nvram_default_get(key_of(bss, name).c_str(), def);
}

// One BSS's AKM words.
class akm_set {
 public:
  explicit akm_set(std::string list) : list_(std::move(list)) {}
  // The branches in this file depend on whole-word matching: "psk" must not be found inside
  // "psk2", or a WPA2 network would be written as WPA1.
  bool has(std::string_view w) const { return has_word(list_, w); }
  bool any(std::initializer_list<std::string_view> ws) const {
    for (std::string_view w : ws)
      if (has(w)) return true;
    return false;
  }

 private:
  std::string list_;
};

// The space goes in front of a word and only when the list has one already, so lists have no
// leading or trailing blank.
void append_word(std::string &list, std::string_view w) {
  if (!list.empty()) list += ' ';
  list += w;
}

// A WPA passphrase is 8-63 printable ASCII characters; 64 hex digits are
// the key itself. Anything else hostapd would refuse or, worse, cut.
bool wpa_key_ok(std::string_view k) {
  // Length 64 is settled here alone: 64 characters that are not all hex are refused and never
  // tried as a passphrase.
  if (k.size() == 64) return parse_hex(k).has_value();
  if (k.size() < 8 || k.size() > 63) return false;
  for (unsigned char c : k)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

bool secret_ok(std::string_view s) {
  if (s.empty()) return false;
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative, fall
  // below 0x20 and be refused.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Logs and returns false in one step, so callers can write `return refuse(...)`. For keys and
// passwords they pass "" as the value, which keeps the secret out of the log.
bool refuse(const std::string &bss, const char *name, std::string_view value, const char *why) {
  log_refused(tag, key_of(bss, name).c_str(), value, why);
  return false;
}

// "radius_ipaddr", "radius_port", "radius_key" and the like: one server.
bool server_lines(config_lines &out, const std::string &bss, const char *kind, const char *addr_key,
                  const char *port_key, const char *secret_key) {
  // All three values are checked before the first line is written, so a refused value leaves no
  // half-written server behind.
  const std::string addr = get(bss, addr_key), port = get(bss, port_key), secret = get(bss, secret_key);
  if (!parse_ip(addr)) return refuse(bss, addr_key, addr, "not an IP address");
  if (!parse_port(port)) return refuse(bss, port_key, port, "not a port");
  if (!secret_ok(secret)) return refuse(bss, secret_key, "", "empty or with a control character");
  bool ok = out.addf(addr_key, "%s_server_addr=%s", kind, addr.c_str());
  // The call stands before `&& ok` so that the line is still attempted when an earlier one was
  // refused; the same order is used throughout the file.
  ok = out.addf(port_key, "%s_server_port=%s", kind, port.c_str()) && ok;
  return out.addf(secret_key, "%s_server_shared_secret=%s", kind, secret.c_str()) && ok;
}

void caching_lines(config_lines &out, const akm_set &a) {
  // One matching word is enough: "psk2 psk3" gets okc=1 although psk2 alone would switch the
  // caching off.
  if (a.any({"wpa3", "wpa3-192", "wpa3-128", "psk3", "owe"})) {
    out.fixed("okc=1");
  } else {
    out.fixed("okc=0");
    out.fixed("disable_pmksa_caching=1");
  }
}

}  // namespace

// Collects a cipher when its switch is "1" or its AKM demands it. With ccmp and tkip on,
// want_group true and strong false, the work list becomes "CCMP TKIP TKIP" and the group "CCMP
// TKIP".
cipher_lists build_cipher_lists(const std::string &bss, bool want_group, bool strong) {
  const akm_set a(get(bss, "akm"));
  struct cipher {
    const char *key, *akm, *pairwise, *group;
  };
  static constexpr cipher ciphers[] = {
      {"ccmp", nullptr, "CCMP", "CCMP"},
      {"tkip", nullptr, "TKIP", "TKIP"},
      {"ccmp-256", nullptr, "CCMP-256", "CCMP-256 GCMP-256 GCMP CCMP"},
      {"gcmp-256", "wpa3-192", "GCMP-256", "GCMP-256 GCMP CCMP"},
      {"gcmp", "wpa3-128", "GCMP", "GCMP CCMP"},
  };
  cipher_lists c;
  std::string work;
  for (const cipher &x : ciphers) {
    // The AKM column overrides the switch: with wpa3-192 in use, GCMP-256 is listed even when the
    // gcmp-256 switch is off. The null test must come first, as three rows have no AKM.
    if (get(bss, x.key) != "1" && !(x.akm && a.has(x.akm))) continue;
    append_word(c.pairwise, x.pairwise);
    append_word(work, x.group);
    // A weak group list keeps TKIP so that TKIP-only stations still join.
    if (!strong && std::string_view(x.key) != "tkip") append_word(work, "TKIP");
  }
  // Different ciphers contribute the same group words, so duplicates are dropped here and the
  // first occurrence sets the order. Without want_group the group stays empty.
  if (want_group)
    for (std::string_view w : words(work, " "))
      if (!has_word(c.group, w)) append_word(c.group, w);
  return c;
}

bool write_radius_lines(config_lines &out, const std::string &bss) {
  bool ok = true;
  const std::string local = get(bss, "local_ip", "0.0.0.0");
  if (!parse_ip(local)) return refuse(bss, "local_ip", local, "not an IP address");
  std::string own = local;
  if (local == "0.0.0.0") {
    own = nvram_safe_get("lan_ipaddr");
    if (!nvram_match("wan_proto", "disabled")) {
      const char *wan = get_wan_ipaddr();
      if (wan && *wan && std::string_view(wan) != "0.0.0.0") own = wan;
    }
  } else {
    ok = out.addf("local_ip", "radius_client_addr=%s", local.c_str()) && ok;
  }
  // Unlike a bad local_ip, an own address that does not parse only drops this line; the BSS is
  // still written.
  if (parse_ip(own)) ok = out.addf("lan_ipaddr", "own_ip_addr=%s", own.c_str()) && ok;
  out.fixed("eap_server=0");
  out.fixed("auth_algs=1");
  const std::string retry = get(bss, "radius_retry", "600");
  if (!parse_int(retry, 0, 86400)) return refuse(bss, "radius_retry", retry, "not a number of seconds");
  ok = out.addf("radius_retry", "radius_retry_primary_interval=%s", retry.c_str()) && ok;
  if (!server_lines(out, bss, "auth", "radius_ipaddr", "radius_port", "radius_key")) return false;
  const std::string addr2 = get(bss, "radius2_ipaddr");
  if (!addr2.empty() && addr2 != "0.0.0.0" && !get(bss, "radius2_port").empty() &&
      !server_lines(out, bss, "auth", "radius2_ipaddr", "radius2_port", "radius2_key"))
    return false;
  // Accounting has no such skip: with acct at "1", an empty address is refused.
  if (get(bss, "acct") == "1" && !server_lines(out, bss, "acct", "acct_ipaddr", "acct_port", "acct_key"))
    return false;
  return ok;
}

// Refused values return at once, while refused lines are gathered in ok and in out.ok() and only
// decide the result at the end. `first` matters solely for the TKIP case of the older `crypto`
// setting.
bool write_security_conf(config_lines &out, const std::string &bss, bool first) {
  const akm_set a(get(bss, "akm"));
  bool ok = true;
  if (get(bss, "bridged") == "1") {
    char buf[IFNAMSIZ + 1] = "";
    const char *br = getBridge(bss.c_str(), buf, sizeof buf);
    if (br && *br) ok = out.addf("bridge", "bridge=%s", br) && ok;
  }
  out.fixed("logger_syslog=-1");
  const std::string debug = get(bss, "wpa_debug");
  // 1 and 2 are passed on as they are, 3 becomes level 0, hostapd's most verbose, and other values
  // leave the level line out.
  if (debug == "1" || debug == "2") out.addf("wpa_debug", "logger_syslog_level=%s", debug.c_str());
  if (debug == "3") out.fixed("logger_syslog_level=0");
  out.fixed("logger_stdout=-1");
  out.fixed("logger_stdout_level=2");
  const std::string eapol = get(bss, "eapol_version", "1");
  if (!parse_int(eapol, 1, 3)) return refuse(bss, "eapol_version", eapol, "not 1, 2 or 3");
  out.addf("eapol_version", "eapol_version=%s", eapol.c_str());
  out.fixed("eapol_key_index_workaround=0");
  if (get(bss, "disable_eapol_key_retries") == "1") out.fixed("wpa_disable_eapol_key_retries=1");

  const bool wpa1 = a.any({"psk", "wpa"});
  const bool rsn = a.any({"psk2", "psk3", "owe", "wpa2", "wpa3", "wpa3-192", "wpa3-128", "wpa2-sha256", "wpa2-sha384",
                          "psk2-sha256"});
  // Bit 0 stands for WPA and bit 1 for RSN: "psk" gives 1, "psk2" or "psk3" gives 2, and "psk
  // psk2" gives 1 | 2 = 3.
  out.addf("akm", "wpa=%d", (wpa1 ? 1 : 0) | (rsn ? 2 : 0));
  static constexpr const char *flagged[] = {"psk",         "psk2",        "psk2-sha256", "psk3",
                                            "owe",         "wpa",         "wpa2",        "wpa2-sha256",
                                            "wpa2-sha384", "wpa3",        "wpa3-128",    "wpa3-192"};
  // Each AKM word in use is also stored as a switch of its own, for example wlan0_psk2 = 1.
  for (const char *w : flagged)
    if (a.has(w)) nvram_set(key_of(bss, w).c_str(), "1");

  const bool s = a.any({"wpa3", "wpa3-192", "wpa3-128", "psk3", "owe"});
  const bool modern = s || a.any({"wpa2-sha256", "wpa2-sha384", "psk2-sha256"});
  const bool legacy = a.any({"psk", "psk2", "wpa", "wpa2"});
  const std::string mfp = get(bss, "mfp", "0");
  // Protection is required (2) when only newer AKMs are in use. "psk2 psk3" with mfp 0 reaches the
  // next branch through `modern` and gets 1, so WPA2 stations without protection can still join,
  // while sae_require_mfp=1 holds SAE stations to it. An mfp of 0 therefore takes effect only for
  // older AKMs.
  if (modern && !legacy) {
    out.fixed("ieee80211w=2");
    if (s) out.fixed("sae_require_mfp=1");
  } else if (mfp == "1" || mfp == "-1" || modern) {
    out.fixed(mfp == "1" ? "ieee80211w=2" : "ieee80211w=1");
    if (s) out.fixed("sae_require_mfp=1");
  } else if (get(bss, "mbo", "0") == "1") {
    out.fixed("ieee80211w=1");
  } else if (mfp == "0") {
    out.fixed("ieee80211w=0");
  }

  // Only a BSS without any PSK AKM takes its SAE password from sae_key. In mixed mode wpa_psk
  // serves both, since hostapd uses wpa_passphrase for SAE when no sae_password is given.
  const bool psk_family = a.any({"psk", "psk2", "psk2-sha256"});
  if (a.has("psk3") && !psk_family) {
    const std::string sae = get(bss, "sae_key");
    if (!secret_ok(sae)) return refuse(bss, "sae_key", "", "empty or with a control character");
    // hostapd ends the password at any of these and reads the rest as the
    // entry's peer, VLAN, public key or identifier.
    for (const char *param : {"|mac=", "|vlanid=", "|pk=", "|id="})
      if (sae.find(param) != std::string::npos) return refuse(bss, "sae_key", "", "holds an sae_password parameter");
    ok = out.addf("sae_key", "sae_password=%s", sae.c_str()) && ok;
  } else if (psk_family || a.has("psk3")) {
    const std::string k = get(bss, "wpa_psk");
    if (!wpa_key_ok(k)) return refuse(bss, "wpa_psk", "", "not 8-63 printable characters or 64 hex digits");
    // The length tells the two forms apart: 64 characters have passed as hex and go out as the raw
    // key, anything shorter as a passphrase.
    ok = out.addf("wpa_psk", k.size() == 64 ? "wpa_psk=%s" : "wpa_passphrase=%s", k.c_str()) && ok;
  }

  const bool ft = get(bss, "ft") == "1";
  // A row adds its name when one of its AKM words is set and, for rows marked ft, fast transition
  // is on. "psk2 psk3" with ft gives "WPA-PSK SAE FT-SAE FT-PSK ".
  struct mgmt {
    const char *name;
    std::initializer_list<std::string_view> when;
    bool ft;
  };
  const mgmt mgmts[] = {
      {"WPA-PSK", {"psk", "psk2"}, false},
      {"SAE", {"psk3"}, false},
      {"OWE", {"owe"}, false},
      {"WPA-PSK-SHA256", {"psk2-sha256"}, false},
      {"WPA-EAP", {"wpa", "wpa2", "wpa3"}, false},
      {"WPA-EAP-SHA256", {"wpa2-sha256"}, false},
      {"WPA-EAP-SHA384", {"wpa2-sha384"}, false},
      {"WPA-EAP-SUITE-B", {"wpa3-128"}, false},
      {"WPA-EAP-SUITE-B-192", {"wpa3-192"}, false},
      {"FT-SAE", {"psk3"}, true},
      {"FT-PSK", {"psk", "psk2", "psk2-sha256"}, true},
      {"FT-EAP-SHA384", {"wpa3-192"}, true},
      {"FT-EAP", {"wpa3-128", "wpa2-sha256", "wpa2-sha384", "wpa", "wpa2", "wpa3"}, true},
  };
  std::string km = "wpa_key_mgmt=";
  for (const mgmt &m : mgmts)
    if ((!m.ft || ft) && a.any(m.when)) km += std::string(m.name) + " ";
  out.fixed(km);

  if (a.has("owe")) {
    const std::string ifname = get(bss, "owe_ifname");
    if (!ifname.empty() && !parse_ifname(ifname)) return refuse(bss, "owe_ifname", ifname, "not an interface name");
    out.addf("owe_ifname", "owe_transition_ifname=%s", ifname.c_str());
    out.fixed("owe_groups=19 20 21");
  }
  if (a.has("psk3")) out.fixed("sae_groups=19 20 21");

  // OWE has no FT row in the table above, so a BSS with OWE alone gets no fast transition lines
  // and its nas and domain are not checked.
  const bool not_only_owe = a.any({"psk", "psk2", "psk2-sha256", "psk3", "wpa", "wpa2", "wpa2-sha256",
                                   "wpa2-sha384", "wpa3", "wpa3-128", "wpa3-192"});
  if (ft && not_only_owe) {
    const std::string nas = get(bss, "nas"), domain = get(bss, "domain");
    const std::string over_ds = get(bss, "ft_over_ds", "0"), deadline = get(bss, "deadline", "1000");
    if (nas.empty() || nas.size() > 48) return refuse(bss, "nas", nas, "not 1-48 characters");
    // A mobility domain is two octets, hence exactly four hex digits. The length is tested
    // separately because parse_hex is also used for 64-digit keys.
    if (domain.size() != 4 || !parse_hex(domain)) return refuse(bss, "domain", domain, "not 4 hex digits");
    if (!parse_int(over_ds, 0, 1)) return refuse(bss, "ft_over_ds", over_ds, "not 0 or 1");
    if (!parse_int(deadline, 1000, 65535)) return refuse(bss, "deadline", deadline, "not 1000-65535");
    // nas is the only free text in this group, so its result is kept in ok; the other values have
    // already been narrowed to digits.
    ok = out.addf("nas", "nas_identifier=%s", nas.c_str()) && ok;
    out.addf("domain", "mobility_domain=%s", domain.c_str());
    out.addf("ft_over_ds", "ft_over_ds=%s", over_ds.c_str());
    out.fixed("ft_psk_generate_local=1");
    out.fixed("pmk_r1_push=1");
    out.addf("deadline", "reassociation_deadline=%s", deadline.c_str());
  }

  if (a.any({"wpa3-192", "wpa3-128", "wpa2-sha256", "wpa2-sha384", "wpa", "wpa2", "wpa3"})) {
    out.fixed("ieee8021x=1");
    if (!write_radius_lines(out, bss)) return false;
  }

  // No group list is requested: hostapd derives the group cipher from the pairwise list itself.
  const cipher_lists c = build_cipher_lists(bss, false, false);
  if (!c.pairwise.empty()) {
    out.addf("ccmp", "wpa_pairwise=%s", c.pairwise.c_str());
    // The stronger suite is tested first, so a BSS with both Suite B AKMs gets BIP-GMAC-256.
    if (a.has("wpa3-192")) {
      out.fixed("group_mgmt_cipher=BIP-GMAC-256");
      out.fixed("okc=1");
    } else if (a.has("wpa3-128")) {
      out.fixed("group_mgmt_cipher=BIP-GMAC-128");
      out.fixed("okc=1");
    } else if (mfp == "1" || mfp == "-1" ||
               a.any({"wpa3", "psk2-sha256", "wpa2-sha256", "wpa2-sha384", "psk3", "owe"})) {
      out.fixed("group_mgmt_cipher=AES-128-CMAC");
      caching_lines(out, a);
    } else {
      out.fixed("okc=0");
      out.fixed("disable_pmksa_caching=1");
    }
  } else {
    // Used when no cipher switch is set and no AKM implies a cipher: the single `crypto` word is
    // translated and its switches are stored. "tkip+aes" writes "TKIP CCMP" and sets ccmp and
    // tkip, so the next run takes the branch above and writes "CCMP TKIP". A word outside the
    // table adds no pairwise line.
    struct legacy_crypto {
      const char *value, *pairwise;
      std::initializer_list<const char *> switches;
    };
    const legacy_crypto table[] = {
        {"aes", "CCMP", {"ccmp"}},
        {"ccmp-256", "CCMP-256", {"ccmp-256"}},
        {"gcmp", "GCMP", {"gcmp"}},
        {"gcmp-256", "GCMP-256", {"gcmp-256"}},
        {"tkip", "TKIP", {"tkip"}},
        {"tkip+aes", "TKIP CCMP", {"ccmp", "tkip"}},
    };
    const std::string crypto = get(bss, "crypto");
    for (const legacy_crypto &l : table) {
      if (crypto != l.value) continue;
      for (const char *sw : l.switches) nvram_set(key_of(bss, sw).c_str(), "1");
      // 802.11n does not allow TKIP at HT rates, so a TKIP-only BSS that is not the first has 11n
      // turned off.
      if (crypto == "tkip" && !first) out.fixed("ieee80211n=0");
      out.fixed(std::string("wpa_pairwise=") + l.pairwise);
    }
    caching_lines(out, a);
  }

  const std::string rekey = get(bss, "wpa_gtk_rekey");
  // An empty value writes nothing and leaves the interval to hostapd; 0 is accepted and written.
  // The upper limit is one year, 86400 * 365 = 31536000 seconds.
  if (!rekey.empty()) {
    if (!parse_int(rekey, 0, 86400 * 365)) return refuse(bss, "wpa_gtk_rekey", rekey, "not a number of seconds");
    out.addf("wpa_gtk_rekey", "wpa_group_rekey=%s", rekey.c_str());
  }
  const std::string strict = get(bss, "wpa_strict_rekey", "0");
  if (!parse_int(strict, 0, 1)) return refuse(bss, "wpa_strict_rekey", strict, "not 0 or 1");
  out.addf("wpa_strict_rekey", "wpa_strict_rekey=%s", strict.c_str());
  return ok && out.ok();
}

// Reads akm and mfp itself, so it does not depend on the security lines having been built.
void load_crypto_modules(const std::string &bss) {
  insmod("crypto_hash crypto_null aead ctr ccm cmac");
  const akm_set a(get(bss, "akm"));
  const std::string mfp = get(bss, "mfp", "0");
  // The GCM modules follow when protection is on or a newer AKM is set. gf128mul is named first
  // because ghash-generic builds on it.
  if (mfp == "1" || mfp == "-1" ||
      a.any({"psk3", "owe", "wpa3", "wpa3-192", "wpa3-128", "wpa2-sha256", "wpa2-sha384", "psk2-sha256"}))
    insmod("gf128mul ghash-generic gcm");
}
