// The dynamic-DNS providers this build knows, by the number ddns_enable
// stores, and the plugins of the inadyn it ships. Number 5 is the custom
// server: its identifier only names the cache files.
#include <initializer_list>
#include <string_view>

#include "services/ddns_providers.h"

namespace {

// The plugins of inadyn 2.10; any other identifier goes through the custom
// form, or inadyn would refuse the whole file.
constexpr std::string_view plugins[] = {
    "default@changeip.com",  "default@cloudflare.com",    "default@cloudxns.net",     "default@ddnss.de",
    "default@dhis.org",      "default@dnsexit.com",       "default@dnsomatic.com",    "default@dnspod.cn",
    "default@domains.google.com", "default@duckdns.org",  "default@duiadns.net",      "default@dyndns.org",
    "default@dynu.com",      "default@dynv6.com",         "default@easydns.com",      "default@freedns.afraid.org",
    "default@freemyip.com",  "default@gira.de",           "default@ipv4.dynv6.com",   "default@loopia.com",
    "default@no-ip.com",     "default@noip.com",          "default@ovh.com",          "default@pdd.yandex.ru",
    "default@selfhost.de",   "default@sitelutions.com",   "default@spdyn.de",         "default@strato.com",
    "default@tunnelbroker.net", "default@zoneedit.com",   "dyndns@3322.org",          "dyndns@he.net",
    "ipv4@nsupdate.info",    "ipv6tb@he.net",
};

constexpr bool has_plugin(std::string_view identifier) {
  for (std::string_view p : plugins)
    if (p == identifier) return true;
  return false;
}

// Row n - 1 belongs to provider n, and that number is what ddns_enable stores. Inserting, removing
// or reordering rows would therefore silently move existing settings to another provider; a new
// one goes at the end, together with a higher ddns_provider_count. One server and path pair serves
// both address families: in row 2 only the IPv6 block uses it, because the IPv4 identifier has a
// plugin, while in row 32 both blocks do. The % marks in the paths are for inadyn to fill in, so
// this text must not be used as a printf format.
constexpr ddns_provider providers[ddns_provider_count] = {
    /*  1 */ {"default@dyndns.org", nullptr, nullptr, nullptr},
    /*  2 */ {"default@freedns.afraid.org", "ipv6@freedns.afraid.org", "sync.afraid.org", "/u/%p/?address=%i"},
    /*  3 */ {"default@ipv4.dynv6.com", "default@dynv6.com", nullptr, nullptr},
    /*  4 */ {"default@noip.com", "ipv6@noip.com", "dynupdate.no-ip.com", "/nic/update?hostname=%h&myip=%i"},
    /*  5 */ {"custom@namecheap", nullptr, nullptr, nullptr},
    /*  6 */ {"default@easydns.com", "ipv6@easydns.com", "api.cp.easydns.com", "/dyn/generic.php?hostname=%h&myip=%i"},
    /*  7 */ {"default@dnsomatic.com", "ipv6@dnsomatic.com", "updates.dnsomatic.com", "/nic/update?hostname=%h&myip=%i"},
    /*  8 */ {"default@zoneedit.com", "ipv6@zoneedit.com", "dynamic.zoneedit.com", "/auth/dynamic.html?host=%h&dnsto=%i"},
    /*  9 */ {"default@changeip.com", "ipv6@changeip.com", "nic.changeip.com", "/nic/update?hostname=%h&myip=%i"},
    /* 10 */ {"default@dnsexit.com", "ipv6@dnsexit.com", "api.dnsexit.com", "/dns/ud/?apikey=%p&host=%h&ip=%i"},
    /* 11 */ {"default@freemyip.com", "ipv6@freemyip.com", "freemyip.com", "/update?token=%p&domain=%h&myip=%i"},
    /* 12 */ {"default@loopia.com", "ipv6@loopia.com", "dyndns.loopia.se", "/?hostname=%h&myip=%i"},
    /* 13 */ {"default@ovh.com", "ipv6@ovh.com", "www.ovh.com", "/nic/update?system=dyndns&hostname=%h&myip=%i"},
    /* 14 */ {"default@ddnss.de", "ipv6@ddnss.de", "ddnss.de", "/upd.php?user=%u&pwd=%p&host=%h&ip6=%i"},
    /* 15 */ {"default@dhis.org", nullptr, nullptr, nullptr},
    /* 16 */ {"dyndns@he.net", "ipv6tb@he.net", nullptr, nullptr},
    /* 17 */ {"default@spdyn.de", "ipv6@spdyn.de", "update.spdyn.de", "/nic/update?hostname=%h&myip=%i"},
    /* 18 */ {"default@sitelutions.com", nullptr, nullptr, nullptr},
    /* 19 */ {"default@strato.com", "ipv6@strato.com", "dyndns.strato.com", "/nic/update?hostname=%h&myip=%i"},
    /* 20 */ {"default@dynu.com", "ipv6@dynu.com", "api.dynu.com", "/nic/update?hostname=%h&myipv6=%i"},
    /* 21 */ {"default@selfhost.de", "ipv6@selfhost.de", "carol.selfhost.de", "/nic/update?hostname=%h&myip=%i"},
    /* 22 */ {"default@gira.de", nullptr, nullptr, nullptr},
    /* 23 */ {"dyndns@3322.org", nullptr, nullptr, nullptr},
    /* 24 */ {"default@duiadns.net", "ipv6@duiadns.net", "ipv6.duiadns.net", "/dynamic.duia?host=%h&password=%p&ip6=%i"},
    /* 25 */ {"default@cloudflare.com", "ipv6@cloudflare.com", "api.cloudflare.com", "/client/v4/zones?name=%h&content=%i"},
    /* 26 */ {"default@dnspod.cn", "ipv6@dnspod.cn", "dnsapi.cn", "/Record.Ddns?login_token=%u,%p&sub_domain=%h&value=%i"},
    /* 27 */ {"default@duckdns.org", "ipv6@duckdns.org", "www.duckdns.org", "/update?domains=%h&token=%u&ipv6=%i"},
    /* 28 */ {"default@tunnelbroker.net", nullptr, nullptr, nullptr},
    /* 29 */ {"ipv4@nsupdate.info", "ipv6@nsupdate.info", "ipv6.nsupdate.info", "/nic/update?hostname=%h&myip=%i"},
    /* 30 */ {"default@pdd.yandex.ru", nullptr, nullptr, nullptr},
    /* 31 */ {"default@cloudxns.net", nullptr, nullptr, nullptr},
    /* 32 */ {"default@ipv64.net", "ipv6@ipv64.net", "ipv64.net", "/nic/update?key=%u&domain=%h&ip=%i"},
    /* 33 */ {"default@desec.io", "ipv6@desec.io", "update.dedyn.io", "/?hostname=%h&myip=%i"},
    /* 34 */ {"default@dynv6.net", "ipv6@dynv6.net", "dynv6.com", "/api/update?hostname=%h&token=%p&ipv4=%i"},
    /* 35 */ {"default@domains.google.com", nullptr, nullptr, nullptr},
    /* 36 */ {"default@goip.de", "ipv6@goip.de", "www.goip.de", "/setip?username=%u&password=%p&subdomain=%h&ip=%i"},
    /* 37 */ {"default@myonlineportal.net", "ipv6@myonlineportal.net", "myonlineportal.net", "/updateddns?hostname=%h&ip=%i"},
    /* 38 */ {"default@dyndns.it", "ipv6@dyndns.it", "update.dyndns.it", "/nic/update?hostname=%h&myip=%i"},
    /* 39 */ {"default@infomaniak.com", "ipv6@infomaniak.com", "infomaniak.com", "/nic/update?hostname=%h&myip=%i"},
    /* 40 */ {"default@all-inkl.com", "ipv6@all-inkl.com", "dyndns.kasserver.com", "/?myip=%i"},
    /* 41 */ {"default@ydns.io", nullptr, "ydns.io", "/api/v1/update/?host=%h&ip=%i"},
    /* 42 */ {"default@dyn.com", "ipv6@dyn.com", "members.dyndns.org", "/nic/update?hostname=%h&myip=%i"},
    /* 43 */ {"default@regfish.de", "ipv6@regfish.de", "dyndns.regfish.de", "/?fqdn=%h&thisipv4=1&forcehost=1&authtype=secure&token=%p&ipv4=%i"},
    /* 44 */ {"default@inwx.de", "ipv6@inwx.de", "dyndns.inwx.com", "/nic/update?hostname=%h&myip=%i"},
    /* 45 */ {"default@gandi.net", "ipv6@gandi.net", "dns.api.gandi.net", "/api/v5/domains/%h/records?ip=%i"},
    /* 46 */ {"default@porkbun.com", "ipv6@porkbun.com", "api.porkbun.com", "/api/json/v3/dns/editByNameType/%h/A?content=%i"},
    /* 47 */ {"default@afraid.org", "ipv6@afraid.org", "freedns.afraid.org", "/nic/update?hostname=%h&myip=%i"},
    /* 48 */ {"default@dtdns.com", nullptr, "www.dtdns.com", "/api/autodns.cfm?id=%h&pw=%p&ip=%i"},
    /* 49 */ {"default@dy.fi", "ipv6@dy.fi", "www.dy.fi", "/nic/update?hostname=%h"},
    /* 50 */ {"default@dnsdynamic.org", nullptr, "www.dnsdynamic.org", "/api/?hostname=%h&myip=%i"},
    /* 51 */ {"default@no-ip.com", nullptr, nullptr, nullptr},
    /* 52 */ {"default@tzo.com", nullptr, "rh.tzo.com", "/webclient/tzoperl.html?TZOName=%h&Email=%u&TZOKey=%p&IPAddress=%i"},
    /* 53 */ {"default@dynsip.org", nullptr, "dynsip.org", "/nic/update?hostname=%h&myip=%i"},
    /* 54 */ {"default@twodns.de", "ipv6@twodns.de", "update.twodns.de", "/update?hostname=%h&ip=%i"},
    /* 55 */ {"default@joker.com", nullptr, "svc.joker.com", "/nic/update?hostname=%h&myip=%i"},
    /* 56 */ {"default@hosting.de", "ipv6@hosting.de", "ddns.hosting.de", "/nic/update?hostname=%h&myip=%i"},
    /* 57 */ {"default@easydns.net", nullptr, "members.easydns.com", "/dyn/dyndns.php?hostname=%h&myip=%i"},
    /* 58 */ {"default@system-ns.com", nullptr, "system-ns.com", "/api?type=dynamic&domain=%h&command=set&token=%p&ip=%i"},
    /* 59 */ {"default@core-networks.de", "ipv6@core-networks.de", "dynamic.core-networks.de", "/?hostname=%h&myip=%i"},
    /* 60 */ {"default@mythic-beasts.com", "ipv6@mythic-beasts.com", "api.mythic-beasts.com", "/dns/v2/dynamic/%h"},
    /* 61 */ {"default@now-dns.com", nullptr, "now-dns.com", "/update?hostname=%h&myip=%i"},
    /* 62 */ {"default@dynserv.org", "ipv6@dynserv.org", "update.dynserv.org", "/nic/update?hostname=%h&myip=%i"},
    /* 63 */ {"default@simply.com", "ipv6@simply.com", "api.simply.com", "/ddns.php?domain=%h&data=%i"},
    /* 64 */ {"default@variomedia.de", "ipv6@variomedia.de", "dyndns.variomedia.de", "/nic/update?hostname=%h&myip=%i"},
    /* 65 */ {"default@pubyun.com", nullptr, "members.3322.net", "/dyndns/update?hostname=%h&myip=%i"},
};

// A second, independent statement of which numbers have an IPv6 identifier. It is not consulted at
// run time, where the ipv6 field alone decides; it exists to be compared with the table during
// compilation.
constexpr bool has_ipv6(int n) {
  for (int v : {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 21, 24, 25, 26, 27, 29,
                32, 33, 34, 36, 37, 38, 39, 40, 42, 43, 44, 45, 46, 47, 49, 54, 56, 59, 60, 62, 63, 64})
    if (v == n) return true;
  return false;
}

// Checks the table in both directions: a number listed above whose row has nullptr fails, and so
// does a row with an IPv6 identifier whose number is not listed. For n = 1 both sides are false
// and for n = 2 both are true, so both pass.
constexpr bool table_matches_ipv6_list() {
  // Counts provider numbers from 1, as has_ipv6 expects, and subtracts one only for the array
  // index.
  for (int n = 1; n <= ddns_provider_count; n++)
    if ((providers[n - 1].ipv6 != nullptr) != has_ipv6(n)) return false;
  return true;
}
// A provider that gains or loses IPv6 needs its row and the list in has_ipv6 changed together, or
// the build stops here. Without this, a misplaced nullptr would go unnoticed: ipv6_identifier in
// ddns.cc would return null and the IPv6 block would simply not be written.
static_assert(table_matches_ipv6_list(), "IPv6 identifiers exactly for the providers that have one");

// Every identifier inadyn lacks has the server and path of its custom form
// (5 takes both from its settings).
constexpr bool custom_form_complete() {
  // Runs over all rows, including those whose pair is nullptr because inadyn has plugins for their
  // identifiers.
  for (int n = 1; n <= ddns_provider_count; n++) {
    const ddns_provider &p = providers[n - 1];
    bool custom = !has_plugin(p.ipv4) || (p.ipv6 && !has_plugin(p.ipv6));
    // Both halves are required, since write_block_body appends server and path to a std::string
    // without testing them, and a null pointer there is undefined behaviour.
    if (n != 5 && custom && !(p.server && p.path)) return false;
  }
  return true;
}
// Taking a name out of the plugin list can also trip this, because each row using that name then
// needs a server and path.
static_assert(custom_form_complete(), "an update server and path for each provider inadyn has no plugin for");

}  // namespace

const ddns_provider *ddns_provider_of(int n) {
  return n >= 1 && n <= ddns_provider_count ? &providers[n - 1] : nullptr;
}

// Null counts as having no plugin. The test must stay on the left of the && so that has_plugin
// never sees a null pointer.
bool ddns_has_plugin(const char *identifier) { return identifier && has_plugin(identifier); }

// A const object at namespace scope is normally private to its source file; the extern
// declarations in the included header are what make these four visible to ddns.cc. This one and
// the contact below are put between double quotes in inadyn's file without a check, so neither may
// contain a quote, a backslash or a line break.
const char *const ddns_maker = "OpenSwitchTech";
const char *const ddns_contact = "support@openswitchtech.example";
// Belongs with the fixed checkip-path that write_providers writes on the next line, so a different
// host needs a matching path there. It is used only in the IPv6 block, and only when ddns_wan_ip
// is not 1.
const char *const ddns_checkip6_server = "one.one.one.one";
// Written for providers 27 and 32 in place of the stored ddns_passwd. Their update paths carry %u
// and no %p, so the user name setting holds what identifies the account.
const char *const ddns_placeholder_password = "nopassword";
