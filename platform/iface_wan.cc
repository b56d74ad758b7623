// WAN facts from the settings: which interface carries the WAN address, and
// what that address is.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/iface.h"
#include "platform/store.h"

namespace {

bool one_of(const char *value, std::initializer_list<const char *> set) {
  for (const char *s : set)
    if (!strcmp(value, s)) return true;
  return false;
}

}  // namespace

// PPP methods carry the address on the PPP link; a mobile modem on its
// "wwan0" data interface unless it is a serial modem dialled by pppd;
// with no WAN the LAN bridge takes the part. "heartbeat" logs in over a
// DHCP lease on the Ethernet port, so that port stays the face.
const char *safe_get_wan_face(char *buf, size_t size) {
  if (!buf || !size) return "";
  const char *proto = nvram_safe_get("wan_proto");
  const char *face;
  if (one_of(proto, {"pppoe", "pppoe_dual", "pptp", "l2tp", "pppoa"}))
    face = "ppp0";
  else if (!strcmp(proto, "3g"))
    face = one_of(nvram_safe_get("3gdata"), {"qmi", "sierradirectip", "mbim"}) ||
                   one_of(nvram_safe_get("3gcontrol"), {"qmi", "qmiraw"})
               ? "wwan0"
               : "ppp0";
  else if (!strcmp(proto, "disabled"))
    face = "br0";
  else
    face = nvram_safe_get("wan_ifname");
  snprintf(buf, size, "%s", face);
  return buf;
}

// PPTP and L2TP keep the tunnel's local address apart from wan_ipaddr,
// which holds the underlying network's.
const char *get_wan_ipaddr(void) {
  const char *proto = nvram_safe_get("wan_proto");
  const char *addr;
  if (!strcmp(proto, "disabled"))
    addr = "";
  else if (!strcmp(proto, "pptp"))
    addr = nvram_safe_get("pptp_get_ip");
  else if (!strcmp(proto, "l2tp"))
    addr = nvram_safe_get("l2tp_get_ip");
  else
    addr = nvram_safe_get("wan_ipaddr");
  return *addr ? addr : "0.0.0.0";
}

int wanactive(const char *addr) {
  return addr && *addr && strcmp(addr, "0.0.0.0") && !nvram_match("wan_proto", "disabled");
}
