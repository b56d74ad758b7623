// The DHCPv6 client asking for a delegated prefix, and its script
// "/sbin/dhcp6c-state", which carries what it got to the LAN side.
// Reads: ipv6_enable, ipv6_typ, ipv6_pf_len, wan_proto, wan_ifname,
// dhcp6c_custom, dhcp6c_conf, dhcp6c_norelease, dhcp6c_vendorclass,
// dhcp6c_userclass, dhcp6c_authentication, dhcp6c_clientid,
// dnsipv6_interfaces, wan_priority, lan_ifname; the script's environment
// new_domain_name_servers, new_domain_name, new_sip_name, new_sip_servers.
// Writes: ipv6_prefix, ipv6_rtr_addr, ipv6_get_dns, ipv6_get_domain,
// ipv6_get_sip_name, ipv6_get_sip_servers; /var/dhcp6c_duid,
// /tmp/dhcp6c.conf. Runs dhcp6c; the script restarts radvd, smartdns and
// dhcp6s when anything changed.
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"
#include "wan/ipv6_conf.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

constexpr char conf_path[] = "/tmp/dhcp6c.conf";
constexpr char duid_path[] = "/var/dhcp6c_duid";

// "send raw-option N aa:bb:...;" with the value's own hex digits in pairs.
void hex_option(config_lines &c, int code, const char *key) {
  std::string_view v = nvram_safe_get(key);
  if (v.empty()) return;
  if (!parse_hex(v)) {
    log_refused("dhcp6c", key, v, "not hex of even length");
    return;
  }
  std::string line = "send raw-option " + std::to_string(code) + " ";
  for (size_t i = 0; i < v.size(); i += 2) {
    if (i) line += ':';
    line.append(v.substr(i, 2));
  }
  c.add(key, line + ";");
}

// "send raw-option <head>LL:LL:XX:..." : a 16-bit length, then each byte
// of the value in hex, so no byte of it reaches the file as itself.
void class_option(config_lines &c, const char *key, const char *head) {
  std::string_view v = nvram_safe_get(key);
  if (v.empty()) return;
  if (v.size() > 0xffff - 6) {
    log_refused("dhcp6c", key, v, "longer than a DHCPv6 option holds");
    return;
  }
  char byte[8];
  snprintf(byte, sizeof byte, "%02X:%02X", static_cast<unsigned>(v.size() >> 8),
           static_cast<unsigned>(v.size() & 0xff));
  std::string line = std::string("send raw-option ") + head + byte;
  for (unsigned char ch : v) {
    snprintf(byte, sizeof byte, ":%02X", ch);
    line += byte;
  }
  c.add(key, line + ";");
}

// The old file goes first, so a MAC that no longer converts leaves none.
void write_duid(const char *path, const std::string &mac) {
  unlink(path);
  auto duid = duid_of_mac(mac.c_str());
  if (!duid) return;
  if (write_file_atomic(path, *duid, 0644)) perror(path);
}

// A value of the script's environment as it is to be stored: the words
// trimmed of blanks (the client appends one) and, for names, of their final
// dot. nullopt with a log line when a word is no address or name.
std::optional<std::string> event_value(const char *var, bool names) {
  const char *raw = getenv(var);
  if (!raw) return std::string();
  std::string out;
  for (std::string_view w : words(raw, " ")) {
    if (names && w.size() > 1 && w.back() == '.') w.remove_suffix(1);
    bool ok = names ? parse_domain(w).has_value() : parse_ipv6(w).has_value();
    if (!ok) {
      log_refused("dhcp6c", var, raw, names ? "not a list of DNS names" : "not a list of IPv6 addresses");
      return std::nullopt;
    }
    if (!out.empty()) out += ' ';
    out.append(w);
  }
  return out;
}

// value "" unsets; true when the store changed.
bool update(const char *key, const std::string &value) {
  if (value.empty()) {
    if (!nvram_exists(key)) return false;
    nvram_unset(key);
    return true;
  }
  if (nvram_match(key, value.c_str())) return false;
  nvram_set(key, value.c_str());
  return true;
}

bool update_from_event(const char *key, const char *var, bool names) {
  auto v = event_value(var, names);
  return v && update(key, *v);
}

}  // namespace

std::optional<std::string> build_dhcp6c_config(void) {
  char face[IFNAMSIZ + 16];
  safe_get_wan_face(face, sizeof face);
  if (!checked_ifname("dhcp6c", "wan_ifname", face)) return std::nullopt;
  config_lines c("dhcp6c");
  c.addf("wan_ifname", "interface %s {", face);
  c.fixed(" send ia-pd 0;\n send rapid-commit;\n request domain-name-servers;\n script \"/sbin/dhcp6c-state\";");
  if (nvram_match("wan_proto", "dhcp_auth")) c.fixed("send raw-option 6 00:0b:00:11:00:17:00:18;");
  hex_option(c, 11, "dhcp6c_authentication");
  hex_option(c, 1, "dhcp6c_clientid");
  class_option(c, "dhcp6c_vendorclass", "16 00:00:04:0e:");
  class_option(c, "dhcp6c_userclass", "15 ");
  const int len = ipv6_prefix_len();
  c.fixed("};\nid-assoc pd 0 {");
  c.addf("ipv6_pf_len", "prefix ::/%d infinity;", len);
  const char *key = nvram_match("dhcp6c_custom", "0") ? "lan_ifname" : "dnsipv6_interfaces";
  const char *list = nvram_match("dhcp6c_custom", "0") ? "br0" : nvram_safe_get(key);
  // Each interface keeps its subnet id when another one is refused.
  int sla_id = 0;
  for (std::string_view w : words(list, " ")) {
    if (checked_ifname("dhcp6c", key, w)) {
      c.addf(key, " prefix-interface %.*s {", static_cast<int>(w.size()), w.data());
      c.addf(key, "  sla-id %d;", sla_id);
      c.addf("ipv6_pf_len", "  sla-len %d;", len < 64 ? 64 - len : 0);
      c.fixed(" };");
    }
    sla_id++;
  }
  c.fixed("};\nid-assoc na 0 { };");
  return c.text();
}

int start_dhcp6c(void) {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_match("ipv6_typ", "ipv6pd")) return 0;
  for (const char *k : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"}) nvram_unset(k);
  write_duid(duid_path, dhcp6c_duid_mac());

  std::optional<std::string> conf;
  if (!nvram_matchi("dhcp6c_custom", 1))
    conf = build_dhcp6c_config();
  else if (nvram_exists("dhcp6c_conf"))
    conf = nvram_safe_get("dhcp6c_conf");
  if (!conf) {
    ost_loginfo("dhcp6c", "no configuration, not started\n");
    return -1;
  }
  if (write_file_atomic(conf_path, *conf, 0644)) {
    perror(conf_path);
    return -1;
  }

  char face[IFNAMSIZ + 16];
  safe_get_wan_face(face, sizeof face);
  if (!parse_ifname(face)) return -1;
  if (nvram_match("wan_priority", "1") && isvlan(face)) wan_priority_rules(face);
  argv_builder a("dhcp6c");
  a.add_if(nvram_match("dhcp6c_norelease", "1"), "-n");
  a.add("-c", conf_path, "-T", "LL", face);
  int r = a.log_run("/dev/null");
  ost_logstart("dhcp6c", r);
  return r;
}

int dhcp6c_state_main(int, char **) {
  // The client runs its script with an environment of its own making,
  // without PATH; the daemons restarted below live in the sbin folders.
  if (!getenv("PATH")) setenv("PATH", "/sbin:/usr/sbin:/bin:/usr/bin", 1);
  bool changed = false;
  std::string rtr;
  const char *lan = nvram_safe_get("lan_ifname");
  char addr[INET6_ADDRSTRLEN];
  if (parse_ifname(lan) && getifaddr(lan, AF_INET6, addr, sizeof addr)) rtr = addr;
  changed |= update("ipv6_rtr_addr", rtr);
  if (auto a = parse_ipv6(rtr)) {
    const int len = ipv6_prefix_len();
    for (int bit = len; bit < 128; bit++) a->s6_addr[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
    changed |= update("ipv6_prefix", ipv6_text(*a));
  }
  changed |= update_from_event("ipv6_get_dns", "new_domain_name_servers", false);
  changed |= update_from_event("ipv6_get_domain", "new_domain_name", true);
  changed |= update_from_event("ipv6_get_sip_name", "new_sip_name", true);
  changed |= update_from_event("ipv6_get_sip_servers", "new_sip_servers", false);
  if (changed) {
    dns_to_resolv();
    stop_radvd();
    start_radvd();
    stop_smartdns();
    start_smartdns();
    stop_dhcp6s();
    start_dhcp6s();
  }
  return 0;
}
