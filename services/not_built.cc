// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "services/services.h"

int start_openvpn(void) { return not_built("start_openvpn"); }
int stop_openvpn(void) { return not_built("stop_openvpn"); }
int start_openvpnserver(void) { return not_built("start_openvpnserver"); }
int stop_openvpnserver(void) { return not_built("stop_openvpnserver"); }
int start_openvpnserversys(void) { return not_built("start_openvpnserversys"); }
int stop_openvpnserversys(void) { return not_built("stop_openvpnserversys"); }
int start_openvpnserverwan(void) { return not_built("start_openvpnserverwan"); }
int stop_openvpnserverwan(void) { return not_built("stop_openvpnserverwan"); }
int stop_openvpn_wandone(void) { return not_built("stop_openvpn_wandone"); }
int start_ubus(void) { return not_built("start_ubus"); }
