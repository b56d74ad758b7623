// Interface and board facts of the LAN side: the wireless device, radio
// instances, the switch port mapping, broadcast addresses, MAC arithmetic.
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/board.h"
#include "platform/iface.h"

// The Atheros radios of these boards sit behind one device node.
const char *get_wdev(void) { return "wifi0"; }

int get_wl_instance(const char *ifname) {
  if (!ifname) return -1;
  const char *p = !strncmp(ifname, "wlan", 4) ? ifname + 4 : !strncmp(ifname, "wl", 2) ? ifname + 2 : nullptr;
  if (!p || !isdigit(static_cast<unsigned char>(*p))) return -1;
  return atoi(p);
}

// The IXP4xx boards wire the switch ports in logical order.
void getPortMapping(int *ports) {
  for (int i = 0; i < 6; i++) ports[i] = i;
}

char *get_broadcast(char *buf, size_t size, const char *ipaddr, const char *netmask) {
  struct in_addr a, m;
  if (!buf || !size) return buf;
  buf[0] = '\0';
  if (!ipaddr || !netmask || inet_pton(AF_INET, ipaddr, &a) != 1 || inet_pton(AF_INET, netmask, &m) != 1) return buf;
  struct in_addr b;
  b.s_addr = inet_bcastaddr_of(inet_netaddr_of(a.s_addr, m.s_addr), m.s_addr);
  inet_ntop(AF_INET, &b, buf, static_cast<socklen_t>(size));
  return buf;
}

int MAC_SUB(char *mac) {
  unsigned char e[6];
  if (!mac || ether_atoe(mac, e)) return -1;
  bool upper = strpbrk(mac, "ABCDEF") != nullptr;
  for (int i = 5; i >= 0; i--)
    if (e[i]-- != 0) break;
  ether_etoa(e, mac);
  if (upper)
    for (char *p = mac; *p; p++) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return 0;
}
