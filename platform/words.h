// Word lists, ">"-separated entries and small text helpers.
#pragma once
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))

// Copies the first word of list (separated by any of seps) into word (at
// most size-1 bytes, longer words truncated) and returns a cursor for
// foreach_last; the walk ends when word comes back empty.
const char *foreach_first(const char *list, char *word, const char *seps, size_t size);
const char *foreach_last(const char *cursor, char *word, const char *seps, size_t size);
// Field idx (from 0) of a ">"-separated entry, or nullptr when absent or
// empty; cut to size-1 bytes.
char *getentrybyidx(char *buf, size_t size, const char *entry, int idx);
// The same with any of delims separating fields.
char *getentrybyidx_d(char *buf, size_t size, const char *entry, int idx, const char *delims);

// The non-empty words of list, separated by runs of any of seps, as views
// into list: `for (std::string_view w : words(list, " "))`. Nothing is cut,
// so a caller that refuses a word goes on with the next one. The list must
// outlive the walk: not a temporary std::string.
class words {
 public:
  class iterator {
   public:
    iterator(std::string_view rest, std::string_view seps) : rest_(rest), seps_(seps) { advance(); }
    std::string_view operator*() const { return word_; }
    iterator &operator++() {
      advance();
      return *this;
    }
    bool operator==(const iterator &o) const { return done_ == o.done_ && (done_ || rest_.data() == o.rest_.data()); }

   private:
    void advance();
    std::string_view rest_, seps_, word_;
    bool done_ = false;
  };
  words(std::string_view list, std::string_view seps) : list_(list), seps_(seps) {}
  iterator begin() const { return iterator(list_, seps_); }
  iterator end() const { return iterator({}, seps_); }

 private:
  std::string_view list_, seps_;
};

// Whether word is one of the words of list (whole words, not a substring).
bool has_word(std::string_view list, std::string_view word, std::string_view seps = " ");

// Field idx (from 0) of an entry whose fields are separated by sep: nullopt
// when the entry has fewer fields, an empty view when the field is there
// but empty ("a>>c" has "" at 1 and nothing at 3).
std::optional<std::string_view> entry_field(std::string_view entry, int idx, char sep = '>');

int ost_snprintf(char *buf, size_t size, const char *fmt, ...) UT_PRINTF(3, 4);
char *ost_strncat(char *buf, size_t size, const char *text);
void *ost_malloc(size_t size);
// Appends word to the blank-separated list in buf; a word that does not fit
// whole is left out.
char *strspcattach(char *buf, size_t size, const char *word);
char *chomp(char *s);  // strips trailing newlines, CRs and blanks
// Equal C strings; a null string equals only another null.
inline bool is(const char *a, const char *b) { return a && b ? !strcmp(a, b) : a == b; }
