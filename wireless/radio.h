// The routines the radio configuration, the access-point writer, the legacy
// path and the watchdog share.
#pragma once

#include <string>

// The channel-width keyword of an interface for hostapd and iw: "NOHT",
// "HT20", "HT40+", "HT40-", "80MHz", "160MHz" or "80+80MHz".
std::string gethtmode(const char *ifname);

// Starts hostapd on conf for the radio whose primary is ifname, after
// sending SIGTERM to the instance its pid file names (only when that pid is
// a hostapd). The result of the background start.
int launch_hostapd(const char *conf, const char *ifname);

// Writes (first BSS: creates) or appends the BSS of index bss_index to the
// hostapd file of the radio whose primary is primary.
void write_hostapd_conf(const char *primary, int first, int bss_index);

// The wireless-extensions branch of configuring radio N, and the number of
// virtual interfaces it keeps across the radios of one run.
void configure_single_legacy(int radio);
void reset_legacy_maxvaps(void);

// Radio N from scratch: its interfaces, their daemons and addresses, then
// the marker /tmp/wlanN_configured.
void configure_single_ath9k(int radio);
// Radio N's interfaces and hostapd and wpa_supplicant files removed.
void deconfigure_single_ath9k(int radio);
// Every interface of phy ("phy2"), or of every phy when phy is null, out of
// its bridge, down and deleted.
void delete_ath9k_devices(const char *phy);
// The RTS threshold of ifname from `<ifname>_rts` and `<ifname>_rtsvalue`.
void setRTS(const char *ifname);
// ifname's MAC as "%02X:...:%02X" into buf (18 bytes); buf untouched when
// it cannot be read.
void get_wlan_hwaddr(const char *ifname, char *buf);
