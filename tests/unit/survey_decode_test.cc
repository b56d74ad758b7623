// The site survey's nl80211 side: dumps built with libnl go through libnl's
// receive path into the record file, whose bytes are read at the offsets
// the web interface reads.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/wireless/survey_dump.h"
#include "wireless/survey.h"

namespace {

using namespace surveytest;

// Records are 248 bytes apart, so record 1 at offset 52 starts at byte 300. The bytes are copied
// out because a T at that place in the string need not be aligned, and they are taken in the
// host's byte order. Nothing checks the bounds: assert the file's size before calling this.
template <typename T>
T field(const std::string &file, size_t record, size_t offset) {
  T v;
  std::memcpy(&v, file.data() + record * 248 + offset, sizeof v);
  return v;
}
// The text ends at its first NUL or at cap, whichever comes first, so a field filled to its last
// byte is not read on into its neighbour.
std::string text_at(const std::string &file, size_t record, size_t offset, size_t cap) {
  const char *p = file.data() + record * 248 + offset;
  return std::string(p, strnlen(p, cap));
}

// Eight rates, one byte each; with no HT element beside them the record's rate_count is this
// count, 8.
std::string rates8() { return ie(1, raw({0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24})); }
// The suites follow in the RSN element's order: group, a counted pairwise list, a counted key
// management list, then the capabilities. The counts are 16-bit with the low byte first, so "1, 0"
// announces one suite.
std::string rsn_ccmp_psk() {
  return ie(48, raw({1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2, 0, 0}));
}
// The payload is 28 bytes: the name from byte 10, the count in bytes 26 and 27 with the high byte
// first, so 7 is stored as 0, 7. A name may have at most 16 bytes, or the count would overwrite
// its end.
std::string ap_name_element(const std::string &name, int count) {
  std::string p(28, '\0');
  p.replace(10, name.size(), name);
  p[26] = static_cast<char>(count >> 8);
  p[27] = static_cast<char>(count & 0xff);
  return ie(133, p);
}

// Two networks: a named WPA2 one with a channel survey, a hidden HT one
// without.
struct Scanned {
  // Both exchanges work on this one object: the survey replies fill its tables, the scan replies
  // its records and count.
  survey_scan scan;
  // Kept for the tests to assert, since an ASSERT_ macro returns from its function and cannot be
  // used in a constructor. Starting at 1 keeps an unset status from looking like the 0 of success.
  int status_survey = 1, status_scan = 1;
  Scanned() {
    // The survey has to be received before the scan: its callback is given only the tables, and
    // the noise and times reach a record while the scan's replies are handled. 2437 has times but
    // no noise, and 5180 has no entry, which leaves the second network on the fallback values.
    std::string survey = survey_entry(2412, -88, 1000, 250) + survey_entry(2437, std::nullopt, 500, 100) + done();
    status_survey = receive(survey, survey_reply, scan.tables.get());
    // Only what differs from test_bss's defaults is set. The BSSID ending in 55, the beacon
    // interval of 100, the capability 0x0431 and the signal of -45 that the tests expect are those
    // defaults.
    test_bss a{.freq = 2412, .ies = ie(0, "ostrel") + rates8() + ie(3, raw({1})) + ie(5, raw({0, 2, 0, 0})) +
                                     rsn_ccmp_psk() + ap_name_element("attic", 7)};
    // The 1 in byte 1 is the secondary channel offset. It is what puts 0x1000 into this network's
    // channel: 5180 alone gives a plain 36, as the case owe_and_he shows.
    std::string htop(22, '\0');
    htop[1] = 1;
    // The signal is in hundredths of a dBm, so -7012 is stored as -70.
    test_bss b{.bssid = raw({0x02, 0x11, 0x22, 0x33, 0x44, 0x66}), .freq = 5180, .beacon = 200,
               .capability = 0x11, .signal_mbm = -7012, .ies = ie(0, "") + ie(61, htop)};
    // Records are filled in the order of the replies, so a is record 0 and b is record 1 in the
    // tests below.
    status_scan = receive(bss_reply(a) + bss_reply(b) + done(), scan_reply, &scan);
  }
};

// 256 records of 248 bytes make 63488. The numbers are spelled out, not taken from the struct, so
// that a changed member order or size fails here before it reaches a reader of the file.
TEST(SurveyFile, FieldsSitAtTheirOffsetsInA63488ByteFile) {
  Scanned s;
  ASSERT_EQ(s.status_survey, 0);
  ASSERT_EQ(s.status_scan, 0);
  ASSERT_EQ(s.scan.count, 2);
  const std::string file = survey_file_text(s.scan.records);
  // Fatal, because the reads below do not check their bounds.
  ASSERT_EQ(file.size(), 63488u);

  // The SSID has room for 32 bytes and its NUL, the BSSID for 17 characters and its NUL. They end
  // at byte 51, and the first 16-bit field follows at the even offset 52.
  EXPECT_EQ(text_at(file, 0, 0, 33), "ostrel");
  EXPECT_EQ(text_at(file, 0, 33, 18), "02:11:22:33:44:55");
  EXPECT_EQ(field<uint16_t>(file, 0, 52), 1);
  EXPECT_EQ(field<uint16_t>(file, 0, 54), 2412);
  EXPECT_EQ(field<int16_t>(file, 0, 56), -45);
  EXPECT_EQ(field<int16_t>(file, 0, 58), -88);
  EXPECT_EQ(field<uint16_t>(file, 0, 60), 100);
  EXPECT_EQ(field<uint16_t>(file, 0, 62), 0x0431);
  EXPECT_EQ(field<uint16_t>(file, 0, 64), 0);
  EXPECT_EQ(text_at(file, 0, 66, 128), "CCMP PSK2");
  // The text before this ends at 194, yet a 4-byte field starts at 196; likewise the single byte
  // at 200 is followed by 8-byte fields from 208. The gaps keep the wider fields aligned and are
  // part of the layout.
  EXPECT_EQ(field<int32_t>(file, 0, 196), 8);
  // The second byte of element 5, the DTIM period.
  EXPECT_EQ(field<uint8_t>(file, 0, 200), 2);
  EXPECT_EQ(field<uint64_t>(file, 0, 208), 1000u);
  EXPECT_EQ(field<uint64_t>(file, 0, 216), 250u);
  // The station count and the name both come from element 133.
  EXPECT_EQ(field<int16_t>(file, 0, 224), 7);
  EXPECT_EQ(text_at(file, 0, 226, 16), "attic");

  // The hidden network keeps its empty SSID in the file.
  EXPECT_EQ(field<char>(file, 1, 0), '\0');
  // The low byte is the channel number and the bits above it tell of the width: 0x1000 | 36 is
  // 4132, the second number in the printed line.
  EXPECT_EQ(field<uint16_t>(file, 1, 52), 0x1000 | 36);
  EXPECT_EQ(field<int16_t>(file, 1, 56), -70);
  // -95 stands in when the survey gives no noise for the frequency.
  EXPECT_EQ(field<int16_t>(file, 1, 58), -95);
  EXPECT_EQ(field<uint16_t>(file, 1, 64), 0x02 | 0x08);
  // -1 means that no element gave a station count, which keeps it apart from a network reporting 0
  // stations.
  EXPECT_EQ(field<int16_t>(file, 1, 224), -1);
  EXPECT_EQ(field<uint16_t>(file, 2, 54), 0) << "the list ends at the first record of frequency 0";
}

// The records go out to the file text and back before they are printed, so the reader is tested
// along with the writer.
TEST(SurveyFile, ANetworkPrintsOneLineExactlyAndAHiddenOneShowsHidden) {
  Scanned s;
  const std::vector<site_survey_record> back = survey_records_of(survey_file_text(s.scan.records));
  // The channel is printed as its number and then as the whole field, 36/4132, and the capability
  // in hex without a prefix. Quality is the idle share of the active time: (1000 - 250) * 100 /
  // 1000 = 75. With no active time it is 100.
  EXPECT_EQ(survey_lines(back, false),
            "[ 0] SSID[              ostrel] BSSID[02:11:22:33:44:55] channel[ 1/   1] frequency[2412] numsta[7] "
            "rssi[-45] noise[-88] active[1000] busy[250] quality[75] beacon[100] cap[431] dtim[2] rate[8] "
            "enc[CCMP PSK2]\n"
            "[ 1] SSID[              hidden] BSSID[02:11:22:33:44:66] channel[36/4132] frequency[5180] numsta[-1] "
            "rssi[-70] noise[-95] active[0] busy[0] quality[100] beacon[200] cap[11] dtim[0] rate[0] enc[]\n");
}

// The file keeps its full size with no networks in it. Every byte is compared, so the gaps between
// fields must be zero too and not whatever memory held.
TEST(SurveyFile, AScanWithoutResultsIsZeroButTheStationCounts) {
  survey_scan scan;
  ASSERT_EQ(receive(done(), scan_reply, &scan), 0);
  EXPECT_EQ(scan.count, 0);
  const std::string file = survey_file_text(scan.records);
  ASSERT_EQ(file.size(), 63488u);
  for (size_t i = 0; i < file.size(); i++) {
    const size_t in = i % 248;
    // The two bytes of the station count, which are checked as a number below.
    if (in == 224 || in == 225) continue;
    ASSERT_EQ(file[i], '\0') << "byte " << i;
  }
  for (size_t r = 0; r < 256; r++) ASSERT_EQ(field<int16_t>(file, r, 224), -1) << "record " << r;
  // The very first record has frequency 0, so the list ends before it prints a line.
  EXPECT_EQ(survey_lines(survey_records_of(file), false), "");
}

// What the channel survey gives a network on each frequency.
struct SurveyCase {
  // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  uint32_t bss_freq;
  int noise;
  uint64_t active, busy;
  // The digits as they stand between the brackets of the printed line.
  const char *quality;
};
// GoogleTest finds this by the argument's type and prints the name in a failure instead of the
// struct's raw bytes.
void PrintTo(const SurveyCase &c, std::ostream *os) { *os << c.name; }

class SurveyAtFrequency : public ::testing::TestWithParam<SurveyCase> {};

// One survey serves all the cases; only the frequency of the single network changes, so each case
// picks out a different entry or none.
TEST_P(SurveyAtFrequency, NoiseAndTimesComeFromTheSurveyOfTheNetworksFrequency) {
  const SurveyCase &c = GetParam();
  survey_scan scan;
  // The entries are not in order of frequency, and std::nullopt leaves a value out: 2437 has no
  // noise, 5180 has an active time without a busy one. 6995 and 7005 lie on either side of the
  // limit at 7000.
  const std::string survey = survey_entry(2412, -88, 1000, 250) + survey_entry(2437, std::nullopt, 500, 100) +
                             survey_entry(5180, -91, 800, std::nullopt) + survey_entry(6995, -70, 90, 9) +
                             survey_entry(2422, -90, 100, 150) +
                             survey_entry(7005, -80, 100, 10) + done();
  ASSERT_EQ(receive(survey, survey_reply, scan.tables.get()), 0);
  ASSERT_EQ(receive(bss_reply({.freq = c.bss_freq, .ies = ie(0, "x")}) + done(), scan_reply, &scan), 0);
  ASSERT_EQ(scan.count, 1);
  const site_survey_record &r = scan.records[0];
  EXPECT_EQ(r.noise, c.noise);
  EXPECT_EQ(r.active, c.active);
  EXPECT_EQ(r.busy, c.busy);
  // The blank before the word and the closing bracket make the match exact: a wanted 0 is not
  // found in quality[100].
  EXPECT_NE(survey_lines(scan.records, false).find(std::string(" quality[") + c.quality + "]"), std::string::npos)
      << survey_lines(scan.records, false);
}

// Worked through: 2437 gives (500 - 100) * 100 / 500 = 80 and 6995 gives (90 - 9) * 100 / 90 = 90.
// For 2422 busy exceeds active, and 100 - 150 would wrap in unsigned arithmetic, so the quality is
// 0 while both times are kept. An active time without a busy one counts as no times at all: both
// are 0 and the quality is 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurveyAtFrequency,
    ::testing::Values(SurveyCase{"noise_and_times", 2412, -88, 1000, 250, "75"},
                      SurveyCase{"times_without_noise", 2437, -95, 500, 100, "80"},
                      SurveyCase{"one_time_alone_is_none", 5180, -91, 0, 0, "100"},
                      SurveyCase{"no_survey_entry", 2462, -95, 0, 0, "100"},
                      SurveyCase{"last_frequency_kept", 6995, -70, 90, 9, "90"},
                      SurveyCase{"busy_beyond_active_is_no_quality", 2422, -90, 100, 150, "0"},
                      SurveyCase{"none_from_7000_up", 7005, -95, 0, 0, "100"}),
    [](const auto &i) { return std::string(i.param.name); });

// A bad reply neither ends the dump nor uses up a record. The reply without BSS data and the one
// with a malformed nest each print a line, in the order they arrive; the one without a BSSID is
// passed over silently.
TEST(SurveyReplies, BadRepliesAreSkippedWithTheirMessagesAndTheNextFillsTheRecord) {
  survey_scan scan;
  test_bss no_bssid{.ies = ie(0, "nobssid"), .with_bssid = false};
  test_bss bad_nest{.ies = ie(0, "short"), .short_frequency = true};
  test_bss good{.ies = ie(0, "good")};
  const std::string dump =
      bare_reply(NL80211_CMD_NEW_SCAN_RESULTS) + bss_reply(bad_nest) + bss_reply(no_bssid) + bss_reply(good) + done();
  testing::internal::CaptureStderr();
  const int r = receive(dump, scan_reply, &scan);
  // Fetched before the first assertion, so that a failure cannot leave stderr captured.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r, 0);
  EXPECT_EQ(err, "bss info missing!\nfailed to parse nested attributes!\n");
  ASSERT_EQ(scan.count, 1);
  EXPECT_STREQ(scan.records[0].SSID, "good");
  EXPECT_EQ(scan.records[1].frequency, 0);
}

// There are 256 records, so indices 0 to 255 fill them and the reply with index 256 finds no room.
// That is not an error: the exchange still gives 0.
TEST(SurveyReplies, Result257IsDropped) {
  survey_scan scan;
  std::string dump;
  for (int i = 0; i < 257; i++) {
    // The index is spread over the last two BSSID bytes, high byte first, so 255 ends in 00:ff and
    // each network has its own address. The frequencies go round from 2412 to 2472 in steps of 5.
    test_bss b{.bssid = raw({0x02, 0, 0, 0, i >> 8, i & 0xff}), .freq = 2412u + 5u * static_cast<uint32_t>(i % 13),
               .ies = ie(0, "net" + std::to_string(i))};
    dump += bss_reply(b);
  }
  ASSERT_EQ(receive(dump + done(), scan_reply, &scan), 0);
  EXPECT_EQ(scan.count, 256);
  EXPECT_STREQ(scan.records[255].SSID, "net255");
  EXPECT_STREQ(scan.records[255].BSSID, "02:00:00:00:00:ff");
  const std::string file = survey_file_text(scan.records);
  EXPECT_EQ(file.size(), 63488u);
  EXPECT_EQ(file.find("net256"), std::string::npos);
}

// The second reply has both sets of elements, which shows that the probe response's set wins and
// the beacon's is only a fallback.
TEST(SurveyReplies, TheBeaconsElementsServeWhenTheProbeResponsesAreAbsent) {
  survey_scan scan;
  const std::string dump = bss_reply({.beacon_ies = ie(0, "from-beacon")}) +
                           bss_reply({.ies = ie(0, "from-probe"), .beacon_ies = ie(0, "from-beacon")}) + done();
  ASSERT_EQ(receive(dump, scan_reply, &scan), 0);
  ASSERT_EQ(scan.count, 2);
  EXPECT_STREQ(scan.records[0].SSID, "from-beacon");
  EXPECT_STREQ(scan.records[1].SSID, "from-probe");
}

// The result is negative, but the record filled before the cut stays, so a caller must look at the
// result and not only at the count.
TEST(SurveyReplies, ADumpEndingWithoutItsDoneIsAnErrorAfterTheRepliesItHad) {
  survey_scan scan;
  EXPECT_LT(receive(bss_reply({.ies = ie(0, "cut")}), scan_reply, &scan), 0);
  EXPECT_EQ(scan.count, 1);
}

// How an exchange ends: each reply before its end goes to the callback once.
struct EndCase {
  const char *name;
  std::string dump;
  // The exchange's result is 0 or a negative error number; records is how many replies reached the
  // callback.
  int result, records;
};
void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class SurveyExchange : public ::testing::TestWithParam<EndCase> {};

TEST_P(SurveyExchange, TheEndOfTheRepliesGivesTheResult) {
  const EndCase &c = GetParam();
  survey_scan scan;
  EXPECT_EQ(receive(c.dump, scan_reply, &scan), c.result);
  EXPECT_EQ(scan.count, c.records);
}

// Built when the cases are, after libnl's own start-up (a static build runs
// this file's initialisers first).
std::string one() { return bss_reply({.ies = ie(0, "one")}); }
std::string two() { return bss_reply({.ies = ie(0, "two")}); }

// In the first case the replies after the first done must not reach the callback, so only one
// record is filled. An error reply ends the exchange by itself, with no done behind it, and its
// number comes back unchanged; the number 0 is an acknowledgement and counts as success.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurveyExchange,
    ::testing::Values(EndCase{"done_ends_the_dump", one() + done() + two() + done(), 0, 1},
                      EndCase{"error_alone", error_reply(-95), -95, 0},
                      EndCase{"error_after_replies", one() + two() + error_reply(-16), -16, 2},
                      EndCase{"acknowledged", one() + error_reply(0), 0, 1}),
    [](const auto &i) { return std::string(i.param.name); });

// The edge cases of a network's elements, through the whole reply path.
struct EdgeCase {
  const char *name;
  uint32_t freq;
  // The elements in the order they are sent, which matters in some cases.
  std::string ies;
  const char *ssid;
  const char *words;
  // The channel is the whole field with its width bits, so 0x1000 | 0x0100 | 36 is 4388; flags is
  // compared with extcap.
  uint16_t channel, flags;
  int rate;
};
void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

class SurveyEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(SurveyEdge, TheRecordHoldsWhatTheElementsSay) {
  const EdgeCase &c = GetParam();
  survey_scan scan;
  ASSERT_EQ(receive(bss_reply({.freq = c.freq, .ies = c.ies}) + done(), scan_reply, &scan), 0);
  ASSERT_EQ(scan.count, 1);
  const site_survey_record &r = scan.records[0];
  EXPECT_STREQ(r.SSID, c.ssid);
  EXPECT_STREQ(r.ENCINFO, c.words);
  EXPECT_EQ(r.channel, c.channel);
  EXPECT_EQ(r.extcap, c.flags);
  EXPECT_EQ(r.rate_count, c.rate);
}

// Builds a 26-byte element 45: the capability bits in bytes 0 and 1, low byte first, and the MCS
// bitmap from byte 3. Index b is bit b % 8 of byte 3 + b / 8, so 15 is the top bit of byte 4 and
// 32 the lowest bit of byte 7. An index must stay below 184 to remain inside the string.
std::string ht_caps(uint16_t cap, std::initializer_list<int> mcs_bits) {
  std::string p(26, '\0');
  p[0] = static_cast<char>(cap & 0xff);
  p[1] = static_cast<char>(cap >> 8);
  for (int b : mcs_bits) p[3 + b / 8] = static_cast<char>(p[3 + b / 8] | (1 << (b % 8)));
  return ie(45, p);
}
// At namespace scope the list's array lives as long as the program, so it can be passed on by
// value.
std::initializer_list<int> mcs0_15_32 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 32};

// Order is tested where it could matter: the mesh ID wins before or after the SSID, and element 3
// replaces the channel with a plain 6 although the HT element before it allowed 40 MHz. Without
// index 6 the MCS set yields a rate of 0, while 0 to 23 at 40 MHz yield 450. In the group
// management case one 16-byte PMKID must be stepped over to reach the last suite. The words in
// full_ap follow the order in which the elements add them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SurveyEdge,
    ::testing::Values(
        EdgeCase{"hidden", 2412, ie(0, "") + ie(3, raw({1})), "", "", 1, 0, 0},
        EdgeCase{"mesh_id_after_ssid", 2412, ie(0, "plain") + ie(114, "meshnet") + ie(3, raw({1})), "meshnet", "", 1,
                 0x01, 0},
        EdgeCase{"mesh_id_before_ssid", 2412, ie(114, "meshnet") + ie(0, "plain") + ie(3, raw({1})), "meshnet", "",
                 1, 0x01, 0},
        EdgeCase{"rsn_ccmp_psk", 2412, rsn_ccmp_psk(), "", "CCMP PSK2", 1, 0, 0},
        EdgeCase{"wpa_of_two_bytes", 2412, ie(221, raw({0x00, 0x50, 0xf2, 1, 1, 0})), "", "TKIP", 1, 0, 0},
        EdgeCase{"ht_mcs0_15_and_32", 2412,
                 rates8() + ht_caps(0x0020, mcs0_15_32) + ie(50, raw({0x30, 0x48, 0x60, 0x6c})), "", "HT20SGI", 1,
                 0x02, 304},
        EdgeCase{"ht_mcs_with_a_gap", 2412, ht_caps(0x0000, {0, 1, 2, 3, 4, 5, 7}), "",
                 "HT20", 1, 0x02, 0},
        EdgeCase{"ht40_three_streams", 2412, ht_caps(0x0042, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                                              16, 17, 18, 19, 20, 21, 22, 23}),
                 "", "HT40SGI", 0x2000 | 1, 0x02, 450},
        EdgeCase{"vht80_on_36", 5180, ie(191, raw({0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) +
                                          ie(192, raw({1, 42, 0, 0, 0})),
                 "", "VHT80SGI", 0x1000 | 0x0100 | 36, 0x04, 0},
        EdgeCase{"vht160_capable", 5180, ie(191, raw({0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})), "", "VHT160SGI",
                 0x1100 | 36, 0x04, 0},
        EdgeCase{"vht80p80_capable", 5180, ie(191, raw({0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) +
                                               ie(192, raw({3, 42, 0, 0, 0})),
                 "", "VHT160 VHT80+80", 0x1200 | 36, 0x04, 0},
        EdgeCase{"ds_clears_the_bits_before_it", 2437, ht_caps(0x0002, {}) + ie(3, raw({6})), "", "HT40", 6, 0x02, 0},
        EdgeCase{"owe_and_he", 5180, ie(221, raw({0x50, 0x6f, 0x9a, 28, 0})) + ie(255, std::string(1, 35) +
                                                                                           std::string(21, '\0')),
                 "", "OWE", 36, 0x40, 0},
        EdgeCase{"vendor_flags", 2412,
                 ie(221, raw({0x00, 0x10, 0x18, 2, 3, 0, 0x80})) + ie(221, raw({0x00, 0x0c, 0x42, 0, 0, 0, 0, 0, 4})),
                 "", "", 1, 0x10 | 0x20, 0},
        EdgeCase{"rsn_group_management_after_pmkids", 2412,
                 ie(48, raw({1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 8, 0xc0,
                             0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x00, 0x0f, 0xac, 6})),
                 "", "CCMP SAE/PSK3 AES-128-CMAC", 1, 0, 0},
        EdgeCase{"full_ap", 5180, full_elements("full", 36), "full",
                 "HT40SGI CCMP PSK2 SAE/PSK3 VHT80SGI TKIP PSK", 0x3000 | 0x0100 | 36, 0x02 | 0x04 | 0x08 | 0x40, 300}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
