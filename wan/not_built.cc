// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

int start_heartbeat(int redial) {
  (void)redial;
  return not_built("start_heartbeat");
}
int start_l2tp(int redial) {
  (void)redial;
  return not_built("start_l2tp");
}
int start_check_qmi(void) { return not_built("start_check_qmi"); }
int start_check_sierradirectip(void) { return not_built("start_check_sierradirectip"); }
int start_check_sierrappp(void) { return not_built("start_check_sierrappp"); }
int start_force_to_dial(void) { return not_built("start_force_to_dial"); }
int stop_l2tp(void) { return not_built("stop_l2tp"); }
int start_pppmodules(void) { return not_built("start_pppmodules"); }
int stop_pppmodules(void) { return not_built("stop_pppmodules"); }
int stop_pppoe(void) { return not_built("stop_pppoe"); }
int stop_pptp(void) { return not_built("stop_pptp"); }
int start_redial(void) { return not_built("start_redial"); }
int write_pppoe_options(void) { return not_built("write_pppoe_options"); }
int start_pppoe_dual(int mode) {
  (void)mode;
  return not_built("start_pppoe_dual");
}
int write_pptp_options(const char *server) {
  (void)server;
  return not_built("write_pptp_options");
}
int start_3g_dial(int mode) {
  (void)mode;
  return not_built("start_3g_dial");
}
