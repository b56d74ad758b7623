// The wireless-extensions driver model: a parent device wifiN whose
// interfaces are made with wlanconfig and tuned with iwpriv and iwconfig,
// each running its own hostapd or wpa_supplicant.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"
#include "wireless/supplicant.h"

// Writes "%li" of value to /proc/sys/dev/<device>/<name>. The device must be
// a wifiN and the name one of the driver parameters this path sets. 0, or -1
// (logged).
int set_legacy_sysctl(const char *device, const char *name, long value);

void set_legacy_macfilter(const char *ifname);
void set_legacy_rts(const char *ifname);
// Rates and PHY mode from ifname's settings, applied to target.
void set_legacy_rates(const char *ifname, const char *target);
void set_legacy_phymode(const char *ifname, const char *target);
void set_legacy_scanlist(const char *ifname);

// What an access-point interface of this path runs, by its AKM set:
// hostapd on the file built into out (WEP or a WPA family); refused when a
// value was refused (logged: no file and no start rather than a weaker
// network); wrt-radauth for "radius"; open with no AKM at all; none for
// "8021X".
enum class legacy_ap { hostapd, refused, radauth, open, none };
legacy_ap build_legacy_hostapd(config_lines &out, const std::string &ifname);
// Both start the interface's daemon: 0, or -1 when its network is left out
// (logged, the interface taken down).
int write_legacy_hostapd(const char *ifname);

// The station file of ifname for ssid (empty: ifname's own) into out:
// written; refused when a value was refused (logged); none for an AKM set of
// no variant (nothing is started). certs receives the EAP certificates to
// write beside it.
supplicant_conf build_legacy_supplicant(config_lines &out, const std::string &ifname, const std::string &ssid,
                                        std::vector<eap_file> *certs);
int write_legacy_supplicant(const char *ifname, const char *ssid);
