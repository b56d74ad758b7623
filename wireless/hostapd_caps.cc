// What the access-point writer asks of a phy, answered from the phy's
// description (capability bits and channel list) and its driver; the
// country and zone tables of the radio section.
#include <algorithm>
#include <string_view>

#include "wireless/hostapd.h"
#include "wireless/radio.h"

namespace {

// The automatic choice keeps away from channels that need radar detection.
bool usable(const wiphy_caps &caps, int freq) {
  for (const wiphy_channel &c : caps.channels)
    if (c.freq == freq) return !c.disabled && !c.no_ir && !c.radar;
  return false;
}

bool driver_in(const hostapd_phy &phy, std::initializer_list<std::string_view> drivers) {
  return std::find(drivers.begin(), drivers.end(), phy.driver) != drivers.end();
}

// The SM power save field of the HT capabilities: 0 static, 1 dynamic,
// 3 none.
unsigned smps_field(const wiphy_caps &caps) { return (caps.ht_capab >> 2) & 3; }

}  // namespace

hostapd_phy hostapd_phy_of(const char *ifname) {
  hostapd_phy phy;
  const std::vector<wifi_radio> radios = wifi_radios();
  const int n = ifname ? wifi_radio_of(radios, "", ifname) : -1;
  if (n < 0) return phy;
  phy.driver = radios[n].driver;
  phy.caps = wiphy_caps_at("", radios[n].phy);
  return phy;
}

namespace hostapd_caps {

bool has_2ghz(const hostapd_phy &p) {
  for (const wiphy_channel &c : p.caps.channels)
    if (c.freq < 4000) return true;
  return false;
}
bool has_5ghz(const hostapd_phy &p) {
  for (const wiphy_channel &c : p.caps.channels)
    if (c.freq >= 4900 && c.freq < 5950) return true;
  return false;
}
bool has_ac(const hostapd_phy &p) { return p.caps.vht_capab != 0; }
bool has_ax(const hostapd_phy &p) { return p.caps.he; }
bool is_ath5k(const hostapd_phy &p) { return p.driver == "ath5k"; }
// 256-QAM on 2.4 GHz takes a VHT chip on that band.
bool has_qam256(const hostapd_phy &p) { return has_ac(p) && has_2ghz(p); }
// The drivers that take U-APSD stations in AP mode.
bool has_uapsd(const hostapd_phy &p) { return driver_in(p, {"ath9k", "ath10k_pci", "ath10k_ahb", "mt7915e"}); }
// ath10k beacons every BSS of a radio in one interval of at least 100 TU.
bool has_beacon_limit(const hostapd_phy &p) { return driver_in(p, {"ath10k_pci", "ath10k_ahb"}); }
bool has_static_smps(const hostapd_phy &p) { return p.caps.ht_capab && smps_field(p.caps) == 0; }
bool has_dynamic_smps(const hostapd_phy &p) { return p.caps.ht_capab && smps_field(p.caps) == 1; }
// The licensed wide channel range of some outdoor boards; none of this
// platform's radios has it.
bool issuperchannel(const hostapd_phy &) { return false; }

const char *get_channeloffset(int freq, int width, int *d, int *o) {
  int dir = 0, off = 0;
  const char *p = channel_offset(freq, width == 8080 ? 80 : width, &dir, &off);
  if (!p) return nullptr;
  *d = dir;
  // channel_offset gives the centre's signed offset; here it is taken
  // times the direction.
  if (o) *o = off * dir;
  return p;
}

}  // namespace hostapd_caps

int hostapd_block_flags(const wiphy_caps &caps, int freq, int width) {
  if (width == 8080) width = 80;
  int d = 0, o = 0;
  if (!channel_offset(freq, width, &d, &o)) return 0;
  const int centre = freq + 5 * o;
  for (int f = centre - width / 2 + 10; f < centre + width / 2; f += 20)
    if (!usable(caps, f)) return 0;
  return 1 << ((70 - 5 * o) / 20);
}

hostapd_autochannel hostapd_choose_channel(const wiphy_caps &caps, int width) {
  for (const wiphy_channel &c : caps.channels) {
    if (!usable(caps, c.freq)) continue;
    if (width > 20 && !hostapd_block_flags(caps, c.freq, width)) continue;
    return {c.freq, hostapd_block_flags(caps, c.freq, 40) | hostapd_block_flags(caps, c.freq, 80) |
                        hostapd_block_flags(caps, c.freq, 160)};
  }
  return {};
}

const char *hostapd_zone_tz(std::string_view zone) {
  struct tz {
    const char *zone, *tz;
  };
  static constexpr tz table[] = {
      {"Africa/Cairo", "EET-2EEST,M4.5.5/0,M10.5.4/24"},
      {"Africa/Johannesburg", "SAST-2"},
      {"America/Chicago", "CST6CDT,M3.2.0,M11.1.0"},
      {"America/Denver", "MST7MDT,M3.2.0,M11.1.0"},
      {"America/Los_Angeles", "PST8PDT,M3.2.0,M11.1.0"},
      {"America/New_York", "EST5EDT,M3.2.0,M11.1.0"},
      {"America/Sao_Paulo", "<-03>3"},
      {"Asia/Hong_Kong", "HKT-8"},
      {"Asia/Kolkata", "IST-5:30"},
      {"Asia/Shanghai", "CST-8"},
      {"Asia/Singapore", "<+08>-8"},
      {"Asia/Tokyo", "JST-9"},
      {"Australia/Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3"},
      {"Europe/Amsterdam", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Europe/Helsinki", "EET-2EEST,M3.5.0/3,M10.5.0/4"},
      {"Europe/London", "GMT0BST,M3.5.0/1,M10.5.0"},
      {"Europe/Madrid", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Europe/Moscow", "MSK-3"},
      {"Europe/Paris", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Europe/Rome", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Europe/Vienna", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Europe/Zurich", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Pacific/Auckland", "NZST-12NZDT,M9.5.0,M4.1.0/3"},
      {"UTC", "UTC0"},
  };
  for (const tz &t : table)
    if (zone == t.zone) return t.tz;
  return nullptr;
}
