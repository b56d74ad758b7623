// Operations of this subsystem that are not built yet.
#include "firewall/firewall.h"
#include "platform/log.h"

int start_sfe(void) { return not_built("start_sfe"); }
int stop_sfe(void) { return not_built("stop_sfe"); }
