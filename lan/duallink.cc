// Two wireless uplinks split by policy routing: wlan0 in table 100, wlan1 in
// table 200, LAN traffic marked 1 and sent to the other router's table.
// Reads duallink, wlan0_ipaddr, wlan0_netmask, wlan0_duallink_parent and the
// same for wlan1. Runs ip route, ip rule and iptables (mangle PREROUTING).
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "platform/value.h"
#include "lan/lan.h"
#include "platform/iface.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

// The uplink's connected route and its default route in table.
void uplink(const char *dev, const char *table) {
  std::string p(dev);
  const char *ip = nvram_safe_get((p + "_ipaddr").c_str());
  const char *mask = nvram_safe_get((p + "_netmask").c_str());
  const char *gw = nvram_safe_get((p + "_duallink_parent").c_str());
  if (!checked_ipv4("duallink", "uplink address", ip) || !checked_netmask("duallink", "uplink netmask", mask) ||
      !checked_ipv4("duallink", "uplink gateway", gw))
    return;
  // The kernel takes a network route only with its host bits clear.
  struct in_addr a, m;
  inet_pton(AF_INET, ip, &a);
  inet_pton(AF_INET, mask, &m);
  std::string net = inet_addr_to_cidr(inet_netaddr_of(a.s_addr, m.s_addr), m.s_addr);
  eval_va("ip", "route", "add", net.c_str(), "dev", dev, "src", ip, "table", table, nullptr);
  eval_va("ip", "route", "add", "default", "via", gw, "table", table, nullptr);
}

}  // namespace

int start_duallink(void) {
  bool master = nvram_match("duallink", "master");
  if (!master && !nvram_match("duallink", "slave")) return 0;
  const char *table = master ? "200" : "100";
  eval_va("ip", "route", "flush", "table", "100", nullptr);
  eval_va("ip", "route", "flush", "table", "200", nullptr);
  // The mark rule of an earlier run, so that runs do not pile up rules.
  eval_va_silence("ip", "rule", "del", "fwmark", "1", "table", table, nullptr);
  eval_va("iptables", "-t", "mangle", "-F", "PREROUTING", nullptr);
  uplink("wlan0", "100");
  uplink("wlan1", "200");
  eval_va("iptables", "-t", "mangle", "-A", "PREROUTING", "-i", "br0", "-j", "MARK", "--set-mark", "1", nullptr);
  eval_va("ip", "rule", "add", "fwmark", "1", "table", table, nullptr);
  return 0;
}
