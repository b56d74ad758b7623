// Steps of the firewall build that belong to pieces not here yet: access
// restrictions and the IPv6 rule set. Each reports "not built yet" until it
// lands.
#pragma once

int build_restrictions(const char *lan_prefix);
int build_ipv6_rules(void);
