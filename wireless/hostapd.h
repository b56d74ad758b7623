// The hostapd file of a radio, built as text: the radio section, one
// section per access point (BSS), and the MAC lists beside it. The builders
// read settings and what the phy can do, and touch nothing else, so that a
// test can call them; write_hostapd_conf does the rest.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/wifi.h"

// What the radio section needs of the phy.
struct hostapd_phy {
  wiphy_caps caps;
  std::string driver;  // the bound kernel driver ("ath9k")
};

// The phy of the radio whose primary is ifname, from the live tree.
hostapd_phy hostapd_phy_of(const char *ifname);

// The capability tests of the writer.
namespace hostapd_caps {
bool has_2ghz(const hostapd_phy &p);
bool has_5ghz(const hostapd_phy &p);
bool has_ac(const hostapd_phy &p);
bool has_ax(const hostapd_phy &p);
bool is_ath5k(const hostapd_phy &p);
bool has_qam256(const hostapd_phy &p);
bool has_uapsd(const hostapd_phy &p);
bool has_beacon_limit(const hostapd_phy &p);
bool has_static_smps(const hostapd_phy &p);
bool has_dynamic_smps(const hostapd_phy &p);
bool issuperchannel(const hostapd_phy &p);
// The HT40 keyword of a control channel at freq for width, filling d (+1,
// -1) and, when given, o such that the block's centre is at
// freq + 5 * o * d; nullptr for a channel in no block of that width.
const char *get_channeloffset(int freq, int width, int *d, int *o);
}  // namespace hostapd_caps

// The radio's channel, chosen while its radio section is written and kept
// for the sections of its later BSSes.
struct hostapd_channel {
  int freq = 0, freq2 = 0;  // control channel, second 80 MHz segment (MHz)
  int width = 20;           // 5, 10, 20, 40, 80, 160 or 8080
  int dir = 0, offset = 6;  // centre at freq + 5 * offset * dir
  std::string vht;          // the vht_capab flags
};

// The usable positions of a control channel within a block of width, as
// the channel list and the automatic choice flag them: bit 0x01 a block
// centred 70 MHz above, 0x02 50, 0x04 30, 0x08 10 above, 0x10 10 below,
// 0x20 30, 0x40 50, 0x80 70 below. A block is usable when every channel
// of it is enabled, without a no-IR rule or radar detection.
int hostapd_block_flags(const wiphy_caps &caps, int freq, int width);

// The automatic channel: the lowest usable channel of the phy that a whole
// usable block of width fits around, with the flags of its blocks of 40, 80
// and 160 MHz; {0, 0} when there is none.
struct hostapd_autochannel {
  int freq = 0, flags = 0;
};
hostapd_autochannel hostapd_choose_channel(const wiphy_caps &caps, int width);

// The VHT (prefix "vht") or HE ("he") operation lines of the channel.
void hostapd_oper_lines(config_lines &out, const char *prefix, const hostapd_channel &c);

// The conf text of one call and the MAC list files it names.
struct hostapd_text {
  std::string conf;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  bool refused = false;  // the BSS was left out (logged)
};

// The radio section and "interface=<bss>", for the radio's first BSS;
// virtual_header when that BSS is not the primary (a client primary).
// Refused values leave their line out; the text is always whole.
std::string hostapd_radio_section(const char *primary, const std::string &bss, bool virtual_header,
                                  const hostapd_phy &phy, hostapd_channel &chan);

// The section of BSS index of the radio (after "interface=" or "bss="),
// with its MAC lists; refused as a whole when a secret, the SSID or a line
// of it is refused.
hostapd_text hostapd_bss_section(const char *primary, const std::string &bss, int index, bool first,
                                 const hostapd_phy &phy, const hostapd_channel &chan);

// The radio's whole file after the call for BSS bss_index (first: the
// first BSS, with the radio section; else appended to before), in chan the
// channel kept between calls. refused: the BSS is left out and the text is
// empty.
hostapd_text hostapd_conf_text(const char *primary, bool first, int bss_index, const hostapd_phy &phy,
                               hostapd_channel &chan, const std::string &before);

// The name of BSS bss_index of the radio: the primary itself for the first
// BSS at index 0, else "<primary>.<index>".
std::string hostapd_bss_name(const char *primary, bool first, int bss_index);

// The MAC access list lines of bss and the file they name.
void setMacFilter(config_lines &out, hostapd_text &files, const std::string &bss);

// The TZ string of a zone name, or nullptr for a name not in the table.
const char *hostapd_zone_tz(std::string_view zone);
