// The daemon watchdog: checkhostapd (mode 0, check), restarthostapd (1,
// forced restart), restarthostapd_ifneeded (2, restart when needed).
// Reads wlanN_net_mode, wlanN_vifs and of each interface X X_mode,
// X_bridged, X_ipaddr, X_netmask, X_vifs; reads "/var/run/X_hostapd.pid" or
// "/var/run/X_wpa_supplicant.pid"; restarts hostapd on "/tmp/X_hostap.conf"
// and readdresses the routed interfaces, or reconfigures every radio and the
// WAN for a dead wpa_supplicant.
#include <signal.h>

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "platform/words.h"
#include "wan/wan.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

namespace {

enum watchdog_mode { CHECK = 0, FORCE = 1, IF_NEEDED = 2 };

// The modes whose interface is served by wpa_supplicant; every other
// interface is served by its radio's hostapd.
constexpr std::array<std::string_view, 5> supplicant_modes = {"mesh", "sta", "wdssta", "wdssta_mtik", "infra"};

bool served_by_supplicant(const std::string &ifname) {
  const std::string_view mode = nvram_safe_get((ifname + "_mode").c_str());
  for (std::string_view m : supplicant_modes)
    if (mode == m) return true;
  return false;
}

// A routed interface gets its MTU, queue length and address again: the
// restarted hostapd brought it up without them.
void readdress(const std::string &ifname) {
  char mtu[16], txq[32];
  snprintf(mtu, sizeof mtu, "%d", getMTU(ifname.c_str()));
  eval_va("ifconfig", ifname.c_str(), "mtu", mtu, nullptr);
  eval_va("ifconfig", ifname.c_str(), "txqueuelen", getTXQ(ifname.c_str(), txq, sizeof txq), nullptr);
  const std::string ip_key = ifname + "_ipaddr", mask_key = ifname + "_netmask";
  const char *ip = nvram_safe_get(ip_key.c_str()), *mask = nvram_safe_get(mask_key.c_str());
  if (!checked_ipv4("hostapd", ip_key.c_str(), ip) || !checked_netmask("hostapd", mask_key.c_str(), mask)) return;
  eval_va("ifconfig", ifname.c_str(), ip, "netmask", mask, "up", nullptr);
}

bool routed(const std::string &ifname) { return nvram_default_matchi((ifname + "_bridged").c_str(), 0, 1); }

// True when every radio was configured again: a dead supplicant.
bool restart(const std::string &ifname, bool supplicant, int mode, pid_t pid) {
  ost_loginfo(supplicant ? "wpa_supplicant" : "hostapd",
              mode == FORCE ? "daemon on %s with pid %d is forced to be restarted...."
                            : "daemon on %s with pid %d died, restarting....",
              ifname.c_str(), static_cast<int>(pid));
  if (supplicant) {
    // hostapd and wpa_supplicant of a radio start together, and the WAN
    // may run over this client link.
    start_deconfigurewifi();
    start_configurewifi();
    start_wan(0);
    return true;
  }
  const std::string conf = "/tmp/" + ifname + "_hostap.conf";
  launch_hostapd(conf.c_str(), ifname.c_str());
  if (routed(ifname)) readdress(ifname);
  const std::string vifs_key = ifname + "_vifs";
  for (std::string_view v : words(nvram_safe_get(vifs_key.c_str()), " ")) {
    auto vif = checked_ifname("hostapd", vifs_key.c_str(), v);
    if (vif && routed(*vif)) readdress(*vif);
  }
  return false;
}

// The pid in the file, 0 when it holds none.
pid_t read_pid(const std::string &path) {
  std::string text = file_to_string(path.c_str());
  for (std::string_view w : words(text, " \t\n")) {
    if (auto pid = parse_int(w, -0x3fffffff, 0x3fffffff)) return static_cast<pid_t>(*pid);
    break;
  }
  return 0;
}

// True when the check configured every radio again.
bool check_interface(const std::string &ifname, int mode) {
  const bool supplicant = served_by_supplicant(ifname);
  const char *daemon = supplicant ? "wpa_supplicant" : "hostapd";
  const std::string pidfile = "/var/run/" + ifname + "_" + daemon + ".pid";
  if (!f_exists(pidfile.c_str())) {
    if (mode == CHECK) return false;
    mode = FORCE;
  }
  const pid_t pid = read_pid(pidfile);
  if (pid <= 0) {
    return mode == FORCE && restart(ifname, supplicant, mode, pid);
  }
  // A pid taken over by another process counts as dead, and that process
  // is never signalled.
  const bool alive = pid_is(pid, daemon);
  if (mode == FORCE) {
    if (alive) kill(pid, SIGKILL);
  } else if (alive) {
    return false;
  }
  return restart(ifname, supplicant, mode, pid);
}

}  // namespace

int check_hostapd(int mode) {
  const int count = getdevicecount();
  for (int n = 0; n < count; n++) {
    const std::string primary = "wlan" + std::to_string(n);
    if (nvram_match((primary + "_net_mode").c_str(), "disabled")) continue;
    // A reconfiguration has just started every radio's daemons, which
    // write their pid files only once up: the rest would be checked
    // mid-start, and a second hostapd started beside the first.
    if (check_interface(primary, mode)) return 0;
    // A mac80211 radio's hostapd serves its virtual interfaces too.
    if (is_mac80211(primary.c_str())) continue;
    const std::string vifs_key = primary + "_vifs";
    for (std::string_view v : words(nvram_safe_get(vifs_key.c_str()), " "))
      if (auto vif = checked_ifname("hostapd", vifs_key.c_str(), v); vif && check_interface(*vif, mode)) return 0;
  }
  return 0;
}
