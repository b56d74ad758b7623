// IPv6: the configuration texts of the DHCPv6 client and server and of
// radvd, the DUID files, and the values they share, each built from the
// settings as one string so that the starts and the tests see the same.
#pragma once
#include <netinet/in.h>

#include <optional>
#include <string>
#include <vector>

// `ipv6_pf_len` as used everywhere: 0, unset or refused means 64.
int ipv6_prefix_len(void);
// `ipv6_prefix` ("2001:db8:0:100::", a "/length" after it ignored);
// nullopt when empty or refused (logged under tag).
std::optional<in6_addr> ipv6_prefix_addr(const char *tag);
std::string ipv6_text(const in6_addr &a);

// The IPv6 servers the LAN is told of: the user's (`wan_dns`) first, then
// the delegating server's (`ipv6_get_dns`), each usable server once.
std::vector<std::string> ipv6_dns_servers(void);

// The 12 bytes of a DUID file for the MAC in text form: the length 10 in
// the machine's byte order, then a DUID-LL (type 3, hardware type 1, in
// network byte order) with the MAC. nullopt when the text is no MAC.
std::optional<std::string> duid_of_mac(const char *mac);
// The MAC of the client's DUID: the LAN-side system MAC, else
// `et0macaddr_safe`.
std::string dhcp6c_duid_mac(void);

// The generated files; nullopt when an interface they need is refused.
std::optional<std::string> build_dhcp6c_config(void);
std::optional<std::string> build_dhcp6s_config(void);
std::optional<std::string> build_radvd_config(void);
