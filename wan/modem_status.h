// The modem's signal report (uqmi's --get-signal-info), read as untrusted
// text: only a JSON object counts, and each member is cleaned and bounded
// before it becomes a setting.
#pragma once
#include <optional>
#include <string>
#include <string_view>

struct modem_signal {
  std::optional<std::string> signal;  // for wan_3g_signal
  std::optional<std::string> mode;    // for wan_3g_mode
};

// At most this many bytes of a member's text are kept.
constexpr size_t modem_member_max = 32;

// "RSSI: <rssi> / RSRQ: <rsrq>" or "RSSI: <rssi>", and the "type" member;
// both absent when text is no JSON object.
modem_signal parse_signal_report(std::string_view text);
