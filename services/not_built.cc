// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "services/services.h"

int addpppoeconnected_main(int, char **) { return not_built("addpppoeconnected_main"); }
int addpppoetime_main(int, char **) { return not_built("addpppoetime_main"); }
int delpppoeconnected_main(int, char **) { return not_built("delpppoeconnected_main"); }
int disconnected_pppoe_main(int, char **) { return not_built("disconnected_pppoe_main"); }
int start_openvpn(void) { return not_built("start_openvpn"); }
int stop_openvpn(void) { return not_built("stop_openvpn"); }
int start_openvpnserver(void) { return not_built("start_openvpnserver"); }
int stop_openvpnserver(void) { return not_built("stop_openvpnserver"); }
int start_openvpnserversys(void) { return not_built("start_openvpnserversys"); }
int stop_openvpnserversys(void) { return not_built("stop_openvpnserversys"); }
int start_openvpnserverwan(void) { return not_built("start_openvpnserverwan"); }
int stop_openvpnserverwan(void) { return not_built("stop_openvpnserverwan"); }
int stop_openvpn_wandone(void) { return not_built("stop_openvpn_wandone"); }
int start_pppoerelay(void) { return not_built("start_pppoerelay"); }
int start_pppoeserver(void) { return not_built("start_pppoeserver"); }
int stop_pppoeserver(void) { return not_built("stop_pppoeserver"); }
int start_pptpd(void) { return not_built("start_pptpd"); }
int stop_pptpd(void) { return not_built("stop_pptpd"); }
int pptpd_main(int, char **) { return not_built("pptpd_main"); }
int start_ubus(void) { return not_built("start_ubus"); }
int start_vpn_modules(void) { return not_built("start_vpn_modules"); }
int stop_vpn_modules(void) { return not_built("stop_vpn_modules"); }
