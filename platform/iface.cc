// Network interfaces through the classic ioctls and /sys/class/net.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <net/route.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/iface.h"
#include "platform/iface_socket.h"
#include "platform/value.h"
#include "platform/kernel.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

// The copy has no bound of its own, so the length limit of ifr_name rests on parse_ifname. The
// memset before it supplies the terminating NUL.
bool request_for(struct ifreq &ifr, const char *ifname) {
  if (!(ifname && parse_ifname(ifname))) return false;
  memset(&ifr, 0, sizeof ifr);
  memcpy(ifr.ifr_name, ifname, strlen(ifname));
  return true;
}

bool set_inaddr(struct sockaddr *sa, const char *text) {
  struct sockaddr_in *in = reinterpret_cast<struct sockaddr_in *>(sa);
  memset(in, 0, sizeof *in);
  in->sin_family = AF_INET;
  return !text || !*text || inet_pton(AF_INET, text, &in->sin_addr) == 1;
}

// A null or empty prefix matches every name. The result is sorted because readdir promises no
// order, and it is empty when the directory cannot be opened.
std::vector<std::string> interfaces(const char *prefix) {
  std::vector<std::string> names;
  DIR *d = opendir("/sys/class/net");
  if (!d) return names;
  size_t plen = prefix ? strlen(prefix) : 0;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.' && (!plen || !strncmp(e->d_name, prefix, plen))) names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string join(const std::vector<std::string> &names) {
  std::string list;
  for (const std::string &n : names) {
    if (!list.empty()) list += ' ';
    list += n;
  }
  return list;
}

std::string net_path(const char *ifname, const char *rest) {
  std::string p = "/sys/class/net/";
  p += ifname;
  p += rest;
  return p;
}

// Builds, for example, /sys/class/net/br0/brif/eth1/priority. Both names are checked first since
// they become parts of the path.
int write_brport(const char *bridge, const char *port, const char *knob, int value) {
  if (!(bridge && parse_ifname(bridge)) || !(port && parse_ifname(port))) return -1;
  std::string path = net_path(bridge, "/brif/");
  path += port;
  path += '/';
  path += knob;
  char v[16];
  snprintf(v, sizeof v, "%d", value);
  return writeproc(path.c_str(), v);
}

// The bridge that the bridgesif setting assigns ("bridge>ifname>..." words).
bool configured_bridge(const char *ifname, char *buf, size_t size) {
  char word[256], bridge[IFNAMSIZ], port[IFNAMSIZ];
  // The walk ends when the iterator leaves word empty. The first entry whose second field is
  // ifname wins; entries with an empty bridge or one starting with "EOP" are passed over.
  for (const char *p = foreach_first(nvram_safe_get("bridgesif"), word, " ", sizeof word); *word;
       p = foreach_last(p, word, " ", sizeof word)) {
    if (!getentrybyidx(bridge, sizeof bridge, word, 0) || !getentrybyidx(port, sizeof port, word, 1)) continue;
    if (!*bridge || !strncmp(bridge, "EOP", 3) || strcmp(port, ifname)) continue;
    snprintf(buf, size, "%s", bridge);
    return true;
  }
  return false;
}

int route_ioctl(unsigned long request, const char *ifname, int metric, const char *dst, const char *gateway,
                const char *genmask) {
  struct rtentry rt = {};
  if (!set_inaddr(&rt.rt_dst, dst) || !set_inaddr(&rt.rt_gateway, gateway) ||
      !set_inaddr(&rt.rt_genmask, genmask)) {
    errno = EINVAL;
    return -1;
  }
  rt.rt_flags = RTF_UP;
  if (reinterpret_cast<struct sockaddr_in *>(&rt.rt_gateway)->sin_addr.s_addr) rt.rt_flags |= RTF_GATEWAY;
  if (reinterpret_cast<struct sockaddr_in *>(&rt.rt_genmask)->sin_addr.s_addr == 0xffffffffu)
    rt.rt_flags |= RTF_HOST;
  // The kernel stores the metric one below what route(8) shows.
  rt.rt_metric = static_cast<short>(metric + 1);
  // Declared outside the if because rt_dev only points to it and it must still exist at the ioctl.
  // The copy is needed as rt_dev is not const.
  char dev[IFNAMSIZ];
  if (ifname && *ifname) {
    if (!(ifname && parse_ifname(ifname))) return -1;
    snprintf(dev, sizeof dev, "%s", ifname);
    rt.rt_dev = dev;
  }
  ioctl_socket s;
  if (s.fd() < 0) return -1;
  return ioctl(s.fd(), request, &rt) ? -1 : 0;
}

}  // namespace

int ifexists(const char *ifname) { return ifname && parse_ifname(ifname) && f_exists(net_path(ifname, "").c_str()); }

int getifcount(const char *prefix) { return static_cast<int>(interfaces(prefix).size()); }

std::string getIfList(const char *prefix) { return join(interfaces(prefix)); }

std::string getIfLists(void) { return join(interfaces(nullptr)); }

// The bridge an interface is in, or, when it is in none yet, the one it
// belongs to: the bridge bridgesif names for it, else the LAN bridge. The
// WAN port, a bridge itself and an interface set unbridged belong to none.
const char *getBridge(const char *ifname, char *buf, size_t size) {
  if (!buf || !size) return "";
  buf[0] = '\0';
  if (!(ifname && parse_ifname(ifname))) return buf;
  char link[PATH_MAX];
  // readlink does not terminate its result, so one byte is kept back for the NUL. Only the last
  // path component is the bridge's name: a target ending in "/br0" gives "br0".
  ssize_t n = readlink(net_path(ifname, "/brport/bridge").c_str(), link, sizeof link - 1);
  if (n > 0) {
    link[n] = '\0';
    const char *slash = strrchr(link, '/');
    snprintf(buf, size, "%s", slash ? slash + 1 : link);
    return buf;
  }
  // Actual membership, tested above, goes before the setting, and the setting before the LAN
  // bridge. The exclusions below therefore do not apply to an interface that bridgesif names.
  if (configured_bridge(ifname, buf, size)) return buf;
  const char *lan = nvram_default_get("lan_ifname", "br0");
  if (isbridge(ifname) || !strcmp(ifname, lan) || nvram_match("wan_ifname", ifname) ||
      nvram_nmatch("0", "%s_bridged", ifname))
    return buf;
  snprintf(buf, size, "%s", lan);
  return buf;
}

int isbridge(const char *ifname) {
  return ifname && parse_ifname(ifname) && f_exists(net_path(ifname, "/bridge").c_str());
}

int ifconfig(const char *ifname, int flags, const char *addr, const char *mask) {
  struct ifreq ifr;
  if (!request_for(ifr, ifname)) return -1;
  ioctl_socket s;
  if (s.fd() < 0) return -1;
  // The flags take effect first and are not undone when a later step fails, so -1 can leave the
  // interface up without its address.
  ifr.ifr_flags = static_cast<short>(flags);
  if (ioctl(s.fd(), SIOCSIFFLAGS, &ifr)) return -1;
  if (addr && *addr) {
    if (!set_inaddr(&ifr.ifr_addr, addr) || ioctl(s.fd(), SIOCSIFADDR, &ifr)) return -1;
  }
  // The mask has to follow the address: setting an address makes the kernel choose a mask by
  // address class, which would replace one set earlier.
  if (mask && *mask) {
    if (!set_inaddr(&ifr.ifr_netmask, mask) || ioctl(s.fd(), SIOCSIFNETMASK, &ifr)) return -1;
  }
  return 0;
}

// An address label ("eth1:0") is made by giving it an address and removed
// by taking it down; its flags cannot be set before it exists.
int ifconfig_alias(const char *alias, const char *addr, const char *mask) {
  struct ifreq ifr;
  if (!alias || !strchr(alias, ':') || !request_for(ifr, alias)) return -1;
  ioctl_socket s;
  if (s.fd() < 0) return -1;
  if (!addr || !*addr || !strcmp(addr, "0.0.0.0")) {
    ifr.ifr_flags = 0;
    // EADDRNOTAVAIL means that the label has no address, so there is nothing to remove and the
    // call counts as done.
    return ioctl(s.fd(), SIOCSIFFLAGS, &ifr) && errno != EADDRNOTAVAIL ? -1 : 0;
  }
  if (!set_inaddr(&ifr.ifr_addr, addr) || ioctl(s.fd(), SIOCSIFADDR, &ifr)) return -1;
  if (mask && *mask && (!set_inaddr(&ifr.ifr_netmask, mask) || ioctl(s.fd(), SIOCSIFNETMASK, &ifr))) return -1;
  return 0;
}

int ether_atoe(const char *a, unsigned char *e) {
  if (!a) return -1;
  // Exactly two digits a byte: "0A" gives 0 * 16 + 10 = 10. A string that ends early stops at its
  // NUL, which is no digit, so nothing past it is read. On failure e may already hold the first
  // bytes.
  for (int i = 0; i < 6; i++) {
    unsigned v = 0;
    for (int d = 0; d < 2; d++, a++) {
      char c = *a;
      int x = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (x < 0) return -1;
      v = v * 16 + static_cast<unsigned>(x);
    }
    e[i] = static_cast<unsigned char>(v);
    if (i < 5 && *a++ != ':') return -1;
  }
  // Text after the sixth byte makes the whole address invalid.
  return *a ? -1 : 0;
}

char *ether_etoa(const unsigned char *e, char *a) {
  // Six pairs and five colons are 17 characters, 18 with the NUL; the caller's buffer must have
  // that size, as get_hwaddr checks.
  snprintf(a, 18, "%02x:%02x:%02x:%02x:%02x:%02x", e[0], e[1], e[2], e[3], e[4], e[5]);
  return a;
}

int get_hwaddr(const char *ifname, char *buf, size_t size) {
  struct ifreq ifr;
  if (!buf || size < 18 || !request_for(ifr, ifname)) return -1;
  ioctl_socket s;
  if (s.fd() < 0 || ioctl(s.fd(), SIOCGIFHWADDR, &ifr)) return -1;
  ether_etoa(reinterpret_cast<unsigned char *>(ifr.ifr_hwaddr.sa_data), buf);
  return 0;
}

// Most drivers refuse a new address while the interface is up.
int set_hwaddr(const char *ifname, const char *mac) {
  struct ifreq ifr;
  unsigned char e[6];
  if (!request_for(ifr, ifname) || ether_atoe(mac, e)) return -1;
  ioctl_socket s;
  if (s.fd() < 0 || ioctl(s.fd(), SIOCGIFFLAGS, &ifr)) return -1;
  // Saved apart because the flags and the hardware address share a union in ifreq; filling in the
  // address below overwrites them.
  short flags = ifr.ifr_flags;
  if (flags & IFF_UP) {
    ifr.ifr_flags = static_cast<short>(flags & ~IFF_UP);
    if (ioctl(s.fd(), SIOCSIFFLAGS, &ifr)) return -1;
  }
  ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
  memcpy(ifr.ifr_hwaddr.sa_data, e, sizeof e);
  int r = ioctl(s.fd(), SIOCSIFHWADDR, &ifr) ? -1 : 0;
  // Runs even when the address was refused, so that an interface that was up does not stay down. A
  // failure to bring it up again also makes the result -1.
  if (flags & IFF_UP) {
    ifr.ifr_flags = flags;
    if (ioctl(s.fd(), SIOCSIFFLAGS, &ifr)) r = -1;
  }
  return r;
}

int route_add(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask) {
  return route_ioctl(SIOCADDRT, ifname, metric, dst, gateway, genmask);
}

int route_del(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask) {
  return route_ioctl(SIOCDELRT, ifname, metric, dst, gateway, genmask);
}

int br_set_port_prio(const char *bridge, const char *port, int prio) {
  return write_brport(bridge, port, "priority", prio);
}

int br_set_port_hairpin(const char *bridge, const char *port, int on) {
  // Any non-zero value is written as 1.
  return write_brport(bridge, port, "hairpin_mode", on ? 1 : 0);
}

// The kernel bridge has no switch that takes one port out of the spanning
// tree: a port takes part whenever its bridge runs STP. So "on" can only
// ask for STP on the bridge, and "off" leaves it to the bridge's own
// setting rather than stop STP for every other port.
int br_set_port_stp(const char *bridge, const char *port, int on) {
  // Checked before on is looked at, so a bad name gives -1 even for "off".
  if (!(bridge && parse_ifname(bridge)) || !(port && parse_ifname(port))) return -1;
  if (!on) return 0;
  return writeproc(net_path(bridge, "/bridge/stp_state").c_str(), "1");
}

int br_set_path_cost(const char *bridge, const char *port, int cost) {
  return write_brport(bridge, port, "path_cost", cost);
}

std::string get_ipfrominterface(const char *ifname) {
  struct ifreq ifr;
  if (!request_for(ifr, ifname)) return "";
  ioctl_socket s;
  if (s.fd() < 0 || ioctl(s.fd(), SIOCGIFADDR, &ifr)) return "";
  // Copied out before the next ioctl, which writes the mask over the address in the same union.
  // Both stay in network byte order, as inet_addr_to_cidr expects.
  unsigned addr = reinterpret_cast<struct sockaddr_in *>(&ifr.ifr_addr)->sin_addr.s_addr;
  if (ioctl(s.fd(), SIOCGIFNETMASK, &ifr)) return "";
  unsigned mask = reinterpret_cast<struct sockaddr_in *>(&ifr.ifr_netmask)->sin_addr.s_addr;
  return inet_addr_to_cidr(addr, mask);
}
