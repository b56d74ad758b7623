// wpa_supplicant networks: pre-shared key and SAE, open and WEP, with the
// mode, frequency and width lines of mesh points and ad-hoc cells.
#include "wireless/supplicant.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/board.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "platform/words.h"
#include "wireless/if_settings.h"
#include "wireless/security.h"

namespace {

// Builds the wpa_supplicant configuration of one interface and writes it to /tmp.
// write_supplicant_conf checks the name, loads crypto modules, lights the LED and calls
// write_supplicant_file, which lets build_supplicant_conf choose the PSK/SAE, EAP or open/WEP
// variant by the `akm` setting. The variants append to a shared config_lines; global lines must
// come before "network={" and tabbed ones inside the block. A refused value can leave the text
// half built, so nothing is written unless the result is `written`. The smaller line writers are
// exported and work from the interface name alone.
constexpr const char *tag = "wpa_supplicant";

using iface = if_settings;

bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (v == s) return true;
  return false;
}

// Logs the refusal under the interface's full setting name and returns false for use in a return
// statement. Callers pass "" in place of a key or password.
bool refuse(const iface &x, const char *name, std::string_view value, const char *why) {
  log_refused(tag, x.key(name).c_str(), value, why);
  return false;
}

// Macros, because the words are pasted into the braces of an initializer list in the one_of calls.
#define VHT_MODES "ac-only", "acn-mixed", "ax-only", "xacn-mixed", "mixed"
#define HT_MODES \
  "n-only", "n2-only", "ac-only", "acn-mixed", "xacn-mixed", "ax-only", "n5-only", "na-only", "ng-only", "mixed", "axg-only"

bool ssid_ok(const iface &x, const std::string &ssid) { return supplicant_ssid_ok(x.name, ssid); }

// The width setting as a number of MHz: "2040" (20/40) and "80+80" read
// by their leading digits, as wide as they are.
int channel_width(const iface &x) { return nvram_geti(x.key("channelbw").c_str()); }

// Short guard interval is only ever switched off here: any value but "0" writes no line.
void sgi_line(config_lines &out, const iface &x) {
  if (is_mac80211(x.name.c_str()) && x.get("shortgi") == "0") out.fixed("\tdisable_sgi=1");
}

// Blanks are removed from the first 31 characters, and what remains must be 17 long, six hex pairs
// and five colons. An all-zero or malformed address just leaves the line out, so the interface is
// not tied to one access point; nothing is refused.
void bssid_line(config_lines &out, const iface &x, const char *key) {
  std::string b;
  for (char c : x.get(key).substr(0, 31))
    if (c != ' ') b += c;
  if (b.size() == 17 && b != "00:00:00:00:00:00" && parse_mac(b)) out.addf(key, "\tbssid=%s", b.c_str());
}

// A WPA passphrase is 8-63 printable characters between quotes, or the 64
// hex digits of the key. wpa_supplicant reads a quoted value up to its last
// quote, so a quote inside stays part of it.
bool psk_ok(const std::string &k) {
  if (k.size() == 64) return parse_hex(k).has_value();
  if (k.size() < 8 || k.size() > 63) return false;
  for (unsigned char c : k)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Mesh points and ad-hoc cells have no access point to dictate the channel, so frequency and width
// are spelled out here. False means a value was refused and the block is incomplete.
bool mesh_adhoc_lines(config_lines &out, const iface &x, bool adhoc, bool mesh) {
  if (mesh) {
    const std::string fwd = x.get("mesh_fwding", "1");
    if (!parse_int(fwd, 0, 1)) return refuse(x, "mesh_fwding", fwd, "not 0 or 1");
    out.fixed("\tmode=5");
    out.addf("mesh_fwding", "\tmesh_fwding=%s", fwd.c_str());
  } else {
    out.fixed("\tmode=1");
  }
  // Despite its name the setting holds a frequency in MHz, which goes unchanged into the frequency
  // line.
  const std::string chan = x.get("channel", "0");
  auto f = parse_int(chan, 0, 100000);
  if (!f) return refuse(x, "channel", chan, "not a frequency");
  const int freq = static_cast<int>(*f);
  out.fixed("\tfixed_freq=1");
  out.addf("channel", "\tfrequency=%d", freq);
  const std::string w = x.get("channelbw");
  std::string suffix = "20";
  int d = 0, o = 0;
  if (one_of(w, {"40", "2040", "80", "80+80", "160"})) {
    // "80+80" looks up an 80 MHz block, since only its first segment surrounds freq; the second
    // comes from channel2. "40" and "2040" both count as 40.
    const int width = w == "160" ? 160 : (w == "80" || w == "80+80") ? 80 : 40;
    const char *kw = channel_offset(freq, width, &d, &o);
    if (!kw) return refuse(x, "channel", chan, "no channel block of that width");
    // Drops the first two characters of the keyword, because the htmode line puts its own "HT" in
    // front again.
    suffix = kw + 2;
    out.fixed("\tht40=1");
  }
  if (!is_ath5k(x.name.c_str())) out.fixed("\thtmode=HT" + suffix);
  if (one_of(w, {"80", "80+80", "160"})) {
    out.fixed("\tvht=1");
    if (has_ax(x.name.c_str())) out.fixed("\the=1");
    out.fixed(w == "80" ? "\tmax_oper_chwidth=1" : w == "80+80" ? "\tmax_oper_chwidth=3" : "\tmax_oper_chwidth=2");
    // o counts channel numbers, which are 5 MHz apart: a freq of 5180 with o = 6 gives a centre of
    // 5180 + 30 = 5210.
    out.addf("channel", "\tvht_center_freq1=%d", freq + 5 * o);
    if (w == "80+80") {
      const std::string f2 = x.get("channel2");
      if (!parse_int(f2, 1, 100000)) return refuse(x, "channel2", f2, "not a frequency");
      out.addf("channel2", "\tvht_center_freq2=%s", f2.c_str());
    }
  }
  if (adhoc) bssid_line(out, x, "cellid");
  return true;
}

// Expects to be called inside an open network block. Mesh and ad-hoc take their own lines, and the
// call is placed before `&& *ok` so that it runs, and an earlier failure is kept, whatever its
// result.
void ssid_and_bss(config_lines &out, const iface &x, const std::string &ssid, bool adhoc, bool mesh, bool *ok) {
  sgi_line(out, x);
  out.addf("ssid", "\tssid=\"%s\"", ssid.c_str());
  if (mesh || adhoc) {
    *ok = mesh_adhoc_lines(out, x, adhoc, mesh) && *ok;
  } else {
    bssid_line(out, x, "bssid");
    // Makes the supplicant probe for the SSID by name, which is needed to find hidden networks.
    out.fixed("\tscan_ssid=1");
  }
}

// A mode other than simple or learn means no background scan, which counts as success.
bool bgscan_line(config_lines &out, const iface &x) {
  const std::string mode = x.get("bgscan_mode");
  if (mode != "simple" && mode != "learn") return true;
  long long v[3];
  const char *keys[3] = {"bgscan_short_int", "bgscan_threshold", "bgscan_long_int"};
  const long long fallback[3] = {30, -45, 300};
  // Zero or unset picks the fallback, so 0, -60 and 0 give "simple:30:-60:300". The lower limit is
  // negative because the threshold is a signal level in dBm.
  for (int i = 0; i < 3; i++) {
    const std::string s = x.get_or(keys[i], "0");
    auto n = parse_int(s, -1000, 86400);
    if (!n) return refuse(x, keys[i], s, "not a number");
    v[i] = *n ? *n : fallback[i];
  }
  if (mode == "simple")
    out.addf("bgscan_mode", "\tbgscan=\"simple:%lld:%lld:%lld\"", v[0], v[1], v[2]);
  else
    out.addf("bgscan_mode", "\tbgscan=\"learn:%lld:%lld:%lld:/tmp/%s_bgscan.db\"", v[0], v[1], v[2], x.name.c_str());
  return true;
}

// Writes the complete configuration for PSK and SAE words, mixed ones included. Early returns
// leave the network block open, which is harmless only because callers drop the text unless it is
// `written`.
supplicant_conf psk_variant(config_lines &out, const iface &x, const std::string &akm, bool adhoc, bool mesh) {
  const bool psk = has_word(akm, "psk"), psk2 = has_word(akm, "psk2"), sae = has_word(akm, "psk3"),
             s256 = has_word(akm, "psk2-sha256");
  const std::string ssid = x.get("ssid");
  if (!ssid_ok(x, ssid)) return supplicant_conf::refused;
  bool ok = true;
  // Ad-hoc uses ap_scan=2, infrastructure 1, and a mesh point gets no such line.
  if (!mesh) out.fixed(adhoc ? "ap_scan=2" : "ap_scan=1");
  out.fixed("ctrl_interface=/var/run/wpa_supplicant");
  out.fixed("fast_reauth=1");
  const std::string eapol = x.get("eapol_version", "1");
  // The comma operator logs through refuse, drops its false and returns `refused`, as this
  // function's result is not a bool.
  if (!parse_int(eapol, 1, 3)) return refuse(x, "eapol_version", eapol, "not 1, 2 or 3"), supplicant_conf::refused;
  out.addf("eapol_version", "eapol_version=%s", eapol.c_str());
  if (sae) out.fixed("sae_groups=19 20 21");
  out.fixed("network={");
  const std::string m = x.get("net_mode");
  const bool he = has_ax(x.name.c_str());
  // Newer standards are switched off step by step. "ac-only" keeps VHT and loses only HE in the
  // test that follows, while "n-only" loses VHT as well.
  if (!one_of(m, {"ac-only", "acn-mixed", "ax-only", "xacn-mixed", "mixed", "axg-only"})) {
    out.fixed("\tdisable_vht=1");
    if (he) out.fixed("\tdisable_he=1");
  }
  if (he && !one_of(m, {"ax-only", "xacn-mixed", "mixed", "axg-only"})) out.fixed("\tdisable_he=1");
  if (one_of(m, {HT_MODES})) {
    if (!is_ath5k(x.name.c_str())) {
      const std::string smps = x.get("smps", "0");
      if (!parse_int(smps, 0, 3)) return refuse(x, "smps", smps, "not 0-3"), supplicant_conf::refused;
      out.addf("smps", "\tsmps=%s", smps.c_str());
    }
  } else {
    out.fixed("\tdisable_ht=1");
  }
  // "20" falls under the limit and turns 40 MHz off; "40", "2040" and "80+80", read as 40, 2040
  // and 80, do not.
  if (channel_width(x) <= 39) out.fixed("\tdisable_ht40=1");
  ssid_and_bss(out, x, ssid, adhoc, mesh, &ok);
  ok = bgscan_line(out, x) && ok;
  out.fixed(psk_keymgmt_line(x.name));
  const std::string mfp = x.get("mfp", "0");
  // Protection is required when mfp is 1 or only SAE and SHA-256 AKMs are in use. A mix such as
  // "psk2 psk3" gets 1, optional, even with mfp 0, so that the WPA2 side can still connect without
  // it.
  if (mfp == "1" || ((sae || s256) && !(psk || psk2)))
    out.fixed("\tieee80211w=2");
  else if (mfp == "-1" || sae || s256)
    out.fixed("\tieee80211w=1");
  else if (mfp == "0")
    out.fixed("\tieee80211w=0");
  if (mesh) out.fixed("\tnoscan=1");
  write_psk_ciphers(out, x.name, mesh);
  for (const char *w : {"psk", "psk2", "psk2-sha256", "psk3"})
    if (has_word(akm, w)) nvram_set(x.key(w).c_str(), "1");
  ok = write_psk_proto_and_key(out, x.name) && ok;
  out.fixed("}");
  return ok && out.ok() ? supplicant_conf::written : supplicant_conf::refused;
}

// Covers networks without WPA: akm "disabled" and "wep". Both use key_mgmt=NONE, and only WEP adds
// keys.
supplicant_conf open_variant(config_lines &out, const iface &x, bool wep, bool adhoc, bool mesh) {
  const std::string ssid = x.get("ssid");
  if (!ssid_ok(x, ssid)) return supplicant_conf::refused;
  bool ok = true;
  out.fixed("ctrl_interface=/var/run/wpa_supplicant");
  if (!mesh) out.fixed(adhoc ? "ap_scan=2" : "ap_scan=1");
  out.fixed("network={");
  const std::string m = x.get("net_mode");
  if (!one_of(m, {VHT_MODES})) out.fixed("\tdisable_vht=1");
  if (!one_of(m, {HT_MODES}))
    out.fixed("\tdisable_ht=1");
  else if (channel_width(x) <= 39)
    out.fixed("\tdisable_ht40=1");
  ssid_and_bss(out, x, ssid, adhoc, mesh, &ok);
  out.fixed("\tkey_mgmt=NONE");
  if (wep) {
    out.fixed(x.get("authmode") == "shared" ? "auth_alg=SHARED" : "auth_alg=OPEN");
    if (!write_wep_keys(out, x.name)) return supplicant_conf::refused;
  }
  out.fixed("}");
  return ok && out.ok() ? supplicant_conf::written : supplicant_conf::refused;
}

// The certificate files are only collected in certs here; write_supplicant_file puts them on disk
// once the whole text has been accepted.
supplicant_conf eap_variant(config_lines &out, const iface &x, std::vector<eap_file> *certs) {
  out.fixed("ctrl_interface=/var/run/wpa_supplicant");
  out.fixed("ap_scan=1");
  out.fixed("fast_reauth=1");
  const std::string eapol = x.get("eapol_version", "1");
  if (!parse_int(eapol, 1, 3)) return refuse(x, "eapol_version", eapol, "not 1, 2 or 3"), supplicant_conf::refused;
  out.addf("eapol_version", "eapol_version=%s", eapol.c_str());
  return write_eap_networks(out, x.name, "", true, certs) && out.ok() ? supplicant_conf::written
                                                                       : supplicant_conf::refused;
}

}  // namespace

bool supplicant_ssid_ok(const std::string &ifname, const std::string &ssid) {
  const iface x{ifname};
  // 32 is the 802.11 limit and is counted in bytes, so an SSID with UTF-8 letters reaches it with
  // fewer characters.
  if (ssid.empty() || ssid.size() > 32) return refuse(x, "ssid", ssid, "not 1-32 characters");
  return true;
}

void write_bssid_line(config_lines &out, const std::string &ifname) { bssid_line(out, iface{ifname}, "bssid"); }

bool write_wep_keys(config_lines &out, const std::string &ifname) {
  const iface x{ifname};
  bool ok = true;
  static constexpr const char *keys[] = {"key1", "key2", "key3", "key4"};
  // Settings count from 1 and wpa_supplicant from 0: key1 becomes wep_key0 and key4 wep_key3.
  // Empty slots are skipped without moving the others.
  for (int i = 0; i < 4; i++) {
    const std::string k = x.get(keys[i]);
    if (k.empty()) continue;
    // 5 or 13 characters between quotes, or 10 or 26 hex digits.
    const bool hex = (k.size() == 10 || k.size() == 26) && parse_hex(k);
    // The accepted lengths of text and hex do not overlap, so the form is never ambiguous; ten
    // characters that are not hex are refused.
    const bool text = k.size() == 5 || k.size() == 13;
    if (!hex && !text) return refuse(x, keys[i], "", "not a WEP key");
    ok = (hex ? out.addf(keys[i], "wep_key%d=%s", i, k.c_str())
              : out.addf(keys[i], "wep_key%d=\"%s\"", i, k.c_str())) && ok;
  }
  const std::string idx = x.get_or("key", "1");
  auto n = parse_int(idx, 1, 4);
  if (!n) return refuse(x, "key", idx, "not 1-4");
  // The transmit index is shifted in the same way: key 1, the default, gives wep_tx_keyidx=0.
  out.addf("key", "wep_tx_keyidx=%lld", *n - 1);
  return ok;
}

// Only builds the line; the caller adds it. "psk2 psk3" with ft on gives WPA-PSK, SAE, FT-SAE and
// FT-PSK, and the trailing blank stays.
std::string psk_keymgmt_line(const std::string &ifname) {
  const iface x{ifname};
  const std::string akm = x.get("akm", "disabled");
  const bool psk = has_word(akm, "psk") || has_word(akm, "psk2"), sae = has_word(akm, "psk3");
  const bool ft = x.get("ft") == "1";
  std::string km = "\tkey_mgmt=";
  if (psk) km += "WPA-PSK ";
  if (has_word(akm, "psk2-sha256")) km += "WPA-PSK-SHA256 ";
  if (sae) km += "SAE ";
  if (sae && ft) km += "FT-SAE ";
  if (psk && ft) km += "FT-PSK ";
  return km;
}

bool write_psk_proto_and_key(config_lines &out, const std::string &ifname) {
  const iface x{ifname};
  const std::string akm = x.get("akm", "disabled");
  const bool psk = has_word(akm, "psk"), psk2 = has_word(akm, "psk2"), sae = has_word(akm, "psk3"),
             s256 = has_word(akm, "psk2-sha256");
  // "psk" together with a newer word gives "WPA RSN", newer words alone give "RSN", and "psk"
  // alone is handled further down with "WPA".
  if (psk2 || s256 || sae) out.fixed(psk ? "\tproto=WPA RSN" : "\tproto=RSN");
  // sae_key is used only when psk3 stands alone. In any mix both sides share wpa_psk, so sae_key
  // is not looked at.
  if (sae && !psk2 && !s256 && !psk) {
    const std::string key = x.get("sae_key");
    if (key.empty()) return refuse(x, "sae_key", "", "empty");
    return out.addf("sae_key", "\tsae_password=\"%s\"", key.c_str());
  }
  if (psk && !psk2 && !s256 && !sae) out.fixed("\tproto=WPA");
  const std::string k = x.get("wpa_psk");
  if (!psk_ok(k)) return refuse(x, "wpa_psk", "", "not 8-63 printable characters or 64 hex digits");
  // The 64 hex digits must stay unquoted, because wpa_supplicant takes a quoted value as a
  // passphrase to hash.
  return out.addf("wpa_psk", k.size() == 64 ? "\tpsk=%s" : "\tpsk=\"%s\"", k.c_str());
}

void write_supplicantext(config_lines &out, const std::string &ifname) {
  // The user's own directives, verbatim.
  const std::string ext = iface{ifname}.get("supplicantext");
  // One final newline is cut because the text goes through fixed(), which takes its lines without
  // one. Further newlines inside stay.
  if (!ext.empty()) out.fixed(ext.back() == '\n' ? ext.substr(0, ext.size() - 1) : ext);
}

void write_psk_ciphers(config_lines &out, const std::string &ifname, bool mesh) {
  const iface x{ifname};
  // mesh is passed as `strong`: with only ccmp on, a station gets the group "CCMP TKIP" and a mesh
  // point just "CCMP".
  const cipher_lists c = build_cipher_lists(x.name, true, mesh);
  if (!c.pairwise.empty()) {
    out.addf("ccmp", "\tpairwise=%s", c.pairwise.c_str());
    out.addf("ccmp", "\tgroup=%s", c.group.c_str());
  } else {
    // Translates the older `crypto` word when no switch is set. Its "aes" row follows the same
    // mesh rule as build_cipher_lists, so the group does not change once the stored switches take
    // over on the next call.
    struct older {
      const char *value, *pairwise, *group;
      std::initializer_list<const char *> switches;
    };
    const older table[] = {
        {"aes", "CCMP", mesh ? "CCMP" : "CCMP TKIP", {"ccmp"}},   {"tkip", "TKIP", "TKIP", {"tkip"}},
        {"ccmp-256", "CCMP-256", "CCMP-256", {"ccmp-256"}},        {"gcmp", "GCMP", "GCMP", {"gcmp"}},
        {"gcmp-256", "GCMP-256", "GCMP-256", {"gcmp-256"}},        {"tkip+aes", "CCMP TKIP", "CCMP TKIP", {"tkip", "ccmp"}},
    };
    const std::string crypto = x.get("crypto");
    for (const older &t : table) {
      if (crypto != t.value) continue;
      for (const char *sw : t.switches) nvram_set(x.key(sw).c_str(), "1");
      out.fixed(std::string("\tpairwise=") + t.pairwise);
      out.fixed(std::string("\tgroup=") + t.group);
    }
  }
}

// The tests are ordered: one PSK or SAE word wins over any EAP word. "disabled" and "wep" must be
// the entire setting, and anything else gives `none`, with nothing appended.
supplicant_conf build_supplicant_conf(config_lines &out, const std::string &ifname, bool adhoc,
                                      std::vector<eap_file> *certs) {
  const iface x{ifname};
  const std::string akm = x.get("akm", "disabled");
  const bool mesh = x.get("mode") == "mesh";
  supplicant_conf r;
  if (has_word(akm, "psk") || has_word(akm, "psk2") || has_word(akm, "psk3") || has_word(akm, "psk2-sha256")) {
    r = psk_variant(out, x, akm, adhoc, mesh);
  } else if (has_word(akm, "leap") || has_word(akm, "peap") || has_word(akm, "tls") || has_word(akm, "ttls")) {
    r = eap_variant(out, x, certs);
  } else if (akm == "disabled" || akm == "wep") {
    r = open_variant(out, x, akm == "wep", adhoc, mesh);
  } else {
    return supplicant_conf::none;
  }
  if (r != supplicant_conf::written) return r;
  // The user's directives come after the closing brace, so they stand at global level, where
  // further network blocks may be added too.
  write_supplicantext(out, ifname);
  return supplicant_conf::written;
}

int write_supplicant_file(const char *path, const std::string &ifname, bool adhoc) {
  config_lines out(tag);
  std::vector<eap_file> certs;
  const supplicant_conf r = build_supplicant_conf(out, ifname, adhoc, &certs);
  if (r != supplicant_conf::written) {
    // A stale file would start the old network; none starts nothing.
    unlink(path);
    if (r == supplicant_conf::refused) ost_loginfo(tag, "%s: network left out, no file written", ifname.c_str());
    return -1;
  }
  // The certificates go first, so that the configuration does not appear before the files it
  // relies on. If they fail, the old configuration is removed as well.
  if (!write_eap_files(certs)) {
    unlink(path);
    return -1;
  }
  // Mode 0600, because the text holds passphrases and keys in the clear.
  if (write_file_atomic(path, out.text(), 0600) != 0) {
    ost_loginfo(tag, "cannot write %s: %s", path, strerror(errno));
    return -1;
  }
  return 0;
}

void security_led(const std::string &ifname) {
  // Virtual interfaces light the LED of their radio.
  const std::string_view radio = std::string_view(ifname).substr(0, 5);
  // Five characters reduce "wlan1.2" to "wlan1". Names that start otherwise light nothing.
  if (radio == "wlan0") led_control(LED_SEC0, LED_ON);
  if (radio == "wlan1") led_control(LED_SEC1, LED_ON);
}

int write_supplicant_conf(const char *ifname, int adhoc) {
  // The name becomes part of setting keys and of the path under /tmp, so it is checked before
  // either is built.
  if (!ifname || !parse_ifname(ifname)) return -1;
  const std::string name = ifname;
  const std::string akm = iface{name}.get("akm", "disabled");
  load_crypto_modules(name);
  // Stops at the first match, so several AKM words light the LED once. It is lit before the file
  // is written, whatever the outcome of that.
  for (const char *w : {"psk", "psk2", "psk2-sha256", "psk3", "leap", "peap", "tls", "ttls"})
    if (has_word(akm, w)) {
      security_led(name);
      break;
    }
  if (akm == "wep") security_led(name);
  const std::string path = std::string("/tmp/") + ifname + "_wpa_supplicant.conf";
  return write_supplicant_file(path.c_str(), ifname, adhoc != 0);
}
