// In-process cost of the settings store: reads and writes on a store of
// 3,000 keys, in a directory of the benchmark's own.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/store.h"
#include "platform/store_paths.h"

namespace {

// Each benchmark calls store() ahead of its timed loop, so the first to run pays for creating the
// temporary directory and filling the store, outside the measurement. Later ones reuse that same
// store, including keys set by earlier benchmarks. The directory is removed when the static object
// is destroyed at normal exit.
struct Store {
  std::string dir;
  Store() {
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/rc-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    // Must come before the first nvram_set, so that the keys land in this directory.
    nvram_use_paths((dir + "/live").c_str(), (dir + "/image").c_str());
    char key[32], value[48];
    for (int i = 0; i < 3000; i++) {
      snprintf(key, sizeof key, "bench_key_%d", i);
      snprintf(value, sizeof value, "value number %d", i);
      nvram_set(key, value);
    }
    nvram_set("lan_ipaddr", "192.168.1.1");
  }
  ~Store() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str())) fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

Store &store() {
  static Store s;
  return s;
}

void BM_SafeGet(benchmark::State &state) {
  store();
  for (auto _ : state) benchmark::DoNotOptimize(nvram_safe_get("lan_ipaddr"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SafeGet);

void BM_SafeGetUnset(benchmark::State &state) {
  store();
  // The constructor never sets this key, so the loop times a miss.
  for (auto _ : state) benchmark::DoNotOptimize(nvram_safe_get("no_such_key"));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SafeGetUnset);

// Alternating values, so every set really changes the store.
void BM_Set(benchmark::State &state) {
  store();
  bool flip = false;
  for (auto _ : state) {
    nvram_set("bench_counter", flip ? "1" : "0");
    flip = !flip;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Set);

void BM_States(benchmark::State &state) {
  store();
  for (auto _ : state)
    benchmark::DoNotOptimize(nvram_states("syslogd_enable syslogd_rem_ip klogd_enable"));
  // One item is one call, although each call passes three names.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_States);

}  // namespace

BENCHMARK_MAIN();
