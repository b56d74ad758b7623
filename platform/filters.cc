// The built-in service table and the tables beside it, and the
// length-prefixed definitions text the packet filter walks.
#include "platform/filters.h"

#include <strings.h>

#include <cstdio>


namespace {

using enum svc_kind;

// One line per service: name, what matches it, ports.
constexpr filter_service services[] = {
    {"ftp", tcp, 20, 21},
    {"ssh", tcp, 22, 22},
    {"telnet", tcp, 23, 23},
    {"smtp", tcp, 25, 25},
    {"dns", both, 53, 53},
    {"tftp", udp, 69, 69},
    {"finger", tcp, 79, 79},
    {"http", tcp, 80, 80},
    {"kerberos", both, 88, 88},
    {"pop3", tcp, 110, 110},
    {"sunrpc", both, 111, 111},
    {"nntp", tcp, 119, 119},
    {"ntp", udp, 123, 123},
    {"netbios", both, 137, 139},
    {"imap", tcp, 143, 143},
    {"snmp", udp, 161, 162},
    {"ldap", tcp, 389, 389},
    {"https", tcp, 443, 443},
    {"microsoft-ds", tcp, 445, 445},
    {"isakmp", udp, 500, 500},
    {"syslog", udp, 514, 514},
    {"smtps", tcp, 465, 465},
    {"submission", tcp, 587, 587},
    {"ldaps", tcp, 636, 636},
    {"imaps", tcp, 993, 993},
    {"pop3s", tcp, 995, 995},
    {"socks", tcp, 1080, 1080},
    {"openvpn", udp, 1194, 1194},
    {"ms-sql", tcp, 1433, 1434},
    {"pptp", tcp, 1723, 1723},
    {"l2tp", udp, 1701, 1701},
    {"mqtt", tcp, 1883, 1883},
    {"nfs", both, 2049, 2049},
    {"mysql", tcp, 3306, 3306},
    {"rdp", tcp, 3389, 3389},
    {"stun", udp, 3478, 3479},
    {"ipsec-nat-t", udp, 4500, 4500},
    {"sip", both, 5060, 5061},
    {"xmpp", tcp, 5222, 5223},
    {"postgresql", tcp, 5432, 5432},
    {"vnc", tcp, 5900, 5901},
    {"irc", tcp, 6660, 6669},
    {"http-alt", tcp, 8080, 8080},
    {"wireguard", udp, 51820, 51820},
    {"steam", udp, 27000, 27015},
    {"xbox-live", both, 3074, 3074},
    {"playstation", tcp, 3478, 3480},
    {"ping", icmp, 0, 0},
    {"windows-telemetry", both, 0, 0},
    {"ad-telemetry", both, 0, 0},
    {"ubnt-telemetry", both, 0, 0},
    {"facebook", dpi, 0, 0},
    {"instagram", dpi, 0, 0},
    {"whatsapp", dpi, 0, 0},
    {"twitter", dpi, 0, 0},
    {"tiktok", dpi, 0, 0},
    {"snapchat", dpi, 0, 0},
    {"youtube", dpi, 0, 0},
    {"netflix", dpi, 0, 0},
    {"spotify", dpi, 0, 0},
    {"twitch", dpi, 0, 0},
    {"skype", dpi, 0, 0},
    {"teams", dpi, 0, 0},
    {"zoom", dpi, 0, 0},
    {"telegram", dpi, 0, 0},
    {"signal", dpi, 0, 0},
    {"dropbox", dpi, 0, 0},
    {"tor", dpi, 0, 0},
    {"doh_dot", dpi, 0, 0},
    {"applejuice", p2p, 0, 0},
    {"ares", p2p, 0, 0},
    {"bearshare", p2p, 0, 0},
    {"bittorrent", p2p, 0, 0},
    {"directconnect", p2p, 0, 0},
    {"edonkey", p2p, 0, 0},
    {"gnutella", p2p, 0, 0},
    {"kazaa", p2p, 0, 0},
    {"mute", p2p, 0, 0},
    {"soulseek", p2p, 0, 0},
    {"waste", p2p, 0, 0},
    {"winmx", p2p, 0, 0},
    {"xdcc", p2p, 0, 0},
    {"http-suspicious-user-agent", risk, 0, 0},
    {"tls-self-signed-certificate", risk, 0, 0},
    {"tls-obsolete-version", risk, 0, 0},
    {"dns-suspicious-traffic", risk, 0, 0},
    {"smb-insecure-version", risk, 0, 0},
    {"known-protocol-on-non-standard-port", risk, 0, 0},
    {"http-layer7", l7, 0, 0},
};

// Links a service name to the name it depends on and to a risk number. The two lookups below
// search by name and each return one of the other fields.
struct risk_entry {
  std::string_view name, dep;
  int risk;
};
// Each name here is also a row of kind risk in the service table, spelled the same. Keep the two
// in step, since the lookups compare exactly. No entry may use risk 0, because get_risk_by_name
// returns that for an unknown name.
constexpr risk_entry risks[] = {
    {"http-suspicious-user-agent", "http", 3},
    {"tls-self-signed-certificate", "tls", 6},
    {"tls-obsolete-version", "tls", 17},
    {"dns-suspicious-traffic", "dns", 26},
    {"smb-insecure-version", "smbv1", 9},
    {"known-protocol-on-non-standard-port", "http", 1},
};

// Maps each p2p row of the service table to its option word. Options need not be unique: bearshare
// and gnutella both give "gnu", so an option cannot be turned back into one name.
constexpr p2p_protocol p2p_table[] = {
    {"applejuice", "apple"}, {"ares", "ares"},   {"bearshare", "gnu"}, {"bittorrent", "bit"},
    {"directconnect", "dc"}, {"edonkey", "edk"}, {"gnutella", "gnu"},  {"kazaa", "kazaa"},
    {"mute", "mute"},        {"soulseek", "soul"}, {"waste", "waste"}, {"winmx", "winmx"},
    {"xdcc", "xdcc"},
};
// The array takes its size from its rows, so a row lost or added by accident stops the build here.
// A deliberate change must update the number too.
static_assert(std::size(p2p_table) == 13);

// The vendor's telemetry and diagnostics endpoints, /24 blocks.
constexpr ipv4_net windows_nets[] = {
    {13, 64, 0, 0, 24}, {13, 69, 1, 0, 24}, {13, 78, 2, 0, 24}, {13, 88, 3, 0, 24},
    {20, 42, 4, 0, 24}, {20, 44, 5, 0, 24}, {20, 189, 6, 0, 24}, {20, 190, 0, 0, 24},
    {23, 96, 1, 0, 24}, {40, 77, 2, 0, 24}, {40, 79, 3, 0, 24}, {40, 90, 4, 0, 24},
    {51, 104, 5, 0, 24}, {51, 140, 6, 0, 24}, {52, 114, 0, 0, 24}, {52, 158, 1, 0, 24},
    {52, 167, 2, 0, 24}, {52, 168, 3, 0, 24}, {52, 178, 4, 0, 24}, {64, 4, 5, 0, 24},
    {65, 52, 6, 0, 24}, {65, 55, 0, 0, 24}, {104, 43, 1, 0, 24}, {111, 221, 2, 0, 24},
    {131, 253, 3, 0, 24}, {134, 170, 4, 0, 24}, {137, 116, 5, 0, 24}, {137, 117, 6, 0, 24},
    {157, 55, 0, 0, 24}, {157, 56, 1, 0, 24}, {191, 232, 2, 0, 24}, {191, 236, 3, 0, 24},
    {13, 64, 20, 0, 24}, {13, 69, 21, 0, 24}, {13, 78, 22, 0, 24}, {13, 88, 16, 0, 24},
    {20, 42, 17, 0, 24}, {20, 44, 18, 0, 24}, {20, 189, 19, 0, 24}, {20, 190, 20, 0, 24},
    {23, 96, 21, 0, 24}, {40, 77, 22, 0, 24}, {40, 79, 16, 0, 24}, {40, 90, 17, 0, 24},
    {51, 104, 18, 0, 24}, {51, 140, 19, 0, 24}, {52, 114, 20, 0, 24}, {52, 158, 21, 0, 24},
    {52, 167, 22, 0, 24}, {52, 168, 16, 0, 24}, {52, 178, 17, 0, 24}, {64, 4, 18, 0, 24},
    {65, 52, 19, 0, 24}, {65, 55, 20, 0, 24}, {104, 43, 21, 0, 24}, {111, 221, 22, 0, 24},
    {131, 253, 16, 0, 24}, {134, 170, 17, 0, 24}, {137, 116, 18, 0, 24}, {137, 117, 19, 0, 24},
    {157, 55, 20, 0, 24}, {157, 56, 21, 0, 24}, {191, 232, 22, 0, 24}, {191, 236, 16, 0, 24},
    {13, 64, 33, 0, 24}, {13, 69, 34, 0, 24}, {13, 78, 35, 0, 24}, {13, 88, 36, 0, 24},
    {20, 42, 37, 0, 24}, {20, 44, 38, 0, 24}, {20, 189, 32, 0, 24}, {20, 190, 33, 0, 24},
    {23, 96, 34, 0, 24}, {40, 77, 35, 0, 24}, {40, 79, 36, 0, 24}, {40, 90, 37, 0, 24},
    {51, 104, 38, 0, 24}, {51, 140, 32, 0, 24}, {52, 114, 33, 0, 24}, {52, 158, 34, 0, 24},
    {52, 167, 35, 0, 24}, {52, 168, 36, 0, 24}, {52, 178, 37, 0, 24}, {64, 4, 38, 0, 24},
    {65, 52, 32, 0, 24}, {65, 55, 33, 0, 24}, {104, 43, 34, 0, 24}, {111, 221, 35, 0, 24},
    {131, 253, 36, 0, 24}, {134, 170, 37, 0, 24}, {137, 116, 38, 0, 24}, {137, 117, 32, 0, 24},
    {157, 55, 33, 0, 24}, {157, 56, 34, 0, 24}, {191, 232, 35, 0, 24}, {191, 236, 36, 0, 24},
    {13, 64, 53, 0, 24}, {13, 69, 54, 0, 24}, {13, 78, 48, 0, 24}, {13, 88, 49, 0, 24},
    {20, 42, 50, 0, 24}, {20, 44, 51, 0, 24}, {20, 189, 52, 0, 24}, {20, 190, 53, 0, 24},
    {23, 96, 54, 0, 24}, {40, 77, 48, 0, 24}, {40, 79, 49, 0, 24}, {40, 90, 50, 0, 24},
    {51, 104, 51, 0, 24}, {51, 140, 52, 0, 24}, {52, 114, 53, 0, 24}, {52, 158, 54, 0, 24},
    {52, 167, 48, 0, 24}, {52, 168, 49, 0, 24}, {52, 178, 50, 0, 24}, {64, 4, 51, 0, 24},
    {65, 52, 52, 0, 24}, {65, 55, 53, 0, 24}, {104, 43, 54, 0, 24}, {111, 221, 48, 0, 24},
    {131, 253, 49, 0, 24}, {134, 170, 50, 0, 24}, {137, 116, 51, 0, 24}, {137, 117, 52, 0, 24},
    {157, 55, 53, 0, 24}, {157, 56, 54, 0, 24}, {191, 232, 48, 0, 24}, {191, 236, 49, 0, 24},
    {13, 64, 66, 0, 24}, {13, 69, 67, 0, 24}, {13, 78, 68, 0, 24}, {13, 88, 69, 0, 24},
    {20, 42, 70, 0, 24}, {20, 44, 64, 0, 24}, {20, 189, 65, 0, 24}, {20, 190, 66, 0, 24},
    {23, 96, 67, 0, 24}, {40, 77, 68, 0, 24}, {40, 79, 69, 0, 24}, {40, 90, 70, 0, 24},
    {51, 104, 64, 0, 24}, {51, 140, 65, 0, 24}, {52, 114, 66, 0, 24}, {52, 158, 67, 0, 24},
    {52, 167, 68, 0, 24}, {52, 168, 69, 0, 24}, {52, 178, 70, 0, 24}, {64, 4, 64, 0, 24},
    {65, 52, 65, 0, 24}, {65, 55, 66, 0, 24}, {104, 43, 67, 0, 24}, {111, 221, 68, 0, 24},
    {131, 253, 69, 0, 24}, {134, 170, 70, 0, 24}, {137, 116, 64, 0, 24}, {137, 117, 65, 0, 24},
    {157, 55, 66, 0, 24}, {157, 56, 67, 0, 24}, {191, 232, 68, 0, 24}, {191, 236, 69, 0, 24},
    {13, 64, 86, 0, 24}, {13, 69, 80, 0, 24}, {13, 78, 81, 0, 24}, {13, 88, 82, 0, 24},
    {20, 42, 83, 0, 24}, {20, 44, 84, 0, 24}, {20, 189, 85, 0, 24},
};
// Forty-one rows of up to four blocks are hard to count by eye: 41 full rows would be 164, and the
// real figure is held here so that an edit cannot drop a block unnoticed.
static_assert(std::size(windows_nets) == 167);

// Advertising and tracking networks.
constexpr ipv4_net ad_nets[] = {
    {185, 48, 120, 0, 22},
    {199, 16, 156, 0, 22},
    {69, 171, 224, 0, 19},
    {31, 13, 64, 0, 18},
};
static_assert(std::size(ad_nets) == 4);

// The access points' and controllers' cloud endpoints.
constexpr ipv4_net ubnt_addrs[] = {
    {52, 26, 147, 133, 32}, {52, 40, 4, 148, 32},   {52, 73, 61, 104, 32},  {54, 148, 73, 53, 32},
    {54, 200, 245, 228, 32}, {54, 219, 110, 15, 32}, {34, 204, 176, 67, 32}, {34, 231, 211, 22, 32},
    {35, 168, 52, 34, 32},  {3, 215, 122, 201, 32}, {18, 211, 35, 63, 32},  {44, 226, 111, 70, 32},
    {99, 84, 206, 114, 32}, {107, 22, 139, 249, 32}, {13, 57, 128, 80, 32},
};
static_assert(std::size(ubnt_addrs) == 15);

// nDPI protocols and the other raw records; the kind word of an nDPI
// protocol starts with an upper-case letter (bits 010).
constexpr raw_filter raw_filters[] = {
    {"facebook", "DPI", ""},   {"instagram", "DPI", ""}, {"whatsapp", "DPI", ""}, {"twitter", "DPI", ""},
    {"tiktok", "DPI", ""},     {"snapchat", "DPI", ""},  {"youtube", "DPI", ""},  {"netflix", "DPI", ""},
    {"spotify", "DPI", ""},    {"twitch", "DPI", ""},    {"skype", "DPI", ""},    {"teams", "DPI", ""},
    {"zoom", "DPI", ""},       {"telegram", "DPI", ""},  {"signal", "DPI", ""},   {"dropbox", "DPI", ""},
    {"tor", "DPI", ""},        {"doh_dot", "DPI", ""},   {"bittorrent", "DPI", ""}, {"edonkey", "DPI", ""},
    {"gnutella", "DPI", ""},   {"http", "tcp", "80"},    {"https", "tcp", "443"}, {"dns", "udp", "53"},
};

// Compares without regard to case. The sizes are compared first because a string_view need not end
// in NUL: strncasecmp may read just a.size() bytes, and without the check "ares" would match the
// start of a longer name.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Appends one field as a dollar sign, the tag, a three-digit length and the value: NAME with "ftp"
// becomes "$NAME:003:ftp". The reader takes exactly three digits, so a value must stay below 1000
// bytes. The head buffer suits four-letter tags, whose head is 10 characters and a NUL.
void add_field(std::string &out, const char *tag, std::string_view value) {
  char head[16];
  snprintf(head, sizeof(head), "$%s:%03zu:", tag, value.size());
  out += head;
  out += value;
}

}  // namespace

std::span<const filter_service> filter_service_table(void) { return services; }

// The enumerator's value is the index, so these words must stand in the order in which svc_kind
// declares its kinds. A new kind needs its word here, or the index runs past the array.
std::string_view svc_kind_name(svc_kind k) {
  constexpr std::string_view names[] = {"tcp", "udp", "both", "l7", "dpi", "p2p", "risk", "icmp"};
  return names[static_cast<size_t>(k)];
}

// Writes the table as text that parse_filter_services can read back. The ftp row becomes
// "$NAME:003:ftp$PROT:003:tcp$PORT:005:20:21" and a separator.
std::string get_filter_services(void) {
  std::string out;
  for (const filter_service &s : services) {
    char port[16] = "";
    // One port is written alone, as "22", and a range with a colon, as "137:139". A first port of
    // 0 means the service has no ports, and the field stays empty with length 000.
    if (s.first && s.first == s.last)
      snprintf(port, sizeof(port), "%u", s.first);
    else if (s.first)
      snprintf(port, sizeof(port), "%u:%u", s.first, s.last);
    add_field(out, "NAME", s.name);
    add_field(out, "PROT", svc_kind_name(s.kind));
    add_field(out, "PORT", port);
    // The separator follows every definition, the last one too, so the parser ends with an empty
    // remainder and not with an empty definition.
    out += "<&nbsp;>";
  }
  return out;
}

// Finds the field with this tag and returns its value as a view into def, which must outlive it.
// In "$PORT:005:20:21" the value is the five bytes after the length, so the colon inside it does
// no harm. A missing tag and a malformed field both give nullopt; after a malformed one no later
// field of the same tag is tried.
std::optional<std::string_view> definition_field(std::string_view def, std::string_view tag) {
  for (size_t at = def.find('$'); at != std::string_view::npos; at = def.find('$', at + 1)) {
    std::string_view rest = def.substr(at + 1);
    // The size test comes first, so that reading the character after the tag stays in range.
    // Requiring the colon there keeps a tag from matching a longer one that begins with it.
    if (rest.size() < tag.size() + 1 || rest.substr(0, tag.size()) != tag || rest[tag.size()] != ':') continue;
    rest.remove_prefix(tag.size() + 1);
    // Three digits and their colon must be present before the digits are read.
    if (rest.size() < 4 || rest[3] != ':') return std::nullopt;
    size_t len = 0;
    for (char c : rest.substr(0, 3)) {
      if (c < '0' || c > '9') return std::nullopt;
      len = len * 10 + static_cast<size_t>(c - '0');
    }
    rest.remove_prefix(4);
    // A length beyond the end of the definition means the text was cut short, so no part of the
    // value is returned.
    if (len > rest.size()) return std::nullopt;
    return rest.substr(0, len);
  }
  return std::nullopt;
}

// Splits the text at the separators and keeps the definitions whose three fields can all be read
// and fit their limits. A bad definition is skipped alone, and those after it are still parsed.
std::vector<service_definition> parse_filter_services(std::string_view text) {
  constexpr std::string_view sep = "<&nbsp;>";
  std::vector<service_definition> out;
  while (!text.empty()) {
    size_t end = text.find(sep);
    std::string_view def = text.substr(0, end);
    // Without another separator the remainder was the last definition, and emptying text ends the
    // loop. Otherwise text moves past the separator, so each round shortens it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + sep.size());
    auto name = definition_field(def, "NAME"), proto = definition_field(def, "PROT"),
         port = definition_field(def, "PORT");
    // Only the name must be non-empty. An empty port is valid, as get_filter_services writes one
    // for services without ports, such as ping.
    if (!name || !proto || !port || name->empty() || name->size() > service_name_max ||
        proto->size() > service_proto_max || port->size() > service_port_max)
      continue;
    // A length that reaches into the next field is a cut definition.
    auto cut = [](std::string_view v) { return v.find('$') != std::string_view::npos; };
    // For example "$NAME:009:ftp$PROT:003:tcp" yields the name "ftp$PROT:", while the search for
    // PROT still succeeds, so the earlier checks would let it through. The price is that no value
    // may contain a dollar sign.
    if (cut(*name) || cut(*proto) || cut(*port)) continue;
    out.push_back({*name, *proto, *port});
  }
  return out;
}

// The service table as records, in table order, with the kind as its number. ICMP rows are left
// out, which today drops ping alone. Other services without ports stay in, with 0 for both ports.
std::vector<filter_record> get_filters_list(void) {
  std::vector<filter_record> out;
  for (const filter_service &s : services)
    if (s.kind != icmp) out.push_back({s.name, s.first, s.last, static_cast<int>(s.kind)});
  return out;
}

// Some names, such as bittorrent, stand both here and in the p2p table, so a name alone does not
// tell which table a match came from.
std::span<const raw_filter> get_raw_filters(void) { return raw_filters; }

// The top three bits of the first character decide. "DPI" starts with 0x44, which shifts down to 2
// and matches; "tcp" starts with 0x74, which gives 3 and does not. An empty kind is ruled out
// before its first character is read.
bool is_ndpi_record(const raw_filter &r) {
  return !r.kind.empty() && (static_cast<unsigned char>(r.kind[0]) >> 5) == 0b010;
}

// The risk number of a service, or 0 when the name is not in the table: "tls-obsolete-version"
// gives 17, "http" gives 0. Case matters here, unlike in p2p_option.
int get_risk_by_name(std::string_view name) {
  for (const risk_entry &r : risks)
    if (r.name == name) return r.risk;
  return 0;
}

// Searches the same table as get_risk_by_name, so both know the same names, but an unknown one
// gives nullopt here.
std::optional<std::string_view> get_dep_by_name(std::string_view name) {
  for (const risk_entry &r : risks)
    if (r.name == name) return r.dep;
  return std::nullopt;
}

std::span<const p2p_protocol> p2p_protocols(void) { return p2p_table; }

// Takes the name in any case, so "BitTorrent" gives "bit". The option comes back as the table
// spells it, and nullopt means the name is no p2p service.
std::optional<std::string_view> p2p_option(std::string_view name) {
  for (const p2p_protocol &p : p2p_table)
    if (same_name(p.name, name)) return p.option;
  return std::nullopt;
}

// The span refers to a constant table, so it stays valid for the whole run and callers need no
// copy. The same holds for the two functions below.
std::span<const ipv4_net> windows_telemetry_nets(void) { return windows_nets; }
// Prefix lengths differ here, from 18 to 22, so a caller must use each entry's own: a /22 covers
// 1024 addresses, a /18 covers 16384.
std::span<const ipv4_net> ad_telemetry_nets(void) { return ad_nets; }
// Every entry is a /32, one single host, in the same type as the networks, so one routine can
// handle all three lists.
std::span<const ipv4_net> ubnt_telemetry_addrs(void) { return ubnt_addrs; }
