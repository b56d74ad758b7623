// The hostapd security cases: settings of BSS wlan0 and the golden file of
// their lines, shared by the in-process builder test and the check by
// Debian's hostapd in the sandbox.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wifitest {

struct SecurityCase {
  const char *name;
  std::vector<std::string> settings;
  const char *golden;  // under tests/wireless/golden
  bool hostapd_knows;  // Debian's hostapd accepts the key management
};

inline void PrintTo(const SecurityCase &c, std::ostream *os) { *os << c.name; }

inline std::vector<SecurityCase> security_cases() {
  return {
      {"Psk2", {"wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse"}, "sec_psk2.conf", true},
      {"Psk2Sae", {"wlan0_akm=psk2 psk3", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse"}, "sec_psk2_sae.conf", true},
      {"SaeAlone", {"wlan0_akm=psk3", "wlan0_ccmp=1", "wlan0_sae_key=battery staple", "wlan0_wpa_debug=2"},
       "sec_sae.conf", true},
      {"HexKey",
       {"wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_gtk_rekey=3600",
        "wlan0_wpa_psk=00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
       "sec_hexkey.conf", true},
      {"TwoRadiusServers",
       {"wlan0_akm=wpa2", "wlan0_ccmp=1", "lan_ipaddr=192.168.1.1", "wan_proto=disabled",
        "wlan0_radius_ipaddr=192.168.1.5", "wlan0_radius_port=1812", "wlan0_radius_key=s3cret",
        "wlan0_radius2_ipaddr=fd00::5", "wlan0_radius2_port=1645", "wlan0_radius2_key=other", "wlan0_acct=1",
        "wlan0_acct_ipaddr=192.168.1.6", "wlan0_acct_port=1813", "wlan0_acct_key=acct"},
       "sec_radius2.conf", true},
      {"Wpa3Suite192",
       {"wlan0_akm=wpa3-192", "lan_ipaddr=192.168.1.1", "wan_proto=disabled", "wlan0_local_ip=192.168.1.2",
        "wlan0_radius_ipaddr=192.168.1.5", "wlan0_radius_port=1812", "wlan0_radius_key=s3cret"},
       "sec_wpa3_192.conf", true},
      {"FastTransition",
       {"wlan0_akm=psk2 psk3", "wlan0_ccmp=1", "wlan0_ft=1", "wlan0_wpa_psk=correct horse",
        "wlan0_nas=ap1.example", "wlan0_domain=a1b2"},
       "sec_ft.conf", true},
      {"OweTransition", {"wlan0_akm=owe", "wlan0_ccmp=1", "wlan0_owe_ifname=wlan0.1"}, "sec_owe.conf", true},
      {"OlderCryptoChoice", {"wlan0_akm=psk psk2", "wlan0_crypto=tkip+aes", "wlan0_wpa_psk=correct horse"},
       "sec_tkip_aes.conf", true},
      {"Sha384TextOnly",
       {"wlan0_akm=wpa2-sha384", "wlan0_ccmp=1", "lan_ipaddr=192.168.1.1", "wan_proto=disabled",
        "wlan0_radius_ipaddr=192.168.1.5", "wlan0_radius_port=1812", "wlan0_radius_key=s3cret"},
       "sec_sha384.conf", false},
  };
}

}  // namespace wifitest
