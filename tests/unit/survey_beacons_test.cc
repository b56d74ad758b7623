// Beacons and driver tables are whatever a stranger sends: truncated,
// overlong and inconsistent elements. Each row's bytes lie in a buffer that
// goes on with "trap" bytes: a decoder that reads past the range it was
// given picks them up and the row fails, with or without asan.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/wireless/survey_dump.h"
#include "wireless/survey.h"

namespace {

using surveytest::ie;
using surveytest::raw;

// Feeds hand-made byte strings to the two survey decoders and checks the records they fill. The
// beacon half wraps a row's elements in a padded buffer, decodes them into a fresh record and
// compares the names, words, count and flags. The legacy half builds table entries whose length
// fields can be made to lie, decodes them into a limited number of slots, and checks the records
// and the printed lines. In both halves the decoder gets a span that ends before the buffer does.
// The letter here occurs in none of the expected strings, so finding it in a result means the
// decoder read too far.
constexpr char trap = 'Z';

// A count of -1 means that no element supplied one; after zeroing alone, that could not be told
// from a count of 0.
site_survey_record fresh() {
  site_survey_record r;
  std::memset(&r, 0, sizeof r);
  r.numsta = -1;
  return r;
}

// The span covers the elements alone, while the 64 trap bytes lie behind it in the same
// allocation. Reading them is no memory error, so it has to show up in the decoded values.
site_survey_record decoded(const std::string &ies) {
  std::vector<uint8_t> buf(ies.begin(), ies.end());
  buf.insert(buf.end(), 64, static_cast<uint8_t>(trap));
  site_survey_record r = fresh();
  decode_elements(std::span<const uint8_t>(buf.data(), ies.size()), r);
  return r;
}

// One row: the elements to decode and the record they must give. The flags are compared with
// extcap, and a numsta of -1 says that no whole count was present.
struct Hostile {
  const char *name;
  std::string ies;
  const char *ssid;
  const char *words;
  const char *apname;
  int numsta;
  uint16_t flags;
};
// googletest finds this by argument-dependent lookup and prints the row's name on failure, in
// place of a dump of the struct's bytes.
void PrintTo(const Hostile &c, std::ostream *os) { *os << c.name; }

class HostileBeacon : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileBeacon, NothingIsReadPastItsElement) {
  const Hostile &c = GetParam();
  const site_survey_record r = decoded(c.ies);
  EXPECT_STREQ(r.SSID, c.ssid);
  EXPECT_STREQ(r.ENCINFO, c.words);
  EXPECT_STREQ(r.radioname, c.apname);
  EXPECT_EQ(r.numsta, c.numsta);
  EXPECT_EQ(r.extcap, c.flags);
  // The last usable positions are checked directly: a name of full length, 32 bytes in the SSID,
  // must still leave room for its terminator.
  EXPECT_EQ(r.SSID[32], '\0');
  EXPECT_EQ(r.radioname[15], '\0');
  // The string is made from the whole array, not up to the first NUL, so trap bytes copied behind
  // the terminator are found as well.
  EXPECT_EQ(std::string(r.ENCINFO, sizeof r.ENCINFO).find(trap), std::string::npos);
}

// The name starts at offset 10 and takes up to 15 letters, a to o; the count is the big-endian
// pair at 26 and 27. A length of 12 therefore leaves "ab", and 27 cuts the count in half, which
// must leave it unset, while 28 gives 0x0102.
std::string ap_name(size_t len) {
  std::string p(len, '\0');
  for (size_t i = 10; i < len && i < 25; i++) p[i] = static_cast<char>('a' + (i - 10));
  if (len > 27) p[26] = 1, p[27] = 2;
  return ie(133, p);
}
// The declared name length is independent of the real one. With len 23 and name_len 15 just five
// name bytes exist, at 18 to 22, and "mnopq" is expected. A short len cuts the fixed prefix too,
// so len 4 has no flag byte at 8.
std::string mikrotik(size_t len, uint8_t name_len) {
  std::string p = raw({0x00, 0x0c, 0x42, 0, 0, 0, 0, 0, 0x04});
  p.resize(len, '\0');
  if (len > 17) p[17] = static_cast<char>(name_len);
  for (size_t i = 18; i < len; i++) p[i] = static_cast<char>('m' + (i - 18) % 10);
  return ie(221, p.substr(0, len));
}
const std::string ccmp = raw({0x00, 0x0f, 0xac, 4}), tkip = raw({0x00, 0x0f, 0xac, 2});
// Puts version 1, low byte first, in front of the given suites and counts.
std::string rsn(const std::string &p) { return ie(48, raw({1, 0}) + p); }
// Lists pairwise types 0 to 13 after a CCMP group suite, then two key management suites, which is
// more than the word list can hold. The expected text has 127 characters, filling 128 bytes with
// its NUL. CCMP appears once though it is given twice, and the short PSK2 still fits after longer
// words were left out.
std::string every_cipher() {
  std::string p = ccmp + raw({14, 0});
  for (int t = 0; t < 14; t++) p += raw({0x00, 0x0f, 0xac, t});
  return p + raw({2, 0, 0x00, 0x0f, 0xac, 2, 0x00, 0x0f, 0xac, 8});
}

// The columns after the bytes are SSID, words, AP name, count and flags. An RSN count is only an
// upper limit: a pairwise count of 5 followed by one whole suite and two stray bytes gives that
// one suite, hence "TKIP CCMP". An RSN element that ends before its group suite gives CCMP. The
// lambda turns row names into test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileBeacon,
    ::testing::Values(
        // The AP-name element: the name as far as it reaches, the count only whole.
        Hostile{"ap_name_of_ten", ap_name(10), "", "", "", -1, 0},
        Hostile{"ap_name_of_twelve", ap_name(12), "", "", "ab", -1, 0},
        Hostile{"ap_name_without_its_count", ap_name(27), "", "", "abcdefghijklmno", -1, 0},
        Hostile{"ap_name_whole", ap_name(28), "", "", "abcdefghijklmno", 0x0102, 0},
        // 00:0C:42: flag at 8, name length at 17, name from 18.
        Hostile{"mikrotik_of_four", mikrotik(4, 0), "", "", "", -1, 0},
        Hostile{"mikrotik_flag_only", mikrotik(9, 0), "", "", "", -1, 0x20},
        Hostile{"mikrotik_name_cut_by_its_element", mikrotik(23, 15), "", "", "mnopq", -1, 0x20},
        Hostile{"mikrotik_name_of_sixteen_refused", mikrotik(40, 16), "", "", "", -1, 0x20},
        Hostile{"mikrotik_name_whole", mikrotik(40, 3), "", "", "mno", -1, 0x20},
        // 00:10:18 type 2: the count at 4, the flag at 6.
        Hostile{"broadcom_of_four", ie(221, raw({0x00, 0x10, 0x18, 2})), "", "", "", -1, 0},
        Hostile{"broadcom_count_only", ie(221, raw({0x00, 0x10, 0x18, 2, 9, 0})), "", "", "", 9, 0},
        Hostile{"broadcom_other_type", ie(221, raw({0x00, 0x10, 0x18, 1, 9, 0, 0x80})), "", "", "", -1, 0},
        Hostile{"vendor_of_three", ie(221, raw({0x00, 0x50, 0xf2})), "", "", "", -1, 0},
        Hostile{"wpa_of_one_byte", ie(221, raw({0x00, 0x50, 0xf2, 1, 1})), "", "", "", -1, 0},
        // RSN counts stop at the element's end.
        Hostile{"rsn_of_one_byte", ie(48, raw({1})), "", "", "", -1, 0},
        Hostile{"rsn_version_only", rsn(""), "", "CCMP", "", -1, 0},
        Hostile{"rsn_group_cut", rsn(raw({0x00, 0x0f, 0xac})), "", "CCMP", "", -1, 0},
        Hostile{"rsn_group_then_a_byte", rsn(tkip + raw({1})), "", "TKIP", "", -1, 0},
        Hostile{"rsn_pairwise_count_past_the_end", rsn(tkip + raw({5, 0}) + ccmp + raw({0x00, 0x0f})), "",
                "TKIP CCMP", "", -1, 0},
        Hostile{"rsn_ending_after_pairwise", rsn(tkip + raw({1, 0}) + ccmp + raw({7})), "", "TKIP CCMP IEEE 802.1X",
                "", -1, 0},
        Hostile{"rsn_akm_count_past_the_end", rsn(ccmp + raw({1, 0}) + ccmp + raw({3, 0, 0x00, 0x0f, 0xac, 2})), "",
                "CCMP PSK2", "", -1, 0},
        Hostile{"rsn_pmkid_count_past_the_end",
                rsn(ccmp + raw({1, 0}) + ccmp + raw({1, 0, 0x00, 0x0f, 0xac, 1, 0, 0, 2, 0}) + std::string(20, 'p') +
                    raw({0x00, 0x0f, 0xac, 6})),
                "", "CCMP EAP/WPA2", "", -1, 0},
        Hostile{"rsn_unknown_suites", rsn(raw({0x00, 0x0f, 0xac, 14, 1, 0, 0x00, 0x11, 0x22, 4, 2, 0, 0x00, 0x0f, 0xac,
                                               10, 0x00, 0x0f, 0xac, 19})),
                "", "", "", -1, 0},
        // A word that does not fit the 128-byte list is dropped whole.
        Hostile{"words_beyond_the_list", rsn(every_cipher()), "",
                "CCMP Use group cipher suite WEP-40 TKIP WEP-104 AES-128-CMAC NO-GROUP GCMP-128 GCMP-256 CCMP-256 "
                "AES-128-GMAC AES-256-GMAC PSK2",
                "", -1, 0},
        Hostile{"words_with_blanks_once", rsn(ccmp + raw({3, 0, 0x00, 0x0f, 0xac, 0, 0x00, 0x0f, 0xac, 4, 0x00, 0x0f,
                                                         0xac, 0})),
                "", "CCMP Use group cipher suite IEEE 802.1X", "", -1, 0},
        // Lengths outside the table's bounds are skipped; an element longer
        // than what is left ends the walk.
        Hostile{"ssid_of_33", ie(0, std::string(33, 's')), "", "", "", -1, 0},
        Hostile{"ssid_of_32", ie(0, std::string(32, 's')), "ssssssssssssssssssssssssssssssss", "", "", -1, 0},
        Hostile{"mesh_id_of_33", ie(114, std::string(33, 'm')), "", "", "", -1, 0},
        Hostile{"ht_caps_of_25", ie(45, std::string(25, '\x02')), "", "", "", -1, 0},
        Hostile{"ht_operation_of_23", ie(61, std::string(23, '\x03')), "", "", "", -1, 0},
        Hostile{"vht_caps_of_11", ie(191, std::string(11, '\x20')), "", "", "", -1, 0},
        Hostile{"vht_operation_of_4", ie(192, raw({1, 42, 0, 0})), "", "", "", -1, 0},
        Hostile{"he_of_20", ie(255, std::string(1, 35) + std::string(20, '\0')), "", "", "", -1, 0},
        Hostile{"he_of_55", ie(255, std::string(1, 35) + std::string(55, '\0')), "", "", "", -1, 0},
        Hostile{"extension_of_zero", ie(255, ""), "", "", "", -1, 0},
        Hostile{"overlong_ends_the_walk", ie(0, "first") + raw({0, 200, 's', 's', 's'}), "first", "", "", -1, 0},
        Hostile{"element_after_an_overlong_one_unread",
                ie(0, "first") + raw({221, 40}) + ie(0, "second") + ie(133, std::string(28, 'x')), "first", "", "",
                -1, 0},
        Hostile{"lone_id_byte", ie(0, "first") + raw({0}), "first", "", "", -1, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// The legacy driver's table: 64-byte headers, each followed by its SSID and
// elements.
std::string legacy_entry(uint16_t freq, uint8_t noise, uint8_t signal, const std::string &ssid,
                         const std::string &ies, size_t declared_len = 0, int ssid_len = -1, int ie_len = -1) {
  // The last three parameters let a row lie about its lengths. A declared_len of 0 and a negative
  // ssid_len or ie_len stand for the true sizes; other values are written as given while the real
  // bytes stay the same.
  std::string e(64, '\0');
  const size_t len = declared_len ? declared_len : 64 + ssid.size() + ies.size();
  // Numbers of more than one byte are stored low byte first: 2437 is 0x0985, written as 0x85,
  // 0x09.
  e[0] = static_cast<char>(len & 0xff), e[1] = static_cast<char>(len >> 8);
  e[2] = static_cast<char>(freq & 0xff), e[3] = static_cast<char>(freq >> 8);
  e[6] = static_cast<char>(noise), e[7] = static_cast<char>(signal);
  e[10] = 0x31, e[11] = 0x04;
  // The last address byte is the low byte of the frequency, so entries on different channels can
  // be told apart: 2437 gives 85 and 5180 (0x143c) gives 3c.
  const std::string mac = raw({0x02, 0xaa, 0xbb, 0xcc, 0xdd, static_cast<int>(freq & 0xff)});
  e.replace(13, 6, mac);
  e[19] = 54;
  // Both lengths have a single byte, so a true size above 255 would wrap; a row must stay below
  // that or pass its own value.
  e[35] = static_cast<char>(ssid_len >= 0 ? ssid_len : static_cast<int>(ssid.size()));
  e[36] = static_cast<char>(ie_len >= 0 ? ie_len : static_cast<int>(ies.size()));
  for (int i = 0; i < 8; i++) e[48 + i] = static_cast<char>(i == 0 ? 0x10 : i == 1 ? 0x27 : 0);  // 10000
  e[56] = static_cast<char>(0xc4), e[57] = 0x09;                                                   // 2500
  return e + ssid + ies;
}

std::vector<site_survey_record> legacy(const std::string &table, size_t slots = 256) {
  // Past the table, elements that would give a word.
  std::vector<uint8_t> buf(table.begin(), table.end());
  // These four bytes are a valid RSN element with nothing but a version, which decodes to WPA2. A
  // walk that leaves the table would therefore add a word no row expects.
  for (int i = 0; i < 32; i++) buf.insert(buf.end(), {48, 2, 1, 0});
  std::vector<site_survey_record> records(slots);
  std::memset(records.data(), 0, records.size() * sizeof(site_survey_record));
  // The vector is first the decoder's output space, whose size limits the number of entries, and
  // is then cut to the count returned.
  records.resize(decode_legacy_table(std::span<const uint8_t>(buf.data(), table.size()), records));
  return records;
}

TEST(LegacyTable, EntriesGiveTheirFieldsAndTheWordsOfTheirElements) {
  // In order these give WPA2, WPA, WME, ATH and MTIK. The sixth, a vendor element with the prefix
  // 00:0f:ac, must add no word.
  const std::string words = ie(48, raw({1, 0})) + ie(221, raw({0x00, 0x50, 0xf2, 1, 1, 0})) +
                            ie(221, raw({0x00, 0x50, 0xf2, 2, 0})) + ie(221, raw({0x00, 0x03, 0x7f, 1})) +
                            ie(221, raw({0x00, 0x0c, 0x42, 0})) + ie(221, raw({0x00, 0x0f, 0xac, 1}));
  const auto r = legacy(legacy_entry(2437, 0xa0, 40, "cellar", words) + legacy_entry(5180, 0, 30, "", ""));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_STREQ(r[0].SSID, "cellar");
  EXPECT_STREQ(r[0].BSSID, "02:aa:bb:cc:dd:85");
  EXPECT_EQ(r[0].frequency, 2437);
  EXPECT_EQ(r[0].channel, 6);
  // The noise byte is signed: 0xa0 is 160, less 256 is -96. The signal byte counts upwards from
  // the noise, so 40 gives -56.
  EXPECT_EQ(r[0].noise, 0xa0 - 256);
  EXPECT_EQ(r[0].signal, 0xa0 - 256 + 40);
  EXPECT_EQ(r[0].capability, 0x0431);
  EXPECT_EQ(r[0].rate_count, 54);
  EXPECT_EQ(r[0].active, 10000u);
  EXPECT_EQ(r[0].busy, 2500u);
  EXPECT_STREQ(r[0].ENCINFO, "WPA2 WPA WME ATH MTIK");
  EXPECT_EQ(r[1].noise, -95) << "a noise byte of 0 is unknown";
  EXPECT_EQ(r[1].signal, -95 + 30);
  EXPECT_EQ(r[1].channel, 36);
  // An empty SSID is printed as "hidden". The quality is the idle share of the active time, (10000
  // - 2500) / 10000 = 75 percent, and the capability is printed in hex without its leading zero.
  EXPECT_EQ(survey_lines(r, true),
            "[ 0] SSID[              cellar] BSSID[02:aa:bb:cc:dd:85] channel[ 6] frequency[2437] rssi[-56] "
            "noise[-96] active[10000] busy[2500] quality[75] beacon[0] cap[431] dtim[0] rate[54] "
            "enc[WPA2 WPA WME ATH MTIK]\n"
            "[ 1] SSID[              hidden] BSSID[02:aa:bb:cc:dd:3c] channel[36] frequency[5180] rssi[-65] "
            "noise[-95] active[10000] busy[2500] quality[75] beacon[0] cap[431] dtim[0] rate[54] enc[]\n");
}

// The expected texts describe the last entry decoded, the one nearest to where the walk stopped.
struct LegacyCase {
  const char *name;
  std::string table;
  size_t entries;
  const char *last_ssid;
  const char *last_words;
};
void PrintTo(const LegacyCase &c, std::ostream *os) { *os << c.name; }

class LegacyWalk : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyWalk, TheWalkStopsAtABadEntryAndReadsNothingPastOne) {
  const LegacyCase &c = GetParam();
  const auto r = legacy(c.table);
  ASSERT_EQ(r.size(), c.entries);
  // back() on an empty vector is undefined, so a row that expects no entries ends here.
  if (!c.entries) return;
  EXPECT_STREQ(r.back().SSID, c.last_ssid);
  EXPECT_STREQ(r.back().ENCINFO, c.last_words);
}

const std::string wpa2 = ie(48, raw({1, 0}));

// A bad total length ends the walk, so "three" is not reached although it is well formed; a length
// of 0 must end it too, as the walk could not advance. A bad inner length is merely cut at the
// entry's end: 250 bytes of elements still give the WME that is there. For the SSID of 40 bytes,
// 32 are kept but all 40 are skipped, or the elements behind it would not be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyWalk,
    ::testing::Values(
        LegacyCase{"header_only_table", std::string(63, '\x40'), 0, "", ""},
        LegacyCase{"entry_under_64_ends_the_walk",
                   legacy_entry(2412, 0, 1, "one", "") + legacy_entry(2417, 0, 1, "two", "", 40) +
                       legacy_entry(2422, 0, 1, "three", ""),
                   1, "one", ""},
        LegacyCase{"entry_past_the_buffer_ends_the_walk",
                   legacy_entry(2412, 0, 1, "one", "") + legacy_entry(2417, 0, 1, "two", wpa2, 200), 1, "one", ""},
        LegacyCase{"ssid_length_past_its_entry", legacy_entry(2412, 0, 1, "short", "", 0, 200), 1, "short", ""},
        LegacyCase{"ssid_cut_at_32", legacy_entry(2412, 0, 1, std::string(40, 'q'), wpa2), 1,
                   "qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq", "WPA2"},
        LegacyCase{"elements_length_past_its_entry", legacy_entry(2412, 0, 1, "x", "", 0, -1, 250), 1, "x", ""},
        LegacyCase{"elements_cut_at_their_entry",
                   legacy_entry(2412, 0, 1, "x", ie(221, raw({0x00, 0x50, 0xf2, 2})), 0, -1, 250), 1, "x", "WME"},
        LegacyCase{"zero_length_entry", std::string(64, '\0') + legacy_entry(2412, 0, 1, "x", ""), 0, "", ""}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LegacyTable, AtMost256EntriesAndTheListStopsAtChannelZero) {
  std::string table;
  // The frequencies run from 2412 to 2472, channels 1 to 13, so the limit alone and no odd channel
  // decides how many of the 300 entries are kept.
  for (int i = 0; i < 300; i++) table += legacy_entry(static_cast<uint16_t>(2412 + 5 * (i % 13)), 0, 1, "n", "");
  EXPECT_EQ(legacy(table).size(), 256u);
  // 1000 MHz maps to no channel. The decoder still returns all three records; it is the printing
  // that stops at the second, so the valid third one is not listed either.
  const auto r = legacy(legacy_entry(2412, 0, 1, "a", "") + legacy_entry(1000, 0, 1, "b", "") +
                        legacy_entry(2417, 0, 1, "c", ""));
  ASSERT_EQ(r.size(), 3u);
  const std::string lines = survey_lines(r, true);
  EXPECT_NE(lines.find("[ 0] SSID[                   a]"), std::string::npos) << lines;
  // The leading newline ties the match to the start of a line, where the index of a second record
  // would stand.
  EXPECT_EQ(lines.find("\n[ 1]"), std::string::npos) << lines;
}

}  // namespace
