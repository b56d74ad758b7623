// smartdns, the caching resolver that dnsmasq forwards to (or that answers
// the LAN itself when dnsmasq does no DNS).
// Reads smartdns, smartdns_*, wan_hostname, dns_dnsmasq, ipv6_enable,
// dhcpd_usenvram, jffs_mounted, dhcpd_usejffs, tor_enable, lan_ipaddr,
// recursive_dns and the upstream DNS list. Writes /tmp/smartdns.conf; runs
// smartdns.
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"
#include "services/dns_conf.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

const char tag[] = "smartdns";

}  // namespace

std::string build_smartdns_config(bool jffs) {
  config_lines c(tag);
  const char *name = conf_get(tag, "wan_hostname", VK_DOMAIN);
  if (name && *name) c.addf("wan_hostname", "server-name %s", name);

  int port = nvram_matchi("dns_dnsmasq", 1) ? 6053 : 53;
  const char *any = nvram_matchi("ipv6_enable", 1) ? "[::]" : "";
  c.addf("dns_dnsmasq", "bind %s:%d", any, port);
  if (nvram_matchi("smartdns_tcp", 1)) c.addf("dns_dnsmasq", "bind-tcp %s:%d", any, port);

  if (nvram_matchi("smartdns_dualstack_ip_selection", 1)) c.fixed("dualstack-ip-selection yes");
  if (nvram_matchi("smartdns_prefetch_domain", 1)) c.fixed("prefetch-domain yes");
  if (nvram_matchi("smartdns_serve_expired", 1)) c.fixed("serve-expired yes");
  c.fixed("log-size 32K");
  c.fixed("log-num 1");
  c.fixed("log-level warn");
  c.fixed("log-file /tmp/smartdns.log");
  if (!nvram_matchi("dns_dnsmasq", 1) && !nvram_matchi("dhcpd_usenvram", 1))
    c.fixed(std::string("dnsmasq-lease-file ") + lease_file(jffs));
  c.fixed("ca-file /etc/ssl/ca-bundle.crt");
  c.fixed("ca-path /etc/ssl");

  if (nvram_match("tor_enable", "1")) {
    const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
    if (lan_ip && *lan_ip) c.addf("lan_ipaddr", "server %s:5353", lan_ip);
  }
  if (nvram_matchi("recursive_dns", 1)) {
    c.fixed("server 127.0.0.1:7053");
  } else if (nvram_matchi("smartdns_use_dns", 0)) {
    dns_lists *dns = get_dns_list(1);
    for (const std::string &s : dns->dns_server)
      c.addf("wan_dns", s.find(':') != std::string::npos ? "server [%s]" : "server %s", s.c_str());
    free_dns_list(dns);
  }
  // The administrator's own lines, as they are: several lines are meant.
  for (std::string_view line : words(nvram_safe_get("smartdns_options"), "\n")) c.add("smartdns_options", line);
  return c.text();
}

int start_smartdns(void) {
  if (!nvram_matchi("smartdns", 1)) return 0;
  if (write_daemon_conf(tag, "/tmp/smartdns.conf", build_smartdns_config(leases_on_jffs()), 0644)) return 1;
  char path[128];
  getdefaultconfig("smartdns", path, sizeof(path), "smartdns.conf");
  int ret = log_eval_va("smartdns", "-c", path, nullptr);
  ost_logstart("smartdns", ret);
  return ret ? 1 : 0;
}
