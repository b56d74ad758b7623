// One mac80211 radio from scratch: its primary and virtual interfaces made
// with iw in their modes, channel width, antennas, distance, power, frame
// compression and RTS set, the hostapd and wpa_supplicant files written and
// the daemons started, WDS links made, and every interface bridged or
// addressed; last the marker /tmp/wlanN_configured. Reads the wlanN_* and
// per-interface settings of the radio and its `wlanN_vifs`.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/board.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "platform/words.h"
#include "wireless/radio.h"
#include "wireless/supplicant.h"

namespace {

// Brings one radio up in two phases that share a radio object: make_interfaces creates the
// interfaces and writes the daemons' files, then start_interfaces launches the daemons and bridges
// or addresses the interfaces. Configure_single_ath9k runs both, skips them for a disabled radio
// and hands radios outside mac80211 to configure_single_legacy. Settings are looked up in nvram by
// interface name and suffix, and a number, address or MAC that fails its check makes its step be
// skipped or replaced by a fallback. An entry's position in the vifs list is its BSS index in both
// phases, so positions must never shift.
constexpr const char *tag = "wireless";

// Key_of("wlan0", "mode") gives "wlan0_mode"; a virtual interface's keys are built the same way
// from its own name.
std::string key_of(std::string_view ifname, const char *name) {
  std::string k(ifname);
  k += '_';
  k += name;
  return k;
}

// Callers read the first character without a null test, so an unset key has to come back as an
// empty string.
const char *setting(std::string_view ifname, const char *name) { return nvram_safe_get(key_of(ifname, name).c_str()); }
const char *setting_or(std::string_view ifname, const char *name, const char *def) {
  return nvram_default_get(key_of(ifname, name).c_str(), def);
}
// No default is applied here: an unset key matches none of the values tested, not even the one
// setting_or would supply elsewhere.
bool setting_is(std::string_view ifname, const char *name, const char *value) {
  return !strcmp(setting(ifname, name), value);
}

// A setting that must be a number; def nullptr: none (unset is refused).
std::optional<long long> number(std::string_view ifname, const char *name, const char *def, long long lo,
                                long long hi) {
  const std::string k = key_of(ifname, name);
  // A refused or out-of-range value gives an empty optional, which callers take as a reason to
  // leave that step out.
  return checked_int(tag, k.c_str(), def ? nvram_default_get(k.c_str(), def) : nvram_safe_get(k.c_str()), lo, hi);
}

constexpr std::string_view client_modes[] = {"sta", "wdssta", "wdssta_mtik", "wet", "infra", "mesh", "tdma"};

// Both phases ask this to choose between the hostapd and the wpa_supplicant path, so they agree on
// which file was written and which daemon to start. A mode not listed counts as an access point.
bool is_client_mode(std::string_view mode) {
  for (std::string_view m : client_modes)
    if (m == mode) return true;
  return false;
}

// The words after `interface add <name>` for the modes that make a managed
// or four-address interface; mesh points and ad-hoc interfaces apart.
struct mode_iface {
  std::string_view mode, words;
};
// Modes missing here fall through in make_primary: mesh becomes a mesh point and everything else,
// such as infra or tdma, an ad-hoc interface.
constexpr mode_iface mode_ifaces[] = {
    {"ap", "type managed"},
    {"wdsap", "type managed"},
    {"apup", "type managed"},
    {"sta", "type managed"},
    {"wet", "type managed"},
    {"wdssta", "type managed 4addr on mtikwds off"},
    {"wdssta_mtik", "type managed 4addr on mtikwds on"},
};

// The akm setting is a space-separated list and one matching word is enough. When true, callers
// leave the mesh id off the iw command that creates the interface.
bool is_secured_mesh(std::string_view ifname) {
  for (std::string_view w : words(setting_or(ifname, "akm", "disabled"), " "))
    if (w == "psk" || w == "psk2" || w == "psk3") return true;
  return false;
}

// Either key can switch the interface off, and with both unset it counts as enabled.
bool disabled(std::string_view ifname) {
  return setting_is(ifname, "mode", "disabled") || setting_is(ifname, "net_mode", "disabled");
}

// `iw ... freq <F> <H>`, then the centre frequency for VHT widths, and the
// second segment's for 80+80.
void add_frequency(argv_builder &cmd, const char *ifname, long long freq) {
  int a, b;
  get_channeloffset(ifname, &a, &b);
  const std::string ht = gethtmode(ifname);
  cmd.addf("%lld", freq).add(ht);
  // These widths need no centre frequency, so the command ends after the width word.
  if (ht == "NOHT" || ht.starts_with("HT")) return;
  // Channel numbers are 5 MHz apart, so b counts in channel steps: 5180 with b = 6 gives a centre
  // of 5210.
  cmd.addf("%lld", freq + 5 * b);
  if (ht == "80+80MHz") cmd.add("5775");
}

void set_compression(const char *ifname) {
  static constexpr const char *algorithms[] = {"lzo", "lzma", "lz4", "zstd"};
  argv_builder cmd("iw");
  cmd.add("dev", ifname, "set", "compr");
  // Values 1 to 4 pick an algorithm by position, so 3 with no threshold stored sends "lz4 512".
  // Zero, unreadable text or a refused threshold sends "off" explicitly, which also clears an
  // earlier setting.
  const auto fc = parse_int(setting_or(ifname, "fc", "0"), 1, 4);
  const auto threshold = fc ? number(ifname, "fc_th", "512", 0, INT_MAX) : std::nullopt;
  if (fc && threshold)
    cmd.add(algorithms[*fc - 1]).addf("%lld", *threshold);
  else
    cmd.add("off");
  cmd.run();
}

void ifconfig_up_any(const char *ifname) { eval_va("ifconfig", ifname, "0.0.0.0", "up", nullptr); }

void into_bridge(const char *ifname) {
  char bridge[32];
  getBridge(ifname, bridge, sizeof bridge);
  // An empty name means the interface belongs to no bridge and is left alone.
  if (*bridge) br_add_interface(bridge, ifname);
}

// A routed interface: MTU, queue length and its own address.
void give_address(const char *ifname) {
  char txq[16];
  argv_builder("ifconfig").add(ifname, "mtu").addf("%d", getMTU(ifname)).run();
  eval_va("ifconfig", ifname, "txqueuelen", getTXQ(ifname, txq, sizeof txq), nullptr);
  const std::string ka = key_of(ifname, "ipaddr"), km = key_of(ifname, "netmask");
  const char *addr = nvram_safe_get(ka.c_str()), *mask = nvram_safe_get(km.c_str());
  // If either value is refused, the MTU and queue length stay set but the interface gets no
  // address and is not brought up here.
  if (checked_ipv4(tag, ka.c_str(), addr) && checked_netmask(tag, km.c_str(), mask))
    eval_va("ifconfig", ifname, addr, "netmask", mask, "up", nullptr);
}

// Debugfs and /proc switches take the number itself; a file the kernel
// does not have is left alone.
void write_number(const char *path, long long n) {
  // The longest long long takes 20 characters with its sign, so 24 bytes hold it and the
  // terminator.
  char v[24];
  snprintf(v, sizeof v, "%lld", n);
  writeproc(path, v);
}

// The radio number n names the interface and its settings, while the phy index p names the kernel
// device and its debugfs directory. The two can differ, so one must not be used for the other.
struct radio {
  int n = 0;
  int p = 0;  // phy index
  char dev[16] = "", phy[16] = "";
  std::vector<std::optional<std::string>> vifs;  // list positions; refused names empty

  explicit radio(int radio_index) : n(radio_index), p(get_ath9k_phy_idx(radio_index)) {
    snprintf(dev, sizeof dev, "wlan%d", n);
    snprintf(phy, sizeof phy, "phy%d", p);
    const std::string k = key_of(dev, "vifs");
    for (std::string_view w : words(nvram_safe_get(k.c_str()), " ")) {
      auto name = parse_ifname(w);
      if (!name) log_refused(tag, k.c_str(), w, "not an interface name");
      // Pushed even when refused, to keep later positions: if the second of three names is bad,
      // the third still has BSS index 3.
      vifs.push_back(name);
    }
  }
  std::string debugfs(const char *rest) const { return std::string("/sys/kernel/debug/ieee80211/") + phy + "/" + rest; }
};

// Modes in the table need one command and return early. Mesh and ad-hoc interfaces also need a
// frequency, so they read the channel and issue a second command. The adhoc flag is set only on
// the last path and later goes to write_supplicant_conf.
void make_primary(radio &r, std::string_view mode, bool &adhoc) {
  argv_builder add("iw");
  add.add(r.phy, "interface", "add", r.dev);
  for (const mode_iface &m : mode_ifaces)
    if (m.mode == mode) {
      // Each word must be an argument of its own, as no shell splits the string.
      for (std::string_view w : words(m.words, " ")) add.add(w);
      add.run();
      return;
    }
  const std::string ssid = setting(r.dev, "ssid");
  // No channel stored: the interface is made and left to its default.
  const auto freq = *setting(r.dev, "channel") ? number(r.dev, "channel", nullptr, 0, 100000) : std::nullopt;
  if (mode == "mesh") {
    add.add("type", "mp").add_if(!is_secured_mesh(r.dev), "mesh_id", ssid).run();
    if (!freq) return;
    argv_builder set("iw");
    set.add("dev", r.dev, "set", "freq");
    add_frequency(set, r.dev, *freq);
    set.run();
    return;
  }
  add.add("type", "ibss").run();
  adhoc = true;
  // The kernel accepts an ad-hoc join only on an interface that is up.
  eval_va("ifconfig", r.dev, "up", nullptr);
  if (!freq) return;
  argv_builder join("iw");
  join.add("dev", r.dev, "ibss", "join", ssid);
  add_frequency(join, r.dev, *freq);
  join.run();
}

void set_antennas(const radio &r) {
  // Both masks start as everything the hardware has and are only lowered from there. Unless both
  // settings are stored, the full masks are used.
  int tx = mac80211_get_avail_tx_antenna(r.dev), rx = mac80211_get_avail_rx_antenna(r.dev);
  const char *txs = setting(r.dev, "txantenna"), *rxs = setting(r.dev, "rxantenna");
  if (*txs && *rxs) {
    bool change = false;
    // A mask the hardware lacks, or no mask at all, becomes what it has.
    auto clamp = [&](const char *name, const char *text, int &mask) {
      auto v = checked_int(tag, key_of(r.dev, name).c_str(), text, 0, INT_MAX);
      // With hardware mask 3, a stored 7 is over the limit, so the mask stays 3 and is marked for
      // storing; a stored 1 is taken as it is.
      if (!v || *v > mask)
        change = true;
      else
        mask = static_cast<int>(*v);
    };
    clamp("txantenna", txs, tx);
    clamp("rxantenna", rxs, rx);
    // One refused mask writes both back, so the store then shows exactly what is applied below.
    if (change) {
      nvram_nseti(tx, "wlan%d_txantenna", r.n);
      nvram_nseti(rx, "wlan%d_rxantenna", r.n);
    }
  }
  mac80211_set_antennas(r.dev, tx, rx);
}

// First phase: the interfaces and the daemons' files.
void make_interfaces(radio &r) {
  const bool w0 = !strncmp(r.dev, "wlan0", 5), w1 = !strncmp(r.dev, "wlan1", 5);
  if (w0) led_control(LED_WLAN0, LED_ON);
  if (w1) led_control(LED_WLAN1, LED_ON);
  const int qam = setting_is(r.dev, "turbo_qam", "1");
  // Each driver has its own path for this switch, so all are tried, and 0 is written as well as 1.
  for (const char *f : {"ath10k/turboqam", "mt76/turboqam", "brcmfmac/turboqam", "turboqam"})
    write_number(r.debugfs(f).c_str(), qam);
  set_antennas(r);

  const std::string mode = setting_or(r.dev, "mode", "ap");
  bool adhoc = false;
  make_primary(r, mode, adhoc);
  if (!*setting(r.dev, "hwaddr")) {
    // Starts empty because get_wlan_hwaddr leaves the buffer untouched on failure; then nothing is
    // stored and a later run tries again.
    char mac[18] = "";
    get_wlan_hwaddr(r.dev, mac);
    if (*mac) nvram_set(key_of(r.dev, "hwaddr").c_str(), mac);
  }
  if (auto d = number(r.dev, "distance", "500", INT_MIN, INT_MAX)) {
    argv_builder cmd("iw");
    cmd.add("phy", r.phy, "set", "distance");
    // Zero and negative distances select automatic; the default of 500 is sent as it stands.
    if (*d < 1)
      cmd.add("auto");
    else
      cmd.addf("%lld", *d);
    cmd.run();
  }
  eval_va("iw", "dev", r.dev, "set", "power_save", "off", nullptr);
  setRTS(r.dev);

  // Says whether the hostapd file still lacks its opening BSS. An access point primary writes that
  // entry itself as index 0, so the loop starts with 0; a client primary writes none, so the loop
  // starts with 1.
  int first;
  if (!is_client_mode(mode)) {
    write_hostapd_conf(r.dev, 1, 0);
    first = 0;
  } else {
    if (nvram_matchi("mac_clone_enable", 1)) {
      // Plain sta takes its clone address from a different key than the other client modes. An
      // all-zero address is skipped silently, and a malformed one is logged. This happens before
      // wpa_supplicant starts, so the client associates with the cloned address.
      const char *k = mode == "sta" ? "def_hwaddr" : "def_whwaddr";
      const char *clone = nvram_safe_get(k);
      if (*clone && strcmp(clone, "00:00:00:00:00:00") && parse_mac(clone))
        set_hwaddr(r.dev, clone);
      else if (*clone && !parse_mac(clone))
        log_refused(tag, k, clone, "not a MAC address");
    }
    write_supplicant_conf(r.dev, adhoc);
    first = 1;
  }
  for (size_t i = 0; i < r.vifs.size(); i++) {
    // Skipped entries still advance i, which keeps the index given to write_hostapd_conf in step
    // with tied_bss.
    if (!r.vifs[i] || disabled(*r.vifs[i])) continue;
    const char *vif = r.vifs[i]->c_str();
    if (setting_is(vif, "mode", "mesh")) {
      argv_builder("iw")
          .add(r.phy, "interface", "add", vif, "type", "mp")
          .add_if(!is_secured_mesh(vif), "mesh_id", setting(vif, "ssid"))
          .run();
      // A mesh interface is no hostapd BSS: it gets a file of its own, and start_interfaces runs a
      // separate wpa_supplicant on it.
      write_supplicant_conf(vif, 0);
    } else {
      // With a client primary, the interface that opens the hostapd file has to exist beforehand;
      // hostapd creates the further BSS interfaces itself.
      if (first) eval_va("iw", r.phy, "interface", "add", vif, "type", "managed", nullptr);
      write_hostapd_conf(r.dev, first, static_cast<int>(i + 1));
    }
    set_compression(vif);
    setRTS(vif);
    first = 0;
  }
  set_compression(r.dev);
}

// The BSS index of the access point a client primary ties its
// wpa_supplicant to: the first AP or WDS AP among the live virtual
// interfaces, else the last live one; 0 for none.
int tied_bss(const radio &r) {
  int a = 0;
  for (size_t i = 0; i < r.vifs.size(); i++) {
    if (!r.vifs[i] || disabled(*r.vifs[i])) continue;
    // Overwritten by each live entry until an access point ends the loop: for disabled, mesh, ap,
    // ap the result goes from 0 to 2 to 3 and stops.
    a = static_cast<int>(i + 1);
    if (setting_is(*r.vifs[i], "mode", "ap") || setting_is(*r.vifs[i], "mode", "wdsap")) break;
  }
  return a;
}

void start_hostapd(const radio &r) {
  char conf[64];
  snprintf(conf, sizeof conf, "/tmp/%s_hostap.conf", r.dev);
  launch_hostapd(conf, r.dev);
}

// With no live virtual interface, only wpa_supplicant runs, and for tdma not even that. Otherwise
// hostapd serves the virtual interfaces beside the client, and the mode decides the order of the
// two.
void start_client_daemons(const radio &r, std::string_view mode, const char *debug) {
  char pid[64], conf[64], iface[24], bridge[32];
  snprintf(pid, sizeof pid, "/var/run/%s_wpa_supplicant.pid", r.dev);
  snprintf(conf, sizeof conf, "/tmp/%s_wpa_supplicant.conf", r.dev);
  snprintf(iface, sizeof iface, "-i%s", r.dev);
  getBridge(r.dev, bridge, sizeof bridge);
  const bool bridged = !strcmp(setting_or(r.dev, "bridged", "1"), "1");
  // Restricts the -b option to the four-address modes, mesh and wet; a plain sta is never handed
  // to a bridge here.
  const bool bridgeable =
      bridged && (mode == "wdssta" || mode == "wdssta_mtik" || mode == "mesh" || mode == "wet");
  auto supplicant = [&](bool with_bridge, int bss) {
    argv_builder cmd("wpa_supplicant");
    cmd.add("-P", pid).add_if(with_bridge && *bridge, "-b", bridge).add(debug, "-Dnl80211", iface);
    // Points wpa_supplicant at one BSS's control socket, such as /var/run/hostapd/wlan0.2 for
    // index 2.
    if (bss) cmd.add("-H").addf("/var/run/hostapd/%s.%d", r.dev, bss);
    cmd.add("-c", conf).log_run();
  };
  const int a = tied_bss(r);
  if (!a) {
    if (mode != "tdma") supplicant(bridgeable, 0);
    return;
  }
  // A mesh primary gets wpa_supplicant before hostapd. Modes tied to a BSS with -H need hostapd
  // first, since it creates the socket named there.
  const bool own_order = mode == "mesh" || mode == "infra";
  if (mode != "mesh") start_hostapd(r);
  if (own_order)
    supplicant(bridged, 0);
  else
    supplicant(bridgeable, a);
  if (own_order) start_hostapd(r);
}

// Second phase: channel width, power, daemons, addresses, WDS links.
void start_interfaces(const radio &r) {
  const std::string mode = setting(r.dev, "mode");
  // Read by its leading number: "2040" and "80+80" are widths too.
  const int bw = nvram_geti(key_of(r.dev, "channelbw").c_str());
  const bool ath5k = is_ath5k(r.dev);
  // Widths of 0 or 1 become 2 and larger ones are capped at 20, or 40 for ath5k: 5 stays 5, while
  // 2040 and 80+80 (read as 80) both become 20 on other drivers.
  const int chanbw = bw <= 1 ? 2 : std::min(bw, ath5k ? 40 : 20);
  write_number(r.debugfs(ath5k ? "ath5k/chanbw" : "ath9k/chanbw").c_str(), chanbw);

  static constexpr const char *debug_flags[] = {"-B", "-Bds", "-Bdds", "-Bddds"};
  const int level = nvram_ngeti("wlan%d_wpa_debug", r.n);
  // A level outside 1 to 3 falls back to plain -B, so the index stays within the array; level 2
  // gives -Bdds.
  const char *debug = debug_flags[level >= 1 && level <= 3 ? level : 0];

  const auto dbm = number(r.dev, "txpwrdbm", "16", -100, 100);
  if (dbm) argv_builder("iw").add("phy", r.phy, "set", "txpower", "fixed").addf("%lld", *dbm * 100).run();

  if (!is_client_mode(mode))
    start_hostapd(r);
  else
    start_client_daemons(r, mode, debug);

  const bool bridged = !strcmp(setting_or(r.dev, "bridged", "1"), "1");
  // Bridged interfaces join their bridge and unbridged ones get their own address. A sta primary
  // still marked as bridged matches neither branch and is left without either.
  if (mode != "sta" && bridged) {
    ifconfig_up_any(r.dev);
    into_bridge(r.dev);
    ifconfig_up_any(r.dev);
  } else if (mode != "sta" || !bridged) {
    give_address(r.dev);
  }

  for (const auto &name : r.vifs) {
    if (!name || disabled(*name)) continue;
    const char *vif = name->c_str();
    const bool vif_bridged = !strcmp(setting_or(vif, "bridged", "1"), "1");
    if (setting_is(vif, "mode", "mesh")) {
      char bridge[32], iface[24], conf[64];
      getBridge(vif, bridge, sizeof bridge);
      snprintf(iface, sizeof iface, "-i%s", vif);
      snprintf(conf, sizeof conf, "/tmp/%s_wpa_supplicant.conf", vif);
      argv_builder("wpa_supplicant")
          .add_if(vif_bridged && *bridge, "-b", bridge)
          .add(debug, "-Dnl80211", iface, "-c", conf)
          .log_run();
    }
    // A sta virtual interface is neither bridged nor addressed; a mesh one carries on below after
    // its daemon starts.
    if (setting_is(vif, "mode", "sta")) continue;
    if (vif_bridged) {
      ifconfig_up_any(vif);
      into_bridge(vif);
    } else {
      give_address(vif);
    }
  }

  if (mode == "ap" || mode == "wdsap" || mode == "apup")
    for (int k = 1; k <= 10; k++) {
      char name[32];
      snprintf(name, sizeof name, "wds%d_if", k);
      // Copied into a string of its own because the name buffer is reused for the next two keys.
      const std::string kif = key_of(r.dev, name);
      const char *link = nvram_safe_get(kif.c_str());
      snprintf(name, sizeof name, "wds%d_enable", k);
      const char *enable = setting(r.dev, name);
      snprintf(name, sizeof name, "wds%d_hwaddr", k);
      const std::string kmac = key_of(r.dev, name);
      const char *peer = nvram_safe_get(kmac.c_str());
      // An unset switch counts as off, as configurewifi stores it.
      if (!*link || !*enable || !strcmp(enable, "0") || !*peer) continue;
      if (!checked_ifname(tag, kif.c_str(), link)) continue;
      if (!parse_mac(peer)) {
        log_refused(tag, kmac.c_str(), peer, "not a MAC address");
        continue;
      }
      // The link must exist before its peer can be set, and the peer is set before it comes up.
      // Wds_links in configure.cc later gives these links their address or bridge.
      eval_va("iw", r.phy, "interface", "add", link, "type", "wds", nullptr);
      eval_va("iw", "dev", link, "set", "peer", peer, nullptr);
      ifconfig_up_any(link);
    }

  // Set again through the interface, now that the daemons are started; a refused power skips both
  // commands.
  if (dbm) argv_builder("iw").add("dev", r.dev, "set", "txpower", "fixed").addf("%lld", *dbm * 100).run();
  if (is_ath9k(r.dev))
    if (auto ani = number(r.dev, "intmit", "1", 0, 1)) write_number(r.debugfs("ath9k/ani").c_str(), *ani);
  // Only "1", also the default, turns this on; any other stored value writes 0.
  if (has_airtime_fairness(r.dev))
    write_number(r.debugfs("airtime_flags").c_str(), !strcmp(setting_or(r.dev, "atf", "1"), "1") ? 3 : 0);
}

void touch_marker(int n) {
  char path[32];
  snprintf(path, sizeof path, "/tmp/wlan%d_configured", n);
  // Only the file's existence matters, so nothing is written to it, and a failure to create it is
  // ignored.
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

// The buffer must hold 18 bytes: 17 characters and the terminator. On failure it is not written,
// so callers have to initialise it.
void get_wlan_hwaddr(const char *ifname, char *buf) {
  unsigned char mac[6];
  if (wl_hwaddr(ifname, mac)) return;
  snprintf(buf, 18, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

void configure_single_ath9k(int n) {
  // Start_configurewifi counts down to 0, so in a full pass this reset comes once, after the
  // higher radios.
  if (n == 0) reset_legacy_maxvaps();
  char dev[16];
  snprintf(dev, sizeof dev, "wlan%d", n);
  if (!strncmp(dev, "wlan0", 5)) led_control(LED_SEC0, LED_OFF);
  if (!strncmp(dev, "wlan1", 5)) led_control(LED_SEC1, LED_OFF);
  if (!is_mac80211(dev)) {
    configure_single_legacy(n);
    // Radios on the legacy path and disabled ones get the marker too, so it means handled, not
    // running.
    touch_marker(n);
    return;
  }
  radio r(n);
  ost_debug(7, "mac80211: start %s\n", "configure_single_ath9k");
  fprintf(stderr, "ath9k configure_single: phy%d wlan%d\n", r.p, n);
  // The teardown removes the daemons' files by the phy index: an earlier
  // configuration's file named by the radio would otherwise take a later
  // BSS appended to it, and hostapd would serve the old network again.
  char conf[64];
  snprintf(conf, sizeof conf, "/tmp/%s_hostap.conf", dev);
  unlink(conf);
  const bool off = !strcmp(setting_or(dev, "net_mode", "mixed"), "disabled");
  if (!strncmp(dev, "wlan0", 5)) led_control(LED_WLAN0, LED_OFF);
  if (!strncmp(dev, "wlan1", 5)) led_control(LED_WLAN1, LED_OFF);
  if (!off) {
    make_interfaces(r);
    start_interfaces(r);
  }
  touch_marker(n);
  ost_debug(7, "mac80211: leave %s\n", "configure_single_ath9k");
}
