// DNS forwarder and DHCP server: dnsmasq, with dnscrypt-proxy in front when
// asked, and the services restart_dns and dns_clear_resolv.
// Reads lan_*, dhcp_*, dhcpd_*, dnsmasq_*, dns_*, dnsipv6_*, mdhcpd*,
// static_lease*, chilli/hotss/pptpd/privoxy/tor/smartdns/recursive_dns
// switches, ipv6_enable, ntp_enable, wan_domain, wan_wins. Clears dns_crypt
// or recursive_dns where a forwarder takes precedence.
// Writes /tmp/dnsmasq.conf, the resolver files, static-lease entries of
// /tmp/hosts; runs dnscrypt-proxy and dnsmasq.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/stops.h"
#include "lan/lan.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/dns_conf.h"
#include "services/dns_data.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

// Builds dnsmasq's configuration from the settings and starts, restarts or stops the daemon.
// start_dnsmasq settles which local forwarder is used, lets build_dnsmasq_config collect the text
// through the write_ helpers, writes the file, then updates the hosts file and launches dnsmasq.
// The entry parsers run before the lines that use their result, and leave out a bad entry while
// keeping the others. The static leases that were accepted travel back with the text, so the hosts
// file names the same machines as the dhcp-host lines.
const char tag[] = "dnsmasq";
const char conf_path[] = "/tmp/dnsmasq.conf";

// Whether dnsmasq is told to listen on the LAN at all. With dhcpfwd_enable in use it is not,
// except when dns_crypt is 1.
bool lan_listened(void) { return nvram_matchi("dhcpfwd_enable", 0) || nvram_matchi("dns_crypt", 1); }

// Narrower than lan_listened: the LAN can be listened on for DNS while no DHCP is served there.
bool lan_dhcp_served(void) {
  return !getWET() && nvram_match("lan_proto", "dhcp") && nvram_matchi("dhcpfwd_enable", 0);
}

// Which local forwarder answers: smartdns wins over dnscrypt-proxy, which
// wins over the recursive resolver (the start clears the settings that lose).
struct forwarders {
  bool smartdns, crypt, recursive;
};

forwarders forwarders_in_force(void) {
  forwarders f;
  f.smartdns = nvram_matchi("smartdns", 1);
  f.crypt = !f.smartdns && nvram_matchi("dns_crypt", 1);
  // This excludes crypt only. With smartdns and recursive_dns both at 1 both flags are true, which
  // is why build_dnsmasq_config tests smartdns again before it names port 7053.
  f.recursive = !f.crypt && nvram_matchi("recursive_dns", 1);
  return f;
}

unsigned ipv4_host_order(std::string_view text) {
  std::optional<in_addr> a = parse_ipv4(text);
  return a ? ntohl(a->s_addr) : 0;
}

std::string ipv4_text(unsigned host_order) {
  char buf[INET_ADDRSTRLEN];
  // The longest result, four three-digit numbers with three dots, is 15 characters and fills the
  // buffer exactly with its terminator.
  snprintf(buf, sizeof buf, "%u.%u.%u.%u", (host_order >> 24) & 0xff, (host_order >> 16) & 0xff,
           (host_order >> 8) & 0xff, host_order & 0xff);
  return buf;
}

// A DHCP range first..last inside the subnet of mask, or nullopt (logged):
// dnsmasq refuses its whole file over a range that leaves its subnet, and
// every interface would lose DNS with its DHCP. A range that starts inside
// and runs past the subnet ends at its last host instead.
struct range {
  unsigned first, last;
};

std::optional<range> range_in_subnet(const char *setting, unsigned first, unsigned long long count, unsigned mask) {
  unsigned network = first & mask, final_host = (network | ~mask) - 1;
  if (first == network || first > final_host || count == 0) {
    log_refused(tag, setting, ipv4_text(first), "the range holds no host of its subnet");
    return std::nullopt;
  }
  // Added in 64 bits, so a large count cannot wrap round and look like a small range. A first host
  // of .100 with a count of 200 gives .299, which is then cut to .254.
  unsigned long long last = first + count - 1;
  if (last > final_host) {
    ost_loginfo(tag, "%s: the range reaches past its subnet and ends at %s\n", setting,
                ipv4_text(final_host).c_str());
    last = final_host;
  }
  return range{first, static_cast<unsigned>(last)};
}

// One entry of mdhcpd: "ifname>state>first>count>lease".
struct extra_dhcp {
  std::string ifname, state, lease;
  std::string ipaddr, netmask;
  // Set only for an entry that is on; readers test on() before using it.
  range hosts{0, 0};
  // Only the exact text "On" gives DHCP. A state that is neither "On" nor "Off" keeps the entry in
  // the list, so its interface is listened on but gets no range.
  bool on() const { return state == "On"; }
};

// The entries that count: interface with an address and a mask, and every
// field fit for the line it goes into. A bad entry is left out alone.
std::vector<extra_dhcp> extra_dhcp_entries(void) {
  std::vector<extra_dhcp> list;
  long long n = nvram_geti("mdhcpd_count");
  long long idx = 0;
  for (std::string_view word : words(nvram_safe_get("mdhcpd"), " ")) {
    // Skipped and refused words count too: the limit is on the position in the setting, not on the
    // entries accepted.
    if (idx++ >= n) break;
    auto field = [&](int i) { return std::string(entry_field(word, i).value_or("")); };
    extra_dhcp e{field(0), field(1), field(4), "", "", {0, 0}};
    // Minutes, since write_dhcp_block appends "m": 3660 is 61 hours.
    if (e.lease.empty()) e.lease = "3660";
    if (e.state == "Off") continue;
    if (e.ifname.empty() || !conf_check(tag, "mdhcpd", e.ifname.c_str(), VK_IFNAME)) continue;
    e.ipaddr = nvram_nget("%s_ipaddr", e.ifname.c_str());
    e.netmask = nvram_nget("%s_netmask", e.ifname.c_str());
    // conf_check lets an empty value through, so emptiness needs a test of its own.
    if (e.ipaddr.empty() || e.netmask.empty()) continue;
    // The key is built only so that a refusal in the log names the setting at fault.
    std::string key = e.ifname + "_ipaddr";
    if (!conf_check(tag, key.c_str(), e.ipaddr.c_str(), VK_IPV4)) continue;
    key = e.ifname + "_netmask";
    if (!conf_check(tag, key.c_str(), e.netmask.c_str(), VK_IPV4)) continue;
    if (e.on()) {
      // The first host is stored as a last octet, hence the limit of 254; the count may span more
      // than one octet.
      std::optional<long long> first = parse_int(field(2), 1, 254), count = parse_int(field(3), 1, 65535);
      // VK_IPV4 proved only a dotted address. The arithmetic below needs a real netmask, so
      // parse_netmask has to pass before it.
      if (!first || !count || !parse_netmask(e.netmask) || !conf_check(tag, "mdhcpd", e.lease.c_str(), VK_NUMBER)) {
        log_refused(tag, "mdhcpd", word, "not a range of its interface's subnet");
        continue;
      }
      unsigned mask = ipv4_host_order(e.netmask);
      unsigned net = ipv4_host_order(e.ipaddr) & mask;
      std::optional<range> r = range_in_subnet("mdhcpd", (net & 0xffffff00u) | static_cast<unsigned>(*first),
                                               static_cast<unsigned long long>(*count), mask);
      if (!r) continue;
      e.hosts = *r;
    }
    list.push_back(e);
  }
  return list;
}

// A name that dnsmasq reads as something else in a dhcp-host line: one of
// its keywords ("ignore" denies the client its lease), a lease time ("45m")
// or an address.
bool lease_name_changes_meaning(std::string_view name) {
  // Lengths are compared first, so "ignored" remains a usable name while "IGNORE" is refused.
  for (const char *word : {"ignore", "infinite", "deleted"})
    if (name.size() == strlen(word) && !strncasecmp(name.data(), word, name.size())) return true;
  size_t digits = 0;
  while (digits < name.size() && isdigit(static_cast<unsigned char>(name[digits]))) digits++;
  // Refuses "45" and "45m" but accepts "45min" and "m45". The length is tested before name[digits]
  // is read, so the index stays inside the name.
  if (digits && (digits == name.size() || (digits + 1 == name.size() && strchr("smhdwSMHDW", name[digits]))))
    return true;
  // A dotted address gets past the digit test, which stops at its first dot.
  return parse_ipv4(name).has_value();
}

// static_leases: "mac=hostname=address=minutes" entries; one that does not
// fit its line is refused whole, never cut.
std::vector<static_lease> static_lease_entries(void) {
  std::vector<static_lease> list;
  long long n = nvram_geti("static_leasenum");
  long long idx = 0;
  for (std::string_view word : words(nvram_safe_get("static_leases"), " ")) {
    if (idx++ >= n) break;
    auto field = [&](int i) { return std::string(entry_field(word, i, '=').value_or("")); };
    static_lease l{field(0), field(1), field(2), field(3)};
    // The lease time alone may be empty, and then becomes "infinite" in the dhcp-host line. The
    // other three are tested here because conf_check accepts empty values.
    if (l.mac.empty() || l.name.empty() || l.ip.empty()) continue;
    // A "," in any field would add options to the dhcp-host line.
    if (!conf_check(tag, "static_leases", l.mac.c_str(), VK_MAC) ||
        !conf_check(tag, "static_leases", l.name.c_str(), VK_DOMAIN) ||
        !conf_check(tag, "static_leases", l.ip.c_str(), VK_IPV4) ||
        !conf_check(tag, "static_leases", l.lease.c_str(), VK_NUMBER))
      continue;
    // This comes after the VK_DOMAIN check because a word such as "infinite" can be a well-formed
    // name and still change the line.
    if (lease_name_changes_meaning(l.name)) {
      log_refused(tag, "static_leases", l.name, "dnsmasq reads it as a keyword, a lease time or an address");
      continue;
    }
    list.push_back(l);
  }
  return list;
}

// Other interfaces that have an address of their own and are not the WAN.
std::vector<std::string> other_interfaces(void) {
  std::vector<std::string> list;
  char wan[32];
  safe_get_wan_face(wan, sizeof(wan));
  std::string_view lan = nvram_safe_get("lan_ifname");
  std::string all = getIfLists();
  for (std::string_view word : words(all, " ")) {
    if (word == wan || word == lan) continue;
    // A copy, because the C-style calls below need a terminated string and a string_view does not
    // promise one.
    std::string name(word);
    const char *addr = nvram_nget("%s_ipaddr", name.c_str());
    if (!*addr || !strcmp(addr, "0.0.0.0")) continue;
    if (!conf_check(tag, "interface list", name.c_str(), VK_IFNAME)) continue;
    list.push_back(name);
  }
  return list;
}

// Joined with "," so that a missing part never leaves an empty item.
void add_item(std::string &items, const char *item) {
  // Null is accepted so that callers can pass the result of conf_get straight in: a refused value
  // just drops out of the list.
  if (!item || !*item) return;
  if (!items.empty()) items += ',';
  items += item;
}

// Collects everything dnsmasq listens on into one line, by interface name or by address. The
// hotspot settings are looked at first, then pptpd, then the ordinary case; the mdhcpd entries are
// appended at the end.
void write_listen_line(config_lines &c, const std::vector<extra_dhcp> &extra) {
  bool listened = lan_listened();
  const char *lan_if = conf_get(tag, "lan_ifname", VK_IFNAME);
  bool pptpd = nvram_matchi("pptpd_enable", 1);
  std::string items;
  const char *directive;
  if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
    directive = "interface";
    // hotss_interface is used when both hotspot switches are on.
    const char *key = nvram_matchi("hotss_enable", 1) ? "hotss_interface" : "chilli_interface";
    const char *hs = conf_get(tag, key, VK_IFNAME);
    add_item(items, hs);
    // Skips the LAN when the hotspot already runs on it, so that it is not listed twice. A refused
    // hotspot interface is null and must not reach strcmp.
    if (listened && lan_if && (!hs || strcmp(hs, lan_if))) add_item(items, lan_if);
  } else if (pptpd) {
    directive = "listen-address";
    // Given only listen-address lines, dnsmasq does not add the loopback by itself, and the
    // router's own lookups would go unanswered.
    add_item(items, "127.0.0.1");
    if (listened) {
      add_item(items, conf_get(tag, "lan_ipaddr", VK_IPV4));
      char v6[INET6_ADDRSTRLEN];
      // lan_if can be null after a refusal or empty when unset; both are excluded before the
      // address lookup.
      if (nvram_matchi("ipv6_enable", 1) && lan_if && *lan_if)
        add_item(items, getifaddr(lan_if, AF_INET6, v6, sizeof(v6)));
    }
    for (const std::string &i : other_interfaces()) {
      std::string key = i + "_ipaddr";
      add_item(items, conf_get(tag, key.c_str(), VK_IPV4));
    }
    if (nvram_exists("dnsmasq_addlisten")) add_item(items, conf_get(tag, "dnsmasq_addlisten", VK_IP));
  } else {
    directive = "interface";
    if (listened) add_item(items, lan_if);
    for (const std::string &i : other_interfaces()) add_item(items, i.c_str());
    if (nvram_exists("dnsmasq_addif")) add_item(items, conf_get(tag, "dnsmasq_addif", VK_IFNAME));
    if (nvram_exists("dnsmasq_addifvpn")) add_item(items, conf_get(tag, "dnsmasq_addifvpn", VK_IFNAME));
  }
  for (const extra_dhcp &e : extra) {
    if (pptpd) {
      add_item(items, e.ipaddr.c_str());
      char v6[INET6_ADDRSTRLEN];
      if (nvram_matchi("ipv6_enable", 1)) add_item(items, getifaddr(e.ifname.c_str(), AF_INET6, v6, sizeof(v6)));
    } else {
      add_item(items, e.ifname.c_str());
    }
  }
  c.addf(directive, "%s=%s", directive, items.c_str());
}

// Writes a range and an advertisement line for each listed interface. One refused value among the
// four drops all of these, but the three fixed lines at the end are still written.
void write_ipv6_ranges(config_lines &c) {
  const char *start = conf_get(tag, "dnsipv6_range_start", VK_IPV6_HOST);
  const char *end = conf_get(tag, "dnsipv6_range_end", VK_IPV6_HOST);
  const char *lease = conf_get(tag, "dnsipv6_leasetime", VK_NUMBER);
  const char *ralife = conf_get(tag, "dnsipv6_ralifetime", VK_NUMBER);
  if (start && end && lease && ralife) {
    // An empty dnsipv6_rastate counts as 0 here: both give "ra-stateless", and another value gives
    // "slaac".
    const char *mode = nvram_invmatchi("dnsipv6_rastate", 0) && *nvram_safe_get("dnsipv6_rastate")
                           ? "slaac"
                           : "ra-stateless";
    // A stored 0 means no expiry; 1440 becomes "1440m".
    std::string time = !strcmp(lease, "0") ? "infinite" : std::string(lease) + "m";
    for (std::string_view word : words(nvram_safe_get("dnsipv6_interfaces"), " ")) {
      std::string ifname(word);
      if (!conf_check(tag, "dnsipv6_interfaces", ifname.c_str(), VK_IFNAME)) continue;
      // Start and end are host parts only. "constructor" makes dnsmasq take the prefix from the
      // interface's own address, so the line stays valid when the provider hands out a new prefix.
      c.addf("dnsipv6_interfaces", "dhcp-range=::%s,::%s,constructor:%s,ra-names,%s,%s", start, end,
             ifname.c_str(), mode, time.c_str());
      c.addf("dnsipv6_interfaces", "ra-param=%s,10,%s", ifname.c_str(), ralife);
    }
  }
  c.fixed("enable-ra");
  c.fixed("quiet-dhcp6");
  c.fixed("quiet-ra");
}

// The domain handed to clients comes from the WAN or from lan_domain. wan_get_domain is tried only
// when wan_domain is empty; a refused wan_domain ends in no domain line at all. The key follows
// the source, so it names the setting really used.
void write_domain(config_lines &c) {
  const char *domain;
  const char *key = "lan_domain";
  if (nvram_match("dhcp_domain", "wan")) {
    key = "wan_domain";
    domain = conf_get(tag, key, VK_DOMAIN);
    if (domain && !*domain) {
      key = "wan_get_domain";
      domain = conf_get(tag, key, VK_DOMAIN);
    }
  } else {
    domain = conf_get(tag, key, VK_DOMAIN);
  }
  if (domain && *domain) c.addf(key, "domain=%s", domain);
}

// Called only when dnsmasq's own DNS is off and clients must be told where to ask. With the
// recursive resolver or smartdns in use that is the router itself; otherwise clients get the
// servers from get_dns_list.
void write_client_dns(config_lines &c, const forwarders &f, const char *lan_ip) {
  if (f.recursive || f.smartdns) {
    if (*lan_ip) c.addf("lan_ipaddr", "dhcp-option=6,%s", lan_ip);
    return;
  }
  // Each server is added with a leading comma, so the format strings below have none before their
  // %s. The colon tells IPv6 apart, which dnsmasq wants in square brackets.
  std::string v4, v6;
  dns_lists *dns = get_dns_list(1);
  for (const std::string &s : dns->dns_server) {
    if (s.find(':') != std::string::npos)
      v6 += ",[" + s + "]";
    else
      v4 += "," + s;
  }
  // The servers have been copied into v4 and v6 by now, so the list can be released before the
  // lines are written.
  free_dns_list(dns);
  if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1) && !v6.empty())
    c.addf("wan_dns", "dhcp-option=option6:dns-server%s", v6.c_str());
  if (!v4.empty()) c.addf("wan_dns", "dhcp-option=option:dns-server%s", v4.c_str());
}

// The LAN's own range, or nullopt when a setting it needs fails (logged):
// then only the LAN's DHCP is left out.
std::optional<range> lan_range(void) {
  const char *start = conf_get(tag, "dhcp_start", VK_IPV4);
  const char *num = conf_get(tag, "dhcp_num", VK_NUMBER);
  const char *mask = conf_get(tag, "lan_netmask", VK_IPV4);
  // Null means refused and already logged; empty means unset, and leaves the range out without a
  // log line.
  if (!start || !*start || !num || !*num || !mask || !*mask) return std::nullopt;
  if (!parse_netmask(mask)) {
    log_refused(tag, "lan_netmask", mask, "not a netmask");
    return std::nullopt;
  }
  // VK_NUMBER has limited num to 2^31-1, so atoll cannot overflow here. A stored 0 is turned away
  // by range_in_subnet.
  return range_in_subnet("dhcp_start", ipv4_host_order(start), static_cast<unsigned long long>(atoll(num)),
                         ipv4_host_order(mask));
}

// Writes the DHCP half of the file: lease storage, limits, per-interface gateways, ranges and
// fixed leases. The LAN's lines depend on lan_served, those of an mdhcpd entry on its on(), so
// either can be missing without harming the other.
void write_dhcp_block(config_lines &c, const forwarders &f, const std::vector<extra_dhcp> &extra,
                      const std::vector<static_lease> &leases, bool jffs) {
  const char *lan_if = conf_get(tag, "lan_ifname", VK_IFNAME);
  const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
  if (!lan_if) lan_if = "";
  // write_client_dns dereferences lan_ip without a null test and relies on this replacement.
  if (!lan_ip) lan_ip = "";
  bool served = lan_dhcp_served();
  // Without its interface and gateway the LAN's lines would have empty
  // fields; the other interfaces are served all the same.
  bool lan_served = served && *lan_if && *lan_ip;
  if (served && !lan_served) ost_loginfo(tag, "LAN DHCP left out: lan_ifname or lan_ipaddr unusable\n");

  // With leasefile-ro dnsmasq keeps no lease file and leaves the storage to the script; otherwise
  // the leases go to the file chosen by jffs.
  if (nvram_matchi("dhcpd_usenvram", 1)) {
    c.fixed("leasefile-ro");
    c.fixed("dhcp-script=/etc/lease_update.sh");
  } else {
    c.addf("dhcp-leasefile", "dhcp-leasefile=%s", lease_file(jffs));
  }

  // The limit covers all ranges together. A dhcp_num of 50, 3 static leases and an extra range
  // from .100 to .149 give 50 + 3 + 50 = 103.
  long long max = 0;
  if (served) max += nvram_geti("dhcp_num") + nvram_geti("static_leasenum");
  for (const extra_dhcp &e : extra)
    if (e.on()) max += e.hosts.last - e.hosts.first + 1;
  c.addf("dhcp_num", "dhcp-lease-max=%lld", max);

  // Option 3 is the default gateway. dnsmasq tags a request with the name of the interface it came
  // in on, so leading with that name gives each network its own gateway.
  if (lan_served) c.addf("lan_ipaddr", "dhcp-option=%s,3,%s", lan_if, lan_ip);
  for (const extra_dhcp &e : extra)
    if (e.on()) c.addf("mdhcpd", "dhcp-option=%s,3,%s", e.ifname.c_str(), e.ipaddr.c_str());

  const char *wins = conf_get(tag, "wan_wins", VK_IPV4);
  if (wins && *wins && strcmp(wins, "0.0.0.0")) c.addf("wan_wins", "dhcp-option=44,%s", wins);

  // Port 0 switches off DNS and leaves DHCP running. dnsmasq would otherwise offer itself as the
  // resolver, so the real ones have to be named.
  if (nvram_matchi("dns_dnsmasq", 0)) {
    c.fixed("port=0");
    write_client_dns(c, f, lan_ip);
  }
  if (nvram_matchi("auth_dnsmasq", 1)) c.fixed("dhcp-authoritative");

  if (lan_served) {
    const char *lease = conf_get(tag, "dhcp_lease", VK_NUMBER);
    // A refused lease time skips lan_range altogether. Once a range exists lan_netmask has passed
    // its checks, which is why the line below can read it unchecked.
    std::optional<range> r = lease ? lan_range() : std::nullopt;
    if (r)
      c.addf("lan_netmask", "dhcp-range=%s,%s,%s,%s,%sm", lan_if, ipv4_text(r->first).c_str(),
             ipv4_text(r->last).c_str(), nvram_safe_get("lan_netmask"), lease);
  }
  for (const extra_dhcp &e : extra)
    if (e.on())
      c.addf("mdhcpd", "dhcp-range=%s,%s,%s,%s,%sm", e.ifname.c_str(), ipv4_text(e.hosts.first).c_str(),
             ipv4_text(e.hosts.last).c_str(), e.netmask.c_str(), e.lease.c_str());

  for (const static_lease &l : leases)
    c.addf("static_leases", "dhcp-host=%s,%s,%s,%s", l.mac.c_str(), l.name.c_str(), l.ip.c_str(),
           l.lease.empty() ? "infinite" : (l.lease + "m").c_str());
}

void write_dnssec_and_filters(config_lines &c, const forwarders &f) {
  c.fixed("bogus-priv");
  c.fixed("conf-file=/etc/rfc6761.conf");
  c.fixed("clear-on-reload");
  bool dnssec = nvram_matchi("dnssec", 1);
  if (dnssec) {
    c.fixed("conf-file=/etc/trust-anchors.conf");
    c.fixed("dnssec");
    // Without a set clock every signature would look expired or not yet valid.
    if (!nvram_matchi("ntp_enable", 1)) c.fixed("dnssec-no-timecheck");
    // Written in both cases, so the outcome does not depend on dnsmasq's own default.
    c.fixed(nvram_matchi("dnssec_cu", 1) ? "dnssec-check-unsigned" : "dnssec-check-unsigned=no");
  }
  if (nvram_matchi("dnssec_proxy", 1)) c.fixed("proxy-dnssec");
  if (nvram_matchi("dnsmasq_rc", 1)) c.fixed("dhcp-rapid-commit");
  if (nvram_matchi("dnsmasq_no_dns_rebind", 1)) c.fixed("stop-dns-rebind");
  if (nvram_matchi("dnsmasq_add_mac", 1)) c.fixed("add-mac");

  // Option 252 carries the proxy autodiscovery address. Without privoxy a bare newline is sent, a
  // common way to stop clients asking again; the file holds a backslash and an n there, not a line
  // break.
  if (!nvram_matchi("privoxy_enable", 1)) {
    c.fixed("dhcp-option=252,\"\\n\"");
  } else if (nvram_matchi("privoxy_transp_enable", 1)) {
    c.fixed(std::string("dhcp-option=252,") + privoxy_wpad_url);
  } else {
    const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
    if (lan_ip && *lan_ip) c.addf("lan_ipaddr", "dhcp-option=252,http://%s/wpad.dat", lan_ip);
  }

  // Searched as plain text for the two limits below: where the administrator's lines mention one,
  // the stored or default value is not written beside it.
  const char *options = nvram_safe_get("dnsmasq_options");
  // smartdns sits behind dnsmasq here, so a second cache is switched off. With DNSSEC on the cache
  // stays, because dnsmasq refuses to validate with a cache smaller than its default.
  if (f.smartdns && !dnssec)
    c.fixed("cache-size=0");
  else if (!strstr(options, "cache-size="))
    c.addf("dnsmasq_cachesize", "cache-size=%d", nvram_default_geti("dnsmasq_cachesize", 1500));
  if (!strstr(options, "dns-forward-max="))
    c.addf("dnsmasq_forward_max", "dns-forward-max=%d", nvram_default_geti("dnsmasq_forward_max", 150));

  // A server line with no address after the domain keeps that name and everything below it from
  // being forwarded; only local data can answer it.
  if (nvram_matchi("dnsmasq_ms_telemetry", 1))
    for (size_t i = 0; i < ms_telemetry_count; i++) c.fixed(std::string("server=/") + ms_telemetry_hosts[i] + "/");
  if (nvram_matchi("dnsmasq_ubnt_telemetry", 1))
    for (size_t i = 0; i < ubnt_telemetry_count; i++)
      c.fixed(std::string("server=/") + ubnt_telemetry_hosts[i] + "/");
  if (nvram_matchi("dns_redirectdot", 1)) c.fixed(std::string("address=/") + dns_fallback_canaries + "/");

  // The administrator's own lines, as they are: several lines are meant.
  for (std::string_view line : words(options, "\n")) c.add("dnsmasq_options", line);
}

void start_dnscrypt(void) {
  // An earlier instance would still hold port 30. That address and port must match the server line
  // in build_dnsmasq_config.
  stop_process("dnscrypt-proxy", "daemon");
  int ret = log_eval_va("dnscrypt-proxy", "-d", "-S", "-a", "127.0.0.1:30", "-R",
                        nvram_safe_get("dns_crypt_resolver"), "-L",
                        "/etc/dnscrypt/dnscrypt-resolvers.csv", nullptr);
  ost_logstart("dnscrypt-proxy", ret);
}

// The hosts file and the stored leases follow the static leases written.
void apply_static_leases(const std::vector<static_lease> &leases, bool leases_changed, bool recursive) {
  bool hosts_rebuilt = false;
  for (const static_lease &l : leases) {
    // Stored leases are dropped only after an edit of static_leases, and only for the addresses
    // now in the list, so an old lease cannot compete with the new assignment.
    if (leases_changed) {
      std::string key = "dnsmasq_lease_" + l.ip;
      if (nvram_exists(key.c_str())) nvram_unset(key.c_str());
    }
    if (recursive) continue;
    // Done once, just before the first append. With no leases, or with the recursive resolver in
    // use, this function leaves the hosts file alone.
    if (!hosts_rebuilt) {
      rebuild_hosts();
      hosts_rebuilt = true;
    }
    append_host_entry(l.name.c_str(), l.ip.c_str(), 1);
  }
}

}  // namespace

dnsmasq_config build_dnsmasq_config(bool jffs) {
  forwarders f = forwarders_in_force();
  std::vector<extra_dhcp> extra = extra_dhcp_entries();
  config_lines c(tag);
  write_listen_line(c, extra);
  c.fixed("resolv-file=/tmp/resolv.dnsmasq");
  if (nvram_matchi("dnsmasq_strict", 1)) c.fixed("strict-order");
  // no-resolv goes with each local forwarder: without it dnsmasq would also use the servers from
  // the resolv-file named above and bypass the forwarder.
  if (f.smartdns) {
    c.fixed("server=127.0.0.1#6053");
    c.fixed("no-resolv");
  }
  if (f.crypt) {
    c.fixed("server=127.0.0.1#30");
    c.fixed("no-resolv");
  }
  if (f.recursive && !f.smartdns) {
    c.fixed("server=127.0.0.1#7053");
    c.fixed("no-resolv");
  }
  // No no-resolv here, so this server is added to the others instead of replacing them.
  if (nvram_match("tor_enable", "1") && !f.smartdns) {
    const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
    if (lan_ip && *lan_ip) c.addf("lan_ipaddr", "server=%s#5353", lan_ip);
  }
  if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1)) write_ipv6_ranges(c);
  write_domain(c);
  dnsmasq_config conf;
  // Static leases are read only when DHCP is served somewhere. Otherwise conf.leases stays empty
  // and start_dnsmasq adds no host entries.
  if (lan_dhcp_served() || nvram_geti("mdhcpd_count") > 0) {
    if (nvram_geti("static_leasenum") > 0) conf.leases = static_lease_entries();
    write_dhcp_block(c, f, extra, conf.leases, jffs);
  }
  write_dnssec_and_filters(c, f);
  conf.text = c.text();
  return conf;
}

int start_dnsmasq(void) {
  // A LAN set to serve DHCP needs this daemon, so a stored 0 is turned back to 1 and committed
  // before the switch is tested.
  if (nvram_match("lan_proto", "dhcp") && nvram_matchi("dnsmasq_enable", 0)) {
    nvram_seti("dnsmasq_enable", 1);
    nvram_async_commit();
  }
  if (!nvram_matchi("dnsmasq_enable", 1)) {
    stop_dnsmasq();
    return 0;
  }
  start_smartdns();
  // Asked before the file is built, and kept until apply_static_leases uses it after the write.
  bool leases_changed = nvram_state_change("static_leases");
  update_timezone();
  if (nvram_matchi("dns_crypt", 1)) start_dnscrypt();

  forwarders f = forwarders_in_force();
  // build_dnsmasq_config works out the forwarders again from the settings. Clearing the losers
  // first does not change the winner, so both calls agree.
  if (f.smartdns) nvram_seti("dns_crypt", 0);
  if (f.crypt) nvram_seti("recursive_dns", 0);
  dnsmasq_config conf = build_dnsmasq_config(leases_on_jffs());
  // A failed write ends the start before the hosts file is changed or dnsmasq is launched.
  if (write_daemon_conf(tag, conf_path, conf.text, 0644)) return 1;
  apply_static_leases(conf.leases, leases_changed, f.recursive);

  dns_to_resolv();
  // dnsmasq executes this file itself when dhcp-script is set, so it needs the execute bit.
  chmod("/etc/lease_update.sh", 0700);
  char path[128];
  getdefaultconfig("dnsmasq", path, sizeof(path), "dnsmasq.conf");
  // dnsmasq gives up root by default; here it keeps it, and the lease script with its mode of 0700
  // can run.
  int ret = log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", path, nullptr);
  ost_logstart("dnsmasq", ret);
  return ret ? 1 : 0;
}

int restart_dnsmasq(void) {
  stop_dnsmasq();
  return start_dnsmasq();
}

int restart_dns_main(int, char **) {
  // start_dnsmasq returns before start_smartdns when dnsmasq is disabled. The stop and start below
  // therefore give smartdns a fresh run in both cases. Results are not passed on: the service
  // reports 0.
  restart_dnsmasq();
  stop_smartdns();
  start_smartdns();
  return 0;
}

// Stops dnsmasq and replaces the resolver file by a single space, which leaves no nameserver line
// in it.
int start_dns_clear_resolv(void) {
  stop_process("dnsmasq", "daemon");
  if (write_file_atomic("/tmp/resolv.conf", " ", 0644)) {
    ost_loginfo(tag, "cannot write /tmp/resolv.conf: %s\n", strerror(errno));
    return 1;
  }
  return 0;
}
