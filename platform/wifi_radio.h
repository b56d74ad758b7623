// Switching a radio on and off, and the stations an interface serves with
// their signal, as the wireless library gives them.
//
// On and off: every phy that cfg80211 registers carries a soft rfkill switch
// of its own, "/sys/class/ieee80211/<phy>/rfkill<K>". Off writes "1" to its
// "soft" attribute: mac80211 stops the radio and takes its interfaces down,
// the daemons (hostapd, wpa_supplicant) keep running. On writes "0": the
// daemons see the switch open and bring their interfaces up again. No
// command runs, so nothing from a setting reaches a command line. A radio
// that is not a mac80211 radio has no such switch and is left alone.
//
// Stations: on a board they come from nl80211's station dump. Where the
// kernel has no nl80211 they come from a file per interface beside the
// phys' description files, "/etc/wiphy/<ifname>.stations", one fact a line:
//   station 00:11:22:33:44:55 -60   an associated station and its signal in
//                                   dBm, in association order
//   noise -90                       the channel's noise floor in dBm
// Blank lines, "#" comments, unknown words and malformed lines are skipped;
// an interface without a file has no stations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The soft switch of radio N: "/sys/class/ieee80211/<phy>/rfkill<K>/soft"
// under root, empty when the radio or its switch is missing.
std::string radio_switch_at(const std::string &root, int radio);
// Soft-blocks (on false) or unblocks (on true) radio N, every radio for -1.
// 0 when each radio asked for was switched, -1 otherwise.
int radio_switch(int radio, bool on);

struct wifi_station {
  std::array<uint8_t, 6> mac{};
  int signal = 0;  // dBm
};

struct wifi_link {
  std::vector<wifi_station> stations;  // in association order
  std::optional<int> noise;            // dBm
};

wifi_link parse_wifi_link(std::string_view text);
wifi_link wifi_link_at(const std::string &root, std::string_view ifname);

// The board's calls. getassoclist: the number of stations in the first four
// bytes of buf (host order), their MACs after it, as many as fit; the count,
// or -1 when the interface has none known. getWifiInfo: what 1 is the
// station's signal, 2 the noise, in dB; 0 when not known.
enum { WIFI_INFO_SIGNAL = 1, WIFI_INFO_NOISE = 2 };
int getassoclist(const char *ifname, unsigned char *buf, size_t size);
int getWifiInfo(const char *ifname, const unsigned char *mac, int what);
