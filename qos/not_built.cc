// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "qos/qos.h"

int start_qos(void) { return not_built("start_qos"); }
int stop_qos(void) { return not_built("stop_qos"); }
