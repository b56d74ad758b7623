// Radio and board facts that the boot steps ask for, and IPv4 forwarding.
#include <dirent.h>

#include <cstring>

#include "platform/board.h"
#include "platform/kernel.h"
#include "platform/store.h"

int getdevicecount(void) {
  DIR *d = opendir("/sys/class/ieee80211");
  if (!d) return 0;
  int n = 0;
  while (struct dirent *e = readdir(d))
    if (!strncmp(e->d_name, "phy", 3)) n++;
  closedir(d);
  return n;
}

int iscpe(void) { return nvram_match("cpe_board", "1"); }

// Every IXP4xx board is one hardware type, booted by RedBoot: the
// Broadcom-only corrections keyed on these never apply here.
int check_hw_type(void) { return HW_IXP4XX; }

int check_now_boot(void) { return 0; }

// IXP4xx boards carry no per-device Wi-Fi key in flash, so the radios keep
// the factory "disabled" security until the user sets one.
void setWifiPass(void) {}

void del_wds_wsec(int unit, int which) {
  char key[32];
  snprintf(key, sizeof key, "wl%d_wds%d", unit, which);
  if (nvram_get(key)) nvram_unset(key);
}

int set_ip_forward(char c) {
  const char v[2] = {c, '\0'};
  return writeprocsysnet("ipv4/ip_forward", v);
}
