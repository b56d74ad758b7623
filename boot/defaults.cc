// Factory defaults: the reset to them (defaults) and the merge into the
// store on every boot (restore_defaults), with the clean-up of volatile
// state that goes with it.
// Reads sv_restore_defaults, product_name, router_name, http_username,
// overclocking, clkfreq, dhcp_start, lan_ipaddr, router_style and the
// entries of /www/style; sets the platform's and the board's defaults, the
// factory credential hashes, os_version, os_date and the volatile keys.
// Runs the ".pf" user scripts.
#include <arpa/inet.h>
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "boot/defaults.h"
#include "platform/board.h"
#include "platform/store.h"
#include "platform/value.h"

namespace {

// The IXP4xx boards' Ethernet layout; wins over the platform's defaults.
constexpr nvram_tuple board_defaults[] = {
    {"lan_ifname", "br0"},  {"lan_ifnames", "ixp0 wlan0 wlan1 wlan2 wlan3"},
    {"wan_ifname2", "ixp1"}, {"wan_ifname", "ixp1"},
    {"wan_default", "ixp1"}, {"wan_ifnames", "ixp1"},
};

// Boards whose radio count the kernel reports as one.
constexpr int dual_radio_boards[] = {43797, 46106};

constexpr const char *full_restore_leftovers[] = {
    "ppp_username_1", "ppp_passwd_1", "ppp_idletime_1", "ppp_demand_1", "ppp_redialperiod_1",
    "ppp_service_1", "mpppoe_enable", "mpppoe_dname", "hsiab_mode", "hsiab_provider", "hsiab_device_id",
    "hsiab_device_password", "hsiab_admin_url", "hsiab_registered", "hsiab_configured",
    "hsiab_register_ops", "hsiab_session_ops", "hsiab_config_ops", "hsiab_manual_reg_ops",
    "hsiab_proxy_host", "hsiab_proxy_port", "hsiab_conf_time", "hsiab_stats_time", "hsiab_session_time",
    "hsiab_sync", "hsiab_config", "artemis_enable", "artemis_SVCGLOB", "artemis_HB_DB",
    "artemis_provisioned",
};

bool in_board_table(const char *key) {
  for (const nvram_tuple &t : board_defaults)
    if (!strcmp(t.name, key)) return true;
  return false;
}

bool starts_with(const char *s, const char *prefix) { return !strncmp(s, prefix, strlen(prefix)); }

void merge_defaults(bool full, int radios) {
  for (const nvram_tuple &t : board_defaults)
    if (full || !nvram_get(t.name)) nvram_set(t.name, t.value);
  for (const nvram_tuple &t : load_defaults()) {
    if (in_board_table(t.name) || (!full && nvram_get(t.name))) continue;
    nvram_set(t.name, t.value);
    if ((radios < 2 && starts_with(t.name, "wl1_")) || (radios < 3 && starts_with(t.name, "wl2_")))
      nvram_unset(t.name);
  }
}

void first_clock_setting(void) {
  if (nvram_get("overclocking") || !nvram_get("clkfreq")) return;
  std::string_view f = nvram_safe_get("clkfreq");
  std::string first(f.substr(0, f.find(',')).substr(0, 63));
  nvram_set("overclocking", first.c_str());
}

void clear_volatile(void) {
  nvram_unset("flash_active");
  for (const char *k : {"service_running", "ntp_success", "wanup", "sysup", "ddns_once"}) nvram_set(k, "0");
  for (const char *k : {"rc_opt_run", "ipv6_get_dns", "ipv6_get_domain", "ipv6_get_sip_name", "ipv6_get_sip_servers"})
    nvram_unset(k);
}

// Old firmware kept only the last octet of the first DHCP address. Only a
// number is completed: anything else is no octet, and the LAN address must
// give the other three.
void complete_dhcp_start(void) {
  const char *start = nvram_safe_get("dhcp_start");
  auto host = parse_int(start, 0, 255);
  auto lan = parse_ipv4(nvram_safe_get("lan_ipaddr"));
  if (!host || !lan) return;
  uint32_t a = ntohl(lan->s_addr);
  char full[32];
  snprintf(full, sizeof full, "%u.%u.%u.%lld", a >> 24, a >> 16 & 0xff, a >> 8 & 0xff, *host);
  nvram_set("dhcp_start", full);
}

void check_web_style(bool full) {
  DIR *d = opendir("/www/style");
  if (!d) return;
  const char *current = nvram_safe_get("router_style");
  std::string fallback;
  bool found = false;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (!strcmp(e->d_name, current)) found = true;
    if (fallback.empty() && strcmp(e->d_name, "pwc")) fallback = std::string(e->d_name).substr(0, 31);
  }
  closedir(d);
  if (found || fallback.empty()) return;
  nvram_set("router_style", fallback.c_str());
  if (!full) nvram_async_commit();
}

void forget_full_restore_leftovers(void) {
  for (const char *k : full_restore_leftovers)
    if (nvram_get(k)) nvram_unset(k);
  nvram_unset("3gnetmodetoggle");
  setWifiPass();
  nvram_async_commit();
  for (int unit = 0; unit < 2; unit++)
    for (int i = 0; i < 256; i++) del_wds_wsec(unit, i);
}

}  // namespace

// The board is known before the store is cleared: found afterwards, from
// the store alone, it would be the generic board on a kernel that does not
// name it.
void clear_store(void) {
  const char *board = getRouterName();
  nvram_clear();
  nvram_set("OST_BOARD", board);
}

int start_defaults(void) {
  fprintf(stderr, "restore nvram to defaults\n");
  clear_store();
  for (const nvram_tuple &t : load_defaults()) nvram_set(t.name, t.value);
  nvram_commit();
  return 0;
}

int start_restore_defaults(void) {
  int brand = getRouterBrand();
  bool full = nvram_geti("sv_restore_defaults") != 0;
  if (nvram_match("product_name", "INSPECTION")) {
    nvram_unset("product_name");
    full = true;
  }
  if (!nvram_get("router_name")) full = true;
  if (full) clear_store();

  int radios = getdevicecount();
  for (int b : dual_radio_boards)
    if (brand == b) radios = 2;

  run_user_scripts(".pf");
  merge_defaults(full, radios);

  if (nvram_empty("http_username") || nvram_match("http_username", "admin")) {
    nvram_set("http_username", default_user_hash());
    nvram_set("http_passwd", default_passwd_hash());
  }
  if (full) nvram_set("lan_ipaddr", "192.168.1.1");

  nvram_set("os_version", "58892");
  nvram_set("os_date", "Dec 25 2024");
  for (const char *k : {"shutdown", "cert_running", "probe_working", "probe_blacklist"}) nvram_unset(k);

  first_clock_setting();
  clear_volatile();
  complete_dhcp_start();
  if (check_now_boot()) nvram_set("portprio_support", "0");
  check_web_style(full);
  if (full) forget_full_restore_leftovers();
  return 0;
}
