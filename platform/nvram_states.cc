// Dependency snapshots: a service records the values of the settings it
// was configured from and later asks whether any changed. They live in
// files beside the live store, one per list, so they never show up among
// the settings; each file names its list, so a hash collision reads as
// "nothing recorded". One comparison serves both the dispatcher, which
// records as it compares, and nvram_states_diff, which only reads.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

constexpr std::string_view blanks = " \t\n\r";

// The words of a key list, in order.
std::vector<std::string_view> words_of(std::string_view list) {
  std::vector<std::string_view> words;
  for (size_t i = list.find_first_not_of(blanks); i != std::string_view::npos;) {
    size_t end = list.find_first_of(blanks, i);
    words.push_back(list.substr(i, end == std::string_view::npos ? end : end - i));
    if (end == std::string_view::npos) break;
    i = list.find_first_not_of(blanks, end);
  }
  return words;
}

// A snapshot file holds the list, then each word's value ("=value", or "!"
// when unset), each ended by a NUL: values cannot hold one.
std::string snapshot_of(std::string_view name, const std::vector<const char *> &values) {
  std::string out(name);
  out += '\0';
  for (const char *v : values) {
    if (v) {
      out += '=';
      out += v;
    } else {
      out += '!';
    }
    out += '\0';
  }
  return out;
}

// The values a snapshot file records for the list's count words; false
// when it records none for this list (missing, another list's, damaged).
bool recorded_values(std::string_view file, std::string_view name, size_t count,
                     std::vector<std::optional<std::string_view>> *values) {
  if (file.size() <= name.size() || file.substr(0, name.size()) != name || file[name.size()] != '\0')
    return false;
  size_t pos = name.size() + 1;
  for (size_t i = 0; i < count; i++) {
    size_t end = file.find('\0', pos);
    if (end == std::string_view::npos) return false;
    if (file[pos] == '=')
      values->emplace_back(file.substr(pos + 1, end - pos - 1));
    else if (file[pos] == '!' && end == pos + 1)
      values->emplace_back(std::nullopt);
    else
      return false;
    pos = end + 1;
  }
  return pos == file.size();
}

// The one comparison of a list with its snapshot: -1 when none is
// recorded, else the number of keys that differ (listed in *changed when
// given). *now receives the snapshot the live values make.
int compare_with_snapshot(char kind, std::string_view name, std::vector<nvram_key_change> *changed,
                          std::string *now) {
  std::vector<std::string_view> keys = words_of(name);
  std::vector<const char *> live;
  live.reserve(keys.size());
  for (std::string_view k : keys) live.push_back(nvram_get(std::string(k).c_str()));
  if (now) *now = snapshot_of(name, live);

  std::string file = file_to_string(snapshot_path(kind, name).c_str());
  std::vector<std::optional<std::string_view>> old;
  old.reserve(keys.size());
  if (!recorded_values(file, name, keys.size(), &old)) return -1;
  int differ = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    std::optional<std::string_view> cur;
    if (live[i]) cur = live[i];
    if (cur == old[i]) continue;
    differ++;
    if (!changed) continue;
    nvram_key_change c{std::string(keys[i]), std::nullopt, std::nullopt};
    if (old[i]) c.old_value.emplace(*old[i]);
    if (cur) c.new_value.emplace(*cur);
    changed->push_back(std::move(c));
  }
  return differ;
}

int record_if_changed(char kind, const char *name) {
  std::string_view n = name ? name : "";
  std::string now;
  if (compare_with_snapshot(kind, n, nullptr, &now) == 0) return 0;
  std::string path = snapshot_path(kind, n);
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

// The last word of a key without its index ("wl0_key1" ends in "key",
// "ddns_passwd_2" in "passwd"), lower-cased.
std::string last_name_word(std::string_view key) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= key.size(); i++)
    if (i == key.size() || key[i] == '_') {
      parts.push_back(key.substr(start, i - start));
      start = i + 1;
    }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    size_t named = it->find_last_not_of("0123456789");
    if (named == std::string_view::npos) continue;
    std::string w(it->substr(0, named + 1));
    for (char &c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return w;
  }
  return "";
}

}  // namespace

int nvram_states(const char *list) { return record_if_changed('L', list); }

int nvram_delstates(const char *list) {
  std::string path = snapshot_path('L', list ? list : "");
  return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int nvram_state_change(const char *key) { return record_if_changed('K', key); }

bool nvram_states_diff(const char *list, std::vector<nvram_key_change> *changed) {
  std::vector<nvram_key_change> found;
  if (compare_with_snapshot('L', list ? list : "", &found, nullptr) < 0) return false;
  *changed = std::move(found);
  return true;
}

bool nvram_secret_key(std::string_view key) {
  // By how the key's last word ends: "http_passwd", "wl0_wpa_psk",
  // "wl0_key2", "proftpd_sharedkey", "snmpd_rocommunity", "wps_pin". A
  // switch such as "sshd_passwd_auth" or "pptp_pass" (pass-through) ends
  // otherwise and is shown.
  static constexpr std::string_view endings[] = {
      "passwd", "password", "passphrase", "secret", "psk", "key", "pin", "community", "tlsauth",
  };
  std::string w = last_name_word(key);
  for (std::string_view e : endings)
    if (w.ends_with(e)) return true;
  return false;
}
