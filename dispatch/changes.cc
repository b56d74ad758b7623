// `changes [--json] [service...]`: which services the next `start` would
// run instead of skipping, and why, by the dispatcher's own skip rule, with
// nothing recorded and nothing started. Reads each entry's dependency list,
// its snapshot in the store and whether its daemon runs; without names it
// looks at every entry with a dependency list, in table order.
//
// Text: one line per service that would start, "<service>: <reason>", the
// reason being the changed keys (key: "old" -> "new", joined by ", "),
// "no snapshot" (never started, or stopped since) or "<proc> not running".
// Values show at most 64 bytes, with control bytes, '"', '\' and bytes from
// 0x7f as \xNN, "(unset)" for an unset key and "***" for secrets.
//
// JSON: an array with an object for every service looked at:
// {"service", "would_start", "reason": text or null, "reasons": [{"key",
// "old", "new", "masked"}]}, old and new whole, null when unset. A JSON
// string must be UTF-8, values need not be: in these strings a '\' of the
// value is doubled and each byte that is not part of valid UTF-8 is the
// text \xNN, so the value's bytes can always be recovered.
//
// Exit status: 0 when nothing would start, 1 when something would, 2 on a
// usage error.
#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"
#include "platform/proc.h"
#include "platform/store.h"

namespace {

constexpr size_t shown_max = 64;
constexpr const char *usage_line = "usage: changes [--json] [service...]\n";

struct verdict {
  const service_entry *entry = nullptr;
  bool would_start = false;
  std::string reason;  // when not by changed keys
  std::vector<nvram_key_change> changed;
};

// The decision dispatch_start would make for a plain start, read-only.
verdict verdict_of(const service_entry &s) {
  verdict v;
  v.entry = &s;
  if (!s.start) return v;
  v.would_start = true;
  if (!s.deps) {
    v.reason = "no dependency list";
    return v;
  }
  if (!nvram_states_diff(s.deps(), &v.changed)) {
    v.reason = "no snapshot";
    return v;
  }
  if (!v.changed.empty()) return v;
  if (s.proc) {
    const char *proc = s.proc();
    if (pidof(proc) == -1) {
      v.reason = std::string(proc) + " not running";
      return v;
    }
  }
  v.would_start = false;
  return v;
}

void append_hex(std::string &out, unsigned char c) {
  char hex[5];
  snprintf(hex, sizeof hex, "\\x%02x", c);
  out += hex;
}

std::string shown(const std::optional<std::string> &value, bool masked) {
  if (masked) return "\"***\"";
  if (!value) return "(unset)";
  std::string out = "\"";
  std::string_view v = *value;
  for (unsigned char c : v.substr(0, shown_max)) {
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
      append_hex(out, c);
    else
      out += static_cast<char>(c);
  }
  out += '"';
  if (v.size() > shown_max) out += "...";
  return out;
}

std::string text_line(const verdict &v) {
  std::string line = std::string(v.entry->name) + ": ";
  if (v.changed.empty()) {
    line += v.reason;
  } else {
    for (size_t i = 0; i < v.changed.size(); i++) {
      const nvram_key_change &c = v.changed[i];
      bool masked = nvram_secret_key(c.key);
      if (i) line += ", ";
      line += c.key + ": " + shown(c.old_value, masked) + " -> " + shown(c.new_value, masked);
    }
  }
  return line + "\n";
}

// Length of the valid UTF-8 sequence at s[i], 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t utf8_sequence(std::string_view s, size_t i) {
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp, least;
  if ((c & 0xe0) == 0xc0) {
    n = 2, cp = c & 0x1f, least = 0x80;
  } else if ((c & 0xf0) == 0xe0) {
    n = 3, cp = c & 0x0f, least = 0x800;
  } else if ((c & 0xf8) == 0xf0) {
    n = 4, cp = c & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; k++) {
    unsigned char d = s[i + k];
    if ((d & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3f);
  }
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

json_object *json_text(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence(s, i);
    if (n == 0) {
      append_hex(out, static_cast<unsigned char>(s[i++]));
      continue;
    }
    if (s[i] == '\\') out += '\\';
    out.append(s.substr(i, n));
    i += n;
  }
  return json_object_new_string_len(out.data(), static_cast<int>(out.size()));
}

json_object *json_value(const std::optional<std::string> &value, bool masked) {
  if (masked) return json_object_new_string("***");
  return value ? json_text(*value) : nullptr;
}

json_object *json_verdict(const verdict &v) {
  json_object *o = json_object_new_object();
  json_object_object_add(o, "service", json_object_new_string(v.entry->name));
  json_object_object_add(o, "would_start", json_object_new_boolean(v.would_start));
  json_object_object_add(o, "reason", v.reason.empty() ? nullptr : json_text(v.reason));
  json_object *reasons = json_object_new_array();
  for (const nvram_key_change &c : v.changed) {
    bool masked = nvram_secret_key(c.key);
    json_object *r = json_object_new_object();
    json_object_object_add(r, "key", json_text(c.key));
    json_object_object_add(r, "old", json_value(c.old_value, masked));
    json_object_object_add(r, "new", json_value(c.new_value, masked));
    json_object_object_add(r, "masked", json_object_new_boolean(masked));
    json_object_array_add(reasons, r);
  }
  json_object_object_add(o, "reasons", reasons);
  return o;
}

// The document's root, released with everything it holds.
class json_root {
 public:
  json_root() : root_(json_object_new_array()) {}
  ~json_root() { json_object_put(root_); }
  json_root(const json_root &) = delete;
  json_root &operator=(const json_root &) = delete;
  json_object *get() const { return root_; }

 private:
  json_object *root_;
};

const service_entry *find_entry(const char *name) {
  for (const service_entry &s : services)
    if (!strcmp(s.name, name)) return &s;
  return nullptr;
}

}  // namespace

int changes_main(int argc, char **argv) {
  bool json = false;
  std::vector<const service_entry *> asked;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "--json")) {
      json = true;
    } else if (argv[i][0] == '-') {
      fprintf(stderr, "changes: unknown option %s\n%s", argv[i], usage_line);
      return 2;
    } else if (const service_entry *s = find_entry(argv[i])) {
      asked.push_back(s);
    } else {
      fprintf(stderr, "changes: unknown service %s\n%s", argv[i], usage_line);
      return 2;
    }
  }
  if (asked.empty())
    for (const service_entry &s : services)
      if (s.deps) asked.push_back(&s);

  bool any = false;
  std::string text;
  json_root doc;
  for (const service_entry *s : asked) {
    verdict v = verdict_of(*s);
    any |= v.would_start;
    if (json)
      json_object_array_add(doc.get(), json_verdict(v));
    else if (v.would_start)
      text += text_line(v);
  }
  if (json) {
    text = json_object_to_json_string_ext(doc.get(), JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_SPACED |
                                               JSON_C_TO_STRING_NOSLASHESCAPE);
    text += '\n';
  }
  fwrite(text.data(), 1, text.size(), stdout);
  return any ? 1 : 0;
}
