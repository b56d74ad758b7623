// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "storage/storage.h"

int start_dlna(void) { return not_built("start_dlna"); }
int start_dlna_rescan(void) { return not_built("start_dlna_rescan"); }
int start_samba3(void) { return not_built("start_samba3"); }
int stop_samba3(void) { return not_built("stop_samba3"); }
