// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

