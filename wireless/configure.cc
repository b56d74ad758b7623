// Every radio from scratch: drivers, the NSS redirect switch, teardown, the
// regulatory domain, each radio from the highest down, transmit power, the
// second bridge br1, the WDS links' addresses, the LAN MAC and the LEDs.
// Reads sfe, wlan0_regdomain, wlanN_txpwrdbm, wlanN_br1_*, wlanN_wdsK_*.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "lan/lan.h"
#include "platform/board.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

namespace {

// Start_configurewifi clears out what the last run left, configures each radio in turn through
// configure_single_ath9k, then does the work that needs all radios in place. The helpers above it
// depend on that order: WDS links are addressed only after the radios have made them, and br1 must
// exist before a link can join it. Settings pass between the steps through nvram, and the br1 and
// WDS addresses are checked before they reach a command.
constexpr const char *tag = "wireless";

// `iw reg set 00` first: the kernel ignores a request for the domain it
// believes is already in force.
bool set_regulatory_domain(int count) {
  // One mac80211 radio is enough, because the domain is set once for the whole kernel. With none,
  // no iw command runs and the false result makes start_configurewifi skip its second pass.
  bool any = false;
  for (int n = 0; n < count && !any; n++) {
    char dev[16];
    snprintf(dev, sizeof dev, "wlan%d", n);
    any = is_mac80211(dev);
  }
  if (!any) return false;
  const char *code = getIsoName(nvram_default_get("wlan0_regdomain", "UNITED_STATES"));
  eval_va("iw", "reg", "set", "00", nullptr);
  // A null code must not get through: it would end the argument list early, so DE stands in.
  eval_va("iw", "reg", "set", code ? code : "DE", nullptr);
  return true;
}

void adjust_all(int count) {
  for (int n = 0; n < count; n++) adjust_regulatory(n);
}

void second_bridge(int n) {
  if (!nvram_nget("wlan%d_br1_enable", n)) nvram_nset("0", "wlan%d_br1_enable", n);
  if (!nvram_nget("wlan%d_br1_ipaddr", n)) nvram_nset("0.0.0.0", "wlan%d_br1_ipaddr", n);
  if (!nvram_nget("wlan%d_br1_netmask", n)) nvram_nset("255.255.255.0", "wlan%d_br1_netmask", n);
  if (!nvram_nmatch("1", "wlan%d_br1_enable", n)) return;
  // The kernel refuses to delete a bridge that is still up, so br1 goes down first.
  ifconfig("br1", 0, nullptr, nullptr);
  br_del_bridge("br1");
  br_add_bridge("br1");
  br_set_stp_state("br1", getBridgeSTP("br1"));
  br_set_bridge_max_age("br1", getBridgeMaxAge("br1"));
  br_set_bridge_forward_delay("br1", getBridgeForwardDelay("br1"));
  char ka[32], km[32];
  snprintf(ka, sizeof ka, "wlan%d_br1_ipaddr", n);
  snprintf(km, sizeof km, "wlan%d_br1_netmask", n);
  const char *addr = nvram_safe_get(ka), *mask = nvram_safe_get(km);
  if (!strcmp(addr, "0.0.0.0")) return;
  if (!checked_ipv4(tag, ka, addr) || !checked_netmask(tag, km, mask)) return;
  ifconfig("br1", IFUP, addr, mask);
  br_set_stp_state("br1", getBridgeSTP("br1"));
}

void wds_links(int n) {
  for (int k = 1; k <= 10; k++) {
    char ke[32], ki[32];
    snprintf(ke, sizeof ke, "wlan%d_wds%d_enable", n, k);
    snprintf(ki, sizeof ki, "wlan%d_wds%d_if", n, k);
    if (!nvram_get(ke)) nvram_set(ke, "0");
    const char *link = nvram_safe_get(ki);
    if (!*link) continue;
    if (!checked_ifname(tag, ki, link)) continue;
    ifconfig(link, 0, nullptr, nullptr);
    // 1 gives the link its own address, 2 puts it in br1 if this radio has br1 enabled, 3 puts it
    // in the bridge getBridge names. Any other value leaves it down, as set just above.
    const int enable = nvram_geti(ke);
    if (enable == 1) {
      char ka[32], km[32], bcast[16];
      snprintf(ka, sizeof ka, "wlan%d_wds%d_ipaddr", n, k);
      snprintf(km, sizeof km, "wlan%d_wds%d_netmask", n, k);
      const char *addr = nvram_safe_get(ka), *mask = nvram_safe_get(km);
      if (!checked_ipv4(tag, ka, addr) || !checked_netmask(tag, km, mask)) continue;
      get_broadcast(bcast, sizeof bcast, addr, mask);
      eval_va("ifconfig", link, addr, "broadcast", bcast, "netmask", mask, "up", nullptr);
    } else if (enable == 2 && nvram_nmatch("1", "wlan%d_br1_enable", n)) {
      eval_va("ifconfig", link, "up", nullptr);
      br_add_interface("br1", link);
    } else if (enable == 3) {
      char bridge[32];
      ifconfig(link, IFUP, nullptr, nullptr);
      getBridge(link, bridge, sizeof bridge);
      if (*bridge) br_add_interface(bridge, link);
    }
  }
}

}  // namespace

int start_configurewifi(void) {
  start_wifi_drivers();
  writeproc("/proc/sys/dev/nss/general/redirect", nvram_match("sfe", "3") || nvram_match("sfe", "5") ? "1" : "0");
  invalidate_channelcache();
  start_deconfigurewifi();
  // Counted only after the drivers are loaded, since they bring the radios.
  const int count = getdevicecount();
  const bool regulatory = set_regulatory_domain(count);
  adjust_all(count);
  for (int n = count - 1; n >= 0; n--) {
    char marker[32];
    snprintf(marker, sizeof marker, "/tmp/wlan%d_configured", n);
    // Configure_single_ath9k creates the marker again as its last step, so its presence means that
    // radio is finished.
    unlink(marker);
    configure_single_ath9k(n);
  }
  if (regulatory) {
    set_regulatory_domain(count);
    adjust_all(count);
  }
  // By the radio number, as the firmware names these phys.
  for (int n = 0; n < count; n++) {
    char phy[16], key[32];
    snprintf(phy, sizeof phy, "phy%d", n);
    snprintf(key, sizeof key, "wlan%d_txpwrdbm", n);
    if (auto dbm = checked_int(tag, key, nvram_default_get(key, "16"), -100, 100))
      argv_builder("iw").add("phy", phy, "set", "txpower", "fixed").addf("%lld", *dbm * 100).run();
  }
  invalidate_channelcache();
  killall("roaming_daemon", SIGKILL);
  // All br1 work comes before any link work: second_bridge deletes and remakes br1, which would
  // drop links already added for a lower radio.
  for (int n = 0; n < count; n++) second_bridge(n);
  for (int n = 0; n < count; n++) wds_links(n);
  char mac[18];
  if (!get_hwaddr("wlan0", mac, sizeof mac)) nvram_set("wl0_hwaddr", mac);
  set_lan_mac(nvram_safe_get("lan_ifname"));
  eval_va("startservice", "resetleds", "-f", nullptr);
  for (const char *phy : {"phy0", "phy1", "phy2"}) {
    char path[80];
    snprintf(path, sizeof path, "/sys/kernel/debug/ieee80211/%s/ath11k/ext_rx_stats", phy);
    writeproc(path, "1");
  }
  return 0;
}
