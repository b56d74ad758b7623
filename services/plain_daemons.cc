// The daemons that take no file of their own: each runs when its setting
// says so, with at most an interface on its command line.
// Reads disable_watchdog, pmonitor_enable, warn_enabled, ttraff_enable,
// ttraff_iface, wan_proto, nstxd_enable, lltd_enabled, lan_ifname,
// wol_enable, iptqueue_enable, upnp_enable.
#include <csignal>

#include "dispatch/stops.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"

namespace {

int run_logged(const char *prog) {
  int ret = log_eval_va(prog, nullptr);
  ost_logstart(prog, ret);
  return ret;
}

}  // namespace

int start_watchdog(void) {
  if (nvram_matchi("disable_watchdog", 1) || pidof("watchdog") > 0) return 0;
  return run_logged("watchdog");
}

int start_process_monitor(void) {
  if (nvram_matchi("pmonitor_enable", 0)) return 0;
  return run_logged("process_monitor");
}

int start_notifier(void) {
  if (!nvram_match("warn_enabled", "1")) return 0;
  return run_logged("notifier");
}

int start_ttraff(void) {
  stop_ttraff();
  if (!nvram_matchi("ttraff_enable", 1)) return 0;
  const bool own_iface = !nvram_empty("ttraff_iface");
  if (!own_iface && (nvram_match("wan_proto", "disabled") || getWET())) return 0;
  return run_logged("ttraff");
}

int start_nstxd(void) {
  if (!nvram_matchi("nstxd_enable", 1)) return 0;
  stop_nstxd();
  return run_logged("nstxd");
}

int start_lltd(void) {
  stop_lltd();
  if (nvram_matchi("lltd_enabled", 0)) return 0;
  auto lan = checked_ifname("lltd", "lan_ifname", nvram_safe_get("lan_ifname"));
  if (!lan) return -1;
  int ret = log_eval_va("lld2d", lan->c_str(), nullptr);
  ost_logstart("lld2d", ret);
  return ret;
}

int start_wol(void) {
  stop_wol();
  if (nvram_matchi("wol_enable", 0)) return 0;
  return run_logged("wol");
}

int start_iptqueue(void) {
  if (nvram_matchi("iptqueue_enable", 0)) return 0;
  return run_logged("iptqueue");
}

int start_resetbutton(void) { return run_logged("resetbutton"); }

int start_upnp(void) {
  if (nvram_match("wan_proto", "disabled")) return 0;
  if (nvram_matchi("upnp_enable", 0)) return stop_upnp();
  // A running one re-reads its settings on SIGUSR1.
  if (killall("upnp", SIGUSR1) == 0) return 0;
  char wan[32];
  auto face = checked_ifname("upnp", "WAN interface", safe_get_wan_face(wan, sizeof wan));
  if (!face) return -1;
  int ret = log_eval_va("upnp", "-D", "-W", face->c_str(), nullptr);
  ost_logstart("upnp", ret);
  return ret;
}
