// The site survey in process: decoding a scan dump of 256 networks with
// full elements through libnl's receive path, against copying the same
// bytes, and the heap a whole survey holds at its peak.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/wireless/survey_dump.h"
#include "wireless/survey.h"

namespace {

using namespace surveytest;

const std::string &scan_dump() {
  static const std::string dump = [] {
    std::string d;
    for (int i = 0; i < 256; i++) {
      const uint8_t channel = static_cast<uint8_t>(36 + 4 * (i % 8));
      test_bss b{.bssid = raw({0x02, 0x10, 0x20, 0x30, i >> 8, i & 0xff}),
                 .freq = 5000u + 5u * channel,
                 .ies = full_elements("network-" + std::to_string(i), channel),
                 .beacon_ies = full_elements("network-" + std::to_string(i), channel)};
      d += bss_reply(b);
    }
    return d + done();
  }();
  return dump;
}

const std::string &survey_dump() {
  static const std::string dump = [] {
    std::string d;
    for (uint32_t f = 2412; f <= 2472; f += 5) d += survey_entry(f, -92, 100000, 31000);
    for (uint32_t f = 5180; f <= 5825; f += 20) d += survey_entry(f, -95, 100000, 12000);
    return d + done();
  }();
  return dump;
}

void BM_SurveyDecodeScanDump(benchmark::State &state) {
  const std::string &dump = scan_dump();
  survey_scan scan;
  for (auto _ : state) {
    scan.count = 0;
    if (receive(dump, scan_reply, &scan) != 0 || scan.count != 256) state.SkipWithError("dump not decoded");
    benchmark::DoNotOptimize(scan.records.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dump.size()));
  state.counters["dump_bytes"] = static_cast<double>(dump.size());
}
BENCHMARK(BM_SurveyDecodeScanDump);

// The share of the element walk in the above: the same 256 networks'
// elements (both sets) decoded without netlink around them.
void BM_SurveyDecodeElementsOnly(benchmark::State &state) {
  std::vector<std::string> ies;
  for (int i = 0; i < 256; i++)
    ies.push_back(full_elements("network-" + std::to_string(i), static_cast<uint8_t>(36 + 4 * (i % 8))));
  std::vector<site_survey_record> records(256);
  for (auto _ : state) {
    for (size_t i = 0; i < ies.size(); i++) {
      const std::span<const uint8_t> b(reinterpret_cast<const uint8_t *>(ies[i].data()), ies[i].size());
      std::memset(&records[i], 0, sizeof records[i]);
      decode_elements(b, records[i]);
    }
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_SurveyDecodeElementsOnly);

// The floor the decoding is measured against: the dump's bytes copied once.
void BM_SurveyCopyScanDump(benchmark::State &state) {
  const std::string &dump = scan_dump();
  std::vector<char> copy(dump.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), dump.data(), dump.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dump.size()));
}
BENCHMARK(BM_SurveyCopyScanDump);

size_t heap_in_use() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

struct peak_watch {
  size_t base = heap_in_use(), peak = 0;
  void sample() {
    const size_t now = heap_in_use();
    if (now > base && now - base > peak) peak = now - base;
  }
};
peak_watch *watch = nullptr;

}  // namespace

// While a survey is watched, every C++ allocation samples the heap just
// after it is made: the peak seen is the true one, not that of a few points.
void *operator new(size_t n) {
  void *p = std::malloc(n ? n : 1);
  if (!p) std::abort();
  if (watch) watch->sample();
  return p;
}
void *operator new[](size_t n) { return operator new(n); }
// GCC takes the replaced pair for a mismatch once it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete[](void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The survey's callbacks, sampling the heap while each reply is alive.
int sampled_survey(nl_msg *msg, void *arg) {
  watch->sample();
  return survey_reply(msg, arg);
}
int sampled_scan(nl_msg *msg, void *arg) {
  watch->sample();
  return scan_reply(msg, arg);
}

// A whole survey as the mac80211 path runs it, the socket aside: tables
// and records, the channel survey, 256 results, the tables dropped, the
// file's text written and read back, the printed lines.
void BM_SurveyPeakHeap(benchmark::State &state) {
  const std::string &scan_bytes = scan_dump(), &survey_bytes = survey_dump();
  size_t peak = 0;
  for (auto _ : state) {
    peak_watch w;
    watch = &w;
    {
      survey_scan scan;
      receive(survey_bytes, sampled_survey, scan.tables.get());
      scan.count = 0;
      receive(scan_bytes, sampled_scan, &scan);
      scan.tables.reset();
      std::string file = survey_file_text(scan.records);
      const std::vector<site_survey_record> back = survey_records_of(file);
      file = std::string();
      const std::string lines = survey_lines(back, false);
      benchmark::DoNotOptimize(lines.data());
    }
    watch = nullptr;
    peak = w.peak;
  }
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["process_maxrss_kib"] = static_cast<double>(ru.ru_maxrss);
}
BENCHMARK(BM_SurveyPeakHeap);

}  // namespace
