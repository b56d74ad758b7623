// The DHCPv6 server on the LAN: addresses from the prefix when sequential
// addresses are on, and the DNS servers and domain for every client.
// Reads: ipv6_enable, dhcp6s_enable, dhcp6s_custom, dhcp6s_conf,
// dnsmasq_enable, ipv6_get_domain, dhcp6s_seq_ips, dhcp6s_hosts,
// ipv6_prefix, lan_ifname, lan_hwaddr, wan_dns, ipv6_get_dns.
// Writes: /var/dhcp6s_duid, /tmp/dhcp6s.conf. Runs dhcp6s.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wan/ipv6_conf.h"
#include "wan/wan.h"

namespace {

constexpr char conf_path[] = "/tmp/dhcp6s.conf";
constexpr char duid_path[] = "/var/dhcp6s_duid";

// The prefix with its last 16 bits set to n: the pool's ends.
std::string pool_address(in6_addr prefix, unsigned n) {
  prefix.s6_addr[14] = static_cast<uint8_t>(n >> 8);
  prefix.s6_addr[15] = static_cast<uint8_t>(n & 0xff);
  return ipv6_text(prefix);
}

}  // namespace

std::optional<std::string> build_dhcp6s_config(void) {
  auto lan = checked_ifname("dhcp6s", "lan_ifname", nvram_safe_get("lan_ifname"));
  if (!lan) return std::nullopt;
  config_lines c("dhcp6s");
  c.fixed("option refreshtime 900;");
  std::string servers;
  if (nvram_matchi("dnsmasq_enable", 1)) {
    char addr[INET6_ADDRSTRLEN];
    if (getifaddr(lan->c_str(), AF_INET6, addr, sizeof addr)) servers = std::string(" ") + addr;
  } else {
    for (const std::string &s : ipv6_dns_servers()) servers += " " + s;
  }
  // The server refuses the option without an address.
  if (!servers.empty()) c.add("ipv6_get_dns", "option domain-name-servers" + servers + ";");
  // One line per name: the server takes a single name in each.
  for (std::string_view d : words(nvram_safe_get("ipv6_get_domain"), " ")) {
    if (parse_domain(d))
      c.add("ipv6_get_domain", "option domain-name \"" + std::string(d) + "\";");
    else
      log_refused("dhcp6s", "ipv6_get_domain", d, "not a DNS name");
  }
  c.fixed("");
  c.addf("lan_ifname", "interface %s {", lan->c_str());
  c.fixed("\tallow rapid-commit;");
  // Without a prefix there is no pool: "range 1000 to ffff" is refused.
  auto prefix = nvram_matchi("dhcp6s_seq_ips", 1) ? ipv6_prefix_addr("dhcp6s") : std::nullopt;
  if (prefix) {
    c.fixed("\taddress-pool pool1 30 86400;\n};\npool pool1 {");
    c.add("ipv6_prefix", " \t range " + pool_address(*prefix, 0x1000) + " to " + pool_address(*prefix, 0xffff) + ";");
  }
  c.fixed("};");
  std::string text = c.text();
  // The admin's own host entries, as written.
  const char *hosts = nvram_safe_get("dhcp6s_hosts");
  if (*hosts) text += std::string("\n") + hosts + "\n";
  return text;
}

int start_dhcp6s(void) {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("dhcp6s_enable", 1)) return 0;
  unlink(duid_path);
  if (auto duid = duid_of_mac(nvram_safe_get("lan_hwaddr")))
    if (write_file_atomic(duid_path, *duid, 0644)) perror(duid_path);

  std::optional<std::string> conf;
  if (!nvram_matchi("dhcp6s_custom", 1))
    conf = build_dhcp6s_config();
  else if (nvram_exists("dhcp6s_conf"))
    conf = nvram_safe_get("dhcp6s_conf");
  auto lan = parse_ifname(nvram_safe_get("lan_ifname"));
  if (!conf || !lan) {
    ost_loginfo("dhcp6s", "no configuration, not started\n");
    return -1;
  }
  if (write_file_atomic(conf_path, *conf, 0644)) {
    perror(conf_path);
    return -1;
  }
  int r = argv_builder("dhcp6s").add("-c", conf_path, *lan).log_run("/dev/null");
  ost_logstart("dhcp6s", r);
  return r;
}
