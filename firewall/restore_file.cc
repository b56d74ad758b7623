// The restore text of one build, built in memory by the line writers, with
// the setting and entry each line came from; the deferred FORWARD lines.
// Reads no settings.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "firewall/fw_rules.h"
#include "platform/value.h"

namespace {

std::string text;
// Index into origins of each line of text, -1 for the program's own lines.
std::vector<int> line_origin;
std::vector<std::pair<std::string, std::string>> origins;
int current_origin = -1;

struct deferred_line {
  std::string text;
  int origin;
};
std::vector<deferred_line> deferred;
bool deferred_open;

std::string formatted(const char *fmt, va_list ap) {
  char small[512];
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(small, sizeof(small), fmt, ap);
  if (n < 0) {
    va_end(again);
    return "";
  }
  if (static_cast<size_t>(n) < sizeof(small)) {
    va_end(again);
    return std::string(small, n);
  }
  std::string big(n + 1, '\0');
  vsnprintf(big.data(), big.size(), fmt, again);
  va_end(again);
  big.pop_back();
  return big;
}

// Appends s and notes the origin of every line it ends.
void append(std::string_view s, int origin) {
  text += s;
  for (char c : s)
    if (c == '\n') line_origin.push_back(origin);
}

void rule_line(const char *prefix, const char *fmt, va_list ap) {
  if (prefix) {
    text += prefix;
    text += ' ';
  }
  append(formatted(fmt, ap), current_origin);
  append("\n", current_origin);
}

}  // namespace

void restore_text_begin(void) {
  text.clear();
  line_origin.clear();
  origins.clear();
  current_origin = -1;
  deferred.clear();
  deferred_open = false;
}

const std::string &restore_text(void) { return text; }

fw_origin::fw_origin(const char *setting, std::string_view entry) : prev_(current_origin) {
  origins.emplace_back(setting, entry);
  current_origin = static_cast<int>(origins.size()) - 1;
}

fw_origin::~fw_origin() { current_origin = prev_; }

std::string origin_of_line(size_t line) {
  if (line == 0 || line > line_origin.size() || line_origin[line - 1] < 0) return "";
  const auto &[setting, entry] = origins[line_origin[line - 1]];
  // The entry quoted as refusal lines quote values.
  std::string named = refusal_text(setting.c_str(), entry, "");
  constexpr std::string_view tail = " refused: ";
  if (named.ends_with(tail)) named.resize(named.size() - tail.size());
  return named;
}

#define WRITER(name, prefix)               \
  void name(const char *fmt, ...) {        \
    va_list ap;                            \
    va_start(ap, fmt);                     \
    rule_line(prefix, fmt, ap);            \
    va_end(ap);                            \
  }

WRITER(plain_line, nullptr)
WRITER(prerouting_rule, "-A PREROUTING")
WRITER(postrouting_rule, "-A POSTROUTING")
WRITER(postrouting_insert, "-I POSTROUTING")
WRITER(forward_rule, "-A FORWARD")
WRITER(input_rule, "-A INPUT")
WRITER(upnp_rule, "-A upnp")
WRITER(chain_rule, "-A")
#undef WRITER

void defer_forward_start(void) {
  deferred.clear();
  deferred_open = true;
}

void defer_forward_rule(const char *fmt, ...) {
  if (!deferred_open) return;
  va_list ap;
  va_start(ap, fmt);
  deferred.push_back({formatted(fmt, ap), current_origin});
  va_end(ap);
}

// As plain_line("%s", buffer): the buffer's lines, then the newline the
// writer ends every line with.
void write_deferred_forward(void) {
  deferred_open = false;
  if (deferred.empty()) return;
  size_t size = 0;
  for (const deferred_line &d : deferred) size += d.text.size();
  if (size) {
    for (const deferred_line &d : deferred) append(d.text, d.origin);
    append("\n", -1);
  }
  deferred.clear();
}
