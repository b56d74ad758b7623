// The LAN: bridge br0 with the board's fixed port list, its address and MAC,
// the loopback, the LAN default route, static routes and the hosts file.
// Reads lan_ipaddr, lan_netmask, lan_gateway, lan_hwaddr, et0macaddr,
// wl0_hwaddr, wan_ifname2, wan_proto, <port>_bridged, <port>_ipaddr,
// <port>_netmask, <port>_hwaddr, <port>_mtu, <port>_txq, wl0_mode, wl%d_ssid,
// mac_clone_enable, def_whwaddr, bridges and br0_stp (STP),
// net.ipv4.neigh.default.gc_interval.
// Writes lan_ifname, lan_ifnames, wan_ifname, wan_ifnames, et0macaddr,
// wan_hwaddr, sta_ifname, lan_hwaddr; /proc/sys/net bridge and neighbour
// settings; runs ifconfig, ip route, ead, gratarp, wl, killall, event.
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/value.h"
#include "lan/lan.h"
#include "lan/lan_internal.h"
#include "platform/board.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"
#include "wireless/wireless.h"

namespace {

// Builds the LAN bridge from a fixed port list and takes it down again. start_lan stores the
// chosen port list and WAN name, creates the bridge, walks the ports and hands those that exist
// and are not the WAN to attach_lan_port, which bridges a port or gives it its own address. The
// bridge's address, MAC, default route and hosts file follow once the ports are in place. The
// stored lan_ifname, lan_ifnames and wan_ifname are the link to stop_lan, which works from these
// settings and does not compute the layout again.
const char lan_bridge[] = "br0";

// Closes the descriptor on whichever return leaves start_lan; a negative fd means there is nothing
// to close.
struct fd_holder {
  int fd;
  ~fd_holder() {
    if (fd >= 0) close(fd);
  }
};

bool starts_with(const char *s, const char *prefix) { return !strncmp(s, prefix, strlen(prefix)); }

struct lan_layout {
  std::string lan_ifnames;
  // Empty when no port is set aside for the WAN. It then equals no port name, so start_lan skips
  // none of them.
  std::string wan_ifname;
};

// The WAN port stays in lan_ifnames and is told apart by wan_ifname alone. On a two-port board
// with no client interface, no wan_ifname2 and wan_proto "dhcp", the WAN is ixp1 and start_lan
// passes over it; with wan_proto "3g" the WAN is empty and ixp1 is treated as a LAN port.
lan_layout fixed_layout() {
  lan_layout l;
  bool single_port = getRouterBrand() == BOARD_SINGLE_PORT;
  l.lan_ifnames = single_port ? "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm"
                         : "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";
  const char *sta = getSTA(), *wet = getWET();
  const char *proto = nvram_safe_get("wan_proto");
  if ((sta && *sta) || (wet && *wet)) return l;
  for (const char *none : {"disabled", "3g", "iphone", "android"})
    if (!strcmp(proto, none)) return l;
  // Read only after the early returns, so wan_ifname2 has no effect with a client interface or one
  // of the protocols above. A refused name falls back to the board's default port.
  const char *w2 = nvram_safe_get("wan_ifname2");
  if (*w2 && checked_ifname("lan", "wan_ifname2", w2))
    l.wan_ifname = w2;
  else
    l.wan_ifname = single_port ? "ixp0" : "ixp1";
  return l;
}

void up_allmulti(const char *port) { ifconfig(port, IFUP_ALLMULTI, nullptr, nullptr); }

void configure_wl0(const char *port) {
  led_control(LED_BRIDGE, LED_ON);
  const char *mode = nvram_safe_get("wl0_mode");
  if (!strcmp(mode, "wet") || !strcmp(mode, "apstawet")) {
    up_allmulti(port);
    char br[32];
    br_add_interface(getBridge(port, br, sizeof br), port);
    led_control(LED_BRIDGE, LED_OFF);
  } else if (!strcmp(mode, "ap")) {
    attach_lan_port(port);
  } else if (!strcmp(mode, "apsta") || !strcmp(mode, "sta")) {
    up_allmulti(port);
  } else if (!strcmp(mode, "infra")) {
    eval_va("wl", "-i", port, "infra", "0", nullptr);
    up_allmulti(port);
    const char *ssid = nvram_nget("wl%d_ssid", get_wl_instance(port));
    eval_va("wl", "-i", port, "ssid", ssid, nullptr);
    attach_lan_port(port);
  }
}

void set_lan_address() { ifup_with_address("lan", lan_bridge, "lan_ipaddr", "lan_netmask"); }

}  // namespace

void ifup_with_address(const char *tag, const char *ifname, const char *addr_key, const char *mask_key) {
  const char *addr = nvram_safe_get(addr_key);
  const char *mask = nvram_safe_get(mask_key);
  // Both values are checked before the interface is touched: if either is refused, it is neither
  // addressed nor brought up here.
  if (!checked_ipv4(tag, addr_key, addr) || !checked_netmask(tag, mask_key, mask)) return;
  ifconfig(ifname, IFUP, addr, mask);
}

void attach_lan_port(const char *port) {
  // A port without a <port>_bridged setting counts as bridged. With eth1_bridged=0, eth1 stays out
  // of the bridge and takes eth1_ipaddr and eth1_netmask.
  if (nvram_default_ngeti(1, "%s_bridged", port) == 1) {
    char br[32];
    br_add_interface(getBridge(port, br, sizeof br), port);
    return;
  }
  char akey[80], mkey[80];
  snprintf(akey, sizeof akey, "%s_ipaddr", port);
  snprintf(mkey, sizeof mkey, "%s_netmask", port);
  ifup_with_address("lan", port, akey, mkey);
  eval_va("gratarp", port, nullptr);
}

// An existing lan_hwaddr wins, then the interface's present MAC, then et0macaddr. get_hwaddr
// returns 0 on success.
void set_lan_mac(const char *ifname) {
  char mac[18];
  if (!get_hwaddr(ifname, mac, sizeof mac)) {
    if (nvram_empty("lan_hwaddr")) nvram_set("lan_hwaddr", mac);
    // This board once stored its base MAC without separators; derive it
    // from the radio's once, which also ends the repair.
    if (getRouterBrand() == BOARD_RADIO_LAN_MAC && strlen(nvram_safe_get("et0macaddr")) == 12) {
      // MAC_SUB changes its argument in place, so it is given a copy and not the stored text.
      char wl[32];
      snprintf(wl, sizeof wl, "%s", nvram_safe_get("wl0_hwaddr"));
      MAC_SUB(wl);
      nvram_set("et0macaddr", wl);
      nvram_unset("lan_hwaddr");
      nvram_unset("wan_hwaddr");
      nvram_commit();
      eval_va("event", "5", "1", "15", nullptr);
    }
  }
  // Still empty when the MAC could not be read, or when the repair above has just cleared it; in
  // the second case it picks up the new et0macaddr.
  if (nvram_empty("lan_hwaddr")) nvram_set("lan_hwaddr", nvram_safe_get("et0macaddr"));
  // Setting a MAC takes the interface down and up; a restart that keeps the
  // address should not drop the LAN's link meanwhile.
  const char *want = nvram_safe_get("lan_hwaddr");
  char now[18];
  // The comparison ignores case, so the same address in other letter case does not cycle the link.
  // If the present MAC cannot be read, the wanted one is set anyway.
  if (!get_hwaddr(ifname, now, sizeof now) && !strcasecmp(now, want)) return;
  set_hwaddr(ifname, want);
}

int start_lan(void) {
  // With these three at 0, frames that are merely bridged between ports do not pass through
  // arptables, ip6tables and iptables.
  writeprocsysnet("bridge/bridge-nf-call-arptables", "0");
  writeprocsysnet("bridge/bridge-nf-call-ip6tables", "0");
  writeprocsysnet("bridge/bridge-nf-call-iptables", "0");
  writeprocsysnet("ipv4/neigh/default/gc_thresh1", "1");
  writeprocsysnet("ipv4/neigh/default/gc_interval", nvram_default_get("net.ipv4.neigh.default.gc_interval", "120"));

  fd_holder raw{socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)};
  // Without the socket the start ends here, before any setting or interface is changed; only the
  // kernel settings above have been written.
  if (raw.fd < 0) return 0;

  lan_layout l = fixed_layout();
  nvram_set("wan_ifnames", "");
  if (!l.wan_ifname.empty()) nvram_set("wan_ifnames", l.wan_ifname.c_str());

  // Filled before set_lan_mac runs, which falls back on et0macaddr when it has no other address.
  if (nvram_empty("et0macaddr")) {
    char mac[18];
    if (!get_hwaddr("ixp0", mac, sizeof mac)) nvram_set("et0macaddr", mac);
  }
  // Comparing first spares a commit on a restart that leaves all three names as they were.
  if (!nvram_match("lan_ifname", lan_bridge) || !nvram_match("wan_ifname", l.wan_ifname.c_str()) ||
      !nvram_match("lan_ifnames", l.lan_ifnames.c_str())) {
    nvram_set("lan_ifname", lan_bridge);
    nvram_set("wan_ifname", l.wan_ifname.c_str());
    nvram_set("lan_ifnames", l.lan_ifnames.c_str());
    nvram_async_commit();
  }

  const char *wdev = get_wdev();
  start_deconfigurewifi();
  // Flags of 0 lack IFUP and so take the interface down; stop_lan relies on the same call.
  ifconfig(wdev, 0, nullptr, nullptr);
  const char *sta = getSTA();
  if (sta && *sta) {
    char mac[18];
    nvram_set("wan_hwaddr", get_wan_default_hwaddr(mac, sizeof mac, nvram_safe_get("wan_proto")));
  }
  ifconfig(wdev, IFUP, nullptr, nullptr);

  // The bridge has to exist before its spanning-tree values can be set and before the walk below
  // can add ports.
  br_add_bridge(lan_bridge);
  eval_va("ifconfig", lan_bridge, "promisc", nullptr);
  br_set_stp_state(lan_bridge, getBridgeSTP(lan_bridge));
  br_set_bridge_max_age(lan_bridge, getBridgeMaxAge(lan_bridge));
  br_set_bridge_forward_delay(lan_bridge, getBridgeForwardDelay(lan_bridge));
  // Ends an ead left from an earlier start; the one launched after the walk gets the current
  // ports.
  eval_va_silence("killall", "-9", "ead", nullptr);

  std::vector<std::string> ead;
  char port[80];
  const char *wan = l.wan_ifname.c_str();
  // foreach_last delivers the next word, whatever its name suggests, and an empty port ends the
  // walk.
  for (const char *p = foreach_first(l.lan_ifnames.c_str(), port, " ", sizeof port); *port;
       p = foreach_last(p, port, " ", sizeof port)) {
    if (!ifexists(port)) continue;
    if (!starts_with(port, "wlan") && !starts_with(port, "ra")) {
      ead.emplace_back("-d");
      ead.emplace_back(port);
    }
    fprintf(stderr, "check %s\n", port);
    if (!strcmp(port, wan)) continue;
    fprintf(stderr, "name=[%s] lan_ifname=[%s]\n", port, lan_bridge);
    // A nonzero result is a failure: a port that cannot be brought up is left out of the bridge.
    if (ifconfig(port, IFUP, "0.0.0.0", nullptr)) continue;
    bool wlan = starts_with(port, "wlan");
    // Ports other than wlan ones are down while MTU, queue length and MAC change, and up again
    // before they are attached.
    if (!wlan) eval_va("ifconfig", port, "down", nullptr);
    char txq[16];
    eval_va("ifconfig", port, "mtu", std::to_string(getMTU(port)).c_str(), nullptr);
    eval_va("ifconfig", port, "txqueuelen", getTXQ(port, txq, sizeof txq), nullptr);
    const char *hw = nvram_nget("%s_hwaddr", port);
    if (*hw) set_hwaddr(port, hw);
    if (!wlan) eval_va("ifconfig", port, "up", nullptr);
    if (!strcmp(port, "wl0"))
      configure_wl0(port);
    else
      attach_lan_port(port);
  }
  if (!ead.empty()) {
    // With ixp0 and eth0 present this runs "ead -d ixp0 -d eth0 -B".
    argv_builder a("ead");
    for (const std::string &w : ead) a.add(w);
    a.add("-B").run();
  }

  ifconfig(lan_bridge, IFUP, nullptr, nullptr);
  eval_va("ifconfig", lan_bridge, "promisc", nullptr);
  eval_va("ifconfig", lan_bridge, "promisc", nullptr);
  eval_va_silence("ifconfig", "eth0:0", "down", nullptr);
  close(raw.fd);
  // Without this, fd_holder would close the same number again on return, when it may already
  // belong to another open file.
  raw.fd = -1;

  const char *clone = nvram_safe_get("def_whwaddr");
  // An empty or all-zero def_whwaddr counts as no clone address, even with mac_clone_enable set.
  if (nvram_matchi("mac_clone_enable", 1) && *clone && strcmp(clone, "00:00:00:00:00:00")) {
    eval_va("ifconfig", "wifi0", "down", nullptr);
    set_hwaddr("wifi0", clone);
  }

  set_lan_address();
  start_configurewifi();
  sta = getSTA();
  nvram_set("sta_ifname", sta ? sta : "");
  set_lan_mac(lan_bridge);
  // set_lan_mac may have taken the bridge down and up, and an interface going down loses its
  // routes. Applying the address again restores the connected route that the default route below
  // needs to reach its gateway.
  set_lan_address();
  log_eval_va("gratarp", lan_bridge, nullptr);

  const char *gw = nvram_safe_get("lan_gateway");
  if (strcmp(gw, "0.0.0.0") && *gw && checked_ipv4("lan", "lan_gateway", gw))
    eval_va("ip", "route", "add", "default", "via", gw, "dev", lan_bridge, nullptr);

  ifconfig("lo", IFUP, "127.0.0.1", "255.0.0.0");
  route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0");

  // Reads lan_gateway again and replaces the default route just added; a usable WAN gateway then
  // replaces that one in turn.
  set_routes();
  br_set_stp_state(lan_bridge, getBridgeSTP(lan_bridge));
  rebuild_hosts();
  return 0;
}

int stop_lan(void) {
  const char *lan = nvram_safe_get("lan_ifname");
  if (!parse_ifname(lan)) return 0;
  // The kernel refuses to delete a bridge that is up, so it goes down before anything else. An
  // interface whose name does not begin with "br" needs no more than this.
  ifconfig(lan, 0, nullptr, nullptr);
  if (!starts_with(lan, "br")) return 0;
  const char *wan = nvram_safe_get("wan_ifname");
  char port[80];
  for (const char *p = foreach_first(nvram_safe_get("lan_ifnames"), port, " ", sizeof port); *port;
       p = foreach_last(p, port, " ", sizeof port)) {
    // The WAN port is listed in lan_ifnames too, but start_lan never bridged it, so it is left
    // running.
    if (!strcmp(port, wan) || !ifexists(port)) continue;
    ifconfig(port, 0, nullptr, nullptr);
    br_del_interface(lan, port);
  }
  br_del_bridge(lan);
  return 0;
}
