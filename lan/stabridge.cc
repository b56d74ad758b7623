// The relay for a wireless client bridge: relayd between the client
// interface (getWET) and its bridge.
// Reads <wet>_relayd_gw_auto, <wet>_relayd_gw_ipaddr, <wet>_relayd_debug,
// lan_ipaddr. Runs relayd in the background (its debug output to logger).
#include <cstdio>
#include <string>

#include "platform/value.h"
#include "lan/lan.h"
#include "platform/iface.h"
#include "platform/run.h"
#include "platform/store.h"

int start_stabridge(void) {
  const char *wet = getWET();
  if (!wet || !*wet) return 0;
  char br[64];
  getBridge(wet, br, sizeof br);
  const char *lan = nvram_safe_get("lan_ipaddr");
  if (!checked_ifname("stabridge", "bridge", br) || !checked_ipv4("stabridge", "lan_ipaddr", lan)) return 0;
  // The background start and the pipe to logger need a shell; every value
  // is quoted for it.
  const char *debug = nvram_nmatch("1", "%s_relayd_debug", wet) ? " -dd 2>&1 |/usr/bin/logger" : "";
  if (nvram_nmatch("0", "%s_relayd_gw_auto", wet)) {
    const char *gw = nvram_nget("%s_relayd_gw_ipaddr", wet);
    if (!checked_ipv4("stabridge", "relayd gateway", gw)) return 0;
    sysprintf("relayd -I %s -I %s -G %s -L %s -D -B%s &", shquote(br).c_str(), shquote(wet).c_str(),
              shquote(gw).c_str(), shquote(lan).c_str(), debug);
  } else {
    sysprintf("relayd -I %s -I %s -L %s -D -B%s &", shquote(br).c_str(), shquote(wet).c_str(), shquote(lan).c_str(),
              debug);
  }
  return 0;
}
