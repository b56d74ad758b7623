// What the dynamic-DNS client needs to know about each provider number and
// about this build.
#pragma once

struct ddns_provider {
  const char *ipv4;  // the identifier of the IPv4 update
  const char *ipv6;  // the IPv6 update's, nullptr when there is none
  // Where an update goes when inadyn has no plugin of the identifier's
  // name: inadyn's custom form then names this server and path.
  const char *server;
  const char *path;
};

constexpr int ddns_provider_count = 65;
// Provider n (1 to 65); nullptr for other numbers.
const ddns_provider *ddns_provider_of(int n);
// Whether inadyn has a plugin of that name (otherwise the custom form).
bool ddns_has_plugin(const char *identifier);

extern const char *const ddns_maker;          // first word of the user agent
extern const char *const ddns_contact;        // last word of the user agent
extern const char *const ddns_checkip6_server;  // answers with the asker's IPv6 address
extern const char *const ddns_placeholder_password;  // for providers that take none
