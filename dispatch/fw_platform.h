// Platform facts the packet filter needs beyond the utility layer: the
// router's mode, multicast, and address helpers. (getSTA and isvlan are in
// wan_platform.h.)
// Implemented in platform/fw_*.cc.
#pragma once
#include <cstddef>
#include <string>

// The router routes between WAN and LAN (wk_mode "gateway").
int has_gateway(void);
// Octet n (0-3) of a dotted address, 0 for text that is no address.
int get_single_ip(const char *addr, int n);
// The end of a range given either as a full address or as the last octet
// only, completed with the first three octets of from. "" when unusable.
std::string get_complete_ip(const char *from, const char *to);
// Exactly four decimal octets 0-255 without leading zeros, nothing else.
int sv_valid_ipaddr(const char *text);
// A decimal number from lo to hi, nothing else.
int sv_valid_range(const char *text, int lo, int hi);
// The dotted IPv4 address of an interface, "" when it has none.
std::string osl_ifaddr(const char *ifname);
// Above 0 when multicast is let through to the LAN (block_multicast 0).
int doMultiCast(void);
