// The radios read from sysfs and the per-phy description files.
#include "platform/wifi.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <optional>

#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Turns sysfs text and per-phy description files into radio and capability records, and answers
// questions about an interface from them. The driver and capability queries list the radios
// afresh, match the interface to one of them, then look at its driver or its phy's capabilities.
// Those capabilities sit in one process-wide map filled on first use, so entries must be dropped
// after a regulatory change before new channels show up. Separate functions turn capability bits
// and channel frequencies into hostapd keywords. Setting names carry a radio's position in the
// list, which can differ from its kernel index.
std::string first_word(const std::string &path) {
  std::string text = file_to_string(path.c_str());
  for (std::string_view w : words(text, " \t\n")) return std::string(w);
  return "";
}

// A directory that cannot be opened gives the same empty list as an empty one. readdir promises no
// order, so the final sort is what puts each radio's ifnames in name order.
std::vector<std::string> dir_names(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string uevent_driver(const std::string &path) {
  std::string text = file_to_string(path.c_str());
  // A uevent file holds one KEY=value pair a line, and 7 is the length of "DRIVER=", so
  // "DRIVER=ath9k" gives "ath9k". A device with no driver bound has no such line and gives an
  // empty string.
  for (std::string_view line : words(text, "\n"))
    if (line.starts_with("DRIVER=")) return std::string(line.substr(7));
  return "";
}

// "0x19ef" or "6639" as bits.
std::optional<uint32_t> parse_bits(std::string_view w) {
  if (w.starts_with("0x") || w.starts_with("0X")) {
    w.remove_prefix(2);
    // Eight hex digits fill 32 bits exactly; a ninth would shift the top digit out of v unnoticed.
    // A bare "0x" is refused as well.
    if (w.empty() || w.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : w) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      // The shift binds tighter than the or: "0x19ef" builds 0x1, 0x19, 0x19e, 0x19ef, which is
      // the decimal 6639.
      v = v << 4 | d;
    }
    return v;
  }
  auto v = parse_int(w, 0, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// "wlan3" and "wlan3.1" name radio 3.
int radio_by_name(std::string_view ifname) {
  if (!ifname.starts_with("wlan")) return -1;
  std::string_view n = ifname.substr(4);
  // "3.1" is cut to "3"; without a dot find gives npos and substr keeps the whole text.
  n = n.substr(0, n.find('.'));
  auto v = parse_int(n, 0, 63);
  return v ? static_cast<int>(*v) : -1;
}

// The result points into the caller's vector, so radios must outlive it and stay unmodified while
// it is used. A null ifname gives nullptr, though radios is still filled.
const wifi_radio *live_radio(const char *ifname, std::vector<wifi_radio> &radios) {
  radios = wifi_radios();
  int n = ifname ? wifi_radio_of(radios, "", ifname) : -1;
  return n < 0 ? nullptr : &radios[n];
}

// The live descriptions by phy name, until the regulatory domain changes.
std::map<std::string, wiphy_caps> &caps_cache() {
  static std::map<std::string, wiphy_caps> cache;
  return cache;
}

// A phy without a description is cached too, as unknown capabilities, so a file that appears later
// is not seen until its entry is dropped. The reference stays valid while other phys are added,
// but not past an erase of this phy or a clear of the map.
const wiphy_caps &cached_caps(const std::string &phy) {
  auto &cache = caps_cache();
  auto it = cache.find(phy);
  if (it == cache.end()) it = cache.emplace(phy, wiphy_caps_at("", phy)).first;
  return it->second;
}

// Returns a copy, so the result survives a later clearing of the cache. The radio list is still
// read from sysfs on every call; only the descriptions are cached.
wiphy_caps live_caps(const char *ifname) {
  std::vector<wifi_radio> radios;
  const wifi_radio *r = live_radio(ifname, radios);
  return r ? cached_caps(r->phy) : wiphy_caps{};
}

bool live_driver_is(const char *ifname, std::initializer_list<std::string_view> drivers) {
  std::vector<wifi_radio> radios;
  const wifi_radio *r = live_radio(ifname, radios);
  return r && std::find(drivers.begin(), drivers.end(), r->driver) != drivers.end();
}

}  // namespace

std::vector<wifi_radio> wifi_radios_at(const std::string &root) {
  const std::string phys = root + "/sys/class/ieee80211/";
  std::vector<wifi_radio> radios;
  for (const std::string &name : dir_names(phys)) {
    if (!name.starts_with("phy")) continue;
    wifi_radio r;
    r.phy = name;
    auto idx = parse_int(first_word(phys + name + "/index"), 0, INT_MAX);
    // When the index attribute is missing or unreadable, the digits of the name stand in: "phy2"
    // gives 2. A phy with neither is left out, which moves the later radios down one position.
    if (!idx) idx = parse_int(std::string_view(name).substr(3), 0, INT_MAX);
    if (!idx) continue;
    r.index = static_cast<int>(*idx);
    const std::string dev = phys + name + "/device/";
    r.driver = uevent_driver(dev + "uevent");
    r.pci_vendor = first_word(dev + "vendor");
    r.pci_device = first_word(dev + "device");
    radios.push_back(std::move(r));
  }
  // The names arrived in text order, where "phy10" precedes "phy2"; sorting by number makes the
  // vector position the radio number that the other functions rely on.
  std::sort(radios.begin(), radios.end(), [](auto &a, auto &b) { return a.index < b.index; });
  const std::string net = root + "/sys/class/net/";
  for (const std::string &ifname : dir_names(net)) {
    // An interface without a phy link gives an empty name, which matches no radio because each
    // stored phy name starts with "phy".
    std::string phy = first_word(net + ifname + "/phy80211/name");
    for (wifi_radio &r : radios)
      if (r.phy == phy) r.ifnames.push_back(ifname);
  }
  return radios;
}

int wifi_radio_of(const std::vector<wifi_radio> &radios, const std::string &root, std::string_view ifname) {
  // The name becomes part of a sysfs path below, so it has to pass as an interface name first.
  if (!parse_ifname(ifname)) return -1;
  std::string phy = first_word(root + "/sys/class/net/" + std::string(ifname) + "/phy80211/name");
  for (size_t n = 0; n < radios.size(); n++)
    if (!phy.empty() && radios[n].phy == phy) return static_cast<int>(n);
  // Reached when the link is missing or names a phy outside the list. The number taken from the
  // name is a position in radios, not a kernel index, and must lie within the list.
  int n = radio_by_name(ifname);
  return n >= 0 && n < static_cast<int>(radios.size()) ? n : -1;
}

wiphy_caps parse_wiphy(std::string_view text) {
  wiphy_caps caps;
  // Set before any line is read, so even an empty description counts as known; only a missing file
  // or a refused phy name leaves it false.
  caps.known = true;
  for (std::string_view line : words(text, "\n")) {
    std::vector<std::string_view> w;
    for (std::string_view x : words(line, " \t")) w.push_back(x);
    if (w.empty() || w[0].starts_with("#")) continue;
    if ((w[0] == "ht_capab" || w[0] == "vht_capab") && w.size() == 2) {
      // A value that does not parse leaves the field as it was, and when a key is repeated the
      // last valid line wins.
      if (auto v = parse_bits(w[1])) (w[0] == "ht_capab" ? caps.ht_capab : caps.vht_capab) = *v;
    } else if (w[0] == "he" && w.size() == 2) {
      caps.he = w[1] == "1";
    } else if (w[0] == "antennas" && w.size() == 3) {
      auto tx = parse_bits(w[1]), rx = parse_bits(w[2]);
      // Both masks are taken or neither, so a half-valid line cannot mix new and old values. Each
      // must fit in eight bits.
      if (tx && rx && *tx <= 0xff && *rx <= 0xff) {
        caps.avail_tx = static_cast<int>(*tx);
        caps.avail_rx = static_cast<int>(*rx);
      }
    } else if (w[0] == "channel" && w.size() >= 3) {
      auto freq = parse_int(w[1], 1, 100000);
      auto dbm = parse_int(w[2], -100, 100);
      if (!freq || !dbm) continue;
      wiphy_channel c{.freq = static_cast<int>(*freq), .max_dbm = static_cast<int>(*dbm)};
      // Flags may stand in any order; an unknown word matches none of the three and changes
      // nothing.
      for (size_t i = 3; i < w.size(); i++) {
        c.disabled |= w[i] == "disabled";
        c.no_ir |= w[i] == "no-ir";
        c.radar |= w[i] == "radar";
      }
      caps.channels.push_back(c);
    }
  }
  std::stable_sort(caps.channels.begin(), caps.channels.end(), [](auto &a, auto &b) { return a.freq < b.freq; });
  return caps;
}

wiphy_caps wiphy_caps_at(const std::string &root, const std::string &phy) {
  if (!parse_path_component(phy)) return {};
  const std::string path = root + "/etc/wiphy/" + phy;
  if (!f_exists(path.c_str())) return {};
  return parse_wiphy(file_to_string(path.c_str()));
}

std::string pci_slot_device_at(const std::string &root, char slot) {
  // The slot goes straight into a path, so only one lowercase hex digit is accepted; 'A' gives an
  // empty string.
  if (!((slot >= '0' && slot <= '9') || (slot >= 'a' && slot <= 'f'))) return "";
  return first_word(root + "/sys/bus/pci/devices/0000:00:0" + slot + ".0/device");
}

int get_ath9k_phy_idx(int radio) {
  std::vector<wifi_radio> radios = wifi_radios();
  return radio >= 0 && radio < static_cast<int>(radios.size()) ? radios[radio].index : -1;
}

int is_mac80211(const char *ifname) {
  // A wireless-extensions radio N has its parent device wifiN; its
  // interfaces carry no phy link, so the name alone would count it as the
  // N-th phy's.
  int n;
  char tail;
  // The %c lets the scan accept both forms: "wlan0" converts one item and "wlan0.1" two, and
  // either gives n = 0.
  if (ifname && sscanf(ifname, "wlan%d%c", &n, &tail) >= 1 && n >= 0) {
    char dev[40];
    snprintf(dev, sizeof dev, "/proc/sys/dev/wifi%d", n);
    struct stat st;
    if (!stat(dev, &st) && S_ISDIR(st.st_mode)) return 0;
  }
  std::vector<wifi_radio> radios;
  return live_radio(ifname, radios) != nullptr;
}

int is_ath5k(const char *ifname) { return live_driver_is(ifname, {"ath5k"}); }
int is_ath9k(const char *ifname) { return live_driver_is(ifname, {"ath9k", "ath9k_htc"}); }
// The drivers whose transmit queues mac80211 schedules by airtime.
int has_airtime_fairness(const char *ifname) {
  return live_driver_is(ifname, {"ath9k", "ath10k_pci", "ath10k_ahb", "mt7915e"});
}
// Without a radio or a description the capabilities are all defaults, so this and the four calls
// after it return 0.
int has_ht(const char *ifname) { return live_caps(ifname).ht_capab != 0; }
int has_vht(const char *ifname) { return live_caps(ifname).vht_capab != 0; }
int has_ax(const char *ifname) { return live_caps(ifname).he; }
int mac80211_get_avail_tx_antenna(const char *ifname) { return live_caps(ifname).avail_tx; }
int mac80211_get_avail_rx_antenna(const char *ifname) { return live_caps(ifname).avail_rx; }

const char *channel_offset(int freq, int width, int *d, int *o) {
  if (width != 40 && width != 80 && width != 160) return nullptr;
  // Channels 1 to 7 pair upwards and 8 to 13 downwards, which keeps the secondary within the band:
  // 2437 is channel 6 and gives +1 and 2, 2462 is channel 11 and gives -1 and -2.
  if (freq >= 2412 && freq <= 2472 && width == 40) {
    *d = (freq - 2407) / 5 <= 7 ? 1 : -1;
    *o = 2 * *d;
    return *d > 0 ? "HT40+" : "HT40-";
  }
  if (freq < 5180 || freq > 5885 || (freq - 5000) % 5) return nullptr;
  const int chan = (freq - 5000) / 5;
  // Control channels are multiples of 4 below 149 and one more than a multiple from there on. 5190
  // MHz is channel 38, the centre of a 40 MHz pair, and is refused.
  if (chan % 4 != (chan >= 149 ? 1 : 0)) return nullptr;
  *d = (chan / 4) % 2 ? 1 : -1;
  if (width == 40) {
    *o = 2 * *d;
  } else {
    // First channels of the 80 and 160 MHz blocks.
    static constexpr int blocks80[] = {36, 52, 100, 116, 132, 149, 165};
    static constexpr int blocks160[] = {36, 100, 149};
    // Spans count channel numbers of 5 MHz, so 80 MHz covers 16. For channel 44 the block starts
    // at 36 and the offset is 6 - 4 * 2 = -2, centre 42; at 160 MHz it is 14 - 8 = 6, centre 50.
    const int span = width == 160 ? 32 : 16;
    int first = -1;
    if (width == 160) {
      for (int b : blocks160)
        if (chan >= b && chan < b + span) first = b;
    } else {
      for (int b : blocks80)
        if (chan >= b && chan < b + span) first = b;
    }
    // Channel 132 has an 80 MHz block but no 160 MHz one. By now *d is already written, so a
    // caller must not use it when the result is nullptr.
    if (first < 0) return nullptr;
    *o = (span / 4 - 1) * 2 - 4 * ((chan - first) / 4);
  }
  return *d > 0 ? "HT40+" : "HT40-";
}

// A flag appears only when its bit is set and, where a switch governs it, the caller allows it.
// With every switch on, 0x19ef gives LDPC, SHORT-GI-20, SHORT-GI-40, TX-STBC, RX-STBC1,
// MAX-AMSDU-7935 and DSSS_CCK-40, but not GF, since bit 0x0010 is clear.
std::string ht_capab_flags(const wiphy_caps &caps, bool shortgi, bool greenfield, bool wide, bool ldpc) {
  const uint32_t c = caps.ht_capab;
  std::string f;
  if (ldpc && (c & 0x0001)) f += "[LDPC]";
  if (greenfield && (c & 0x0010)) f += "[GF]";
  if (shortgi && (c & 0x0020)) f += "[SHORT-GI-20]";
  if (shortgi && wide && (c & 0x0040)) f += "[SHORT-GI-40]";
  if (c & 0x0080) f += "[TX-STBC]";
  static constexpr const char *rx_stbc[] = {"", "[RX-STBC1]", "[RX-STBC12]", "[RX-STBC123]"};
  f += rx_stbc[(c >> 8) & 3];
  if (c & 0x0800) f += "[MAX-AMSDU-7935]";
  if (wide && (c & 0x1000)) f += "[DSSS_CCK-40]";
  return f;
}

std::string vht_capab_flags(const wiphy_caps &caps, bool shortgi, bool wide80, bool is160, bool is8080, bool subf,
                            bool mubf) {
  const uint32_t c = caps.vht_capab;
  if (!c) return "";
  std::string f;
  // Two bits pick the entry, so the table needs all four; the values 0 and 3 add no flag.
  static constexpr const char *mpdu[] = {"", "[MAX-MPDU-7991]", "[MAX-MPDU-11454]", ""};
  f += mpdu[c & 3];
  const uint32_t widths = (c >> 2) & 3;
  // A phy that has 160 MHz but not 80+80 (widths 1) falls back to VHT160 when 80+80 is asked for.
  // With widths 0 neither flag is added.
  if (is8080 && widths == 2) f += "[VHT160-80PLUS80]";
  else if ((is160 || is8080) && widths >= 1) f += "[VHT160]";
  if (c & 0x10) f += "[RXLDPC]";
  if (shortgi && wide80 && (c & 0x20)) f += "[SHORT-GI-80]";
  if (shortgi && (is160 || is8080) && (c & 0x40)) f += "[SHORT-GI-160]";
  if (c & 0x80) f += "[TX-STBC-2BY1]";
  static constexpr const char *rx_stbc[] = {"", "[RX-STBC-1]", "[RX-STBC-12]", "[RX-STBC-123]", "[RX-STBC-1234]"};
  const uint32_t rx = (c >> 8) & 7;
  // The three-bit field can reach 7 but the table ends at 4, so larger values must not index it.
  if (rx <= 4) f += rx_stbc[rx];
  if (subf && (c & (1u << 11))) f += "[SU-BEAMFORMER]";
  if (subf && (c & (1u << 12))) f += "[SU-BEAMFORMEE]";
  if (mubf && (c & (1u << 19))) f += "[MU-BEAMFORMER]";
  if (mubf && (c & (1u << 20))) f += "[MU-BEAMFORMEE]";
  // For 0x338001b2 bits 23 to 25 are all set, giving exponent 7; an exponent of 0 adds no flag.
  if (const uint32_t exp = (c >> 23) & 7) f += "[MAX-A-MPDU-LEN-EXP" + std::to_string(exp) + "]";
  if (c & (1u << 28)) f += "[RX-ANTENNA-PATTERN]";
  if (c & (1u << 29)) f += "[TX-ANTENNA-PATTERN]";
  return f;
}

void invalidate_channelcache(void) { caps_cache().clear(); }

int adjust_regulatory(int radio) {
  std::vector<wifi_radio> radios = wifi_radios();
  if (radio < 0 || radio >= static_cast<int>(radios.size())) return -1;
  // The erase has to come first, or cached_caps would return the description from before the
  // change. It happens even when no channel is stored.
  caps_cache().erase(radios[radio].phy);
  const wiphy_caps &caps = cached_caps(radios[radio].phy);
  char key[32];
  snprintf(key, sizeof key, "wlan%d_channel", radio);
  auto freq = parse_int(nvram_safe_get(key), 1, 100000);
  // A stored 0 falls outside the range, so a radio already on automatic ends here.
  if (!freq) return 0;
  for (const wiphy_channel &c : caps.channels)
    if (c.freq == *freq && c.disabled) {
      ost_loginfo("wireless", "%s %lld is not allowed in the regulatory domain: automatic channel", key, *freq);
      nvram_set(key, "0");
    }
  return 0;
}

int mac80211_set_antennas(const char *ifname, int tx, int rx) {
  std::vector<wifi_radio> radios;
  const wifi_radio *r = live_radio(ifname, radios);
  if (!r) return -1;
  char phy[16];
  snprintf(phy, sizeof phy, "phy%d", r->index);
  return argv_builder("iw").add("phy", phy, "set", "antenna").addf("%d", tx).addf("%d", rx).run();
}

const char *get_channeloffset(const char *ifname, int *a, int *b) {
  *a = *b = 0;
  if (!parse_ifname(ifname ? ifname : "")) return nullptr;
  const std::string prefix = ifname;
  const std::string_view bw = nvram_safe_get((prefix + "_channelbw").c_str());
  // An unlisted width, such as 20, becomes 0 and ends in nullptr below.
  const int width = bw == "40" || bw == "2040" ? 40 : bw == "80" || bw == "80+80" ? 80 : bw == "160" ? 160 : 0;
  auto freq = parse_int(nvram_safe_get((prefix + "_channel").c_str()), 1, 100000);
  if (!width || !freq) return nullptr;
  // Locals take the results because channel_offset may write one before it refuses; a and b then
  // keep their zeros.
  int d = 0, o = 0;
  const char *keyword = channel_offset(static_cast<int>(*freq), width, &d, &o);
  if (keyword) {
    *a = d;
    *b = o;
  }
  return keyword;
}

namespace {

struct country_code {
  const char *name, *iso;
};

constexpr country_code countries[] = {
    {"ALBANIA", "AL"},        {"ALGERIA", "DZ"},          {"ARGENTINA", "AR"},      {"ARMENIA", "AM"},
    {"AUSTRALIA", "AU"},      {"AUSTRIA", "AT"},          {"AZERBAIJAN", "AZ"},     {"BAHRAIN", "BH"},
    {"BELARUS", "BY"},        {"BELGIUM", "BE"},          {"BELIZE", "BZ"},         {"BOLIVIA", "BO"},
    {"BRAZIL", "BR"},         {"BRUNEI_DARUSSALAM", "BN"}, {"BULGARIA", "BG"},      {"CANADA", "CA"},
    {"CHILE", "CL"},          {"CHINA", "CN"},            {"COLOMBIA", "CO"},       {"COSTA_RICA", "CR"},
    {"CROATIA", "HR"},        {"CYPRUS", "CY"},           {"CZECH", "CZ"},          {"DENMARK", "DK"},
    {"DOMINICAN_REPUBLIC", "DO"}, {"ECUADOR", "EC"},      {"EGYPT", "EG"},          {"EL_SALVADOR", "SV"},
    {"ESTONIA", "EE"},        {"FINLAND", "FI"},          {"FRANCE", "FR"},         {"GEORGIA", "GE"},
    {"GERMANY", "DE"},        {"GREECE", "GR"},           {"GUATEMALA", "GT"},      {"HONDURAS", "HN"},
    {"HONG_KONG", "HK"},      {"HUNGARY", "HU"},          {"ICELAND", "IS"},        {"INDIA", "IN"},
    {"INDONESIA", "ID"},      {"IRAN", "IR"},             {"IRELAND", "IE"},        {"ISRAEL", "IL"},
    {"ITALY", "IT"},          {"JAPAN", "JP"},            {"JORDAN", "JO"},         {"KAZAKHSTAN", "KZ"},
    {"KENYA", "KE"},          {"KOREA_REPUBLIC", "KR"},   {"KUWAIT", "KW"},         {"LATVIA", "LV"},
    {"LEBANON", "LB"},        {"LIECHTENSTEIN", "LI"},    {"LITHUANIA", "LT"},      {"LUXEMBOURG", "LU"},
    {"MACAU", "MO"},          {"MACEDONIA", "MK"},        {"MALAYSIA", "MY"},       {"MALTA", "MT"},
    {"MEXICO", "MX"},         {"MONACO", "MC"},           {"MOROCCO", "MA"},        {"NETHERLANDS", "NL"},
    {"NEW_ZEALAND", "NZ"},    {"NORWAY", "NO"},           {"OMAN", "OM"},           {"PAKISTAN", "PK"},
    {"PANAMA", "PA"},         {"PERU", "PE"},             {"PHILIPPINES", "PH"},    {"POLAND", "PL"},
    {"PORTUGAL", "PT"},       {"PUERTO_RICO", "PR"},      {"QATAR", "QA"},          {"ROMANIA", "RO"},
    {"RUSSIA", "RU"},         {"SAUDI_ARABIA", "SA"},     {"SERBIA", "RS"},         {"SINGAPORE", "SG"},
    {"SLOVAKIA", "SK"},       {"SLOVENIA", "SI"},         {"SOUTH_AFRICA", "ZA"},   {"SPAIN", "ES"},
    {"SRI_LANKA", "LK"},      {"SWEDEN", "SE"},           {"SWITZERLAND", "CH"},    {"SYRIA", "SY"},
    {"TAIWAN", "TW"},         {"THAILAND", "TH"},         {"TRINIDAD_AND_TOBAGO", "TT"}, {"TUNISIA", "TN"},
    {"TURKEY", "TR"},         {"UKRAINE", "UA"},          {"UNITED_ARAB_EMIRATES", "AE"}, {"UNITED_KINGDOM", "GB"},
    {"UNITED_STATES", "US"},  {"URUGUAY", "UY"},          {"UZBEKISTAN", "UZ"},     {"VENEZUELA", "VE"},
    {"VIET_NAM", "VN"},       {"YEMEN", "YE"},            {"ZIMBABWE", "ZW"},
};

}  // namespace

const char *getIsoName(const char *country) {
  if (!country) return nullptr;
  // The match is exact and case-sensitive, so "Germany" finds nothing. The returned pointer refers
  // to a constant string that the caller must not free.
  for (const country_code &c : countries)
    if (!strcmp(c.name, country)) return c.iso;
  return nullptr;
}

int isEMP(const char *ifname) {
  const int n = radio_by_name(ifname ? ifname : "");
  // A null ifname was scanned as "" and gave -1, so parse_ifname is not reached with null.
  if (n < 0 || !parse_ifname(ifname)) return 0;
  char path[48];
  snprintf(path, sizeof path, "/proc/sys/dev/wifi%d/powerfix", n);
  struct stat st;
  return !stat(path, &st) && S_ISREG(st.st_mode);
}

int handle_wdsap(const char *ifname) {
  if (!ifname || !parse_ifname(ifname)) return 1;
  const std::string key = std::string(ifname) + "_mode";
  return nvram_match(key.c_str(), "wdsap") ? 0 : 1;
}

int wl_hwaddr(const char *ifname, unsigned char *mac) {
  // Room for 17 characters of colon-separated hex and the terminating NUL.
  char text[18];
  if (get_hwaddr(ifname, text, sizeof text)) return -1;
  return ether_atoe(text, mac);
}
