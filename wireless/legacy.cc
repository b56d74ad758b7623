// The wireless-extensions radios: interfaces made with wlanconfig on the
// parent device, tuned with iwpriv and iwconfig, driver parameters under
// /proc/sys/dev.
#include "wireless/legacy.h"

#include <fcntl.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "platform/words.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

namespace {

constexpr const char *tag = "wireless";

// The most virtual interfaces any legacy radio of this run asked for: the
// driver's limit only grows while the radios are set up one after another.
int maxvaps;

struct wif {
  std::string name;
  std::string get(const char *key, const char *def = "") const {
    return nvram_default_get((name + "_" + key).c_str(), def);
  }
  std::string key(const char *k) const { return name + "_" + k; }
  // A number setting, or nullopt (logged) when it is none in [lo, hi].
  std::optional<long long> num(const char *k, const char *def, long long lo, long long hi) const {
    return checked_int(tag, key(k).c_str(), get(k, def), lo, hi);
  }
};

bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// The groups overlap: wdssta is both a client and a WDS mode, wdsap both an access point and a WDS
// mode. A mode such as infra is in none of them and takes the final else branches below, which
// create an adhoc interface.
bool client_mode(std::string_view m) { return one_of(m, {"sta", "wet", "wdssta", "wdssta_mtik"}); }
bool ap_mode(std::string_view m) { return m == "ap" || m == "wdsap"; }
bool wds_mode(std::string_view m) { return one_of(m, {"wdssta", "wdsap", "wdssta_mtik"}); }

void iwpriv(const std::string &ifname, const char *cmd, std::string_view value) {
  argv_builder("iwpriv").add(ifname, cmd, value).run();
}

template <typename... W>
void iwconfig(const std::string &ifname, const W &...w) {
  argv_builder("iwconfig").add(ifname, w...).run();
}

// iwpriv ifname cmd <the setting>, skipped (logged) when it is no number.
void iwpriv_num(const wif &x, const char *cmd, const char *key, const char *def, long long lo, long long hi) {
  if (auto v = x.num(key, def, lo, hi)) iwpriv(x.name, cmd, std::to_string(*v));
}

// The channel shift of a half- or quarter-rate channel, in the driver's
// sign.
const char *channel_shift(const wif &x) {
  // The driver's number is a fifth of the setting with the sign reversed, so "10" becomes "-2". A
  // setting outside the table means no shift.
  static constexpr struct {
    const char *setting, *shift;
  } shifts[] = {{"5", "-1"}, {"10", "-2"}, {"15", "-3"}, {"-5", "1"}, {"-10", "2"}, {"-15", "3"}};
  const std::string v = x.get("chanshift", "0");
  for (const auto &s : shifts)
    if (v == s.setting) return s.shift;
  return "0";
}

// A rate in Mbit/s as the driver takes it: digits with at most one
// fractional part ("13.5").
std::optional<double> rate_of(const wif &x, const char *key) {
  const std::string v = x.get(key, "0");
  const size_t dot = v.find('.');
  const std::string whole = v.substr(0, dot);
  const std::string frac = dot == std::string::npos ? "" : v.substr(dot + 1);
  // "13.5" splits into 13 and 5 and passes; "13." fails on its empty fraction and "13.555" on its
  // length. strtod below therefore sees only text that has been checked in full.
  const bool ok = parse_int(whole, 0, 10000).has_value() && (dot == std::string::npos || (!frac.empty() &&
      frac.size() <= 2 && std::all_of(frac.begin(), frac.end(), [](char c) { return c >= '0' && c <= '9'; })));
  if (!ok) {
    log_refused(tag, x.key(key).c_str(), v, "not a rate");
    return std::nullopt;
  }
  return strtod(v.c_str(), nullptr);
}

// Gives an empty string when the address cannot be read, and the callers store that as the hwaddr
// setting. The 18 bytes hold 17 characters and the terminator.
std::string mac_of(const std::string &ifname) {
  char mac[18] = "";
  return get_hwaddr(ifname.c_str(), mac, sizeof mac) == 0 ? mac : "";
}

// The interface's SSID for iwconfig (an argument of its own, after "--"):
// 1-32 bytes without control characters.
std::optional<std::string> ssid_of(const wif &x, const char *def) {
  const std::string s = x.get("ssid", def);
  // The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn negative
  // and count as control characters.
  const bool ok = !s.empty() && s.size() <= 32 &&
                  std::none_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
  if (!ok) {
    log_refused(tag, x.key("ssid").c_str(), s, "not 1-32 printable characters");
    return std::nullopt;
  }
  return s;
}

// The channel is read from the radio's settings even when ifname is a virtual interface, since
// they share one radio. A value such as 5180 is a frequency and is sent as "5180M"; 0 is sent as a
// channel number instead.
void set_channel(const std::string &ifname, const std::string &radio) {
  const std::string key = radio + "_channel";
  auto ch = checked_int(tag, key.c_str(), nvram_default_get(key.c_str(), "0"), 0, 100000);
  if (!ch) return;
  if (*ch == 0)
    iwconfig(ifname, "channel", "0");
  else
    iwconfig(ifname, "freq", std::to_string(*ch) + "M");
}

// Polling mode needs no wmm setting: it turns WMM on regardless of what is stored there.
void set_wmm(const wif &x) {
  if (x.get("pollingmode", "0") == "1")
    iwpriv(x.name, "wmm", "1");
  else
    iwpriv_num(x, "wmm", "wmm", "0", 0, 1);
}

void set_inactivity(const wif &x) {
  iwpriv_num(x, "inact_tick", "inact_tick", "15", 1, 3600);
  iwpriv_num(x, "inact", "inact", "300", 1, 86400);
}

// Up and in its bridge, or routed with its own address.
void set_address(const wif &x, bool bridged) {
  if (bridged) {
    ifconfig(x.name.c_str(), IFUP, "0.0.0.0", nullptr);
    char br[IFNAMSIZ + 1] = "";
    const char *bridge = getBridge(x.name.c_str(), br, sizeof br);
    if (bridge && *bridge) br_add_interface(bridge, x.name.c_str());
    return;
  }
  char txq[16];
  // The argument list ends at the null pointer, so that must stay last. The temporary string lives
  // until the call returns.
  eval_va("ifconfig", x.name.c_str(), "mtu", std::to_string(getMTU(x.name.c_str())).c_str(), nullptr);
  eval_va("ifconfig", x.name.c_str(), "txqueuelen", getTXQ(x.name.c_str(), txq, sizeof txq), nullptr);
  const std::string ip = x.get("ipaddr"), mask = x.get("netmask");
  // Both values are checked before ifconfig gets either. On a refusal the MTU and queue length are
  // already set, but this function does not bring the interface up.
  if (!checked_ipv4(tag, x.key("ipaddr").c_str(), ip) || !checked_netmask(tag, x.key("netmask").c_str(), mask))
    return;
  ifconfig(x.name.c_str(), IFUP, ip.c_str(), mask.c_str());
}

// The words of <radio>_vifs that are interface names; the others are
// skipped, logged.
std::vector<wif> virtual_ifaces(const std::string &radio) {
  std::vector<wif> v;
  const std::string key = radio + "_vifs";
  const std::string list = nvram_safe_get(key.c_str());
  for (std::string_view w : words(list, " "))
    if (auto name = checked_ifname(tag, key.c_str(), w)) v.push_back({*name});
  return v;
}

// Each word of mode becomes a separate argument, so a station beside others is {"sta",
// "nosbeacon"} and not one string.
void wlanconfig_create(const std::string &ifname, const std::string &dev, std::initializer_list<const char *> mode) {
  argv_builder cmd("wlanconfig");
  cmd.add(ifname, "create", "wlandev", dev, "wlanmode");
  for (const char *w : mode) cmd.add(w);
  cmd.run();
}

// 0, or -1 when the interface's network is left out.
int start_daemon(const wif &x) {
  // Modes that are not client modes, infra included, go to the hostapd writer.
  if (client_mode(x.get("mode", "ap"))) return write_legacy_supplicant(x.name.c_str(), nullptr);
  return write_legacy_hostapd(x.name.c_str());
}

// The parameters this path writes, and nothing else under /proc/sys/dev.
constexpr const char *driver_params[] = {"pollingmode", "maxvaps",  "distance",       "dynack_count",
                                         "csma",        "intmit",   "noise_immunity", "ofdm_weak_det",
                                         "powerfix",    "diversity", "rxantenna",     "txantenna"};

}  // namespace

void reset_legacy_maxvaps(void) { maxvaps = 0; }

// Both names become parts of a path, so each is checked against a closed set first: the device
// must be wifi0 to wifi63 and the parameter one of driver_params. Returns 0, or -1 after logging
// the reason; a new parameter must be added to that table before it can be written.
int set_legacy_sysctl(const char *device, const char *name, long value) {
  const std::string_view dev = device ? device : "";
  // The prefix test has to come first: substr(4) throws on a name shorter than four characters.
  const bool dev_ok = dev.starts_with("wifi") && parse_int(dev.substr(4), 0, 63).has_value();
  const bool name_ok = name && std::find_if(std::begin(driver_params), std::end(driver_params), [&](const char *p) {
                                 return !strcmp(p, name);
                               }) != std::end(driver_params);
  if (!dev_ok || !name_ok) {
    ost_loginfo(tag, "no driver parameter %s of %s", name ? name : "", device ? device : "");
    return -1;
  }
  char path[96], text[24];
  snprintf(path, sizeof path, "/proc/sys/dev/%s/%s", device, name);
  const int len = snprintf(text, sizeof text, "%li", value);
  // A /proc file is written in place: it cannot be renamed over.
  const int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  // A partial write counts as a failure, since the driver would have received a cut-off number.
  const bool ok = fd >= 0 && write(fd, text, static_cast<size_t>(len)) == len;
  // Saved before close, which may change errno.
  const int err = errno;
  if (fd >= 0) close(fd);
  if (!ok) {
    ost_loginfo(tag, "cannot write %s: %s", path, strerror(err));
    return -1;
  }
  return 0;
}

void set_legacy_macfilter(const char *ifname) {
  const wif x{ifname};
  // This goes out whatever the mode, and start_vifs repeats the sequence on interfaces that are
  // already set up. The policy follows, 2 for deny and 1 for allow, and then the addresses; any
  // other mode stops after this command.
  iwpriv(x.name, "maccmd", "3");
  const std::string mode = x.get("macmode");
  if (mode != "deny" && mode != "allow") return;
  iwpriv(x.name, "maccmd", mode == "deny" ? "2" : "1");
  const std::string list = x.get("maclist");
  // A malformed address is logged and skipped, so the rest of the list still takes effect.
  for (std::string_view mac : words(list, " ")) {
    if (parse_mac(mac))
      iwpriv(x.name, "addmac", mac);
    else
      log_refused(tag, x.key("maclist").c_str(), mac, "not a MAC address");
  }
}

void set_legacy_rts(const char *ifname) {
  const wif x{ifname};
  if (x.get("rts") == "1") {
    // A value outside 1 to 2347 sends nothing, which leaves the threshold as it was; it does not
    // turn it off.
    if (auto v = x.num("rtsvalue", "500", 1, 2347)) iwconfig(x.name, "rts", std::to_string(*v));
  } else {
    iwconfig(x.name, "rts", "off");
  }
  static constexpr struct {
    const char *setting, *mode;
  } protmodes[] = {{"None", "0"}, {"CTS", "1"}, {"RTS/CTS", "2"}};
  const std::string p = x.get("protmode", "None");
  // An unknown protection mode matches no row and sends no command.
  for (const auto &m : protmodes)
    if (p == m.setting) iwpriv(x.name, "protmode", m.mode);
}

// Settings are read from ifname but the commands go to target. The WDS step relies on this to
// apply the radio's rates to whichever interface carries the peers.
void set_legacy_rates(const char *ifname, const char *target) {
  const wif x{ifname};
  auto min = rate_of(x, "minrate"), max = rate_of(x, "maxrate");
  const std::string w = x.get("channelbw", "20");
  const bool xr = x.get("xr") == "1";
  if (min) {
    const double m = *min;
    // Exact comparison works here because strtod and the literals round a value such as 4.5 or
    // 13.5 alike.
    auto in = [m](std::initializer_list<double> set) { return std::find(set.begin(), set.end(), m) != set.end(); };
    // Rates the narrower or wider channel cannot carry.
    const bool reset = ((w == "20" && !xr) || w == "40") ? in({27, 1.5, 2, 3, 4.5, 9, 13.5})
                       : w == "10"                       ? m > 27 || in({1.5, 2, 13.5})
                       : w == "5"                        ? m > 13.5
                       : w == "2"                        ? m > 6.75
                                                         : false;
    // At width 20 without xr, a minimum of 13.5 is reset; at width 10, 27 is kept and 36 is reset;
    // at width 5, 13.5 is kept. The 0 is stored as well, so the refused rate does not return on
    // the next run, and it also suppresses the minrate command below.
    if (reset) {
      nvram_set(x.key("minrate").c_str(), "0");
      min = 0;
    }
  }
  const std::string t = target;
  if (x.get("net_mode", "mixed") == "b-only") iwconfig(t, "rate", "11M", "auto");
  // The stored text is sent, not the parsed number, so "13.5" arrives as written. A rate of 0 sets
  // no limit and sends nothing.
  if (max && *max > 0) iwpriv(t, "maxrate", x.get("maxrate"));
  if (min && *min > 0) iwpriv(t, "minrate", x.get("minrate"));
}

// As with the rates, settings come from ifname and commands go to target. A net_mode outside the
// table sends no mode command, though xr and ff are still sent.
void set_legacy_phymode(const char *ifname, const char *target) {
  const wif x{ifname};
  const std::string t = target;
  iwpriv(t, "xr", "0");
  static constexpr struct {
    const char *net_mode, *mode, *wide;  // wide: at a width of 40
  } modes[] = {{"mixed", "0", "0"},   {"b-only", "2", "2"},   {"g-only", "3", "6"},  {"ng-only", "7", "7"},
               {"na-only", "6", "6"}, {"bg-mixed", "3", "3"}, {"a-only", "1", "5"}};
  const std::string nm = x.get("net_mode", "mixed");
  const bool wide = x.get("channelbw", "20") == "40";
  for (const auto &m : modes) {
    if (nm != m.net_mode) continue;
    // At a width of 40, g-only sends 6 instead of 3, whereas b-only sends 2 at either width.
    iwpriv(t, "mode", wide ? m.wide : m.mode);
    if (nm == "g-only") iwpriv(t, "pureg", "1");
  }
  // xr was switched off at the top and is turned on again only here, after the mode, and not at a
  // width of 40.
  if (!wide) iwpriv(t, "xr", x.get("xr") == "1" ? "1" : "0");
  iwpriv(t, "ff", x.get("ff", "0") == "1" ? "1" : "0");
}

void set_legacy_scanlist(const char *ifname) {
  const wif x{ifname};
  // Everything is removed first so that the additions below make up the whole list: "2412 2437"
  // sends +2412 and +2437.
  iwpriv(x.name, "setscanlist", "-ALL");
  const std::string list = x.get("scanlist", "default");
  if (list.empty() || list == "default") {
    iwpriv(x.name, "setscanlist", "+ALL");
    return;
  }
  for (std::string_view w : words(list, " ")) {
    if (parse_int(w, 1, 100000))
      iwpriv(x.name, "setscanlist", "+" + std::string(w));
    else
      log_refused(tag, x.key("scanlist").c_str(), w, "not a channel");
  }
}

// Takes one radio from driver parameters through interface creation, tuning, addresses and daemons
// to WDS links. Two names are in play: wifiN is the parent device for driver parameters and
// creation, wlanN the primary interface and the prefix of its settings. Radios have to be
// configured in ascending order from 0, because radio 0 clears the running maxvaps.
void configure_single_legacy(int radio) {
  if (radio == 0) reset_legacy_maxvaps();
  const std::string dev = "wifi" + std::to_string(radio);
  const wif p{"wlan" + std::to_string(radio)};
  // A customer-premises unit is a client of its access point.
  if (iscpe() && p.get("mode", "ap") == "ap") nvram_set(p.key("mode").c_str(), "sta");
  // A disabled primary stops its virtual interfaces from being created too. The maxvaps reset and
  // the change of mode above have already taken effect.
  if (p.get("net_mode", "mixed") == "disabled") return;

  const auto polling = p.num("pollingmode", "0", 0, 1);
  if (polling) set_legacy_sysctl(dev.c_str(), "pollingmode", static_cast<long>(*polling));
  // A refused setting counts as not polled.
  const bool polled = polling && *polling == 1;
  const std::vector<wif> vifs = virtual_ifaces(p.name);
  // The primary counts as one and the floor is 4: two virtual interfaces need 3 and give 4, five
  // give 6. A later radio with a single one then still writes 6.
  maxvaps = std::max(maxvaps, std::max(static_cast<int>(vifs.size()) + 1, 4));
  set_legacy_sysctl(dev.c_str(), "maxvaps", maxvaps);

  // Access points first: the driver takes a station beside them only
  // without beacons of its own.
  const std::string m = p.get("mode", "ap");
  // The first interface created, which the WDS peers are added to later: the primary if it is an
  // access point, else the first virtual interface, else the primary again.
  std::string first;
  if (ap_mode(m)) {
    wlanconfig_create(p.name, dev, {"ap"});
    first = p.name;
  }
  for (const wif &v : vifs) {
    const std::string vm = v.get("mode", "ap");
    if (ap_mode(vm))
      wlanconfig_create(v.name, dev, {"ap"});
    else if (client_mode(vm))
      wlanconfig_create(v.name, dev, {"sta", "nosbeacon"});
    else
      wlanconfig_create(v.name, dev, {"adhoc", "nosbeacon"});
    if (first.empty()) first = v.name;
    // The address can be read only once the interface exists, so this must follow the creation.
    nvram_set(v.key("hwaddr").c_str(), mac_of(v.name).c_str());
  }
  if (!ap_mode(m)) {
    // A client primary with no virtual interfaces is the one station created without nosbeacon.
    if (client_mode(m) && vifs.empty())
      wlanconfig_create(p.name, dev, {"sta"});
    else if (client_mode(m))
      wlanconfig_create(p.name, dev, {"sta", "nosbeacon"});
    else
      wlanconfig_create(p.name, dev, {"adhoc", "nosbeacon"});
    if (first.empty()) first = p.name;
  }

  // Among the virtual interfaces only the first gets a mode, and the primary goes last.
  auto phymodes = [&] {
    if (!vifs.empty()) set_legacy_phymode(vifs[0].name.c_str(), vifs[0].name.c_str());
    set_legacy_phymode(p.name.c_str(), p.name.c_str());
  };
  phymodes();
  iwpriv_num(p, "bintval", "bcn", "100", 15, 65535);
  iwpriv_num(p, "dtim_period", "dtim", "2", 1, 255);
  set_wmm(p);
  iwpriv_num(p, "doth", "doth", "0", 0, 1);
  set_legacy_scanlist(p.name.c_str());
  phymodes();
  set_legacy_rts(p.name.c_str());
  nvram_set(p.key("hwaddr").c_str(), mac_of(p.name).c_str());

  // Distance below 1 lets the driver measure the acknowledgement time.
  if (polled) {
    // Polling uses this fixed value, and the distance setting is then not read at all.
    set_legacy_sysctl(dev.c_str(), "distance", 100000);
  } else if (auto d = p.num("distance", "500", INT_MIN, 1000000)) {
    if (*d < 1) {
      set_legacy_sysctl(dev.c_str(), "distance", 100000);
      set_legacy_sysctl(dev.c_str(), "dynack_count", 20);
    } else {
      // An earlier run may have left the driver measuring, so a fixed distance also needs the
      // count put back to 0.
      set_legacy_sysctl(dev.c_str(), "dynack_count", 0);
      set_legacy_sysctl(dev.c_str(), "distance", static_cast<long>(*d));
    }
  }

  struct param {
    const char *name, *def;
    long lo, hi;
  };
  static constexpr param tuning[] = {{"csma", "1", 0, 1},
                                     {"intmit", "-1", -1, 1},
                                     {"noise_immunity", "4", -1000, 4},
                                     {"ofdm_weak_det", "1", 0, 1}};
  static constexpr param antennas[] = {{"diversity", "0", 0, 1}, {"rxantenna", "1", 0, 255}, {"txantenna", "1", 0, 255}};
  // A refused value skips its parameter, which keeps what the driver already has. A negative
  // noise_immunity is written as 4, so -1 becomes 4 while 0 stays 0.
  auto set_params = [&](const auto &table) {
    for (const param &d : table)
      if (auto v = p.num(d.name, d.def, d.lo, d.hi))
        set_legacy_sysctl(dev.c_str(), d.name, !strcmp(d.name, "noise_immunity") && *v < 0 ? 4 : *v);
  };
  set_params(tuning);
  if (isEMP(p.name.c_str()) && p.get("cardtype") == "1") set_legacy_sysctl(dev.c_str(), "powerfix", 7);
  set_params(antennas);

  iwpriv_num(p, "maxassoc", "maxassoc", "256", 1, 2048);
  // Worked out once from the primary and sent to the virtual interfaces as well, since they share
  // its radio.
  const char *shift = channel_shift(p);
  iwpriv(p.name, "channelshift", shift);
  if (wds_mode(m)) iwpriv(p.name, "wds", "1");
  iwpriv(p.name, "wdssep", m == "wdsap" ? "1" : "0");

  for (const wif &v : vifs) {
    // Only this tuning is skipped. The interface was created above and still passes through the
    // later loops for MAC filter, inactivity, address and daemon.
    if (v.get("net_mode", "mixed") == "disabled") continue;
    const std::string vm = v.get("mode", "ap");
    iwpriv_num(v, "maxassoc", "maxassoc", "256", 1, 2048);
    iwpriv(v.name, "channelshift", shift);
    set_legacy_scanlist(p.name.c_str());
    set_legacy_rts(v.name.c_str());
    iwpriv(v.name, "bgscan", "0");
    // A client follows the channel of its access point, so none is set for it; other modes take
    // the radio's.
    if (!client_mode(vm)) set_channel(v.name, p.name);
    if (auto ssid = ssid_of(v, "ostrel_vap")) iwconfig(v.name, "essid", "--", *ssid);
    iwpriv_num(v, "hide_ssid", "closed", "0", 0, 1);
    set_wmm(v);
    if (v.get("ap_isolate", "0") == "1") iwpriv(v.name, "ap_bridge", "0");
    if (wds_mode(vm)) iwpriv(v.name, "wds", "1");
    iwpriv(v.name, "addmtikie", "1");
    // The && calls handle_wdsap only for a wdsap interface, and separation is turned on only if
    // that call returns 0.
    iwpriv(v.name, "wdssep", vm == "wdsap" && handle_wdsap(v.name.c_str()) == 0 ? "1" : "0");
  }

  iwpriv(p.name, "addmtikie", "1");
  if (p.get("ap_isolate", "0") == "1") iwpriv(p.name, "ap_bridge", "0");
  const std::string cellid = p.get("cellid");
  if (m == "infra" && !cellid.empty()) {
    if (parse_mac(cellid))
      iwconfig(p.name, "ap", cellid);
    else
      log_refused(tag, p.key("cellid").c_str(), cellid, "not a MAC address");
  }
  const auto ssid = ssid_of(p, "ostrel");
  if (ssid) iwconfig(p.name, "essid", "--", *ssid);
  iwpriv_num(p, "hide_ssid", "closed", "0", 0, 1);
  iwpriv(p.name, "bgscan", "0");
  iwpriv(p.name, "shpreamble", p.get("preamble", "1") == "1" ? "1" : "0");
  // Client and infra modes get the SSID a second time, after the settings in between. A refused
  // SSID is left out in both places, and setup continues without it.
  if (ssid && (client_mode(m) || m == "infra")) iwconfig(p.name, "essid", "--", *ssid);
  if (auto dbm = p.num("txpwrdbm", "16", -10, 60)) iwconfig(p.name, "txpower", std::to_string(*dbm) + "dBm");
  set_legacy_rates(p.name.c_str(), p.name.c_str());
  set_legacy_phymode(p.name.c_str(), p.name.c_str());
  set_legacy_macfilter(p.name.c_str());
  for (const wif &v : vifs) set_legacy_macfilter(v.name.c_str());

  if (!client_mode(m)) set_channel(p.name, p.name);
  set_inactivity(p);
  for (const wif &v : vifs) set_inactivity(v);

  const bool bridged = p.get("bridged", "1") == "1";
  // A wet interface comes up without an address and is not put in a bridge here. A bridged sta is
  // not touched at all and a routed sta gets its own address; the remaining modes, wdssta among
  // them, go through set_address either way.
  if (m == "wet") {
    ifconfig(p.name.c_str(), IFUP, "0.0.0.0", nullptr);
  } else if (m != "sta") {
    set_address(p, bridged);
    if (bridged) ifconfig(p.name.c_str(), IFUP, "0.0.0.0", nullptr);
  } else if (!bridged) {
    set_address(p, false);
  }
  for (const wif &v : vifs)
    if (v.get("mode", "ap") != "sta") set_address(v, v.get("bridged", "1") == "1");

  // Only the primary's result matters later; a virtual interface that is left out does not hold up
  // the others.
  const bool kept = start_daemon(p) == 0;
  for (const wif &v : vifs) start_daemon(v);

  // WDS links: the peers on the first interface, then the links up from
  // the last.
  struct wds_link {
    std::string ifname, hwaddr;
  };
  // Eleven slots let the index equal the number in wds1 to wds10; slot 0 stays empty.
  std::vector<wds_link> links(11);
  for (int k = 1; k <= 10; k++) {
    const std::string n = "wds" + std::to_string(k);
    // Only "0" switches a link off; any other value counts as enabled.
    if (p.get((n + "_enable").c_str(), "0") == "0") continue;
    const std::string ifk = p.get((n + "_if").c_str()), mac = p.get((n + "_hwaddr").c_str());
    if (ifk.empty() || mac.empty()) continue;
    if (!checked_ifname(tag, p.key((n + "_if").c_str()).c_str(), ifk)) continue;
    if (!parse_mac(mac)) {
      log_refused(tag, p.key((n + "_hwaddr").c_str()).c_str(), mac, "not a MAC address");
      continue;
    }
    // A link is stored only after its name and address have passed, so the empty name of a
    // rejected one makes the loop below skip it. The settings belong to the primary, but the peer
    // is added to first, which can be a virtual interface.
    links[k] = {ifk, mac};
    iwpriv(first, "wds_add", mac);
    set_legacy_rates(p.name.c_str(), first.c_str());
  }
  for (int k = 10; k >= 1; k--)
    if (!links[k].ifname.empty()) ifconfig(links[k].ifname.c_str(), IFUP, "0.0.0.0", nullptr);

  // An infra primary, created as adhoc above, is taken down and up again only when start_daemon
  // returned 0 for it.
  if (m == "infra" && kept) {
    ifconfig(p.name.c_str(), 0, "0.0.0.0", nullptr);
    sleep(1);
    ifconfig(p.name.c_str(), IFUP, "0.0.0.0", nullptr);
  }
}

namespace {

// The radios of either driver model: phys, or the legacy parent devices.
int radio_count() {
  // Counting stops at the first gap: with wifi0 and wifi2 present, n is 1.
  int n = 0;
  while (f_exists(("/proc/sys/dev/wifi" + std::to_string(n)).c_str())) n++;
  // The larger count is used and not the sum, because both driver models number their interfaces
  // from wlan0.
  return std::max(n, getdevicecount());
}

}  // namespace

// Applies the MAC filter and the address again to interfaces that already exist; it creates none
// and starts no daemon.
int start_vifs(void) {
  for (int n = 0; n < radio_count(); n++) {
    for (const wif &v : virtual_ifaces("wlan" + std::to_string(n))) {
      set_legacy_macfilter(v.name.c_str());
      if (v.get("mode", "ap") != "sta") set_address(v, v.get("bridged", "1") == "1");
    }
  }
  return 0;
}

// Brings the virtual interfaces down without destroying them or changing their settings.
int stop_vifs(void) {
  for (int n = 0; n < radio_count(); n++)
    for (const wif &v : virtual_ifaces("wlan" + std::to_string(n))) ifconfig(v.name.c_str(), 0, nullptr, nullptr);
  return 0;
}
