// The readers' conveniences over nvram_get and nvram_set. An unset key
// matches nothing, not even "": "unset" and "set to empty" stay apart for
// the callers that care (nvram_exists), and nvram_empty covers both.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/nvram_internal.h"
#include "platform/store.h"

namespace {

// A key too long to exist comes out as "", which no setting has.
struct formatted_key {
  char buf[nvram_key_max + 2];
  formatted_key(const char *fmt, va_list ap) {
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0 || static_cast<size_t>(n) > nvram_key_max) buf[0] = '\0';
  }
};

// atoi's reading without its undefined overflow: leading blanks, a sign,
// digits, the rest ignored; out-of-range values saturate.
int to_int(const char *s) {
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') s++;
  bool neg = *s == '-';
  if (*s == '-' || *s == '+') s++;
  long long n = 0;
  for (; *s >= '0' && *s <= '9'; s++) {
    n = n * 10 + (*s - '0');
    if (n > static_cast<long long>(INT_MAX) + 1) n = static_cast<long long>(INT_MAX) + 1;
  }
  if (neg) n = -n;
  if (n > INT_MAX) return INT_MAX;
  return static_cast<int>(n);
}

bool same(const char *v, int n) {
  char d[16];
  snprintf(d, sizeof d, "%d", n);
  return v && !strcmp(v, d);
}

}  // namespace

const char *nvram_safe_get(const char *key) {
  const char *v = nvram_get(key);
  return v ? v : "";
}

int nvram_geti(const char *key) { return to_int(nvram_safe_get(key)); }

int nvram_match(const char *key, const char *value) {
  const char *v = nvram_get(key);
  return v && value && !strcmp(v, value);
}

// Text equality with n's decimal form: " 1" or "01" is not 1.
int nvram_matchi(const char *key, int n) { return same(nvram_get(key), n); }

int nvram_invmatch(const char *key, const char *value) { return !nvram_match(key, value); }

int nvram_invmatchi(const char *key, int n) { return !nvram_matchi(key, n); }

const char *nvram_default_get(const char *key, const char *def) {
  const char *v = nvram_get(key);
  // An empty default is not stored: it would read as set, and hide the
  // default another reader of the key applies.
  if (v || !def || !*def) return v ? v : "";
  if (nvram_set(key, def) < 0) return def;
  v = nvram_get(key);
  return v ? v : def;
}

int nvram_default_geti(const char *key, int def) {
  const char *v = nvram_get(key);
  if (v) return to_int(v);
  nvram_seti(key, def);
  return def;
}

// A match is a read: unlike nvram_default_get it stores nothing.
int nvram_default_match(const char *key, const char *value, const char *def) {
  const char *v = nvram_get(key);
  if (!v) v = def;
  return v && value && !strcmp(v, value);
}

int nvram_default_matchi(const char *key, int n, int def) {
  const char *v = nvram_get(key);
  return v ? same(v, n) : n == def;
}

// va_start can only run in the variadic function itself: the one body of
// the formatted forms, each the plain form on the formatted key k.buf.
#define ON_FORMATTED_KEY(fmt, call) \
  va_list ap;                       \
  va_start(ap, fmt);                \
  formatted_key k(fmt, ap);         \
  va_end(ap);                       \
  return call

const char *nvram_nget(const char *fmt, ...) { ON_FORMATTED_KEY(fmt, nvram_safe_get(k.buf)); }
int nvram_ngeti(const char *fmt, ...) { ON_FORMATTED_KEY(fmt, nvram_geti(k.buf)); }
int nvram_nmatch(const char *value, const char *fmt, ...) { ON_FORMATTED_KEY(fmt, nvram_match(k.buf, value)); }
int nvram_nset(const char *value, const char *fmt, ...) { ON_FORMATTED_KEY(fmt, nvram_set(k.buf, value)); }
int nvram_nseti(int n, const char *fmt, ...) { ON_FORMATTED_KEY(fmt, nvram_seti(k.buf, n)); }
int nvram_default_ngeti(int def, const char *fmt, ...) { ON_FORMATTED_KEY(fmt, nvram_default_geti(k.buf, def)); }

#undef ON_FORMATTED_KEY

// No prefix (nullptr or "") reads the bare name.
const char *nvram_prefix_get(const char *name, const char *prefix) {
  if (!name) return "";
  if (!prefix || !*prefix) return nvram_safe_get(name);
  std::string key = prefix;
  key += '_';
  key += name;
  return nvram_safe_get(key.c_str());
}

int nvram_seti(const char *key, int n) {
  char d[16];
  snprintf(d, sizeof d, "%d", n);
  return nvram_set(key, d);
}

// Only a key that is there takes the writers' lock.
int nvram_safe_unset(const char *key) { return nvram_get(key) ? nvram_unset(key) : 0; }

int nvram_exists(const char *key) { return nvram_get(key) != nullptr; }

int nvram_empty(const char *key) {
  const char *v = nvram_get(key);
  return !v || !*v;
}

int nvhas(const char *key, const char *word) {
  const char *v = nvram_get(key);
  if (!v || !word || !*word) return 0;
  std::string_view w = word, list = v;
  constexpr std::string_view blanks = " \t\n\r";
  for (size_t i = list.find_first_not_of(blanks); i != std::string_view::npos;) {
    size_t end = list.find_first_of(blanks, i);
    if (list.substr(i, end == std::string_view::npos ? end : end - i) == w) return 1;
    if (end == std::string_view::npos) break;
    i = list.find_first_not_of(blanks, end);
  }
  return 0;
}
