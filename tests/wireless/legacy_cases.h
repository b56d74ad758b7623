// The files of a wireless-extensions interface (wlan0): settings, the SSID
// the `supplicant` command names (empty: the interface's own) and the
// golden file under tests/wireless/golden, shared by the in-process builder
// test and the check by Debian's daemons in the sandbox.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wifitest {

struct LegacyCase {
  const char *name;
  std::vector<std::string> settings;
  const char *ssid;
  const char *golden;
  bool debian_knows = true;  // false: a line Debian's daemon lacks, text only
};

inline void PrintTo(const LegacyCase &c, std::ostream *os) { *os << c.name; }

inline std::vector<LegacyCase> legacy_hostapd_cases() {
  return {
      {"Wpa2Psk",
       {"wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse", "wlan0_bridged=0",
        "wlan0_config=max_num_sta=32"},
       "", "legacy_hostapd_psk2.conf"},
      {"WepSharedBridged",
       {"lan_ifname=br0", "wlan0_akm=wep", "wlan0_bridged=1", "wlan0_authmode=shared", "wlan0_key1=0123456789",
        "wlan0_key2=abcde", "wlan0_key=2"},
       "", "legacy_hostapd_wep.conf"},
      {"Wpa2Enterprise",
       {"wlan0_akm=wpa2", "wlan0_ccmp=1", "wlan0_bridged=0", "lan_ipaddr=192.168.1.1", "wan_proto=disabled",
        "wlan0_radius_ipaddr=192.168.1.10", "wlan0_radius_port=1812", "wlan0_radius_key=s3cret"},
       "", "legacy_hostapd_wpa2.conf"},
      {"Sha384Enterprise",
       {"wlan0_akm=wpa2-sha384", "wlan0_ccmp=1", "wlan0_bridged=0", "lan_ipaddr=192.168.1.1",
        "wan_proto=disabled", "wlan0_radius_ipaddr=192.168.1.10", "wlan0_radius_port=1812",
        "wlan0_radius_key=s3cret"},
       "", "legacy_hostapd_sha384.conf", false},
      // Comment, assignment, quote and shell characters that a value may
      // hold: they stay inside their line.
      {"HostileButValidKey",
       {"wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=p#ss=w\"rd;$(reboot)`x`", "wlan0_bridged=0"},
       "", "legacy_hostapd_hostile.conf"},
  };
}

inline std::vector<LegacyCase> legacy_supplicant_cases() {
  return {
      {"Psk2",
       {"wlan0_mode=sta", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=home", "wlan0_wpa_psk=correct horse",
        "wlan0_supplicantext=update_config=0"},
       "", "legacy_supp_psk2.conf"},
      {"SaeProtected",
       {"wlan0_mode=sta", "wlan0_akm=psk3", "wlan0_ccmp=1", "wlan0_ssid=home", "wlan0_sae_key=battery staple",
        "wlan0_mfp=1", "wlan0_bssid=00:11:22:33:44:55"},
       "", "legacy_supp_sae.conf"},
      {"TkipAesByTheOlderSetting",
       {"wlan0_mode=sta", "wlan0_akm=psk psk2", "wlan0_crypto=aes", "wlan0_ssid=home",
        "wlan0_wpa_psk=correct horse", "wlan0_mfp=-1"},
       "", "legacy_supp_aes.conf"},
      {"PeapForTheNamedSsid",
       {"wlan0_mode=sta", "wlan0_akm=peap wpa2", "wlan0_ccmp=1", "wlan0_ssid=home", "wlan0_peap8021xuser=alice",
        "wlan0_peap8021xpasswd=wonder land", "wlan0_peap8021xphase2=auth=MSCHAPV2"},
       "corp", "legacy_supp_peap.conf"},
      {"WepOpen",
       {"wlan0_mode=sta", "wlan0_akm=wep", "wlan0_ssid=old", "wlan0_key1=0123456789", "wlan0_key=1"},
       "", "legacy_supp_wep.conf"},
      {"Open",
       {"wlan0_mode=sta", "wlan0_akm=disabled", "wlan0_ssid=cafe"}, "", "legacy_supp_open.conf"},
      {"HostileButValidSsidAndKey",
       {"wlan0_mode=sta", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=p#ss=w;rd$(reboot)`x`'"},
       "a#b=c;$(id)'} x", "legacy_supp_hostile.conf"},
  };
}

}  // namespace wifitest
