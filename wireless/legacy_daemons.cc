// The daemons of a wireless-extensions interface: hostapd (driver madwifi)
// or wrt-radauth on an access point, wpa_supplicant (driver wext) on a
// station.
#include <net/if.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wireless/legacy.h"
#include "wireless/radio.h"
#include "wireless/if_settings.h"
#include "wireless/security.h"
#include "wireless/supplicant.h"
#include "wireless/wireless.h"

namespace {

using wif = if_settings;

// Decides whether an access point gets a hostapd file with WPA lines. The four PSK names stand in
// psk_family too, which the station side tests; a new PSK variant added to one list alone would
// work on one side and not on the other.
bool wpa_family(const wif &x) {
  return x.any({"psk", "psk2", "psk2-sha256", "psk3", "wpa", "wpa2", "wpa2-sha256", "wpa2-sha384", "wpa3",
                "wpa3-192", "wpa3-128"});
}
bool psk_family(const wif &x) { return x.any({"psk", "psk2", "psk3", "psk2-sha256"}); }
bool eap_family(const wif &x) { return x.any({"leap", "peap", "tls", "ttls"}); }

// Writes the WEP keys that are set and the index of the default one. The settings count from 1 and
// hostapd from 0, so key1 becomes wep_key0. False as soon as one value is refused; lines already
// added stay in out, so the caller has to drop the whole text.
bool hostapd_wep_lines(config_lines &out, const wif &x) {
  static constexpr const char *keys[] = {"key1", "key2", "key3", "key4"};
  for (int k = 0; k < 4; k++) {
    const std::string v = x.get(keys[k]);
    if (v.empty()) continue;
    // 10, 26 or 32 hex digits, or 5, 13 or 16 characters between quotes.
    const bool hex = (v.size() == 10 || v.size() == 26 || v.size() == 32) && parse_hex(v);
    // The accepted lengths of the two forms don't overlap, so a value is never both. A quote
    // inside the text would end the quoted string in the file early.
    const bool text = (v.size() == 5 || v.size() == 13 || v.size() == 16) && v.find('"') == std::string::npos;
    if (!hex && !text) {
      // The value argument stays empty so that the key itself isn't logged.
      log_refused("hostapd", x.key(keys[k]).c_str(), "", "not a WEP key");
      return false;
    }
    if (!(hex ? out.addf(keys[k], "wep_key%d=%s", k, v.c_str()) : out.addf(keys[k], "wep_key%d=\"%s\"", k, v.c_str())))
      return false;
  }
  const std::string idx = x.get("key", "1");
  auto n = checked_int("hostapd", x.key("key").c_str(), idx, 1, 4);
  if (!n) return false;
  // With the default setting of 1 this gives wep_default_key=0, the slot that key1 was written to.
  out.addf("key", "wep_default_key=%lld", *n - 1);
  return true;
}

// Without its daemon the interface would serve or join an open network:
// it is taken down instead. -1.
int leave_out(const std::string &ifname, const char *tag) {
  // Flags of 0 lack IFF_UP, which is what takes the interface down. The fixed -1 lets callers
  // return this call directly.
  ifconfig(ifname.c_str(), 0, nullptr, nullptr);
  ost_loginfo(tag, "%s: network left out, interface down", ifname.c_str());
  return -1;
}

// Global settings, which must come before any network block. The PSK and EAP branches use them;
// the open and WEP branch writes its own shorter pair.
bool supplicant_head(config_lines &out, const wif &x) {
  out.fixed("ctrl_interface=/var/run/wpa_supplicant");
  out.fixed("ap_scan=1");
  out.fixed("fast_reauth=1");
  auto eapol = checked_int("wpa_supplicant", x.key("eapol_version").c_str(), x.get("eapol_version", "1"), 1, 3);
  if (!eapol) return false;
  out.addf("eapol_version", "eapol_version=%lld", *eapol);
  return true;
}

// Opens a network block and leaves it open: the caller adds its key lines and the closing brace.
// On a refused SSID the text ends inside the block, which does no harm because false makes the
// builder report refused.
bool network_head(config_lines &out, const wif &x, const std::string &ssid) {
  out.fixed("network={");
  if (!supplicant_ssid_ok(x.name, ssid)) return false;
  const bool ok = out.addf("ssid", "\tssid=\"%s\"", ssid.c_str());
  write_bssid_line(out, x.name);
  out.fixed("\tscan_ssid=1");
  return ok;
}

}  // namespace

// Only fills out and picks the daemon; write_legacy_hostapd acts on the answer. The order of the
// tests is the precedence: WEP before the WPA family, and both before radius, so a set holding
// psk2 and radius gets hostapd.
legacy_ap build_legacy_hostapd(config_lines &out, const std::string &ifname) {
  const wif x{ifname};
  const std::string akm = x.get("akm", "disabled");
  if (akm == "8021X") return legacy_ap::none;
  const bool wep = x.has("wep");
  if (wep || wpa_family(x)) {
    bool ok = out.addf("ifname", "interface=%s", ifname.c_str());
    if (wep) {
      if (x.get("bridged") == "1") {
        char buf[IFNAMSIZ + 1] = "";
        const char *br = getBridge(ifname.c_str(), buf, sizeof buf);
        // The call stands left of && so that it runs whatever ok holds, while an earlier failure
        // is still kept.
        if (br && *br) ok = out.addf("bridge", "bridge=%s", br) && ok;
      }
      out.fixed("driver=madwifi");
      out.fixed("logger_syslog=-1");
      out.fixed("logger_syslog_level=2");
      out.fixed("logger_stdout=-1");
      out.fixed("logger_stdout_level=2");
      out.fixed("debug=0");
      const std::string auth = x.get("authmode");
      // auth_algs is a bit field: 1 is open system, 2 is shared key, and auto sets both for 3. Any
      // other authmode falls back to open system.
      out.fixed(auth == "shared" ? "auth_algs=2" : auth == "auto" ? "auth_algs=3" : "auth_algs=1");
      ok = hostapd_wep_lines(out, x) && ok;
    } else {
      out.fixed("driver=madwifi");
      ok = write_security_conf(out, ifname, true) && ok;
      out.fixed("");
      // The user's own directives, verbatim.
      const std::string extra = x.get("config");
      // Lines are handed to fixed without their line end, so one trailing newline is cut off.
      if (!extra.empty()) out.fixed(extra.back() == '\n' ? extra.substr(0, extra.size() - 1) : extra);
    }
    return ok && out.ok() ? legacy_ap::hostapd : legacy_ap::refused;
  }
  if (x.has("radius")) return legacy_ap::radauth;
  // A set that matched nothing above counts as open only when it is empty or disabled. An unknown
  // word gives none, so it can't turn into an open network.
  return akm == "disabled" || akm.empty() ? legacy_ap::open : legacy_ap::none;
}

// The name is checked first because it becomes part of a path in /tmp and an argument of the
// commands below. The text is built in memory, so a refused configuration never reaches the disk.
int write_legacy_hostapd(const char *ifname) {
  if (!ifname || !parse_ifname(ifname)) return -1;
  const std::string name = ifname;
  const wif x{name};
  config_lines out("hostapd");
  const legacy_ap kind = build_legacy_hostapd(out, name);
  if (kind == legacy_ap::none) return 0;
  load_crypto_modules(name);
  const std::string path = "/tmp/" + name + "_hostap.conf";
  switch (kind) {
    case legacy_ap::hostapd:
      if (x.has("wep")) security_led(name);
      // Mode 0600 because the file can hold keys. It must be complete before launch_hostapd is
      // given its path.
      if (write_file_atomic(path.c_str(), out.text(), 0600) != 0) {
        ost_loginfo("hostapd", "cannot write %s: %s", path.c_str(), strerror(errno));
        return leave_out(name, "hostapd");
      }
      launch_hostapd(path.c_str(), ifname);
      return 0;
    case legacy_ap::refused:
      // A stale file would serve the old network.
      unlink(path.c_str());
      return leave_out(name, "hostapd");
    case legacy_ap::radauth: {
      static constexpr const char *formats[] = {"-n1", "-n2", "-n3"};
      const std::string type = x.get("radmactype", "0");
      const std::string ip = x.get("radius_ipaddr"), port = x.get("radius_port"), key = x.get("radius_key");
      if (!checked_ip("wrt-radauth", x.key("radius_ipaddr").c_str(), ip) ||
          !checked_port("wrt-radauth", x.key("radius_port").c_str(), port))
        return leave_out(name, "wrt-radauth");
      if (key.empty() || std::string_view(key).find_first_of("\n\r") != std::string_view::npos) {
        log_refused("wrt-radauth", x.key("radius_key").c_str(), "", "empty or with a line break");
        return leave_out(name, "wrt-radauth");
      }
      argv_builder cmd("wrt-radauth");
      auto t = parse_int(type, 0, 2);
      // radmactype 0 to 2 picks the entry at that index, so 1 gives -n2. Anything else leaves the
      // option out instead of stopping the start.
      if (t) cmd.add(formats[*t]);
      cmd.add(name, ip, port, key, "1", "1", "0");
      // The shared secret never reaches the log.
      log_mask_secret(key.c_str());
      pid_t pid;
      cmd.log_run_bg(&pid);
      return 0;
    }
    case legacy_ap::open:
      // Turns off a key that may still be set on the interface, since an open network has no
      // daemon to do it.
      argv_builder("iwconfig").add(name, "key", "off").run();
      return 0;
    // Already returned before the switch; the case keeps each enumerator handled.
    case legacy_ap::none:
      break;
  }
  return 0;
}

// Builds the station's text, with PSK tested before EAP, so a set with both becomes a PSK network.
// It isn't free of side effects: the PSK branch also writes to the store. On refused, out holds a
// partial text that must not be used.
supplicant_conf build_legacy_supplicant(config_lines &out, const std::string &ifname, const std::string &ssid_arg,
                                        std::vector<eap_file> *certs) {
  const wif x{ifname};
  const std::string akm = x.get("akm", "disabled");
  const std::string ssid = ssid_arg.empty() ? x.get("ssid") : ssid_arg;
  bool ok;
  if (psk_family(x)) {
    // Sets the store key of each PSK variant in use to 1 before the helpers further down run.
    for (const char *w : {"psk", "psk2", "psk2-sha256", "psk3"})
      if (x.has(w)) nvram_set(x.key(w).c_str(), "1");
    ok = supplicant_head(out, x);
    // A global option, so it has to precede network_head, which opens the block.
    if (x.has("psk3")) out.fixed("\tsae_groups=19 20 21");
    ok = network_head(out, x, ssid) && ok;
    out.fixed(psk_keymgmt_line(ifname));
    const std::string mfp = x.get("mfp", "0");
    // The setting and wpa_supplicant number this differently: -1 is optional (1), 0 is off (0) and
    // 1 is required (2). Another value writes no line.
    if (mfp == "-1") out.fixed("\tieee80211w=1");
    if (mfp == "0") out.fixed("\tieee80211w=0");
    if (mfp == "1") out.fixed("\tieee80211w=2");
    write_psk_ciphers(out, ifname, false);
    ok = write_psk_proto_and_key(out, ifname) && ok;
    out.fixed("}");
  } else if (eap_family(x)) {
    // Neither network_head nor a closing brace is used here; the network part is left to
    // write_eap_networks, which runs only if the global settings passed.
    ok = supplicant_head(out, x) && write_eap_networks(out, ifname, ssid, false, certs);
  } else if (akm == "disabled" || akm == "wep") {
    out.fixed("ctrl_interface=/var/run/wpa_supplicant");
    out.fixed("ap_scan=1");
    ok = network_head(out, x, ssid);
    out.fixed("\tkey_mgmt=NONE");
    if (akm == "wep") {
      out.fixed(x.get("authmode") == "shared" ? "auth_alg=SHARED" : "auth_alg=OPEN");
      ok = write_wep_keys(out, ifname) && ok;
    }
    out.fixed("}");
  } else {
    return supplicant_conf::none;
  }
  if (!ok || !out.ok()) return supplicant_conf::refused;
  // Added only once the built part has passed, and after the network block is closed.
  write_supplicantext(out, ifname);
  return supplicant_conf::written;
}

// Prepares the interface, writes the certificates, then the file, then starts the daemon; the file
// comes after the certificates it may refer to. A null ssid becomes empty, which makes the builder
// take the interface's own.
int write_legacy_supplicant(const char *ifname, const char *ssid) {
  if (!ifname || !parse_ifname(ifname)) return -1;
  const std::string name = ifname;
  const wif x{name};
  const std::string akm = x.get("akm", "disabled");
  // Repeats the builder's precedence, so that a set with both families isn't treated as EAP here
  // and as PSK there.
  const bool eap = !psk_family(x) && eap_family(x);
  if (psk_family(x) || eap || akm == "wep") security_led(name);
  if (psk_family(x)) load_crypto_modules(name);
  const std::string conf = "/tmp/" + name + "_wpa_supplicant.conf";
  const std::string pid = "/var/run/" + name + "_wpa_supplicant.pid";
  config_lines out("wpa_supplicant");
  std::vector<eap_file> certs;
  const supplicant_conf r = build_legacy_supplicant(out, name, ssid ? ssid : "", &certs);
  // The certificates are written only if the build succeeded, as || stops at the first true side.
  if (r != supplicant_conf::written || !write_eap_files(certs)) {
    // A stale file would join the old network.
    unlink(conf.c_str());
    // With none, the interface is left as it is; a refusal or a failed certificate write takes it
    // down.
    return r == supplicant_conf::none ? 0 : leave_out(name, "wpa_supplicant");
  }
  if (write_file_atomic(conf.c_str(), out.text(), 0600) != 0) {
    ost_loginfo("wpa_supplicant", "cannot write %s: %s", conf.c_str(), strerror(errno));
    return leave_out(name, "wpa_supplicant");
  }
  if (eap) argv_builder("iwpriv").add(name, "hostroaming", "2").run();
  static constexpr const char *levels[] = {"-B", "-Bds", "-Bdds", "-Bddds"};
  // Without a valid wpa_debug the index is 0, plain -B. A value of 2 gives -Bdds: background, two
  // steps of debug output, sent to syslog.
  auto level = parse_int(x.get("wpa_debug"), 1, 3);
  const std::string mode = x.get("mode", "ap");
  const bool bridgeable = (mode == "wdssta" || mode == "mesh" || mode == "wdssta_mtik") && x.get("bridged") == "1";
  argv_builder cmd("wpa_supplicant");
  cmd.add("-P", pid);
  if (bridgeable) {
    char buf[IFNAMSIZ + 1] = "";
    const std::string bridge = eap ? nvram_safe_get("lan_ifname") : getBridge(ifname, buf, sizeof buf);
    // An empty or malformed bridge name drops -b, and the station starts without it.
    if (parse_ifname(bridge)) cmd.add("-b", bridge);
  }
  cmd.add(levels[level ? *level : 0], "-Dwext", "-i" + name, "-c", conf);
  cmd.log_run();
  return 0;
}

// The status reports wrong usage only; a network that was left out shows in the log, not here.
int supplicant_main(int argc, char **argv) {
  if (argc < 2 || !argv[1]) {
    ost_loginfo("wpa_supplicant", "usage: supplicant <ifname> [ssid]");
    return 1;
  }
  write_legacy_supplicant(argv[1], argc > 2 ? argv[2] : nullptr);
  return 0;
}
