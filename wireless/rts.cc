// The RTS threshold of one interface: `<if>_rts` ("1" on) and
// `<if>_rtsvalue` (bytes), applied with iwconfig.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "wireless/radio.h"

void setRTS(const char *ifname) {
  ost_debug(7, "mac80211: start %s\n", "setRTS");
  char key[64];
  snprintf(key, sizeof key, "%s_rts", ifname);
  argv_builder cmd("iwconfig");
  cmd.add(ifname, "rts");
  if (!strcmp(nvram_default_get(key, "0"), "1")) {
    snprintf(key, sizeof key, "%s_rtsvalue", ifname);
    // What iwconfig takes as a threshold in bytes.
    if (auto v = checked_int("wireless", key, nvram_default_get(key, "500"), 0, 2347)) {
      cmd.addf("%lld", *v);
      cmd.run();
    }
  } else {
    cmd.add("off").run();
  }
  ost_debug(7, "mac80211: leave %s\n", "setRTS");
}
