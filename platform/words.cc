// Word lists of settings: blank-separated words, and ">"-separated fields
// inside a word.
#include <cstring>

#include "platform/words.h"

namespace {

// Copies the word at p (after any separators) into word, truncating it,
// and returns the position after the whole word so that a truncated word
// never comes back as a second one.
const char *next_word(const char *p, char *word, const char *seps, size_t size) {
  if (!size) return p;
  word[0] = '\0';
  if (!p) return "";
  p += strspn(p, seps);
  size_t len = strcspn(p, seps);
  size_t n = len < size - 1 ? len : size - 1;
  memcpy(word, p, n);
  word[n] = '\0';
  return p + len;
}

}  // namespace

const char *foreach_first(const char *list, char *word, const char *seps, size_t size) {
  return next_word(list, word, seps, size);
}

const char *foreach_last(const char *cursor, char *word, const char *seps, size_t size) {
  return next_word(cursor, word, seps, size);
}

// Fields are positional ("a>>c" has c at index 2). An empty field counts
// as absent, so that callers applying "each field that is present" never
// apply a value nobody set.
char *getentrybyidx_d(char *buf, size_t size, const char *entry, int idx, const char *delims) {
  if (!buf || !size || !entry || idx < 0) return nullptr;
  const char *p = entry;
  for (int i = 0; i < idx; i++) {
    p += strcspn(p, delims);
    if (!*p) return nullptr;
    p++;
  }
  size_t len = strcspn(p, delims);
  if (!len) return nullptr;
  size_t n = len < size - 1 ? len : size - 1;
  memcpy(buf, p, n);
  buf[n] = '\0';
  return buf;
}

void words::iterator::advance() {
  size_t start = rest_.find_first_not_of(seps_);
  if (start == std::string_view::npos) {
    done_ = true;
    rest_ = {};
    word_ = {};
    return;
  }
  rest_.remove_prefix(start);
  size_t len = rest_.find_first_of(seps_);
  if (len == std::string_view::npos) len = rest_.size();
  word_ = rest_.substr(0, len);
  rest_.remove_prefix(len);
}

bool has_word(std::string_view list, std::string_view word, std::string_view seps) {
  for (std::string_view w : words(list, seps))
    if (w == word) return true;
  return false;
}

std::optional<std::string_view> entry_field(std::string_view entry, int idx, char sep) {
  if (idx < 0) return std::nullopt;
  for (; idx > 0; idx--) {
    size_t at = entry.find(sep);
    if (at == std::string_view::npos) return std::nullopt;
    entry.remove_prefix(at + 1);
  }
  return entry.substr(0, entry.find(sep));
}

char *getentrybyidx(char *buf, size_t size, const char *entry, int idx) {
  return getentrybyidx_d(buf, size, entry, idx, ">");
}
