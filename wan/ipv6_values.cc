// IPv6 values the client, server and advertisement share: the prefix and
// its length, the LAN's IPv6 servers and the DUID files' bytes.
// Reads: ipv6_pf_len, ipv6_prefix, wan_dns, ipv6_get_dns, port_swap,
// et0macaddr, et1macaddr, et0macaddr_safe.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/iface.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wan/ipv6_conf.h"

namespace {

// What the daemons are handed in one line; more only lengthens it.
constexpr size_t max_servers = 8;

}  // namespace

int ipv6_prefix_len(void) {
  const char *v = nvram_safe_get("ipv6_pf_len");
  if (!*v) return 64;
  auto len = parse_prefix(v, 128);
  if (!len) log_refused("ipv6", "ipv6_pf_len", v, "not a prefix length from 0 to 128");
  return len && *len ? *len : 64;
}

std::string ipv6_text(const in6_addr &a) {
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, &a, text, sizeof text) ? text : "";
}

std::optional<in6_addr> ipv6_prefix_addr(const char *tag) {
  std::string_view v = nvram_safe_get("ipv6_prefix");
  if (v.empty()) return std::nullopt;
  // A length given with it ("2001:db8:1::/48") is `ipv6_pf_len`'s to say.
  std::string_view addr = v.substr(0, v.find('/'));
  auto a = parse_ipv6(addr);
  if (!a || (addr.size() < v.size() && !parse_prefix(v.substr(addr.size() + 1), 128))) {
    log_refused(tag, "ipv6_prefix", v, "not an IPv6 prefix");
    return std::nullopt;
  }
  return a;
}

std::vector<std::string> ipv6_dns_servers(void) {
  std::vector<std::string> out;
  for (const char *key : {"wan_dns", "ipv6_get_dns"}) {
    for (std::string_view w : words(nvram_safe_get(key), " ")) {
      // wan_dns holds the IPv4 servers too; they are the resolver's.
      if (!parse_ipv6(w)) {
        if (!parse_ipv4(w)) log_refused("ipv6", key, w, "not an IPv6 address");
        continue;
      }
      if (clean_address_list(w, true, 1, nullptr).empty()) {
        log_refused("ipv6", key, w, "not a unicast server address");
        continue;
      }
      bool seen = false;
      for (const std::string &s : out) seen = seen || s == w;
      if (!seen && out.size() < max_servers) out.emplace_back(w);
    }
  }
  return out;
}

std::optional<std::string> duid_of_mac(const char *mac) {
  unsigned char e[6];
  if (!mac || ether_atoe(mac, e)) return std::nullopt;
  const uint16_t len = 10;
  std::string duid(reinterpret_cast<const char *>(&len), sizeof len);
  duid += std::string("\x00\x03\x00\x01", 4);
  duid.append(reinterpret_cast<const char *>(e), sizeof e);
  return duid;
}

std::string dhcp6c_duid_mac(void) {
  char mac[32];
  getSystemMac(mac, sizeof mac);
  std::string m = mac;
  if (nvram_matchi("port_swap", 1)) {
    const char *et1 = nvram_safe_get("et1macaddr");
    if (*et1) {
      m = et1;
    } else if (!m.empty()) {
      MAC_ADD(mac);
      m = mac;
    }
  }
  if (m.empty()) m = std::string(nvram_safe_get("et0macaddr_safe")).substr(0, 17);
  return m;
}
