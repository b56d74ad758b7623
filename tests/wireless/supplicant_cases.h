// The wpa_supplicant cases: settings of interface wlan0, whether it is an
// ad-hoc cell, and the golden file, shared by the in-process builder test and
// the check by Debian's wpa_supplicant in the sandbox.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wifitest {

struct SupplicantCase {
  const char *name;
  std::vector<std::string> settings;
  bool adhoc;
  const char *golden;  // under tests/wireless/golden
  bool debian_knows = true;  // false: a line Debian's wpa_supplicant lacks, text only
};

inline void PrintTo(const SupplicantCase &c, std::ostream *os) { *os << c.name; }

inline std::vector<SupplicantCase> supplicant_cases() {
  const std::string hex(64, 'a');
  return {
      {"Psk2QuotedKey",
       {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=home",
        "wlan0_wpa_psk=0123456789", "wlan0_channelbw=20"},
       false, "supp_psk2.conf"},
      {"Psk2HexKey",
       {"wlan0_mode=sta", "wlan0_net_mode=ng-only", "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_ssid=home",
        "wlan0_wpa_psk=" + hex, "wlan0_channelbw=40"},
       false, "supp_psk2_hex.conf"},
      {"SaeAlone",
       {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_akm=psk3", "wlan0_ccmp=1", "wlan0_ssid=home",
        "wlan0_sae_key=battery staple"},
       false, "supp_sae.conf"},
      {"PskAndPsk2",
       {"wlan0_mode=sta", "wlan0_net_mode=bg-mixed", "wlan0_akm=psk psk2", "wlan0_crypto=tkip+aes",
        "wlan0_ssid=home", "wlan0_wpa_psk=correct horse", "wlan0_bssid=00:11:22:33:44:55",
        "wlan0_bgscan_mode=learn"},
       false, "supp_psk_psk2.conf"},
      {"MeshSae80",
       {"wlan0_mode=mesh", "wlan0_net_mode=mixed", "wlan0_akm=psk3", "wlan0_ccmp=1", "wlan0_ssid=meshnet",
        "wlan0_sae_key=battery staple", "wlan0_channel=5180", "wlan0_channelbw=80"},
       false, "supp_mesh.conf"},
      {"AdhocOpenCell",
       {"wlan0_mode=infra", "wlan0_net_mode=mixed", "wlan0_akm=disabled", "wlan0_ssid=cell",
        "wlan0_channel=2437", "wlan0_channelbw=20", "wlan0_cellid=02:11:22:33:44:55",
        "wlan0_bssid=00:11:22:33:44:5"},
       true, "supp_adhoc.conf"},
      {"WepShared",
       {"wlan0_mode=sta", "wlan0_net_mode=bg-mixed", "wlan0_akm=wep", "wlan0_ssid=old", "wlan0_authmode=shared",
        "wlan0_key1=0123456789", "wlan0_key3=abcde", "wlan0_key=3", "wlan0_supplicantext=update_config=0"},
       false, "supp_wep.conf"},
      {"EapTlsThenPeap",
       {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_akm=peap tls wpa2", "wlan0_ccmp=1", "wlan0_ssid=corp",
        "wlan0_tls8021xuser=dev@corp", "wlan0_tls8021xpasswd=key pass",
        "wlan0_tls8021xca=-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----\n",
        "wlan0_tls8021xpem=-----BEGIN CERTIFICATE-----\nVVNFUg==\n-----END CERTIFICATE-----\n",
        "wlan0_tls8021xprv=-----BEGIN PRIVATE KEY-----\nS0VZ\n-----END PRIVATE KEY-----\n",
        "wlan0_peap8021xuser=alice", "wlan0_peap8021xpasswd=wonder land", "wlan0_peap8021xanon=anon"},
       false, "supp_eap_tls_peap.conf"},
      {"EapTtlsSuiteB192WithFt",
       {"wlan0_mode=sta", "wlan0_akm=ttls wpa3-192", "wlan0_ft=1", "wlan0_ssid=corp", "wlan0_ttls8021xuser=bob",
        "wlan0_ttls8021xpasswd=pw", "wlan0_ttls8021xca=-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----\n",
        "wlan0_ttls8021xphase2=auth=PAP"},
       false, "supp_eap_ttls_192.conf"},
      {"EapLeapAnd8021x",
       {"wlan0_mode=sta", "wlan0_akm=leap 802.1x", "wlan0_ssid=old", "wlan0_leap8021xuser=carol",
        "wlan0_leap8021xpasswd=pw", "wlan0_leap8021xaddopt=priority=5", "wlan0_bssid=00:11:22:33:44:55"},
       false, "supp_eap_leap.conf"},
      {"EapPeapSha384",
       {"wlan0_mode=sta", "wlan0_akm=peap wpa2-sha384", "wlan0_ccmp=1", "wlan0_ssid=corp",
        "wlan0_peap8021xuser=alice", "wlan0_peap8021xpasswd=pw", "wlan0_peap8021xphase1=peapver=1"},
       false, "supp_eap_sha384.conf", false},
  };
}

}  // namespace wifitest
