// The typed parsers of values from settings, events and peers, and the one
// refusal line.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Turns text into typed values, or into nullopt when any part of it does not fit. Decimal forms
// end in parse_digits: octets directly, ports and prefix lengths through parse_int, which adds the
// sign and the range. The checked functions run the matching parser and send a failure through
// log_refused, which logs the line refusal_text builds. clean_address_list instead filters a whole
// list with parse_ip and unicast_server and reports only a count. No state is kept between calls,
// so their order does not matter.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_digit(c) || is_alpha(c); }

// Gives -1 for a byte that is no hex digit. Callers must test for that before combining digits,
// since a negative one would set the high bits of the result.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits without a leading zero ("0" alone is fine), at most 19 of them so
// that the value fits before the range check.
std::optional<unsigned long long> parse_digits(std::string_view s) {
  // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the loop cannot
  // wrap and needs no overflow test.
  if (s.empty() || s.size() > 19 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

bool label_ok(std::string_view s) {
  if (s.empty() || s.size() > 63 || !is_alnum(s.front()) || !is_alnum(s.back())) return false;
  for (char c : s)
    if (!is_alnum(c) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace

std::optional<in_addr> parse_ipv4(std::string_view text) {
  uint32_t addr = 0;
  for (int i = 0; i < 4; i++) {
    // The first three octets end at a dot and the fourth takes all that is left. In "1.2.3" the
    // third finds no dot and is refused; in "1.2.3.4.5" the fourth is "4.5", whose dot
    // parse_digits refuses.
    size_t len = i < 3 ? text.find('.') : text.size();
    if (len == std::string_view::npos || len > 3) return std::nullopt;
    auto octet = parse_digits(text.substr(0, len));
    if (!octet || *octet > 255) return std::nullopt;
    addr = addr << 8 | static_cast<uint32_t>(*octet);
    text.remove_prefix(i < 3 ? len + 1 : len);
  }
  in_addr a;
  a.s_addr = htonl(addr);
  return a;
}

std::optional<in6_addr> parse_ipv6(std::string_view text) {
  char buf[INET6_ADDRSTRLEN];
  // inet_pton needs a terminated string, so the text must fit buf with its NUL. An embedded NUL
  // would end the string early and let whatever follows it pass unseen.
  if (text.empty() || text.size() >= sizeof buf || text.find('\0') != std::string_view::npos) return std::nullopt;
  memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  in6_addr a;
  if (inet_pton(AF_INET6, buf, &a) != 1) return std::nullopt;
  return a;
}

std::optional<ip_address> parse_ip(std::string_view text) {
  ip_address ip{};
  if (auto v4 = parse_ipv4(text)) {
    ip.family = AF_INET;
    ip.v4 = *v4;
    return ip;
  }
  if (auto v6 = parse_ipv6(text)) {
    ip.family = AF_INET6;
    ip.v6 = *v6;
    return ip;
  }
  return std::nullopt;
}

std::optional<int> parse_netmask(std::string_view text) {
  auto a = parse_ipv4(text);
  if (!a) return std::nullopt;
  uint32_t m = ntohl(a->s_addr);
  if (m & ~m >> 1) return std::nullopt;  // a zero followed by a one
  int len = 0;
  // The ones are contiguous from the top here, so shifting left until nothing remains counts them:
  // 0xffffff00 takes 24 rounds, and a zero mask none.
  for (; m; m <<= 1) len++;
  return len;
}

std::optional<int> parse_prefix(std::string_view text, int max) {
  auto n = parse_int(text, 0, max);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<uint16_t> parse_port(std::string_view text) {
  auto n = parse_int(text, 1, 65535);
  if (!n) return std::nullopt;
  return static_cast<uint16_t>(*n);
}

std::optional<port_range> parse_port_range(std::string_view text, char sep) {
  size_t at = text.find(sep);
  auto first = parse_port(text.substr(0, at));
  // Without a separator, substr(0, npos) above was the whole text and last copies first: "80"
  // gives 80 to 80. With one, both sides must be ports, so an empty end is refused.
  auto last = at == std::string_view::npos ? first : parse_port(text.substr(at + 1));
  if (!first || !last || *first > *last) return std::nullopt;
  return port_range{*first, *last};
}

std::optional<unsigned long long> parse_hex_number(std::string_view text) {
  // The prefix goes only when something follows it, so a bare "0x" stays and fails at the x. It is
  // taken off before the length test, so 16 digits of 4 bits can fill the 64-bit value.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 16) return std::nullopt;
  unsigned long long v = 0;
  for (char c : text) {
    int d = hex_value(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<unsigned>(d);
  }
  return v;
}

std::optional<long long> parse_int(std::string_view text, long long lo, long long hi) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  auto mag = parse_digits(text);
  // "-0" is zero spelt another way.
  if (!mag || (negative && *mag == 0)) return std::nullopt;
  constexpr unsigned long long limit = 9223372036854775807ULL;
  // The negative side reaches one further, so that -9223372036854775808 can be represented.
  if (*mag > limit + (negative ? 1 : 0)) return std::nullopt;
  // Negating while unsigned avoids signed overflow for that lowest value, whose magnitude 2^63 has
  // no positive long long.
  long long v = negative ? static_cast<long long>(0 - *mag) : static_cast<long long>(*mag);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

std::optional<std::string> parse_ifname(std::string_view text) {
  if (text.empty() || text.size() > 15 || text[0] == '-' || text[0] == '.') return std::nullopt;
  for (char c : text)
    if (!is_alnum(c) && c != '.' && c != '_' && c != '-' && c != ':') return std::nullopt;
  return std::string(text);
}

std::optional<std::string> parse_hostname(std::string_view text) {
  if (!label_ok(text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> parse_domain(std::string_view text) {
  if (text.empty() || text.size() > 253) return std::nullopt;
  // Each round tests the label up to the next dot. A leading, doubled or trailing dot leaves an
  // empty label, which label_ok refuses: "a.b." fails on its third round.
  for (std::string_view rest = text;;) {
    size_t dot = rest.find('.');
    if (!label_ok(rest.substr(0, dot))) return std::nullopt;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return std::string(text);
}

std::optional<std::array<uint8_t, 6>> parse_mac(std::string_view text) {
  if (text.size() != 17) return std::nullopt;
  std::array<uint8_t, 6> mac;
  for (size_t i = 0; i < 6; i++) {
    // Byte i starts at i * 3, two digits and a colon apart; the last has no colon, which makes 6 *
    // 3 - 1 = 17 characters.
    int hi = hex_value(text[i * 3]), lo = hex_value(text[i * 3 + 1]);
    if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':')) return std::nullopt;
    mac[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return mac;
}

std::optional<std::vector<uint8_t>> parse_hex(std::string_view text) {
  if (text.empty() || text.size() % 2) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::optional<std::string> parse_path_component(std::string_view text) {
  if (text.empty() || text.size() > 255 || text == "." || text == "..") return std::nullopt;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7f) return std::nullopt;
  }
  return std::string(text);
}

std::string refusal_text(const char *setting, std::string_view value, const char *why) {
  // The limit counts bytes of the value, not of the output: an escaped byte grows to four
  // characters, so up to 512 can come before the dots.
  constexpr size_t shown_max = 128;
  std::string shown;
  for (size_t i = 0; i < value.size() && i < shown_max; i++) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    // The backslash is escaped too, so an escape in the log cannot be confused with the same
    // characters typed in the value.
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      char esc[5];
      snprintf(esc, sizeof esc, "\\x%02x", c);
      shown += esc;
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (value.size() > shown_max) shown += "...";
  return std::string(setting) + " \"" + shown + "\" refused: " + why;
}

void log_refused(const char *tag, const char *setting, std::string_view value, const char *why) {
  ost_loginfo(tag, "%s", refusal_text(setting, value, why).c_str());
}

namespace {

template <class T>
std::optional<T> logged(std::optional<T> v, const char *tag, const char *setting, std::string_view text,
                        const char *why) {
  if (!v) log_refused(tag, setting, text, why);
  return v;
}

}  // namespace

std::optional<in_addr> checked_ipv4(const char *tag, const char *setting, std::string_view text) {
  return logged(parse_ipv4(text), tag, setting, text, "not an IPv4 address");
}

std::optional<ip_address> checked_ip(const char *tag, const char *setting, std::string_view text) {
  return logged(parse_ip(text), tag, setting, text, "not an IP address");
}

std::optional<int> checked_netmask(const char *tag, const char *setting, std::string_view text) {
  return logged(parse_netmask(text), tag, setting, text, "not a netmask");
}

std::optional<uint16_t> checked_port(const char *tag, const char *setting, std::string_view text) {
  return logged(parse_port(text), tag, setting, text, "not a port from 1 to 65535");
}

std::optional<long long> checked_int(const char *tag, const char *setting, std::string_view text, long long lo,
                                     long long hi) {
  // Does not go through logged because the reason names the range and is built only on failure.
  // Two limits of at most 20 characters and 22 fixed ones make 62, within why.
  auto v = parse_int(text, lo, hi);
  if (!v) {
    char why[80];
    snprintf(why, sizeof why, "not a number from %lld to %lld", lo, hi);
    log_refused(tag, setting, text, why);
  }
  return v;
}

std::optional<std::string> checked_ifname(const char *tag, const char *setting, std::string_view text) {
  return logged(parse_ifname(text), tag, setting, text, "not an interface name");
}

std::optional<std::string> checked_domain(const char *tag, const char *setting, std::string_view text) {
  return logged(parse_domain(text), tag, setting, text, "not a domain name");
}

namespace {

// An address a host can send to as a server: not "this network" (0/8),
// loopback, multicast or the reserved and broadcast block above it; for
// IPv6 not unspecified, loopback or multicast. A server list that names
// one would make the router forward to itself, to a group or to nobody.
bool unicast_server(const ip_address &ip) {
  if (ip.family == AF_INET6)
    return !IN6_IS_ADDR_UNSPECIFIED(&ip.v6) && !IN6_IS_ADDR_LOOPBACK(&ip.v6) && !IN6_IS_ADDR_MULTICAST(&ip.v6);
  uint32_t a = ntohl(ip.v4.s_addr);
  uint32_t first = a >> 24;
  return first != 0 && first != 127 && first < 224;
}

}  // namespace

std::string clean_address_list(std::string_view list, bool v6, int max, int *dropped) {
  std::string out;
  int kept = 0, bad = 0;
  for (std::string_view word : words(list, " \t")) {
    auto ip = parse_ip(word);
    bool ok = ip && (v6 || ip->family == AF_INET) && unicast_server(*ip);
    // A usable address past max counts as dropped too: five of them with max 3 give three kept and
    // two dropped. The loop runs to the end so that the count is complete.
    if (!ok || kept >= max) {
      bad++;
      continue;
    }
    if (!out.empty()) out += ' ';
    out += word;
    kept++;
  }
  if (dropped) *dropped = bad;
  return out;
}
