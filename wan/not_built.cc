// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

int start_check_qmi(void) { return not_built("start_check_qmi"); }
int start_check_sierradirectip(void) { return not_built("start_check_sierradirectip"); }
int start_check_sierrappp(void) { return not_built("start_check_sierrappp"); }
int start_3g_dial(int mode) {
  (void)mode;
  return not_built("start_3g_dial");
}
