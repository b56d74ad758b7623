// Values from settings, events and peers: the typed parsers.
#pragma once
#include <string>

bool valid_ipv4(const char *text);
bool valid_ip_any(const char *text);  // IPv4 or IPv6
// Host and domain names: letters, digits, '-', '.', '_' (label rules kept
// loose), 1 to 253 characters.
bool valid_domain(const char *text);
// A kernel interface name of safe characters.
bool valid_ifname_text(const char *text);
// A decimal number from 0 to 2^31-1.
bool valid_uint(const char *text);
// The addresses of a blank-separated list that are valid (IPv4 only, or any
// when v6), at most max of them, joined by blanks; *dropped counts the rest.
std::string clean_address_list(const char *list, bool v6, int max, int *dropped);
// Exactly four decimal octets 0-255 without leading zeros, nothing else.
int sv_valid_ipaddr(const char *text);
// A decimal number from lo to hi, nothing else.
int sv_valid_range(const char *text, int lo, int hi);
