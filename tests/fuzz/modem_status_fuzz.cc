// A fixed-count fuzz driver for the modem's signal report: seeded reports
// mutated byte by byte, checking that nothing crashes (the asan build
// catches reads past the text) and that whatever is taken from the text is
// shaped as a setting may be: no control byte, members bounded, and a
// report read again with the same result.
//   modem_status_fuzz [count [seed]]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "wan/modem_status.h"

namespace {

int failures = 0;

void fail(const char *what, std::string_view input) {
  std::string shown;
  for (unsigned char c : input.substr(0, 200)) {
    char b[8];
    snprintf(b, sizeof b, c < 0x20 || c >= 0x7f || c == '\\' ? "\\x%02x" : "%c", c);
    shown += b;
  }
  fprintf(stderr, "%s: \"%s\"\n", what, shown.c_str());
  if (++failures > 20) exit(1);
}

bool clean(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

void check(std::string_view in) {
  modem_signal s = parse_signal_report(in);
  if (s.mode && (!clean(*s.mode) || s.mode->size() > modem_member_max)) fail("mode not cleaned or bounded", in);
  if (s.signal) {
    std::string_view v = *s.signal;
    // "RSSI: " + member [+ " / RSRQ: " + member]
    if (v.substr(0, 6) != "RSSI: " || !clean(v) || v.size() > 6 + modem_member_max + 9 + modem_member_max)
      fail("signal not shaped", in);
  }
  modem_signal again = parse_signal_report(in);
  if (again.signal != s.signal || again.mode != s.mode) fail("report read twice differs", in);
}

const char *const seeds[] = {
    "{\n\t\"type\": \"lte\",\n\t\"rssi\": -67,\n\t\"rsrq\": -9,\n\t\"rsrp\": -95,\n\t\"snr\": 12.4\n}\n",
    R"({"type":"wcdma","rssi":"-70","ecio":-3.5})",
    R"({"rssi":true,"rsrq":null,"type":[1,{"a":"b"}]})",
    R"({"rssi":{"rssi":{"rssi":-1}},"type":"\u0000\n\ud800x"})",
    R"({"rssi":1e308,"rsrq":-1e-308,"type":"gsm"})",
    "[]",
    "\"x\"",
};

std::string mutate(std::string s, std::mt19937 &rng) {
  static const char tokens[] = "{}[]\":,\\-0.e ntfu\n";
  std::uniform_int_distribution<int> op(0, 4), times(1, 4), byte(0, 255);
  std::uniform_int_distribution<size_t> tok(0, sizeof tokens - 2);
  for (int n = times(rng); n > 0; n--) {
    size_t at = s.empty() ? 0 : std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
    switch (op(rng)) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(byte(rng));
        break;
      case 1:
        s.insert(at, 1, tokens[tok(rng)]);
        break;
      case 2:
        if (!s.empty()) s.erase(at, 1 + at % 3);
        break;
      case 3:
        if (s.size() < 4096) s.insert(at, s.substr(at));
        break;
      default:
        s.resize(at);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  long count = argc > 1 ? atol(argv[1]) : 60000;
  unsigned seed = argc > 2 ? static_cast<unsigned>(atol(argv[2])) : 20261224u;
  std::mt19937 rng(seed);
  std::vector<std::string> inputs(std::begin(seeds), std::end(seeds));
  inputs.push_back("{\"type\":\"" + std::string(64 * 1024, 'y') + "\",\"rssi\":-1}");
  inputs.push_back(std::string(300, '[') + std::string(300, ']'));
  inputs.push_back(std::string("{\"rssi\":\0-1}", 12));
  for (long i = 0; i < count; i++) {
    std::string in = i < static_cast<long>(inputs.size()) ? inputs[i] : mutate(inputs[rng() % inputs.size()], rng);
    check(in);
  }
  if (failures) return 1;
  printf("%ld inputs, seed %u: no fault\n", count, seed);
  return 0;
}
