// Bridge control on the kernel: bridges and ports through the bridge ioctls,
// the bridge's timers, priority and STP state through its sysfs files.
// Reads the bridges setting (mode, forward delay, max age) and <bridge>_stp
// for the STP facts of a bridge.
#include <errno.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/iface.h"
#include "platform/iface_socket.h"
#include "platform/kernel.h"
#include "platform/value.h"

namespace {

int port_ioctl(unsigned long req, const char *bridge, const char *port) {
  if (!(bridge && parse_ifname(bridge)) || !(port && parse_ifname(port))) return -1;
  unsigned idx = if_nametoindex(port);
  if (!idx) return -1;
  ioctl_socket s(AF_LOCAL, SOCK_STREAM);
  if (s.fd() < 0) return -1;
  struct ifreq ifr = {};
  memcpy(ifr.ifr_name, bridge, strlen(bridge));
  ifr.ifr_ifindex = static_cast<int>(idx);
  return ioctl(s.fd(), req, &ifr) ? -1 : 0;
}

int write_bridge_knob(const char *bridge, const char *knob, long value) {
  if (!(bridge && parse_ifname(bridge))) return -1;
  char path[96], v[24];
  snprintf(path, sizeof path, "/sys/class/net/%s/bridge/%s", bridge, knob);
  snprintf(v, sizeof v, "%ld", value);
  return writeproc(path, v);
}

}  // namespace

int br_add_bridge(const char *bridge) {
  if (!(bridge && parse_ifname(bridge))) return -1;
  ioctl_socket s(AF_LOCAL, SOCK_STREAM);
  if (s.fd() < 0) return -1;
  char name[IFNAMSIZ] = {};
  memcpy(name, bridge, strlen(bridge));
  if (ioctl(s.fd(), SIOCBRADDBR, name) == 0) return 0;
  return errno == EEXIST && isbridge(bridge) ? 0 : -1;
}

// The kernel refuses to delete a bridge that is up.
int br_del_bridge(const char *bridge) {
  if (!(bridge && parse_ifname(bridge)) || !isbridge(bridge)) return -1;
  ifconfig(bridge, 0, nullptr, nullptr);
  ioctl_socket s(AF_LOCAL, SOCK_STREAM);
  if (s.fd() < 0) return -1;
  char name[IFNAMSIZ] = {};
  memcpy(name, bridge, strlen(bridge));
  return ioctl(s.fd(), SIOCBRDELBR, name) ? -1 : 0;
}

int br_add_interface(const char *bridge, const char *port) {
  if (!(port && parse_ifname(port))) return -1;
  char cur[IFNAMSIZ + 1];
  std::string link = std::string("/sys/class/net/") + port + "/brport/bridge";
  ssize_t n = readlink(link.c_str(), cur, sizeof cur);  // ".../net/br0"
  if (n > 0 && n < static_cast<ssize_t>(sizeof cur)) {
    cur[n] = '\0';
    const char *slash = strrchr(cur, '/');
    if (bridge && !strcmp(slash ? slash + 1 : cur, bridge)) return 0;
  }
  return port_ioctl(SIOCBRADDIF, bridge, port);
}

int br_del_interface(const char *bridge, const char *port) { return port_ioctl(SIOCBRDELIF, bridge, port); }

// The sysfs timers count hundredths of a second.
int br_set_bridge_max_age(const char *bridge, int seconds) {
  return write_bridge_knob(bridge, "max_age", seconds * 100L);
}

int br_set_bridge_forward_delay(const char *bridge, int seconds) {
  return write_bridge_knob(bridge, "forward_delay", seconds * 100L);
}

int br_set_bridge_prio(const char *bridge, int prio) { return write_bridge_knob(bridge, "priority", prio); }

