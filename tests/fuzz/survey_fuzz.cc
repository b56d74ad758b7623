// A fixed-count fuzz driver for the site survey's decoders: beacon elements,
// the legacy driver's scan table and whole scan replies through libnl's
// receive path, from seeds mutated byte by byte. Each input lies in a heap
// block of exactly its size, so the asan build catches any read past it;
// every build checks that what lands in a record is shaped as the web
// interface reads it, and that decoding again gives the same record.
//   survey_fuzz [count [seed]]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/wireless/survey_dump.h"
#include "wireless/survey.h"

namespace {

using namespace surveytest;

int failures = 0;
int loud = -1, quiet = -1;  // the real standard error, /dev/null

void fail(const char *what, std::string_view input) {
  std::string shown;
  for (unsigned char c : input.substr(0, 120)) {
    char b[8];
    snprintf(b, sizeof b, "%02x", c);
    shown += b;
  }
  fprintf(stderr, "%s: %s\n", what, shown.c_str());
  if (++failures > 20) exit(1);
}

constexpr const char *vocabulary[] = {
    "Use group cipher suite", "WEP-40", "TKIP", "CCMP", "WEP-104", "AES-128-CMAC", "NO-GROUP", "GCMP-128",
    "GCMP-256", "CCMP-256", "AES-128-GMAC", "AES-256-GMAC", "AES-256-CMAC", "EAP/WPA", "EAP/WPA2", "PSK", "PSK2",
    "FT/EAP", "FT/PSK", "EAP/SHA-256", "PSK/SHA-256", "TDLS/TPK", "SAE/PSK3", "FT/SAE", "EAP/SUITE-B",
    "EAP/SUITE-B-192", "FILS/SHA256", "FILS/SHA384", "FT-FILS/SHA256", "FT-FILS/SHA384", "OWE", "IEEE 802.1X",
    "HT20", "HT20SGI", "HT40", "HT40SGI", "VHT80", "VHT80SGI", "VHT160", "VHT160SGI", "VHT80+80", "WPA2", "WPA",
    "WME", "ATH", "MTIK"};

// The list is known words, each once, single blanks between them.
bool words_shaped(const char *list, size_t cap) {
  const size_t len = strnlen(list, cap);
  if (len == cap) return false;
  std::string_view rest(list, len);
  std::vector<std::string_view> seen;
  while (!rest.empty()) {
    bool matched = false;
    for (std::string_view w : vocabulary) {
      if (!rest.starts_with(w) || (rest.size() > w.size() && rest[w.size()] != ' ')) continue;
      for (std::string_view s : seen)
        if (s == w) return false;
      seen.push_back(w);
      rest.remove_prefix(w.size());
      if (!rest.empty()) {
        rest.remove_prefix(1);
        if (rest.empty()) return false;
      }
      matched = true;
      break;
    }
    if (!matched) return false;
  }
  return true;
}

void check_record(const site_survey_record &r, std::string_view in) {
  if (r.SSID[32] != '\0') fail("SSID not ended", in);
  if (r.radioname[15] != '\0') fail("AP name not ended", in);
  if (strnlen(r.BSSID, sizeof r.BSSID) == sizeof r.BSSID) fail("BSSID not ended", in);
  if (!words_shaped(r.ENCINFO, sizeof r.ENCINFO)) fail("word list not shaped", in);
}

site_survey_record fresh() {
  site_survey_record r;
  std::memset(&r, 0, sizeof r);
  r.numsta = -1;
  return r;
}

// In a block of exactly its size.
std::unique_ptr<uint8_t[]> exact(std::string_view in) {
  std::unique_ptr<uint8_t[]> b(new uint8_t[in.size() ? in.size() : 1]);
  std::memcpy(b.get(), in.data(), in.size());
  return b;
}

void elements(std::string_view in) {
  auto b = exact(in);
  site_survey_record r = fresh(), again = fresh();
  decode_elements({b.get(), in.size()}, r);
  decode_elements({b.get(), in.size()}, again);
  check_record(r, in);
  if (std::memcmp(&r, &again, sizeof r)) fail("elements decoded twice differ", in);
}

void legacy(std::string_view in) {
  auto b = exact(in);
  std::vector<site_survey_record> records(8, fresh());
  const int n = decode_legacy_table({b.get(), in.size()}, records);
  if (n < 0 || n > 8) fail("legacy count out of range", in);
  for (int i = 0; i < n && i < 8; i++) check_record(records[i], in);
}

// in is a BSS reply's attributes after its headers; the headers are made to
// fit it.
void scan(std::string_view in, const std::string &headers) {
  std::string msg = headers + std::string(in);
  const uint32_t len = static_cast<uint32_t>(msg.size());
  std::memcpy(msg.data(), &len, sizeof len);
  msg.resize(NLMSG_ALIGN(msg.size()), '\0');
  // One scan for all inputs: its tables are the size of a page table.
  static survey_scan s;
  s.count = 0;
  s.records[0] = fresh();
  // The decoders' complaints about bad replies come by the thousand; asan's
  // findings must still reach the real standard error.
  fflush(stderr);
  dup2(quiet, 2);
  receive(msg + done(), scan_reply, &s);
  fflush(stderr);
  dup2(loud, 2);
  if (s.count > 1) fail("one reply filled more than one record", in);
  check_record(s.records[0], in);
}

std::string mutate(std::string s, std::mt19937 &rng) {
  std::uniform_int_distribution<int> op(0, 5), times(1, 6), byte(0, 255);
  for (int n = times(rng); n > 0; n--) {
    size_t at = s.empty() ? 0 : std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
    switch (op(rng)) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(byte(rng));
        break;
      case 1:
        if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << (byte(rng) % 8)));
        break;
      case 2:
        s.insert(at, 1, static_cast<char>(byte(rng)));
        break;
      case 3:
        if (!s.empty()) s.erase(at, 1 + at % 5);
        break;
      case 4:
        if (s.size() < 4096) s.insert(at, s.substr(at, 64));
        break;
      default:
        s.resize(at);
    }
  }
  return s;
}

// The element that runs past the end made to end there: a truncated
// element the walk hands to its decoder, the bytes after it unmapped.
std::string fit_last(std::string s) {
  size_t at = 0;
  while (s.size() - at >= 2) {
    const size_t len = static_cast<uint8_t>(s[at + 1]);
    if (s.size() - at - 2 < len) {
      s[at + 1] = static_cast<char>(s.size() - at - 2);
      break;
    }
    at += 2 + len;
  }
  return s;
}

std::string legacy_seed() {
  std::string e(64, '\0');
  const std::string ies = full_elements("legacy", 6) + ie(221, raw({0x00, 0x03, 0x7f, 1})) +
                          ie(221, raw({0x00, 0x0c, 0x42, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 3, 'a', 'b',
                                       'c'}));
  const size_t len = 64 + 6 + ies.size();
  e[0] = static_cast<char>(len & 0xff), e[1] = static_cast<char>(len >> 8);
  e[2] = static_cast<char>(0x85), e[3] = 0x09;
  e[6] = static_cast<char>(0xa0), e[7] = 40, e[35] = 6, e[36] = static_cast<char>(ies.size());
  const std::string one = e + "legacy" + ies;
  return one + one;
}

}  // namespace

int main(int argc, char **argv) {
  long count = argc > 1 ? atol(argv[1]) : 60000;
  unsigned seed = argc > 2 ? static_cast<unsigned>(atol(argv[2])) : 20261224u;
  loud = dup(2);
  quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (loud < 0 || quiet < 0) return 2;
  std::mt19937 rng(seed);

  std::string ap_name(28, 'n');
  ap_name[26] = 0, ap_name[27] = 9;
  const std::vector<std::string> element_seeds = {
      full_elements("fuzz", 36), full_elements("", 1) + ie(114, "mesh") + ie(133, ap_name),
      ie(221, raw({0x00, 0x0c, 0x42, 0, 1, 2, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5, 'r', 'o', 'u', 't', 'e'})) +
          ie(221, raw({0x00, 0x10, 0x18, 2, 5, 0, 0x80})) + ie(221, raw({0x50, 0x6f, 0x9a, 28, 1})),
      ""};
  const std::string legacy_table = legacy_seed();
  const std::string bss = bss_reply({.ies = full_elements("scan", 6), .beacon_ies = ie(0, "beacon")});
  const std::string headers = bss.substr(0, NLMSG_HDRLEN + GENL_HDRLEN);
  const std::string attrs = bss.substr(headers.size());

  for (long i = 0; i < count; i++) {
    switch (i % 3) {
      case 0: {
        const std::string &s = element_seeds[rng() % element_seeds.size()];
        elements(i < 12 ? s : i % 2 ? fit_last(mutate(s, rng)) : mutate(s, rng));
        break;
      }
      case 1:
        legacy(i < 12 ? legacy_table : mutate(legacy_table, rng));
        break;
      default:
        scan(i < 12 ? attrs : mutate(attrs, rng), headers);
    }
  }
  if (failures) return 1;
  fprintf(stderr, "%ld inputs, seed %u: no fault\n", count, seed);
  return 0;
}
