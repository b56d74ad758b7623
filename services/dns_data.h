// Host names and addresses built into the DNS forwarder's configuration.
#pragma once
#include <cstddef>

// Telemetry hosts answered with nothing while the access restrictions ask
// for it (dnsmasq_ms_telemetry, dnsmasq_ubnt_telemetry).
extern const char *const ms_telemetry_hosts[];
extern const size_t ms_telemetry_count;
extern const char *const ubnt_telemetry_hosts[];
extern const size_t ubnt_telemetry_count;
// Answered with nothing so that browsers keep using the router's DNS
// instead of their own encrypted resolvers or a private relay.
extern const char *const dns_fallback_canaries;
// Proxy autodiscovery served by privoxy itself in transparent mode.
extern const char *const privoxy_wpad_url;
