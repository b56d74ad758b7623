// The signal report of a QMI modem, parsed with json-c.
#include "wan/modem_status.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

struct json_deleter {
  void operator()(json_object *o) const { json_object_put(o); }
};
struct tokener_deleter {
  void operator()(json_tokener *t) const { json_tokener_free(t); }
};

// A member as text: strings as they are, integers and booleans "%d",
// reals "%f"; an object, array or null counts as absent. Control bytes are
// dropped and the text is cut, so nothing the modem says can add a line.
std::optional<std::string> member_text(json_object *obj, const char *name) {
  json_object *m = nullptr;
  if (!json_object_object_get_ex(obj, name, &m) || !m) return std::nullopt;
  std::string raw;
  char buf[64];
  switch (json_object_get_type(m)) {
    case json_type_string:
      raw.assign(json_object_get_string(m), static_cast<size_t>(json_object_get_string_len(m)));
      break;
    case json_type_int:
      snprintf(buf, sizeof buf, "%d", json_object_get_int(m));
      raw = buf;
      break;
    case json_type_boolean:
      snprintf(buf, sizeof buf, "%d", json_object_get_boolean(m) ? 1 : 0);
      raw = buf;
      break;
    case json_type_double:
      snprintf(buf, sizeof buf, "%f", json_object_get_double(m));
      raw = buf;
      break;
    default:
      return std::nullopt;
  }
  std::string out;
  for (unsigned char c : raw) {
    if (out.size() == modem_member_max) break;
    if (c < 0x20 || c == 0x7f) continue;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

modem_signal parse_signal_report(std::string_view text) {
  modem_signal r;
  std::unique_ptr<json_tokener, tokener_deleter> tok(json_tokener_new());
  if (!tok || text.size() > static_cast<size_t>(INT32_MAX)) return r;
  std::unique_ptr<json_object, json_deleter> root(
      json_tokener_parse_ex(tok.get(), text.data(), static_cast<int>(text.size())));
  if (!root || json_tokener_get_error(tok.get()) != json_tokener_success) return r;
  if (!json_object_is_type(root.get(), json_type_object)) return r;
  // One object and nothing after it but blanks.
  if (text.substr(json_tokener_get_parse_end(tok.get())).find_first_not_of(" \t\r\n") != std::string_view::npos)
    return r;
  auto rssi = member_text(root.get(), "rssi");
  auto rsrq = member_text(root.get(), "rsrq");
  if (rssi && rsrq)
    r.signal = "RSSI: " + *rssi + " / RSRQ: " + *rsrq;
  else if (rssi)
    r.signal = "RSSI: " + *rssi;
  r.mode = member_text(root.get(), "type");
  return r;
}
