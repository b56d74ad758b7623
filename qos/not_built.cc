// Operations of this subsystem that are not built yet.
#include "qos/qos.h"
#include "dispatcher.h"

int start_qos(void) { return not_built("start_qos"); }
int stop_qos(void) { return not_built("stop_qos"); }
