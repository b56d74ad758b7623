// Steps of the firewall build that live beside it: access restrictions
// (from the FORWARD chain) and the IPv6 rule set (after the IPv4 load).
#pragma once

int build_restrictions(const char *lan_prefix);
int build_ipv6_rules(void);
