// Dependency snapshots: a service records the values of the settings it
// was configured from and later asks whether any changed. They live in
// files beside the live store, one per list, so they never show up among
// the settings; each file names its list, so a hash collision reads as
// "nothing recorded".
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/nvram_internal.h"
#include "platform/store.h"

namespace {

std::string snapshot_path(char kind, std::string_view name) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
  h = (h ^ static_cast<unsigned char>(kind)) * 0x100000001b3ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001b3ull;
  char file[32];
  snprintf(file, sizeof file, "/states/%c%016llx", kind, static_cast<unsigned long long>(h));
  return std::string(nvram_live_dir()) + file;
}

// The name, then each word's value ("=value", or "!" when unset), each
// ended by a NUL: values cannot hold one.
std::string snapshot_of(std::string_view name) {
  std::string out(name);
  out += '\0';
  constexpr std::string_view blanks = " \t\n\r";
  for (size_t i = name.find_first_not_of(blanks); i != std::string_view::npos;) {
    size_t end = name.find_first_of(blanks, i);
    std::string key(name.substr(i, end == std::string_view::npos ? end : end - i));
    const char *v = nvram_get(key.c_str());
    if (v) {
      out += '=';
      out += v;
    } else {
      out += '!';
    }
    out += '\0';
    if (end == std::string_view::npos) break;
    i = name.find_first_not_of(blanks, end);
  }
  return out;
}

int record_if_changed(char kind, const char *name) {
  std::string_view n = name ? name : "";
  std::string now = snapshot_of(n);
  std::string path = snapshot_path(kind, n);
  if (file_to_string(path.c_str()) == now) return 0;
  std::string dir = std::string(nvram_live_dir()) + "/states";
  if (nvram_mkdirs(dir, 0700) < 0) {
    nvram_log("cannot create %s: %s", dir.c_str(), strerror(errno));
    return 1;
  }
  if (write_file_atomic(path.c_str(), now, 0600) < 0)
    nvram_log("cannot record the state of \"%.*s\": %s", static_cast<int>(n.size()), n.data(),
              strerror(errno));
  return 1;
}

}  // namespace

int nvram_states(const char *list) { return record_if_changed('L', list); }

int nvram_delstates(const char *list) {
  std::string path = snapshot_path('L', list ? list : "");
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int nvram_state_change(const char *key) { return record_if_changed('K', key); }
