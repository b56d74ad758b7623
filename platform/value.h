// Values from settings, events and peers: the typed parsers. Each name is
// one rule everywhere; a parser accepts exactly its form and nothing around
// it (no blanks, signs or leading zeros that another reader would take
// differently), and a refused value is logged in one format.
#pragma once
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Four decimal octets 0-255, without leading zeros ("010" is octal to
// inet_aton and the tools).
std::optional<in_addr> parse_ipv4(std::string_view text);
std::optional<in6_addr> parse_ipv6(std::string_view text);
struct ip_address {
  int family;  // AF_INET or AF_INET6
  in_addr v4;
  in6_addr v6;
};
// Either, for lists that take both.
std::optional<ip_address> parse_ip(std::string_view text);

// A dotted mask of contiguous ones, as its prefix length.
std::optional<int> parse_netmask(std::string_view text);
// A prefix length from 0 to max.
std::optional<int> parse_prefix(std::string_view text, int max);

std::optional<uint16_t> parse_port(std::string_view text);  // 1-65535
struct port_range {
  uint16_t first, last;
};
// "a<sep>b" with a <= b, or "a" alone for a range of one.
std::optional<port_range> parse_port_range(std::string_view text, char sep);

// Decimal, an optional '-', no '+', blanks or leading zeros, in [lo, hi].
std::optional<long long> parse_int(std::string_view text, long long lo, long long hi);
// A hexadecimal number as the kernel and its tables write it: an optional
// "0x", then 1 to 16 hex digits (leading zeros allowed: "0003", "0x020000").
std::optional<unsigned long long> parse_hex_number(std::string_view text);

// A kernel interface name: 1-15 bytes of letters, digits, '.', '_', '-' and
// ':' (aliases), not starting with '-' (an option to the tools) or '.'.
std::optional<std::string> parse_ifname(std::string_view text);
// One label: letters, digits, '-' and '_', starting and ending with a letter
// or digit, 1-63 bytes.
std::optional<std::string> parse_hostname(std::string_view text);
// Labels joined by '.', 1-253 bytes.
std::optional<std::string> parse_domain(std::string_view text);
// "aa:bb:cc:dd:ee:ff", either case.
std::optional<std::array<uint8_t, 6>> parse_mac(std::string_view text);
// A non-empty, even number of hex digits, as the bytes they spell.
std::optional<std::vector<uint8_t>> parse_hex(std::string_view text);
// One name in a directory: 1-255 bytes, no '/', no control byte, not "." or "..".
std::optional<std::string> parse_path_component(std::string_view text);

// Under tag: `<setting> "<value>" refused: <why>`, the value's control bytes,
// '"', '\' and bytes from 0x7f shown as \xNN so that a value cannot forge
// or hide log lines; a long value is cut to its first 128 bytes and "...".
void log_refused(const char *tag, const char *setting, std::string_view value, const char *why);
// The line itself, without the tag.
std::string refusal_text(const char *setting, std::string_view value, const char *why);

// The parsers again, logging the refusal under tag and setting when the
// value fails.
std::optional<in_addr> checked_ipv4(const char *tag, const char *setting, std::string_view text);
std::optional<ip_address> checked_ip(const char *tag, const char *setting, std::string_view text);
std::optional<int> checked_netmask(const char *tag, const char *setting, std::string_view text);
std::optional<uint16_t> checked_port(const char *tag, const char *setting, std::string_view text);
std::optional<long long> checked_int(const char *tag, const char *setting, std::string_view text, long long lo,
                                     long long hi);
std::optional<std::string> checked_ifname(const char *tag, const char *setting, std::string_view text);
std::optional<std::string> checked_domain(const char *tag, const char *setting, std::string_view text);

// The addresses of a blank-separated list that are valid (IPv4 only, or any
// when v6) and usable as a server: unicast, outside 0.0.0.0/8 and
// 127.0.0.0/8 (IPv6: not ::, ::1 or multicast). At most max of them, joined
// by blanks; *dropped counts the rest.
std::string clean_address_list(std::string_view list, bool v6, int max, int *dropped);
