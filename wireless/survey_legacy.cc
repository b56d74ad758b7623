// The legacy driver's scan table: entries of a 64-byte header, the SSID and
// the elements. The driver's buffer is read as untrusted as a beacon: an
// entry shorter than its header or longer than the buffer ends the walk.
#include "wireless/survey.h"
#include "wireless/survey_bytes.h"

#include "platform/iface.h"

namespace {

constexpr size_t header_size = 64;

void legacy_words(site_survey_record &r, survey_bytes ies) {
  for_each_element(ies, [&r](uint8_t id, survey_bytes p) {
    if (id == 48) add_survey_word(r, "WPA2");
    if (id != 221 || p.size() < 4) return;
    const uint8_t type = p[3];
    if (oui_is(p, 0x00, 0x50, 0xf2) && type == 1) add_survey_word(r, "WPA");
    if (oui_is(p, 0x00, 0x0f, 0xac) && type == 1) add_survey_word(r, "WPA2");
    if (oui_is(p, 0x00, 0x50, 0xf2) && type == 2) add_survey_word(r, "WME");
    if (oui_is(p, 0x00, 0x03, 0x7f) && type == 1) add_survey_word(r, "ATH");
    if (oui_is(p, 0x00, 0x0c, 0x42) && type == 0) add_survey_word(r, "MTIK");
  });
}

void legacy_entry(site_survey_record &r, survey_bytes e) {
  const size_t ssid_len = e[35], ie_len = e[36];
  const survey_bytes rest = e.subspan(header_size);
  copy_text(r.SSID, sizeof r.SSID, rest, ssid_len);
  ether_etoa(&e[13], r.BSSID);
  r.frequency = le16(e, 2);
  r.channel = static_cast<uint16_t>(ieee80211_mhz2ieee(r.frequency));
  const int noise = e[6] ? e[6] - 256 : -95;
  r.noise = static_cast<int16_t>(noise);
  r.signal = static_cast<int16_t>(noise + e[7]);
  r.capability = le16(e, 10);
  r.rate_count = e[19];
  r.active = le64(e, 48);
  r.busy = le64(e, 56);
  if (ssid_len < rest.size()) {
    const survey_bytes ies = rest.subspan(ssid_len);
    legacy_words(r, ies.first(ie_len < ies.size() ? ie_len : ies.size()));
  }
}

}  // namespace

int decode_legacy_table(std::span<const uint8_t> table, std::span<site_survey_record> records) {
  size_t n = 0;
  while (table.size() >= header_size && n < records.size()) {
    const size_t len = le16(table, 0);
    if (len < header_size || len > table.size()) break;
    legacy_entry(records[n++], table.first(len));
    table = table.subspan(len);
  }
  return static_cast<int>(n);
}
