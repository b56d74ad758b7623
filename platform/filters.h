// The filter-services library: the named services that access
// restrictions and QoS select by name (ports, nDPI protocols, risks,
// peer-to-peer protocols), the peer-to-peer option table and the telemetry
// address tables. Everything here is built-in data; nothing is allocated
// that a caller must free.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a service is matched by. The first seven are the protocol index of
// a filter-list record (0 to 6), in that order.
enum class svc_kind : uint8_t { tcp, udp, both, l7, dpi, p2p, risk, icmp };

// One service of the built-in table: ports first..last, 0 when it has none
// (the telemetry services are matched by their address tables).
struct filter_service {
  std::string_view name;
  svc_kind kind;
  uint16_t first, last;
};
std::span<const filter_service> filter_service_table(void);
// "tcp", "udp", "both", "l7", "dpi", "p2p", "risk" or "icmp".
std::string_view svc_kind_name(svc_kind k);

// The definitions text: one definition per service, separated by
// "<&nbsp;>", each "$NAME:", "$PROT:" and "$PORT:" followed by a
// three-digit length, ':' and that many bytes of value. PORT is "a" or
// "a:b" (iptables form), "" for kinds without ports.
std::string get_filter_services(void);

// One definition read back from such a text.
struct service_definition {
  std::string_view name, proto, port;
};
// Widths of the values a definition may hold; a definition whose values do
// not fit, or whose fields are missing or cut, is skipped.
constexpr size_t service_name_max = 63, service_proto_max = 7, service_port_max = 15;
// The definitions of text in order; views into text.
std::vector<service_definition> parse_filter_services(std::string_view text);
// The value after "$<tag>:" of one definition (tag without '$' and ':'),
// nullopt when absent or its length field is bad or runs past the end.
std::optional<std::string_view> definition_field(std::string_view def, std::string_view tag);

// The filter list: the services with a protocol index (0 to 6), in table
// order; icmp services are not in it.
struct filter_record {
  std::string_view name;
  uint16_t first, last;
  int proto;  // index into "tcp", "udp", "both", "l7", "dpi", "p2p", "risk"
};
std::vector<filter_record> get_filters_list(void);

// The raw filter records: name, the kind word and the port word. A record
// is an nDPI protocol when the top three bits of the kind word's first
// byte are 010 (is_ndpi_record).
struct raw_filter {
  std::string_view name, kind, ports;
};
std::span<const raw_filter> get_raw_filters(void);
bool is_ndpi_record(const raw_filter &r);

// nDPI risk of a "risk" service, 0 for a name without one, and the
// protocol the risk rule names (nullopt when none).
int get_risk_by_name(std::string_view name);
std::optional<std::string_view> get_dep_by_name(std::string_view name);

// Peer-to-peer service names and the ipp2p option word each selects
// ("bit" for "bittorrent"), compared without regard to case.
struct p2p_protocol {
  std::string_view name, option;
};
std::span<const p2p_protocol> p2p_protocols(void);
std::optional<std::string_view> p2p_option(std::string_view name);

// Telemetry destinations: networks (address and prefix length) and single
// addresses.
struct ipv4_net {
  uint8_t a, b, c, d, bits;
};
std::span<const ipv4_net> windows_telemetry_nets(void);  // 167
std::span<const ipv4_net> ad_telemetry_nets(void);       // 4
std::span<const ipv4_net> ubnt_telemetry_addrs(void);    // 15, bits 32
