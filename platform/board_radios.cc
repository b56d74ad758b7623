// Radio and board facts that the boot steps ask for, and IPv4 forwarding.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>

#include <cstring>

#include "platform/board.h"
#include "platform/kernel.h"
#include "platform/store.h"

int getdevicecount(void) {
  int phys = 0;
  if (DIR *d = opendir("/sys/class/ieee80211")) {
    while (struct dirent *e = readdir(d))
      if (!strncmp(e->d_name, "phy", 3)) phys++;
    closedir(d);
  }
  // Wireless-extensions radios are parent devices wifi0, wifi1, ...
  int legacy = 0;
  for (char dev[40];; legacy++) {
    snprintf(dev, sizeof dev, "/proc/sys/dev/wifi%d", legacy);
    struct stat st;
    if (stat(dev, &st) || !S_ISDIR(st.st_mode)) break;
  }
  return phys > legacy ? phys : legacy;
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
