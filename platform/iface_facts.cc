// Interface facts for the WAN: MTU and queue length settings, wireless
// client interfaces, MAC arithmetic, bridge STP, VLAN and link tests.
// Reads <ifname>_mtu, <ifname>_txq, wlan%d_mode, et0macaddr, bridges, <bridge>_stp,
// wan_ifname, wan_ifname_1, wan_proto; writes
// /sys/class/net/<bridge>/bridge/stp_state.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

constexpr int max_radios = 8;

// The lowest-numbered radio in this mode wins, and one whose wlan%d_net_mode is "disabled" is
// passed over. The name sits in one static buffer, so getSTA and getWET share it and a later match
// overwrites the earlier result: copy it before calling either again.
const char *radio_in_mode(const char *mode) {
  static char name[IFNAMSIZ];
  for (int i = 0; i < max_radios; i++) {
    if (nvram_nmatch(mode, "wlan%d_mode", i) && !nvram_nmatch("disabled", "wlan%d_net_mode", i)) {
      snprintf(name, sizeof name, "wlan%d", i);
      return name;
    }
  }
  return nullptr;
}

bool read_line(const std::string &path, char *buf, size_t size) {
  FILE *f = fopen(path.c_str(), "re");
  if (!f) return false;
  bool ok = fgets(buf, static_cast<int>(size), f) != nullptr;
  fclose(f);
  if (ok) chomp(buf);
  return ok;
}

}  // namespace

// A setting outside 576 to 9000, or one that is no number, gives 1500 rather than the nearest
// bound: 9001 becomes 1500, not 9000.
int getMTU(const char *ifname) {
  const char *v = ifname ? nvram_nget("%s_mtu", ifname) : "";
  return static_cast<int>(parse_int(v, 576, 9000).value_or(1500));
}

// The stored setting comes first, then the queue length the kernel reports, then 1000. The result
// is text in buf.
const char *getTXQ(const char *ifname, char *buf, size_t size) {
  const char *v = ifname ? nvram_nget("%s_txq", ifname) : "";
  if (parse_int(v, 0, 2147483647)) {
    snprintf(buf, size, "%s", v);
    return buf;
  }
  char cur[32];
  if (ifname && parse_ifname(ifname) &&
      read_line(std::string("/sys/class/net/") + ifname + "/tx_queue_len", cur, sizeof cur) &&
      parse_int(cur, 0, 2147483647)) {
    snprintf(buf, size, "%s", cur);
    return buf;
  }
  snprintf(buf, size, "1000");
  return buf;
}

const char *getSTA(void) { return radio_in_mode("sta"); }
const char *getWET(void) { return radio_in_mode("wet"); }

int isvlan(const char *ifname) {
  if (!ifname || !parse_ifname(ifname)) return 0;
  if (f_exists((std::string("/proc/net/vlan/") + ifname).c_str())) return 1;
  if (!strncmp(ifname, "vlan", 4) && ifname[4] >= '0' && ifname[4] <= '9') return 1;
  // The last dot counts: "eth0.100" leaves 100, within the 12-bit VLAN id range of 0 to 4095,
  // while "eth0.4096" does not pass by its name.
  const char *dot = strrchr(ifname, '.');
  // "wlan0.1" is a virtual radio interface, not a VLAN.
  return dot && parse_int(dot + 1, 0, 4095) && strncmp(ifname, "wlan", 4);
}

// Gives the first fitting address of the interface as text in buf, or nullptr when there is none.
// For IPv6, link-local and loopback addresses are passed over.
const char *getifaddr(const char *ifname, int family, char *buf, size_t size) {
  if (!ifname || !buf || !size) return nullptr;
  struct ifaddrs *all = nullptr;
  if (getifaddrs(&all)) return nullptr;
  const char *found = nullptr;
  for (struct ifaddrs *a = all; a && !found; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != family || strcmp(a->ifa_name, ifname)) continue;
    if (family == AF_INET6) {
      const struct in6_addr &in6 = reinterpret_cast<struct sockaddr_in6 *>(a->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&in6) || IN6_IS_ADDR_LOOPBACK(&in6)) continue;
      if (inet_ntop(AF_INET6, &in6, buf, static_cast<socklen_t>(size))) found = buf;
    } else if (family == AF_INET) {
      const struct in_addr &in = reinterpret_cast<struct sockaddr_in *>(a->ifa_addr)->sin_addr;
      if (inet_ntop(AF_INET, &in, buf, static_cast<socklen_t>(size))) found = buf;
    }
  }
  freeifaddrs(all);
  return found;
}

int check_wan_link(int num) {
  const char *proto = nvram_safe_get("wan_proto");
  if (!strcmp(proto, "disabled")) return 0;
  if (num == 0) {
    // PPP and modem links are up when their interface is; an Ethernet WAN
    // when it carries the address.
    char face[32];
    safe_get_wan_face(face, sizeof face);
    if (!strncmp(face, "ppp", 3) || !strcmp(face, "wwan0")) return ifexists(face);
    return wanactive(get_wan_ipaddr());
  }
  // Other WANs are judged by the kernel's state: the interface must exist and hold an IPv4
  // address, where WAN 0 on Ethernet goes by the stored address.
  const char *ifname = nvram_nget("wan_ifname_%d", num);
  char addr[INET_ADDRSTRLEN];
  return *ifname && ifexists(ifname) && getifaddr(ifname, AF_INET, addr, sizeof addr) != nullptr;
}

const char *getSystemMac(char *buf, size_t size) {
  const char *mac = nvram_safe_get("et0macaddr");
  unsigned char e[6];
  if (!ether_atoe(mac, e)) {
    snprintf(buf, size, "%s", mac);
    return buf;
  }
  // Without a usable setting, the first port that yields a hardware address decides; get_hwaddr
  // returns 0 on success.
  for (const char *port : {"ixp0", "eth0"})
    if (!get_hwaddr(port, buf, size)) return buf;
  if (size) buf[0] = '\0';
  return buf;
}

// Adds one to the address in place. mac must have room for 18 bytes; null or text that does not
// parse comes back unchanged.
char *MAC_ADD(char *mac) {
  unsigned char e[6];
  if (!mac || ether_atoe(mac, e)) return mac;
  // The carry runs from the last byte leftwards: a byte that wraps from ff to 00 lets the loop go
  // on, so 00:11:22:33:44:ff becomes 00:11:22:33:45:00.
  for (int i = 5; i >= 0; i--)
    if (++e[i]) break;
  char text[18];
  ether_etoa(e, text);
  memcpy(mac, text, 18);
  return mac;
}

const char *get_wan_default_hwaddr(char *buf, size_t size, const char *wan_proto) {
  char mac[18], sys[18];
  snprintf(mac, sizeof mac, "%s", getSystemMac(sys, sizeof sys));
  // The WAN keeps the system address on a BOARD_PCI_WAN_MAC board or when it is disabled;
  // otherwise it starts from the next one up.
  if (getRouterBrand() != BOARD_PCI_WAN_MAC && strcmp(wan_proto, "disabled")) {
    MAC_ADD(mac);
    if (nvram_matchi("port_swap", 1)) {
      const char *et1 = nvram_safe_get("et1macaddr");
      if (*et1) {
        snprintf(mac, sizeof mac, "%s", et1);
        MAC_ADD(mac);
      } else {
        // mac was already raised once, so this starts again from sys: a last byte of 10 ends as
        // 12.
        snprintf(mac, sizeof mac, "%s", sys);
        MAC_ADD(MAC_ADD(mac));
      }
    }
  }
  snprintf(buf, size, "%s", mac);
  return buf;
}

// The bridge's entry in `bridges` decides when it has one with a mode (what
// start_bridgesif gives mstpd); only a bridge without one falls back to
// `<bridge>_stp`. The LAN's getBridgeSTPType reads the same way.
int getBridgeSTP(const char *bridge) {
  if (!bridge) return 0;
  for (std::string_view entry : words(nvram_safe_get("bridges"), " ")) {
    if (entry_field(entry, 0) != std::string_view(bridge)) continue;
    std::string_view mode = entry_field(entry, 1).value_or("");
    // An entry without a mode does not end the search; a later one for the same bridge may still
    // decide.
    if (mode.empty()) continue;
    return mode == "STP" || mode == "RSTP" || mode == "MSTP";
  }
  return nvram_nmatch("1", "%s_stp", bridge);
}

int br_set_stp_state(const char *bridge, int on) {
  if (!bridge || !parse_ifname(bridge) || !isbridge(bridge)) return -1;
  return writeproc((std::string("/sys/class/net/") + bridge + "/bridge/stp_state").c_str(), on ? "1" : "0");
}

int getIPFromName(const char *name, char *buf, size_t size) {
  if (!buf || !size) return -1;
  snprintf(buf, size, "0.0.0.0");
  if (!name || !*name) return -1;
  if (parse_ipv4(name)) {
    snprintf(buf, size, "%s", name);
    return 0;
  }
  if (!parse_domain(name)) return -1;
  struct addrinfo hints = {};
  // IPv4 only, which the cast to sockaddr_in below relies on.
  hints.ai_family = AF_INET;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) || !res) return -1;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(res);
  snprintf(buf, size, "%s", text);
  return 0;
}
