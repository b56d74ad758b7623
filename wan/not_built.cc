// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

int start_check_qmi(void) { return not_built("start_check_qmi"); }
int start_check_sierradirectip(void) { return not_built("start_check_sierradirectip"); }
int start_check_sierrappp(void) { return not_built("start_check_sierrappp"); }
int dhcp6c_state_main(int, char **) { return not_built("dhcp6c_state_main"); }
int start_dhcp6c(void) { return not_built("start_dhcp6c"); }
int start_dhcp6s(void) { return not_built("start_dhcp6s"); }
int start_ipv6(void) { return not_built("start_ipv6"); }
int stop_ipv6(void) { return not_built("stop_ipv6"); }
int start_radvd(void) { return not_built("start_radvd"); }
int start_3g_dial(int mode) {
  (void)mode;
  return not_built("start_3g_dial");
}
int ipv6_tunnel_down(const char *ifname) {
  (void)ifname;
  return not_built("ipv6_tunnel_down");
}
int ipv6_tunnel_up(const char *ifname) {
  (void)ifname;
  return not_built("ipv6_tunnel_up");
}
