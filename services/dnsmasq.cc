// DNS forwarder and DHCP server: dnsmasq, with dnscrypt-proxy in front when
// asked, and the services restart_dns and dns_clear_resolv.
// Reads lan_*, dhcp_*, dhcpd_*, dnsmasq_*, dns_*, dnsipv6_*, mdhcpd*,
// static_lease*, chilli/hotss/pptpd/privoxy/tor/smartdns/recursive_dns
// switches, ipv6_enable, ntp_enable, wan_domain, wan_wins. Clears dns_crypt
// or recursive_dns where a forwarder takes precedence.
// Writes /tmp/dnsmasq.conf, the resolver files, static-lease entries of
// /tmp/hosts; runs dnscrypt-proxy and dnsmasq.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

const char tag[] = "dnsmasq";
const char conf_path[] = "/tmp/dnsmasq.conf";
const char jffs_leases[] = "/jffs/dnsmasq.leases";
const char tmp_leases[] = "/tmp/dnsmasq.leases";

bool lan_listened(void) { return nvram_matchi("dhcpfwd_enable", 0) || nvram_matchi("dns_crypt", 1); }

bool lan_dhcp_served(void) {
  return !getWET() && nvram_match("lan_proto", "dhcp") && nvram_matchi("dhcpfwd_enable", 0);
}

// One entry of mdhcpd: "ifname>state>first>count>lease".
struct extra_dhcp {
  int index;
  std::string ifname, state, first, count, lease;
  std::string ipaddr, netmask;
  bool on() const { return state == "On"; }
};

std::string field(const char *entry, int idx) {
  char buf[64];
  const char *f = getentrybyidx(buf, sizeof(buf), entry, idx);
  return f ? f : "";
}

// The entries that count: interface with an address and a mask, and every
// field fit for the line it goes into.
std::vector<extra_dhcp> extra_dhcp_entries(void) {
  std::vector<extra_dhcp> list;
  int n = nvram_geti("mdhcpd_count");
  const char *all = nvram_safe_get("mdhcpd");
  char word[256];
  int idx = 0;
  for (const char *c = foreach_first(all, word, " ", sizeof(word)); *word && idx < n;
       c = foreach_last(c, word, " ", sizeof(word)), idx++) {
    extra_dhcp e{idx, field(word, 0), field(word, 1), field(word, 2), field(word, 3), field(word, 4), "", ""};
    if (e.lease.empty()) e.lease = "3660";
    if (e.state == "Off") continue;
    if (e.ifname.empty() || !conf_check(tag, "mdhcpd", e.ifname.c_str(), VK_IFNAME)) continue;
    e.ipaddr = nvram_nget("%s_ipaddr", e.ifname.c_str());
    e.netmask = nvram_nget("%s_netmask", e.ifname.c_str());
    if (e.ipaddr.empty() || e.netmask.empty()) continue;
    std::string key = e.ifname + "_ipaddr";
    if (!conf_check(tag, key.c_str(), e.ipaddr.c_str(), VK_IPV4)) continue;
    key = e.ifname + "_netmask";
    if (!conf_check(tag, key.c_str(), e.netmask.c_str(), VK_IPV4)) continue;
    if (e.on() && (e.first.empty() || e.count.empty() ||
                   !conf_check(tag, "mdhcpd", e.first.c_str(), VK_NUMBER) ||
                   !conf_check(tag, "mdhcpd", e.count.c_str(), VK_NUMBER) ||
                   !conf_check(tag, "mdhcpd", e.lease.c_str(), VK_NUMBER)))
      continue;
    list.push_back(e);
  }
  return list;
}

// One entry of static_leases: "mac=hostname=address=minutes".
struct static_lease {
  std::string mac, name, ip, lease;
};

std::vector<static_lease> static_lease_entries(void) {
  std::vector<static_lease> list;
  int n = nvram_geti("static_leasenum");
  const char *all = nvram_safe_get("static_leases");
  char word[256];
  int idx = 0;
  for (const char *c = foreach_first(all, word, " ", sizeof(word)); *word && idx < n;
       c = foreach_last(c, word, " ", sizeof(word)), idx++) {
    char buf[128];
    static_lease l;
    const char *f;
    if ((f = getentrybyidx_d(buf, sizeof(buf), word, 0, "="))) l.mac = f;
    if ((f = getentrybyidx_d(buf, sizeof(buf), word, 1, "="))) l.name = f;
    if ((f = getentrybyidx_d(buf, sizeof(buf), word, 2, "="))) l.ip = f;
    if ((f = getentrybyidx_d(buf, sizeof(buf), word, 3, "="))) l.lease = f;
    if (l.mac.empty() || l.name.empty() || l.ip.empty()) continue;
    // A "," in any field would add options to the dhcp-host line.
    if (!conf_check(tag, "static_leases", l.mac.c_str(), VK_MAC) ||
        !conf_check(tag, "static_leases", l.name.c_str(), VK_DOMAIN) ||
        !conf_check(tag, "static_leases", l.ip.c_str(), VK_IPV4) ||
        !conf_check(tag, "static_leases", l.lease.c_str(), VK_NUMBER))
      continue;
    list.push_back(l);
  }
  return list;
}

// The lease file lives on flash only when flash is there, asked for, and
// writable.
bool leases_on_jffs(void) {
  if (!nvram_matchi("jffs_mounted", 1) || !nvram_matchi("dhcpd_usejffs", 1)) return false;
  int fd = open(jffs_leases, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

unsigned ipv4_host_order(const char *text) {
  struct in_addr a;
  if (inet_pton(AF_INET, text, &a) != 1) return 0;
  return ntohl(a.s_addr);
}

void print_ipv4(conf_text &c, unsigned host_order) {
  c.part("%u.%u.%u.%u,", (host_order >> 24) & 0xff, (host_order >> 16) & 0xff,
         (host_order >> 8) & 0xff, host_order & 0xff);
}

// Other interfaces that have an address of their own and are not the WAN.
std::vector<std::string> other_interfaces(void) {
  std::vector<std::string> list;
  char wan[32];
  safe_get_wan_face(wan, sizeof(wan));
  const char *lan = nvram_safe_get("lan_ifname");
  std::string all = getIfLists();
  char word[64];
  for (const char *c = foreach_first(all.c_str(), word, " ", sizeof(word)); *word;
       c = foreach_last(c, word, " ", sizeof(word))) {
    if (!strcmp(word, wan) || !strcmp(word, lan)) continue;
    const char *addr = nvram_nget("%s_ipaddr", word);
    if (!*addr || !strcmp(addr, "0.0.0.0")) continue;
    if (!conf_check(tag, "interface list", word, VK_IFNAME)) continue;
    list.emplace_back(word);
  }
  return list;
}

// Joined with "," so that a missing part never leaves an empty item.
void add_item(std::string &items, const char *item) {
  if (!item || !*item) return;
  if (!items.empty()) items += ',';
  items += item;
}

void write_listen_line(conf_text &c, const std::vector<extra_dhcp> &extra) {
  bool listened = lan_listened();
  const char *lan_if = conf_get(tag, "lan_ifname", VK_IFNAME);
  bool pptpd = nvram_matchi("pptpd_enable", 1);
  std::string items;
  const char *directive;
  if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
    directive = "interface";
    const char *key = nvram_matchi("hotss_enable", 1) ? "hotss_interface" : "chilli_interface";
    const char *hs = conf_get(tag, key, VK_IFNAME);
    add_item(items, hs);
    if (listened && lan_if && (!hs || strcmp(hs, lan_if))) add_item(items, lan_if);
  } else if (pptpd) {
    directive = "listen-address";
    add_item(items, "127.0.0.1");
    if (listened) {
      add_item(items, conf_get(tag, "lan_ipaddr", VK_IPV4));
      char v6[INET6_ADDRSTRLEN];
      if (nvram_matchi("ipv6_enable", 1) && lan_if)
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
  c.line("%s=%s", directive, items.c_str());
}

void write_ipv6_ranges(conf_text &c) {
  const char *start = conf_get(tag, "dnsipv6_range_start", VK_IPV6_HOST);
  const char *end = conf_get(tag, "dnsipv6_range_end", VK_IPV6_HOST);
  const char *lease = conf_get(tag, "dnsipv6_leasetime", VK_NUMBER);
  const char *ralife = conf_get(tag, "dnsipv6_ralifetime", VK_NUMBER);
  if (start && end && lease && ralife) {
    const char *mode = nvram_invmatchi("dnsipv6_rastate", 0) && *nvram_safe_get("dnsipv6_rastate")
                           ? "slaac"
                           : "ra-stateless";
    std::string time = !strcmp(lease, "0") ? "infinite" : std::string(lease) + "m";
    char word[32];
    const char *list = nvram_safe_get("dnsipv6_interfaces");
    for (const char *cur = foreach_first(list, word, " ", sizeof(word)); *word;
         cur = foreach_last(cur, word, " ", sizeof(word))) {
      if (!conf_check(tag, "dnsipv6_interfaces", word, VK_IFNAME)) continue;
      c.line("dhcp-range=::%s,::%s,constructor:%s,ra-names,%s,%s", start, end, word, mode, time.c_str());
      c.line("ra-param=%s%s%s", word, ",10,", ralife);
    }
  }
  c.line("enable-ra");
  c.line("quiet-dhcp6");
  c.line("quiet-ra");
}

void write_domain(conf_text &c) {
  const char *domain;
  if (nvram_match("dhcp_domain", "wan")) {
    domain = conf_get(tag, "wan_domain", VK_DOMAIN);
    if (domain && !*domain) domain = conf_get(tag, "wan_get_domain", VK_DOMAIN);
  } else {
    domain = conf_get(tag, "lan_domain", VK_DOMAIN);
  }
  if (domain && *domain) c.line("domain=%s", domain);
}

void write_client_dns(conf_text &c, const char *lan_ip) {
  if (nvram_matchi("recursive_dns", 1) || nvram_matchi("smartdns", 1)) {
    c.line("dhcp-option=6,%s", lan_ip);
    return;
  }
  std::string v4, v6;
  dns_lists *dns = get_dns_list(1);
  for (const std::string &s : dns->dns_server) {
    if (s.find(':') != std::string::npos)
      v6 += ",[" + s + "]";
    else
      v4 += "," + s;
  }
  free_dns_list(dns);
  if (v4.empty() && v6.empty()) return;
  if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1) && !v6.empty())
    c.line("dhcp-option=option6:dns-server%s", v6.c_str());
  if (!v4.empty()) c.line("dhcp-option=option:dns-server%s", v4.c_str());
}

void write_dhcp_block(conf_text &c, const std::vector<extra_dhcp> &extra,
                      const std::vector<static_lease> &leases, bool leases_changed, bool jffs) {
  bool served = lan_dhcp_served();
  const char *lan_if = conf_get(tag, "lan_ifname", VK_IFNAME);
  const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
  if (!lan_if) lan_if = "";
  if (!lan_ip) lan_ip = "";

  if (nvram_matchi("dhcpd_usenvram", 1)) {
    c.line("leasefile-ro");
    c.line("dhcp-script=%s", "/etc/lease_update.sh");
  } else {
    c.line("dhcp-leasefile=%s", jffs ? jffs_leases : tmp_leases);
  }

  long max = 0;
  if (served) max += nvram_geti("dhcp_num") + nvram_geti("static_leasenum");
  for (const extra_dhcp &e : extra)
    if (e.on()) max += parse_int(e.count, 0, 2147483647).value_or(0);
  c.line("dhcp-lease-max=%ld", max);

  if (served) c.line("dhcp-option=%s,3,%s", lan_if, lan_ip);
  for (const extra_dhcp &e : extra)
    if (e.on()) c.line("dhcp-option=%s,3,%s", e.ifname.c_str(), e.ipaddr.c_str());

  const char *wins = conf_get(tag, "wan_wins", VK_IPV4);
  if (wins && *wins && strcmp(wins, "0.0.0.0")) c.line("dhcp-option=44,%s", wins);

  if (nvram_matchi("dns_dnsmasq", 0)) {
    c.line("port=0");
    write_client_dns(c, lan_ip);
  }
  if (nvram_matchi("auth_dnsmasq", 1)) c.line("dhcp-authoritative");

  if (served) {
    const char *start = conf_get(tag, "dhcp_start", VK_IPV4);
    const char *num = conf_get(tag, "dhcp_num", VK_NUMBER);
    const char *mask = conf_get(tag, "lan_netmask", VK_IPV4);
    const char *lease = conf_get(tag, "dhcp_lease", VK_NUMBER);
    if (start && *start && num && *num && mask && *mask && lease) {
      unsigned first = ipv4_host_order(start);
      unsigned last = first + static_cast<unsigned>(parse_int(num, 0, 2147483647).value_or(0)) - 1;
      // dnsmasq refuses its whole file over a range that leaves the LAN's
      // subnet, and the LAN would lose DNS with its DHCP: end it at the
      // subnet's last host instead.
      unsigned m = ipv4_host_order(mask);
      unsigned final_host = ((first & m) | ~m) - 1;
      if (last > final_host) {
        ost_loginfo(tag, "dhcp_num reaches past the LAN subnet; the range ends at its last address\n");
        last = final_host;
      }
      c.part("dhcp-range=%s,", lan_if);
      print_ipv4(c, first);
      print_ipv4(c, last);
      c.line("%s,%sm", mask, lease);
    }
  }
  for (const extra_dhcp &e : extra) {
    if (!e.on()) continue;
    unsigned net = ipv4_host_order(e.ipaddr.c_str()) & ipv4_host_order(e.netmask.c_str());
    unsigned host = static_cast<unsigned>(parse_int(e.first, 0, 2147483647).value_or(0));
    unsigned count = static_cast<unsigned>(parse_int(e.count, 0, 2147483647).value_or(0));
    c.part("dhcp-range=%s,", e.ifname.c_str());
    print_ipv4(c, (net & 0xffffff00u) | (host & 0xff));
    print_ipv4(c, net + host + count - 1);
    c.line("%s,%sm", e.netmask.c_str(), e.lease.c_str());
  }

  if (nvram_geti("static_leasenum") > 0) {
    bool hosts_rebuilt = false;
    for (const static_lease &l : leases) {
      c.part("dhcp-host=%s,%s,%s,", l.mac.c_str(), l.name.c_str(), l.ip.c_str());
      if (l.lease.empty())
        c.line("infinite");
      else
        c.line("%sm", l.lease.c_str());
      if (leases_changed) {
        std::string key = "dnsmasq_lease_" + l.ip;
        if (nvram_exists(key.c_str())) nvram_unset(key.c_str());
      }
      if (!nvram_matchi("recursive_dns", 1)) {
        if (!hosts_rebuilt) {
          rebuild_hosts();
          hosts_rebuilt = true;
        }
        append_host_entry(l.name.c_str(), l.ip.c_str(), 1);
      }
    }
  }
}

void write_dnssec_and_filters(conf_text &c) {
  c.line("bogus-priv");
  c.line("conf-file=/etc/rfc6761.conf");
  c.line("clear-on-reload");
  if (nvram_matchi("dnssec", 1)) {
    c.line("conf-file=/etc/trust-anchors.conf");
    c.line("dnssec");
    // Without a set clock every signature would look expired or not yet valid.
    if (!nvram_matchi("ntp_enable", 1)) c.line("dnssec-no-timecheck");
    c.line(nvram_matchi("dnssec_cu", 1) ? "dnssec-check-unsigned" : "dnssec-check-unsigned=no");
  }
  if (nvram_matchi("dnssec_proxy", 1)) c.line("proxy-dnssec");
  if (nvram_matchi("dnsmasq_rc", 1)) c.line("dhcp-rapid-commit");
  if (nvram_matchi("dnsmasq_no_dns_rebind", 1)) c.line("stop-dns-rebind");
  if (nvram_matchi("dnsmasq_add_mac", 1)) c.line("add-mac");

  if (!nvram_matchi("privoxy_enable", 1)) {
    c.line("dhcp-option=252,\"\\n\"");
  } else if (nvram_matchi("privoxy_transp_enable", 1)) {
    c.line("dhcp-option=252,%s", privoxy_wpad_url);
  } else {
    const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
    if (lan_ip) c.line("dhcp-option=252,http://%s/wpad.dat", lan_ip);
  }

  const char *options = nvram_safe_get("dnsmasq_options");
  if (nvram_matchi("smartdns", 1) && !nvram_matchi("dnssec", 1))
    c.line("cache-size=0");
  else if (!strstr(options, "cache-size="))
    c.line("cache-size=%d", nvram_default_geti("dnsmasq_cachesize", 1500));
  if (!strstr(options, "dns-forward-max="))
    c.line("dns-forward-max=%d", nvram_default_geti("dnsmasq_forward_max", 150));

  if (nvram_matchi("dnsmasq_ms_telemetry", 1))
    for (size_t i = 0; i < ms_telemetry_count; i++) c.line("server=/%s/", ms_telemetry_hosts[i]);
  if (nvram_matchi("dnsmasq_ubnt_telemetry", 1))
    for (size_t i = 0; i < ubnt_telemetry_count; i++) c.line("server=/%s/", ubnt_telemetry_hosts[i]);
  if (nvram_matchi("dns_redirectdot", 1)) c.line("address=/%s/", dns_fallback_canaries);

  // The administrator's own lines, as they are: several lines are meant.
  c.verbatim(options);
  if (*options && options[strlen(options) - 1] != '\n') c.verbatim("\n");
}

void start_dnscrypt(void) {
  stop_process("dnscrypt-proxy", "daemon");
  int ret = log_eval_va("dnscrypt-proxy", "-d", "-S", "-a", "127.0.0.1:30", "-R",
                        nvram_safe_get("dns_crypt_resolver"), "-L",
                        "/etc/dnscrypt/dnscrypt-resolvers.csv", nullptr);
  ost_logstart("dnscrypt-proxy", ret);
}

}  // namespace

int start_dnsmasq(void) {
  if (nvram_match("lan_proto", "dhcp") && nvram_matchi("dnsmasq_enable", 0)) {
    nvram_seti("dnsmasq_enable", 1);
    nvram_async_commit();
  }
  if (!nvram_matchi("dnsmasq_enable", 1)) {
    stop_dnsmasq();
    return 0;
  }
  start_smartdns();
  bool leases_changed = nvram_state_change("static_leases");
  update_timezone();
  if (nvram_matchi("dns_crypt", 1)) start_dnscrypt();

  bool jffs = leases_on_jffs();
  std::vector<extra_dhcp> extra = extra_dhcp_entries();
  conf_text c;
  write_listen_line(c, extra);
  c.line("resolv-file=/tmp/resolv.dnsmasq");
  if (nvram_matchi("dnsmasq_strict", 1)) c.line("strict-order");

  bool smartdns = nvram_matchi("smartdns", 1);
  if (smartdns) {
    nvram_seti("dns_crypt", 0);
    c.line("server=127.0.0.1#6053");
    c.line("no-resolv");
  }
  if (nvram_matchi("dns_crypt", 1)) {
    nvram_seti("recursive_dns", 0);
    c.line("server=127.0.0.1#30");
    c.line("no-resolv");
  }
  if (nvram_matchi("recursive_dns", 1) && !smartdns) {
    c.line("server=127.0.0.1#7053");
    c.line("no-resolv");
  }
  if (nvram_match("tor_enable", "1") && !smartdns) {
    const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
    if (lan_ip && *lan_ip) c.line("server=%s#5353", lan_ip);
  }
  if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1)) write_ipv6_ranges(c);
  write_domain(c);
  if (lan_dhcp_served() || nvram_geti("mdhcpd_count") > 0)
    write_dhcp_block(c, extra, static_lease_entries(), leases_changed, jffs);
  write_dnssec_and_filters(c);
  if (c.write(conf_path, 0644)) return 0;

  dns_to_resolv();
  chmod("/etc/lease_update.sh", 0700);
  char path[128];
  getdefaultconfig("dnsmasq", path, sizeof(path), "dnsmasq.conf");
  int ret = log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", path, nullptr);
  ost_logstart("dnsmasq", ret);
  return 0;
}

int restart_dnsmasq(void) {
  stop_dnsmasq();
  return start_dnsmasq();
}

int restart_dns_main(int, char **) {
  restart_dnsmasq();
  stop_smartdns();
  start_smartdns();
  return 0;
}

int start_dns_clear_resolv(void) {
  stop_process("dnsmasq", "daemon");
  FILE *f = fopen("/tmp/resolv.conf", "w");
  if (!f) {
    perror("/tmp/resolv.conf");
    return 0;
  }
  fputs(" ", f);
  fclose(f);
  return 0;
}
