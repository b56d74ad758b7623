// Storage and hotplug: the operations the service table and other subsystems call.
#pragma once

int start_usb_drivers(int all);
int start_dlna(void);
int start_dlna_rescan(void);
int start_ftpsrv(void);
int start_hotplug_block(void);
int start_hotplug_usb(void);
int start_jffs2(void);
int stop_jffs2(void);
int start_samba3(void);
int stop_samba3(void);
