// Network hotplug: spreads a new interface's queues over the processors, and
// joins a WDS station interface ("<parent>.staN") to its parent's bridge with
// the parent's port options (and takes it out again on remove).
// Reads INTERFACE and ACTION from the environment, <parent>_bridged,
// bridgesif. Writes /sys/class/net/<if>/queues/{rx,tx}-N/{rps_cpus,
// xps_cpus,rps_flow_cnt} and net.core.rps_sock_flow_entries; runs ifconfig.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/value.h"
#include "lan/lan.h"
#include "lan/lan_internal.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

void steer_queues(const char *ifname) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n <= 1) return;
  unsigned long long mask = n >= 64 ? ~0ULL : (1ULL << n) - 1;
  for (int q = 0; q < 8; q++) {
    char v[20];
    snprintf(v, sizeof v, "%llx", mask & (1ULL << q));
    writevaproc(v, "/sys/class/net/%s/queues/rx-%d/rps_cpus", ifname, q);
    writevaproc(v, "/sys/class/net/%s/queues/tx-%d/xps_cpus", ifname, q);
  }
  // The kernel reads this count in decimal.
  for (int q = 0; q < 8; q++) writevaproc("256", "/sys/class/net/%s/queues/rx-%d/rps_flow_cnt", ifname, q);
  writeprocsysnet("core/rps_sock_flow_entries", "1024");
}

// "wlan0.sta1" gives parent "wlan0"; other names give false.
bool station_parent(const char *ifname, std::string &parent) {
  if (strncmp(ifname, "wlan", 4)) return false;
  const char *dot = strrchr(ifname, '.');
  if (!dot || strncmp(dot + 1, "sta", 3) || strlen(dot + 1) > 31) return false;
  parent.assign(ifname, static_cast<size_t>(dot - ifname));
  return true;
}

}  // namespace

int start_hotplug_net(void) {
  const char *ifname = getenv("INTERFACE");
  const char *action = getenv("ACTION");
  if (!ifname || !action) return 0;
  if (!checked_ifname("hotplug", "INTERFACE", ifname)) return 0;
  bool add = !strcmp(action, "add");
  if (add) steer_queues(ifname);

  std::string parent;
  if (!station_parent(ifname, parent)) return 0;
  bool bridged = nvram_default_ngeti(1, "%s_bridged", parent.c_str()) == 1;
  char br[64];
  if (add) {
    eval_va("ifconfig", ifname, "up", nullptr);
    if (!bridged) return 0;
    br_add_interface(getBridge(parent.c_str(), br, sizeof br), ifname);
    apply_bridgesif_options(parent.c_str(), ifname);
  } else if (!strcmp(action, "remove")) {
    eval_va("ifconfig", ifname, "down", nullptr);
    if (bridged) br_del_interface(getBridge(parent.c_str(), br, sizeof br), ifname);
  }
  return 0;
}
