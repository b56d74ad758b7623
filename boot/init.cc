// The boot and shutdown order: init_start brings the services up after
// early initialisation, init_stop takes them down before a reboot. Each
// step leaves a crash breadcrumb naming it first.
// Reads wl_lazy_wds, radiooff_button, radiooff_boot_off; sets wl0_lazy_wds,
// sysup. Runs startservices, stopservices, startservice_f modules_wait,
// /etc/postinit, ledtool, and kills udhcpc at shutdown.
#include <signal.h>

#include <cstddef>
#include <iterator>

#include "boot/boot.h"
#include "boot/boot_steps.h"
#include "dispatch/stops.h"
#include "lan/lan.h"
#include "platform/board.h"
#include "platform/crash.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "services/services.h"
#include "storage/storage.h"
#include "wan/wan.h"
#include "wireless/wireless.h"

namespace {

struct step {
  const char *crumb;  // null: the step leaves the last breadcrumb standing
  int (*run)(void);
};

void run_steps(const step *steps, size_t n) {
  for (size_t i = 0; i < n; i++) {
    if (steps[i].crumb) airbag_setpostinfo(steps[i].crumb);
    steps[i].run();
  }
}

int kernel_net(void) {
  set_kernel_net_params();
  return 0;
}

int lazy_wds(void) { return nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds")); }

int startservices(void) { return eval_va("startservices", nullptr); }

int stopservices(void) { return eval_va("stopservices", nullptr); }

int system_up(void) { return nvram_set("sysup", "1"); }

int wan_boot(void) { return start_wan(0); }

int radios(void) {
  if (nvram_matchi("radiooff_button", 1) && nvram_matchi("radiooff_boot_off", 1)) {
    airbag_setpostinfo("start_radio_off");
    radio_off(-1);
    for (int led : {LED_WLAN, LED_SEC0, LED_SEC1}) led_control(led, LED_OFF);
  } else {
    airbag_setpostinfo("start_radio_on");
    radio_on(-1);
  }
  return 0;
}

int postinit(void) { return ost_system("/etc/postinit&"); }

int httpd(void) {
  start_httpd();
  return led_control(LED_DIAG, LED_OFF);
}

int usb_drivers(void) { return start_usb_drivers(1); }

int modules_wait(void) { return eval_va("startservice_f", "modules_wait", nullptr); }

int kill_dhcp_clients(void) { return killall("udhcpc", SIGKILL); }

constexpr step boot_order[] = {
    {nullptr, kernel_net},
    {nullptr, lazy_wds},
    {"start_jffs2", start_jffs2},
    {"start_syslog", start_syslog},
    {"start_ipv6", start_ipv6},
    {"start_resetbutton", start_resetbutton},
    {"start_setup_vlans", start_setup_vlans},
    {"start_bridging", start_bridging},
    {"start_ubus", start_ubus},
    {"start_lan", start_lan},
    {"start_setup_vlans", start_setup_vlans},
    {"start_ipvs", start_ipvs},
    {"start_bonding", start_bonding},
    {"start_mkfiles", start_mkfiles},
    {"start_stabridge", start_stabridge},
    {"start_vlantagging", start_vlantagging},
    {"start_bridgesif", start_bridgesif},
    {"start_usteer", start_usteer},
    {nullptr, startservices},
    {nullptr, system_up},
    {"start_wan_boot", wan_boot},
    {"start_ttraff", start_ttraff},
    {nullptr, radios},  // its breadcrumb says which way the radios go
    {"start_radio_timer", start_radio_timer},
    {"start_chilli", start_chilli},
    {"start_wifidog", start_wifidog},
    {nullptr, postinit},
    {"start_httpd", httpd},
    {"stop_resetbutton", stop_resetbutton},
    {"start_resetbutton", start_resetbutton},
    {nullptr, usb_drivers},
    // Only a boot that got this far counts as good.
    {nullptr, start_reset_bootfails},
    {nullptr, modules_wait},
};

constexpr step shutdown_order[] = {
    {nullptr, kill_dhcp_clients},
    {nullptr, stopservices},
    {"stop_radio_timer", stop_radio_timer},
    {"stop_ttraff", stop_ttraff},
    {"stop_wan", stop_wan},
    {"stop_stabridge", stop_stabridge},
    {"stop_ipvs", stop_ipvs},
    {"stop_bridging", stop_bridging},
    {"stop_bonding", stop_bonding},
    {"stop_bridgesif", stop_bridgesif},
    {"stop_vlantagging", stop_vlantagging},
    {"stop_usteer", stop_usteer},
    {"stop_ubus", stop_ubus},
    {"stop_lan", stop_lan},
    {"stop_resetbutton", stop_resetbutton},
    {"stop_ipv6", stop_ipv6},
    // Last, with the LAN down: the user's scripts see the router as it halts.
    {"start_run_rc_shutdown", start_run_rc_shutdown},
};

}  // namespace

int start_init_start(void) {
  run_steps(boot_order, std::size(boot_order));
  return 0;
}

int start_init_stop(void) {
  run_steps(shutdown_order, std::size(shutdown_order));
  return 0;
}

int start_init_restart(void) {
  nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds"));
  return 0;
}
