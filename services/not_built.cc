// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "services/services.h"

