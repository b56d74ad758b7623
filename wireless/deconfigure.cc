// Teardown of every radio: the radio daemons stopped, each mac80211 radio's
// interfaces deleted and its daemon files removed, each legacy radio's
// interfaces taken down and destroyed, the markers /tmp/wlanN_configured
// removed.
#include <glob.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/wifi.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

namespace {

void unlink_glob(const char *pattern) {
  glob_t g;
  if (glob(pattern, GLOB_NOSORT, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; i++) unlink(g.gl_pathv[i]);
  globfree(&g);
}

// An interface that leaves its bridge and goes down.
void unbridge_down(const char *ifname) {
  char bridge[32];
  getBridge(ifname, bridge, sizeof bridge);
  if (*bridge) br_del_interface(bridge, ifname);
  eval_va("ifconfig", ifname, "down", nullptr);
}

// The interfaces of a wireless-extensions radio: WDS links and the
// primary out of br0 and down, the virtual interfaces down, then all of
// them destroyed.
void deconfigure_single_legacy(int radio) {
  char dev[16], name[32];
  snprintf(dev, sizeof dev, "wlan%d", radio);
  auto unbridge = [](const char *ifname) {
    if (!ifexists(ifname)) return;
    br_del_interface("br0", ifname);
    eval_va("ifconfig", ifname, "down", nullptr);
  };
  for (int k = 0; k < 10; k++) {
    snprintf(name, sizeof name, "%s.wds%d", dev, k);
    unbridge(name);
  }
  unbridge(dev);
  for (int i = 1; i <= 9; i++) {
    snprintf(name, sizeof name, "%s.%d", dev, i);
    if (ifexists(name)) eval_va("ifconfig", name, "down", nullptr);
  }
  if (ifexists(dev)) eval_va("wlanconfig", dev, "destroy", nullptr);
  for (int i = 1; i <= 9; i++) {
    snprintf(name, sizeof name, "%s.%d", dev, i);
    if (ifexists(name)) eval_va("wlanconfig", name, "destroy", nullptr);
  }
}

}  // namespace

void delete_ath9k_devices(const char *phy) {
  ost_debug(7, "mac80211: start %s\n", "delete_ath9k_devices");
  char pattern[96];
  if (phy)
    snprintf(pattern, sizeof pattern, "/sys/class/ieee80211/%s/device/net/*", phy);
  else
    snprintf(pattern, sizeof pattern, "/sys/class/ieee80211/phy*/device/net/*");
  glob_t g;
  if (glob(pattern, GLOB_NOSORT, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; i++) {
      const char *name = strrchr(g.gl_pathv[i], '/') + 1;
      unbridge_down(name);
      eval_va("iw", name, "del", nullptr);
    }
  globfree(&g);
  ost_debug(7, "mac80211: leave %s\n", "delete_ath9k_devices");
}

void deconfigure_single_ath9k(int radio) {
  ost_debug(7, "mac80211: start %s\n", "deconfigure_single_ath9k");
  const int phy = get_ath9k_phy_idx(radio);
  fprintf(stderr, "ath9k deconfigure_single: phy%d wlan%d\n", phy, radio);
  // Named by the phy index, as the files were by the firmware before.
  char path[64];
  snprintf(path, sizeof path, "/tmp/wlan%d_hostap.conf", phy);
  unlink(path);
  snprintf(path, sizeof path, "/tmp/wlan%d_wpa_supplicant.conf", phy);
  unlink(path);
  char name[16];
  snprintf(name, sizeof name, "phy%d", phy);
  delete_ath9k_devices(name);
  ost_debug(7, "mac80211: leave %s\n", "deconfigure_single_ath9k");
}

int start_deconfigurewifi(void) {
  stop_process("wrt-radauth", "Radius daemon");
  stop_process("hostapd", "hostapd daemon");
  stop_process("wpa_supplicant", "wpa_supplicant daemon");
  unlink_glob("/var/run/ath*");
  const int count = getdevicecount();
  for (int n = 0; n < count; n++) {
    char dev[16];
    snprintf(dev, sizeof dev, "wlan%d", n);
    if (!strncmp(dev, "wlan0", 5)) {
      led_control(LED_SEC0, LED_OFF);
      led_control(LED_WLAN0, LED_OFF);
    }
    if (!strncmp(dev, "wlan1", 5)) {
      led_control(LED_SEC1, LED_OFF);
      led_control(LED_WLAN1, LED_OFF);
    }
    if (is_mac80211(dev))
      deconfigure_single_ath9k(n);
    else
      deconfigure_single_legacy(n);
    char marker[32];
    snprintf(marker, sizeof marker, "/tmp/wlan%d_configured", n);
    unlink(marker);
  }
  invalidate_channelcache();
  return 0;
}
