// Beacon information elements into a survey record. Elements come from any
// station in range: every read is bounded by the element that holds it, and
// multi-byte fields are assembled from their bytes (little-endian on the
// air, big-endian where a vendor says so).
#include <cstring>
#include <string_view>

#include "platform/words.h"
#include "wireless/survey.h"
#include "wireless/survey_bytes.h"

namespace {

using bytes = survey_bytes;

constexpr const char *cipher_names[] = {
    "Use group cipher suite", "WEP-40", "TKIP", "", "CCMP", "WEP-104", "AES-128-CMAC", "NO-GROUP",
    "GCMP-128", "GCMP-256", "CCMP-256", "AES-128-GMAC", "AES-256-GMAC", "AES-256-CMAC"};

// Types 1 and 2 differ between WPA and RSN; nullptr: no word.
constexpr const char *akm_names[] = {nullptr,          "EAP/WPA2",        "PSK2",          "FT/EAP",
                                     "FT/PSK",         "EAP/SHA-256",     "PSK/SHA-256",   "TDLS/TPK",
                                     "SAE/PSK3",       "FT/SAE",          nullptr,         "EAP/SUITE-B",
                                     "EAP/SUITE-B-192", nullptr,          "FILS/SHA256",   "FILS/SHA384",
                                     "FT-FILS/SHA256", "FT-FILS/SHA384", "OWE"};

void add_cipher(site_survey_record &r, bytes suite) {
  const uint8_t type = suite[3];
  if (oui_is(suite, 0x00, 0x0f, 0xac) && type < std::size(cipher_names))
    add_survey_word(r, cipher_names[type]);
  else if (oui_is(suite, 0x00, 0x50, 0xf2) && type <= 5)
    add_survey_word(r, cipher_names[type]);
}

void add_akm(site_survey_record &r, bytes suite, bool wpa) {
  const uint8_t type = suite[3];
  if (!oui_is(suite, 0x00, 0x0f, 0xac) && !oui_is(suite, 0x00, 0x50, 0xf2)) return;
  if (type == 1) return add_survey_word(r, wpa ? "EAP/WPA" : "EAP/WPA2");
  if (type == 2) return add_survey_word(r, wpa ? "PSK" : "PSK2");
  if (type < std::size(akm_names) && akm_names[type]) add_survey_word(r, akm_names[type]);
}

// RSN and WPA share a layout: version, group suite, pairwise count and
// suites, key-management count and suites, capabilities, PMKIDs, group
// management suite. Each step stops where the element ends, counts too.
void decode_rsn(site_survey_record &r, bytes p, const char *default_cipher, bool wpa) {
  if (p.size() < 6) return add_survey_word(r, default_cipher);
  add_cipher(r, p.subspan(2, 4));
  size_t at = 6;
  if (p.size() - at < 2) return;
  size_t count = le16(p, at);
  at += 2;
  for (; count && p.size() - at >= 4; count--, at += 4) add_cipher(r, p.subspan(at, 4));
  if (count) return;
  if (p.size() - at <= 1) return add_survey_word(r, "IEEE 802.1X");
  count = le16(p, at);
  at += 2;
  for (; count && p.size() - at >= 4; count--, at += 4) add_akm(r, p.subspan(at, 4), wpa);
  if (count || p.size() - at < 2) return;
  at += 2;  // capabilities
  if (p.size() - at < 2) return;
  const size_t pmkids = le16(p, at);
  at += 2;
  if ((p.size() - at) / 16 < pmkids) return;
  at += pmkids * 16;
  if (p.size() - at >= 4) add_cipher(r, p.subspan(at, 4));
}

void ssid(site_survey_record &r, bytes p) {
  if (!(r.extcap & survey_flag_mesh)) copy_text(r.SSID, sizeof r.SSID, p, p.size());
}

void mesh_id(site_survey_record &r, bytes p) {
  r.extcap |= survey_flag_mesh;
  copy_text(r.SSID, sizeof r.SSID, p, p.size());
}

void rates(site_survey_record &r, bytes p) { r.rate_count += static_cast<int32_t>(p.size()); }

void ds_params(site_survey_record &r, bytes p) { r.channel = p[0]; }

void tim(site_survey_record &r, bytes p) { r.dtim_period = p[1]; }

// The highest MCS of an unbroken run from MCS 0 (MCS 32, the 40 MHz
// duplicate, does not break it) names the rate of 1 to 4 streams.
void ht_rate(site_survey_record &r, bytes mcs) {
  int highest = -1;
  bool follows = false;
  for (int bit = 0; bit <= 76; bit++) {
    if (!(mcs[bit / 8] & (1 << (bit % 8))) || bit == 32) continue;
    follows = bit == highest + 1;
    highest = bit;
  }
  if (follows && (highest == 7 || highest == 15 || highest == 23 || highest == 31))
    r.rate_count = 150 * (highest + 1) / 8;
}

void ht_capabilities(site_survey_record &r, bytes p) {
  const uint16_t cap = le16(p, 0);
  r.extcap |= survey_flag_ht;
  if (cap & 0x0002) {
    add_survey_word(r, cap & 0x0040 ? "HT40SGI" : "HT40");
    r.channel |= survey_chan_40;
  } else {
    add_survey_word(r, cap & 0x0020 ? "HT20SGI" : "HT20");
  }
  ht_rate(r, p.subspan(3));
}

void rsn(site_survey_record &r, bytes p) { decode_rsn(r, p, "CCMP", false); }

void ht_operation(site_survey_record &r, bytes p) {
  r.channel |= survey_chan_ht;
  r.extcap |= survey_flag_ht;
  if (p[1] & 0x03) r.extcap |= survey_flag_ht40;
}

void vht_capabilities(site_survey_record &r, bytes p) {
  const uint32_t cap = le32(p, 0);
  r.extcap |= survey_flag_vht;
  switch ((cap >> 2) & 3) {
    case 0:
      add_survey_word(r, cap & 0x20 ? "VHT80SGI" : "VHT80");
      break;
    case 1:
      add_survey_word(r, cap & 0x40 ? "VHT160SGI" : "VHT160");
      r.channel |= survey_chan_ht | survey_chan_80;
      break;
    case 2:
      add_survey_word(r, "VHT160");
      add_survey_word(r, "VHT80+80");
      r.channel |= survey_chan_ht | survey_chan_160;
      break;
  }
}

void vht_operation(site_survey_record &r, bytes p) {
  r.channel |= survey_chan_ht;
  if (p[0] == 1) r.channel |= survey_chan_80;
  if (p[0] == 2 || p[0] == 3) r.channel |= survey_chan_160;
  r.extcap |= survey_flag_vht;
}

// The AP-name element: the name at bytes 10-24, the station count at
// 26-27, each taken only when the element reaches it.
void ap_name(site_survey_record &r, bytes p) {
  if (p.size() > 10) copy_text(r.radioname, sizeof r.radioname, p.subspan(10), 15);
  if (p.size() >= 28) r.numsta = static_cast<int16_t>(p[26] << 8 | p[27]);
}

using handler = void (*)(site_survey_record &, bytes);

struct element_rule {
  uint8_t id;
  uint8_t min, max;  // accepted payload length
  handler decode;    // nullptr: accepted, no effect
};

constexpr element_rule element_rules[] = {
    {0, 0, 32, ssid},
    {1, 0, 255, rates},
    {3, 1, 1, ds_params},
    {5, 4, 255, tim},
    {7, 3, 255, nullptr},  // country
    {32, 1, 1, nullptr},   // power constraint
    {42, 1, 255, nullptr},  // ERP
    {45, 26, 26, ht_capabilities},
    {48, 2, 255, rsn},
    {50, 0, 255, rates},
    {61, 22, 22, ht_operation},
    {114, 0, 32, mesh_id},
    {127, 0, 255, nullptr},  // extended capabilities
    {191, 12, 255, vht_capabilities},
    {192, 5, 255, vht_operation},
};

// Vendor elements by OUI and type; the data after OUI and type.
void vendor(site_survey_record &r, bytes p) {
  const uint8_t type = p[3];
  const bytes data = p.subspan(4);
  if (oui_is(p, 0x00, 0x50, 0xf2)) {
    if (type == 1 && data.size() >= 2) decode_rsn(r, data, "TKIP", true);
  } else if (oui_is(p, 0x50, 0x6f, 0x9a)) {
    if (type == 28 && !data.empty()) add_survey_word(r, "OWE");
  } else if (oui_is(p, 0x00, 0x10, 0x18)) {
    // The station count and a flag, at element bytes 4 and 6.
    if (type != 2) return;
    if (p.size() > 4) r.numsta = p[4];
    if (p.size() > 6 && (p[6] & 0x80)) r.extcap |= survey_flag_vendor_a;
  } else if (oui_is(p, 0x00, 0x0c, 0x42)) {
    // A flag at byte 8; the name's length at 17, its bytes from 18.
    if (p.size() > 8 && (p[8] & 0x04)) r.extcap |= survey_flag_vendor_b;
    if (p.size() > 17 && p[17] <= 15) copy_text(r.radioname, sizeof r.radioname, p.subspan(18), p[17]);
  }
}

void extension(site_survey_record &r, bytes p) {
  const size_t len = p.size() - 1;
  if (p[0] == 35 && len >= 21 && len <= 54) r.extcap |= survey_flag_he;
}

void decode_element(site_survey_record &r, uint8_t id, bytes p) {
  for (const element_rule &e : element_rules) {
    if (e.id != id) continue;
    if (p.size() >= e.min && p.size() <= e.max && e.decode) e.decode(r, p);
    return;
  }
  if (id == 221 && p.size() >= 4) vendor(r, p);
  if (id == 255 && p.size() >= 1) extension(r, p);
  if (id == 133) ap_name(r, p);
}

}  // namespace

void add_survey_word(site_survey_record &r, const char *word) {
  const std::string_view w(word);
  if (w.empty()) return;
  // Whole words only; one of them ("Use group cipher suite") has blanks.
  const std::string_view list(r.ENCINFO, strnlen(r.ENCINFO, sizeof r.ENCINFO));
  for (size_t at = list.find(w); at != std::string_view::npos; at = list.find(w, at + 1)) {
    const size_t end = at + w.size();
    if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return;
  }
  strspcattach(r.ENCINFO, sizeof r.ENCINFO, word);
}

void decode_elements(std::span<const uint8_t> ies, site_survey_record &r) {
  for_each_element(ies, [&r](uint8_t id, bytes p) { decode_element(r, id, p); });
}

int ieee80211_mhz2ieee(int freq) {
  if (freq == 2484) return 14;
  if (freq > 2407 && freq < 2484) return (freq - 2407) / 5;
  if (freq >= 4910 && freq <= 4980) return (freq - 4000) / 5;
  if (freq == 5935) return 2;
  if (freq > 5000 && freq < 5950) return (freq - 5000) / 5;
  if (freq > 5950 && freq <= 7115) return (freq - 5950) / 5;
  if (freq >= 58320 && freq <= 70200) return (freq - 56160) / 2160;
  return 0;
}
