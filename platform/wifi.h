// Radios as the kernel describes them: phys in /sys/class/ieee80211, their
// interfaces in /sys/class/net, their PCI ids, and the capabilities and
// channels of each phy.
//
// Radio N is the N-th phy in ascending kernel index, so its phy index P
// (every `iw phy` command and debugfs path) may differ from N once a phy
// has been re-registered.
//
// Capabilities and channels come from nl80211 on a board. Where the kernel
// has no nl80211 (this build has no nl80211 client yet) they come from a
// description file per phy, "/etc/wiphy/<phy>", one fact a line:
//   ht_capab 0x19ef          HT capability bits (0: no HT)
//   vht_capab 0x338001b2     VHT capability bits (0: no VHT)
//   he 1                     HE (802.11ax) supported
//   antennas 0x3 0x3         available transmit and receive antenna masks
//   channel 5260 23 radar    frequency MHz, highest power dBm, then flags
//                            among disabled, no-ir, radar
// Blank lines, "#" comments and unknown words are skipped; a phy without a
// file has no known capabilities.
//
// Every reader takes the tree it reads from as root: "" on the board, a
// fixture directory in a unit test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct wifi_radio {
  std::string phy;                   // the phy's name ("phy2")
  int index = -1;                    // its kernel index P
  std::string driver;                // the bound driver ("ath9k"), or empty
  std::string pci_vendor, pci_device;  // "0x168c", "0x0030"; empty off PCI
  std::vector<std::string> ifnames;  // its interfaces, in name order
};

struct wiphy_channel {
  int freq = 0;     // MHz
  int max_dbm = 0;  // highest transmit power
  bool disabled = false, no_ir = false, radar = false;
};

struct wiphy_caps {
  bool known = false;  // a description was read
  uint32_t ht_capab = 0, vht_capab = 0;
  bool he = false;
  int avail_tx = 0, avail_rx = 0;
  std::vector<wiphy_channel> channels;  // in frequency order
};

// The radios under root, radio N at position N.
std::vector<wifi_radio> wifi_radios_at(const std::string &root);
inline std::vector<wifi_radio> wifi_radios() { return wifi_radios_at(""); }

// The radio an interface belongs to: the phy its phy80211 link names, else
// the N of its "wlanN" or "wlanN.x" name; -1 when neither is a radio.
int wifi_radio_of(const std::vector<wifi_radio> &radios, const std::string &root, std::string_view ifname);

// The description of one phy, parsed from its text.
wiphy_caps parse_wiphy(std::string_view text);
wiphy_caps wiphy_caps_at(const std::string &root, const std::string &phy);

// First word of "/sys/bus/pci/devices/0000:00:0<slot>.0/device" (slot
// '0'-'9', 'a'-'f'), empty when missing.
std::string pci_slot_device_at(const std::string &root, char slot);

// The board's calls, on the live tree.
int get_ath9k_phy_idx(int radio);  // P of radio N, -1 without it
int is_mac80211(const char *ifname);
int is_ath5k(const char *ifname);
int is_ath9k(const char *ifname);
int has_airtime_fairness(const char *ifname);
int has_ht(const char *ifname);
int has_vht(const char *ifname);
int has_ax(const char *ifname);
int mac80211_get_avail_tx_antenna(const char *ifname);
int mac80211_get_avail_rx_antenna(const char *ifname);

// The HT40 keyword ("HT40+" or "HT40-") of a control channel at freq for a
// width of 40 MHz or more; d is the side of the secondary channel (+1 above,
// -1 below), o the offset of the channel block's centre from freq in 5 MHz
// steps. nullptr for a frequency in no block of that width.
const char *channel_offset(int freq, int width, int *d, int *o);

// hostapd's ht_capab flags ("[LDPC][SHORT-GI-20]...") of what the phy can
// do and the caller enables; the HT40 keyword and SMPS are the caller's.
std::string ht_capab_flags(const wiphy_caps &caps, bool shortgi, bool greenfield, bool wide, bool ldpc);
// hostapd's vht_capab flags likewise; empty without VHT.
std::string vht_capab_flags(const wiphy_caps &caps, bool shortgi, bool wide80, bool is160, bool is8080, bool subf,
                            bool mubf);

// --- the calls of the radio configuration ------------------------------------
// The radios' descriptions are read once per process and kept until
// invalidate_channelcache drops them all, or adjust_regulatory one radio's:
// a new regulatory domain changes which channels a phy may use.
void invalidate_channelcache(void);
// Radio N after a change of regulatory domain: its description is read
// afresh, and a stored control channel (`wlanN_channel`, MHz) that the phy
// now lists as disabled becomes 0 (automatic), logged. 0, or -1 without
// that radio.
int adjust_regulatory(int radio);
// `iw phy <phy> set antenna <tx> <rx>` for the radio of ifname; the exit
// status, -1 without a radio.
int mac80211_set_antennas(const char *ifname, int tx, int rx);
// channel_offset for the stored control channel (`<ifname>_channel`) and
// width (`<ifname>_channelbw`: 40 and 2040 as 40, 80 and "80+80" as 80,
// 160); a and b as d and o there. nullptr, with a and b 0, for a narrower
// width or a channel in no block of it.
const char *get_channeloffset(const char *ifname, int *a, int *b);
// The two-letter code of a country as the web interface names it
// ("UNITED_STATES", "GERMANY"); nullptr for a name it does not know.
const char *getIsoName(const char *country);
// The hardware address of ifname into mac (6 bytes): 0, or -1.
int wl_hwaddr(const char *ifname, unsigned char *mac);

// --- the calls of the wireless-extensions radios -----------------------------
// An EMP high-power card behind ifname ("wlanN" or "wlanN.x", radio N): its
// legacy driver offers the transmit power fix, as the parameter
// /proc/sys/dev/wifiN/powerfix, for such a card alone.
int isEMP(const char *ifname);
// 0 when the driver is to separate the WDS peers of a "wdsap" interface
// (`iwpriv <if> wdssep 1`): every interface whose own mode is "wdsap"; 1 for
// any other interface or a name that is none.
int handle_wdsap(const char *ifname);
