// The site survey: the record file the web interface reads, and the
// decoders that fill it from nl80211 replies, beacon elements and the legacy
// driver's scan table. The decoders take a message or a byte range and know
// nothing of sockets; beacons and driver tables are untrusted, so no field
// is read past the element or entry that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct nl_msg;

// One network, as the web interface reads it: numbers in the host's byte
// order, text zero-ended.
struct site_survey_record {
  char SSID[33];
  char BSSID[18];
  uint16_t channel;  // low byte the channel; the 0x0100-0x2000 bits below
  uint16_t frequency;
  int16_t signal;
  int16_t noise;
  uint16_t beacon_period;
  uint16_t capability;
  uint16_t extcap;  // the survey_flag_* bits
  char ENCINFO[128];  // words separated by single spaces
  int32_t rate_count;
  uint8_t dtim_period;
  uint64_t active;
  uint64_t busy;
  int16_t numsta;
  char radioname[16];
};

static_assert(offsetof(site_survey_record, SSID) == 0);
static_assert(offsetof(site_survey_record, BSSID) == 33);
static_assert(offsetof(site_survey_record, channel) == 52);
static_assert(offsetof(site_survey_record, frequency) == 54);
static_assert(offsetof(site_survey_record, signal) == 56);
static_assert(offsetof(site_survey_record, noise) == 58);
static_assert(offsetof(site_survey_record, beacon_period) == 60);
static_assert(offsetof(site_survey_record, capability) == 62);
static_assert(offsetof(site_survey_record, extcap) == 64);
static_assert(offsetof(site_survey_record, ENCINFO) == 66);
static_assert(offsetof(site_survey_record, rate_count) == 196);
static_assert(offsetof(site_survey_record, dtim_period) == 200);
static_assert(offsetof(site_survey_record, active) == 208);
static_assert(offsetof(site_survey_record, busy) == 216);
static_assert(offsetof(site_survey_record, numsta) == 224);
static_assert(offsetof(site_survey_record, radioname) == 226);
static_assert(sizeof(site_survey_record) == 248);

constexpr int survey_max_results = 256;
constexpr size_t survey_file_size = survey_max_results * sizeof(site_survey_record);
static_assert(survey_file_size == 63488);
constexpr const char *survey_file = "/tmp/site_survey";

constexpr uint16_t survey_flag_mesh = 0x01, survey_flag_ht = 0x02, survey_flag_vht = 0x04,
                   survey_flag_ht40 = 0x08, survey_flag_vendor_a = 0x10, survey_flag_vendor_b = 0x20,
                   survey_flag_he = 0x40;
constexpr uint16_t survey_chan_ht = 0x1000, survey_chan_40 = 0x2000, survey_chan_80 = 0x0100,
                   survey_chan_160 = 0x0200;

// The channel survey, indexed by frequency in MHz; none from 7000 MHz up.
struct survey_tables {
  static constexpr int max_freq = 7000;
  int noise[max_freq];
  uint64_t active[max_freq];
  uint64_t busy[max_freq];
  survey_tables();
};

// A scan being collected: the survey it reads, the 256 records it fills.
struct survey_scan {
  std::unique_ptr<survey_tables> tables = std::make_unique<survey_tables>();
  std::vector<site_survey_record> records;
  int count = 0;
  survey_scan();  // every record zero, station count -1
};

// nl80211 reply callbacks (libnl's NL_CB_VALID): one channel-survey reply
// into a survey_tables, one scan result into the next record of a
// survey_scan. Both skip what they cannot use and return NL_SKIP.
int survey_reply(nl_msg *msg, void *tables);
int scan_reply(nl_msg *msg, void *scan);

// The information elements of one beacon or probe response into r.
void decode_elements(std::span<const uint8_t> ies, site_survey_record &r);
// Appends word to r's list unless it is there or does not fit.
void add_survey_word(site_survey_record &r, const char *word);
// The channel number of a frequency (MHz), 0 for none.
int ieee80211_mhz2ieee(int freq);

// The legacy driver's scan table into records: the count filled.
int decode_legacy_table(std::span<const uint8_t> table, std::span<site_survey_record> records);

// The printed lines of a record file's content up to its first empty
// record (frequency 0; legacy: or channel 0).
std::string survey_lines(std::span<const site_survey_record> records, bool legacy);
// The records as the file holds them.
std::string survey_file_text(std::span<const site_survey_record> records);
// The records of a file's content; a short content gives zero records.
std::vector<site_survey_record> survey_records_of(std::string_view text);
