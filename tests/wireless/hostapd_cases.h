// Whole hostapd files of fixture radios: the phy's description, its
// driver, the settings and the writer's calls in configure's order, and the
// golden file of the result. Shared by the in-process builder test and the
// check by Debian's hostapd in the sandbox.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace wifitest {

// The channel lists of the fixture phys.
inline const std::string band24 = [] {
  std::string s;
  for (int f = 2412; f <= 2472; f += 5) s += "channel " + std::to_string(f) + " 20\n";
  return s;
}();
inline const std::string band5 = [] {
  std::string s;
  for (int f = 5180; f <= 5240; f += 20) s += "channel " + std::to_string(f) + " 23\n";
  for (int f = 5260; f <= 5320; f += 20) s += "channel " + std::to_string(f) + " 23 radar\n";
  for (int f = 5500; f <= 5700; f += 20) s += "channel " + std::to_string(f) + " 30 radar\n";
  for (int f = 5745; f <= 5825; f += 20) s += "channel " + std::to_string(f) + " 30\n";
  return s;
}();

inline const std::string phy_ht24 = "ht_capab 0x19ef\n" + band24;
inline const std::string phy_vht5 = "ht_capab 0x09ff\nvht_capab 0x338001b2\n" + band5;
inline const std::string phy_he5 = "ht_capab 0x09ef\nvht_capab 0x339b79f6\nhe 1\n" + band5;
inline const std::string phy_he8080 = "ht_capab 0x09ef\nvht_capab 0x0000017a\nhe 1\n" + band5;
inline const std::string phy_he24 = "ht_capab 0x19ef\nvht_capab 0x338001b2\nhe 1\n" + band24;
inline const std::string phy_ath5k = band24 + "channel 5180 20\nchannel 5200 20\n";
// SM power save field 0 (static).
inline const std::string phy_smps24 = "ht_capab 0x19e3\n" + band24;

struct Call {
  int first, index;
};

struct HostapdCase {
  const char *name;
  const std::string *phy;
  const char *driver;
  std::vector<std::string> settings;
  std::vector<Call> calls;
  const char *golden;  // under tests/wireless/golden/hostapd
  std::vector<std::pair<std::string, std::string>> files = {};  // MAC lists written beside it
  int left_out = 0;  // BSSes refused whole
};

inline void PrintTo(const HostapdCase &c, std::ostream *os) { *os << c.name; }

inline std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string> &more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

const std::vector<std::string> radio0 = {"wlan0_hwaddr=00:11:22:33:44:50", "wlan0_ssid=home", "wlan0_bridged=0",
                                         "wlan0_akm=psk2", "wlan0_ccmp=1", "wlan0_wpa_psk=correct horse"};

inline std::vector<HostapdCase> hostapd_cases() {
  return {
      {"Ht24Width40", &phy_ht24, "ath9k",
       with(radio0, {"wlan0_net_mode=ng-only", "wlan0_channel=2437", "wlan0_channelbw=40"}),
       {{1, 0}},
       "ht24_40.conf"},
      {"Vht80", &phy_vht5, "ath10k_pci",
       with(radio0, {"wlan0_net_mode=ac-only", "wlan0_channel=5180", "wlan0_channelbw=80", "wlan0_akm=psk2 psk3",
                     "wlan0_uapsd=1", "wlan0_bridged=1", "lan_ifname=br0"}),
       {{1, 0}},
       "vht80.conf"},
      {"He160", &phy_he5, "mt7915e",
       with(radio0, {"wlan0_net_mode=mixed", "wlan0_channel=5500", "wlan0_channelbw=160", "wlan0_subf=1",
                     "wlan0_mubf=1", "wlan0_akm=psk3", "wlan0_sae_key=battery staple", "wlan0_bss_color=5",
                     "wlan0_twt_required=1"}),
       {{1, 0}},
       "he160.conf"},
      {"He8080", &phy_he8080, "mt7915e",
       with(radio0, {"wlan0_net_mode=xacn-mixed", "wlan0_channel=5180", "wlan0_channel2=5530",
                     "wlan0_channelbw=80+80", "wlan0_akm=disabled"}),
       {{1, 0}},
       "he8080.conf"},
      {"AxOnly80", &phy_he5, "mt7915e",
       with(radio0, {"wlan0_net_mode=ax-only", "wlan0_channel=5745", "wlan0_channelbw=80"}),
       {{1, 0}},
       "ax_only80.conf"},
      {"Ath5k", &phy_ath5k, "ath5k",
       with(radio0, {"wlan0_net_mode=a-only", "wlan0_channel=5180", "wlan0_channelbw=20"}),
       {{1, 0}},
       "ath5k.conf"},
      // Automatic channel at 80 MHz: the lowest block's first channel, so
      // the centre is 30 MHz above it.
      {"AutoChannel80", &phy_vht5, "ath10k_pci",
       with(radio0, {"wlan0_net_mode=ac-only", "wlan0_channel=0", "wlan0_channelbw=80"}),
       {{1, 0}},
       "auto80.conf"},
      {"AutoChannel40On24", &phy_ht24, "ath9k",
       with(radio0, {"wlan0_net_mode=n2-only", "wlan0_channelbw=40"}),
       {{1, 0}},
       "auto24_40.conf"},
      {"Width40Below", &phy_vht5, "ath10k_pci",
       with(radio0, {"wlan0_net_mode=ac-only", "wlan0_channel=5200", "wlan0_channelbw=40"}),
       {{1, 0}},
       "vht40_below.conf"},
      // A client primary: the first access point is a virtual interface,
      // on a placeholder channel.
      {"VirtualHeader", &phy_vht5, "ath10k_pci",
       {"wlan0_mode=sta", "wlan0_net_mode=ac-only", "wlan0_channel=5180", "wlan0_channelbw=80",
        "wlan0_hwaddr=00:11:22:33:44:50", "wlan0_vifs=wlan0.1 wlan0.2", "wlan0.1_mode=ap", "wlan0.1_ssid=guest",
        "wlan0.1_bridged=0", "wlan0.1_akm=disabled", "wlan0.2_mode=ap", "wlan0.2_ssid=guest2",
        "wlan0.2_bridged=0", "wlan0.2_akm=disabled"},
       {{1, 1}, {0, 2}},
       "virtual_header.conf"},
      // Three BSSes on a radio with a beacon limit: derived addresses, the
      // raised beacon interval, both MAC lists, an access point that takes
      // WDS stations.
      {"ThreeBss", &phy_vht5, "ath10k_pci",
       with(radio0, {"wlan0_net_mode=mixed", "wlan0_channel=5180", "wlan0_channelbw=20", "wlan0_bcn=50",
                     "wlan0_vifs=wlan0.1 wlan0.2", "wlan0.1_ssid=guest", "wlan0.1_bridged=0", "wlan0.1_akm=disabled",
                     "wlan0.1_macmode=deny", "wlan0.1_maclist=00:11:22:33:44:55 junk aa:bb:cc:dd:ee:ff",
                     "wlan0.2_ssid=iot", "wlan0.2_bridged=0", "wlan0.2_akm=psk2", "wlan0.2_ccmp=1",
                     "wlan0.2_wpa_psk=another secret", "wlan0.2_macmode=allow", "wlan0.2_closed=1",
                     "wlan0.2_mode=apup"}),
       {{1, 0}, {0, 1}, {0, 2}},
       "three_bss.conf",
       {{"/tmp/wlan0.1_deny", "00:11:22:33:44:55\naa:bb:cc:dd:ee:ff\n"}, {"/tmp/wlan0.2_accept", ""}}},
      {"HeOn24", &phy_he24, "mt7915e",
       with(radio0, {"wlan0_net_mode=mixed", "wlan0_channel=2412", "wlan0_channelbw=20", "wlan0_subf=1"}),
       {{1, 0}},
       "he24.conf"},
      {"BgMixedWep", &phy_ht24, "ath9k",
       {"wlan0_net_mode=bg-mixed", "wlan0_channel=2462", "wlan0_hwaddr=00:11:22:33:44:50", "wlan0_ssid=old",
        "wlan0_bridged=0", "wlan0_akm=wep", "wlan0_authmode=auto", "wlan0_key=2", "wlan0_key1=0011223344",
        "wlan0_key2=00112233445566778899aabbcc", "wlan0_key3=abcde", "wlan0_wpa_debug=3"},
       {{1, 0}},
       "wep.conf"},
      {"BOnlyDynamicWep", &phy_smps24, "ath9k",
       {"wlan0_net_mode=b-only", "wlan0_channel=2412", "wlan0_hwaddr=00:11:22:33:44:50", "wlan0_ssid=eap",
        "wlan0_bridged=0", "wlan0_akm=radius", "wlan0_smps=1", "lan_ipaddr=192.168.1.1", "wan_proto=disabled",
        "wlan0_radius_ipaddr=192.168.1.5", "wlan0_radius_port=1812", "wlan0_radius_key=s3cret"},
       {{1, 0}},
       "dynamic_wep.conf"},
      // Comment, assignment, quote and shell characters are network name and
      // passphrase bytes like any other.
      {"OddCharacters", &phy_ht24, "ath9k",
       with(radio0, {"wlan0_net_mode=ng-only", "wlan0_channel=2412", "wlan0_ssid=#x=\"$(reboot)\";`id`|&",
                     "wlan0_wpa_psk=\"quoted\" #=;$(x) 'a'"}),
       {{1, 0}},
       "odd_characters.conf"},
      // Turbo QAM, airtime, RTS, 802.11v/k, MBO, OWE transition, a WDS
      // access point and the user's own lines.
      {"Extras", &phy_he24, "ath9k",
       {"wlan0_net_mode=ng-only", "wlan0_channel=2437", "wlan0_channelbw=20", "wlan0_hwaddr=00:11:22:33:44:50",
        "wlan0_ssid=open", "wlan0_bridged=1", "lan_ifname=br0", "wlan0_akm=disabled", "wlan0_turbo_qam=1",
        "wlan0_mode=wdsap", "wlan0_at_policy=2", "wlan0_at_weight=4", "wlan0_at_limit=1", "wlan0_rts=1",
        "wlan0_rtsvalue=2347", "wlan0_m2u=1", "wlan0_ap_isolate=1", "wlan0_maxassoc=64", "wlan0_dtim=1",
        "wlan0_80211v=1", "wlan0_wnm_sleep_mode=1", "wlan0_bss_transition=1", "wlan0_proxy_arp=1",
        "wlan0_time_advertisement=1", "wlan0_time_zone=Asia/Tokyo", "wlan0_80211k=1",
        "wlan0_rrm_neighbor_report=1", "wlan0_mbo=1", "wlan0_mbo_cell_data_conn_pref=1",
        "wlan0_owe_ifname=wlan0.1", "wlan0_vifs=wlan0.1", "wlan0.1_owe=1", "wlan0.1_mode=ap",
        "wlan0.1_ssid=open-owe", "wlan0.1_bridged=0", "wlan0.1_akm=owe", "wlan0.1_ccmp=1",
        "wlan0.1_owe_ifname=wlan0", "wlan0_config=max_listen_interval=100\n# mine\nbeacon_rate=10"},
       {{1, 0}, {0, 1}},
       "extras.conf"},
      // Hostile values on four BSSes: the two whose network name or
      // passphrase is refused are left out whole, the others lose only the
      // refused lines, and hostapd still reads the rest.
      {"HostileValues", &phy_vht5, "ath10k_pci",
       with(radio0, {"wlan0_net_mode=mixed", "wlan0_channel=5180\nchannel=1", "wlan0_bcn=50\nwpa=0",
                     "wlan0_dtim=2\nwpa=0", "wlan0_maxassoc=256;reboot", "wlan0_macmode=deny",
                     "wlan0_maclist=00:11:22:33:44:55\nwpa=0 $(reboot) aa:bb:cc:dd:ee:ff# 00:11:22:33:44:66",
                     "wlan0_vifs=wlan0.1 wlan0.2 wlan0.3", "wlan0.1_ssid=guest\nwpa=0", "wlan0.1_akm=disabled",
                     "wlan0.2_ssid=iot", "wlan0.2_akm=psk2", "wlan0.2_ccmp=1",
                     "wlan0.2_wpa_psk=" + std::string(300, 'k'), "wlan0.3_ssid=cafe", "wlan0.3_bridged=0",
                     "wlan0.3_akm=disabled", "wlan0.3_owe_ifname=wlan0;reboot", "wlan0.3_80211v=1",
                     "wlan0.3_time_advertisement=1", "wlan0.3_time_zone=Asia/Tokyo\ntime_zone=X",
                     "wlan0.3_mbo=1", "wlan0.3_mbo_cell_data_conn_pref=1 #", "wlan0.3_hwaddr=02:00:00:00:00:99\n",
                     "wlan0.3_rts=1", "wlan0.3_rtsvalue=500\nwpa=0"}),
       {{1, 0}, {0, 1}, {0, 2}, {0, 3}},
       "hostile_values.conf",
       {{"/tmp/wlan0_deny", "00:11:22:33:44:66\n"}},
       2},
  };
}

}  // namespace wifitest
