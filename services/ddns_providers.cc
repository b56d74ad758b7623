// The dynamic-DNS providers this build knows, by the number ddns_enable
// stores. Number 5 is the custom server: its identifier only names the
// cache files.
#include <initializer_list>

#include "services/ddns_providers.h"

namespace {

constexpr ddns_provider providers[ddns_provider_count] = {
    /*  1 */ {"default@dyndns.org", nullptr},
    /*  2 */ {"default@freedns.afraid.org", "ipv6@freedns.afraid.org"},
    /*  3 */ {"default@ipv4.dynv6.com", "default@dynv6.com"},
    /*  4 */ {"default@noip.com", "ipv6@noip.com"},
    /*  5 */ {"custom@namecheap", nullptr},
    /*  6 */ {"default@easydns.com", "ipv6@easydns.com"},
    /*  7 */ {"default@dnsomatic.com", "ipv6@dnsomatic.com"},
    /*  8 */ {"default@zoneedit.com", "ipv6@zoneedit.com"},
    /*  9 */ {"default@changeip.com", "ipv6@changeip.com"},
    /* 10 */ {"default@dnsexit.com", "ipv6@dnsexit.com"},
    /* 11 */ {"default@freemyip.com", "ipv6@freemyip.com"},
    /* 12 */ {"default@loopia.com", "ipv6@loopia.com"},
    /* 13 */ {"default@ovh.com", "ipv6@ovh.com"},
    /* 14 */ {"default@ddnss.de", "ipv6@ddnss.de"},
    /* 15 */ {"default@dhis.org", nullptr},
    /* 16 */ {"dyndns@he.net", "ipv6tb@he.net"},
    /* 17 */ {"default@spdyn.de", "ipv6@spdyn.de"},
    /* 18 */ {"default@sitelutions.com", nullptr},
    /* 19 */ {"default@strato.com", "ipv6@strato.com"},
    /* 20 */ {"default@dynu.com", "ipv6@dynu.com"},
    /* 21 */ {"default@selfhost.de", "ipv6@selfhost.de"},
    /* 22 */ {"default@gira.de", nullptr},
    /* 23 */ {"dyndns@3322.org", nullptr},
    /* 24 */ {"default@duiadns.net", "ipv6@duiadns.net"},
    /* 25 */ {"default@cloudflare.com", "ipv6@cloudflare.com"},
    /* 26 */ {"default@dnspod.cn", "ipv6@dnspod.cn"},
    /* 27 */ {"default@duckdns.org", "ipv6@duckdns.org"},
    /* 28 */ {"default@tunnelbroker.net", nullptr},
    /* 29 */ {"ipv4@nsupdate.info", "ipv6@nsupdate.info"},
    /* 30 */ {"default@pdd.yandex.ru", nullptr},
    /* 31 */ {"default@cloudxns.net", nullptr},
    /* 32 */ {"default@ipv64.net", "ipv6@ipv64.net"},
    /* 33 */ {"default@desec.io", "ipv6@desec.io"},
    /* 34 */ {"default@dynv6.net", "ipv6@dynv6.net"},
    /* 35 */ {"default@domains.google.com", nullptr},
    /* 36 */ {"default@goip.de", "ipv6@goip.de"},
    /* 37 */ {"default@myonlineportal.net", "ipv6@myonlineportal.net"},
    /* 38 */ {"default@dyndns.it", "ipv6@dyndns.it"},
    /* 39 */ {"default@infomaniak.com", "ipv6@infomaniak.com"},
    /* 40 */ {"default@all-inkl.com", "ipv6@all-inkl.com"},
    /* 41 */ {"default@ydns.io", nullptr},
    /* 42 */ {"default@dyn.com", "ipv6@dyn.com"},
    /* 43 */ {"default@regfish.de", "ipv6@regfish.de"},
    /* 44 */ {"default@inwx.de", "ipv6@inwx.de"},
    /* 45 */ {"default@gandi.net", "ipv6@gandi.net"},
    /* 46 */ {"default@porkbun.com", "ipv6@porkbun.com"},
    /* 47 */ {"default@afraid.org", "ipv6@afraid.org"},
    /* 48 */ {"default@dtdns.com", nullptr},
    /* 49 */ {"default@dy.fi", "ipv6@dy.fi"},
    /* 50 */ {"default@dnsdynamic.org", nullptr},
    /* 51 */ {"default@no-ip.com", nullptr},
    /* 52 */ {"default@tzo.com", nullptr},
    /* 53 */ {"default@dynsip.org", nullptr},
    /* 54 */ {"default@twodns.de", "ipv6@twodns.de"},
    /* 55 */ {"default@joker.com", nullptr},
    /* 56 */ {"default@hosting.de", "ipv6@hosting.de"},
    /* 57 */ {"default@easydns.net", nullptr},
    /* 58 */ {"default@system-ns.com", nullptr},
    /* 59 */ {"default@core-networks.de", "ipv6@core-networks.de"},
    /* 60 */ {"default@mythic-beasts.com", "ipv6@mythic-beasts.com"},
    /* 61 */ {"default@now-dns.com", nullptr},
    /* 62 */ {"default@dynserv.org", "ipv6@dynserv.org"},
    /* 63 */ {"default@simply.com", "ipv6@simply.com"},
    /* 64 */ {"default@variomedia.de", "ipv6@variomedia.de"},
    /* 65 */ {"default@pubyun.com", nullptr},
};

constexpr bool has_ipv6(int n) {
  for (int v : {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 21, 24, 25, 26, 27, 29,
                32, 33, 34, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46, 47, 49, 54, 56, 59, 60, 62, 63, 64})
    if (v == n) return true;
  return false;
}

constexpr bool table_matches_ipv6_list() {
  for (int n = 1; n <= ddns_provider_count; n++)
    if ((providers[n - 1].ipv6 != nullptr) != has_ipv6(n)) return false;
  return true;
}
static_assert(table_matches_ipv6_list(), "IPv6 identifiers exactly for the providers that have one");

}  // namespace

const ddns_provider *ddns_provider_of(int n) {
  return n >= 1 && n <= ddns_provider_count ? &providers[n - 1] : nullptr;
}

const char *const ddns_maker = "OpenSwitchTech";
const char *const ddns_contact = "support@openswitchtech.example";
const char *const ddns_checkip6_server = "one.one.one.one";
const char *const ddns_placeholder_password = "nopassword";
