// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "storage/storage.h"

int start_usb_drivers(int all) {
  (void)all;
  return not_built("start_usb_drivers");
}
int start_dlna(void) { return not_built("start_dlna"); }
int start_dlna_rescan(void) { return not_built("start_dlna_rescan"); }
int start_ftpsrv(void) { return not_built("start_ftpsrv"); }
int start_hotplug_block(void) { return not_built("start_hotplug_block"); }
int start_hotplug_usb(void) { return not_built("start_hotplug_usb"); }
int start_jffs2(void) { return not_built("start_jffs2"); }
int stop_jffs2(void) { return not_built("stop_jffs2"); }
int start_samba3(void) { return not_built("start_samba3"); }
int stop_samba3(void) { return not_built("stop_samba3"); }
