// The svqos_* lists: "|"-ended records of blank-separated fields, each
// field checked before it reaches a rule.
#include <cctype>

#include "platform/qos.h"
#include "platform/value.h"
#include "platform/words.h"
#include "qos/qos_internal.h"

// Splits the stored lists into records and fields, then turns the fields into checked values or
// nothing. Callers first get records from qos_records with a minimum field count, and the parsers
// index fields relying on that count. The fields are views into the list, so its storage must
// outlive them.
std::vector<std::vector<std::string_view>> qos_records(std::string_view list, size_t min) {
  std::vector<std::vector<std::string_view>> out;
  while (!list.empty()) {
    size_t bar = list.find('|');
    std::string_view rec = list.substr(0, bar);
    std::vector<std::string_view> fields;
    for (std::string_view w : words(rec, " \t\r\n")) fields.push_back(w);
    // With min 4, "web tcp 80 10|bad|voip udp 5060 20|" yields only the web record. An empty
    // record between two bars ends the walk the same way.
    if (fields.size() < min) break;
    out.push_back(std::move(fields));
    if (bar == std::string_view::npos) break;
    list.remove_prefix(bar + 1);
  }
  return out;
}

bool is_plain_name(std::string_view s) {
  if (s.empty() || s.size() > 31) return false;
  // unsigned char keeps bytes above 127 from becoming negative, which isalnum does not allow.
  for (unsigned char c : s)
    if (!isalnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
  return true;
}

// Needs at least four fields in rec; they are read without a size check.
std::optional<qos_service> parse_qos_service(const std::vector<std::string_view> &rec) {
  if (!is_plain_name(rec[0])) {
    log_refused("qos", "svqos_svcs", rec[0], "not a service name");
    return std::nullopt;
  }
  bool kind_ok = !rec[1].empty() && rec[1].size() <= 31;
  for (unsigned char c : rec[1]) kind_ok = kind_ok && isalnum(c);
  if (!kind_ok) {
    log_refused("qos", "svqos_svcs", rec[1], "not a match kind");
    return std::nullopt;
  }
  // Services matched by name (dpi, p2p, risk) carry no ports: "0" or "0:0".
  std::string ports;
  if (rec[2] != "0" && rec[2] != "0:0") {
    auto range = parse_port_range(rec[2], ':');
    if (!range) {
      log_refused("qos", "svqos_svcs", rec[2], "not a port or port range");
      return std::nullopt;
    }
    ports = std::to_string(range->first);
    // "80:80" is stored as "80" and "5000:5010" keeps both ends.
    if (range->last != range->first) ports += ":" + std::to_string(range->last);
  }
  auto level = parse_int(rec[3], 0, 1000);
  if (!level || !is_qos_level(*level)) {
    log_refused("qos", "svqos_svcs", rec[3], "not a priority level (100, 10, 20, 30, 40)");
    return std::nullopt;
  }
  return qos_service{std::string(rec[0]), std::string(rec[1]), ports, static_cast<int>(*level)};
}

std::optional<std::vector<int>> parse_client_ints(const std::vector<std::string_view> &rec, size_t from,
                                                  const char *setting) {
  std::vector<int> v;
  for (size_t i = from; i < from + 4; i++) {
    bool last = i == from + 3;
    auto n = parse_int(rec[i], 0, last ? 1000 : 10000000);
    // Level 0 is accepted without being a class, and so is a rate of 0. Any other level must pass
    // is_qos_level as well as the range. rec must reach index from + 3.
    if (!n || (last && *n && !is_qos_level(*n))) {
      log_refused("qos", setting, rec[i], last ? "not a priority level" : "not a rate in kbit/s");
      return std::nullopt;
    }
    v.push_back(static_cast<int>(*n));
  }
  return v;
}
