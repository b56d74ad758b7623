// smartdns, the caching resolver that dnsmasq forwards to (or that answers
// the LAN itself when dnsmasq does no DNS).
// Reads smartdns, smartdns_*, wan_hostname, dns_dnsmasq, ipv6_enable,
// dhcpd_usenvram, jffs_mounted, dhcpd_usejffs, tor_enable, lan_ipaddr,
// recursive_dns and the upstream DNS list. Writes /tmp/smartdns.conf; runs
// smartdns.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "services/dns_conf.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

const char tag[] = "smartdns";

bool leases_on_jffs(void) {
  if (!nvram_matchi("jffs_mounted", 1) || !nvram_matchi("dhcpd_usejffs", 1)) return false;
  int fd = open("/jffs/dnsmasq.leases", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace

int start_smartdns(void) {
  if (!nvram_matchi("smartdns", 1)) return 0;
  conf_text c;
  const char *name = conf_get(tag, "wan_hostname", VK_DOMAIN);
  if (name && *name) c.line("server-name %s", name);

  int port = nvram_matchi("dns_dnsmasq", 1) ? 6053 : 53;
  const char *any = nvram_matchi("ipv6_enable", 1) ? "[::]" : "";
  c.line("bind %s:%d", any, port);
  if (nvram_matchi("smartdns_tcp", 1)) c.line("bind-tcp %s:%d", any, port);

  if (nvram_matchi("smartdns_dualstack_ip_selection", 1)) c.line("dualstack-ip-selection yes");
  if (nvram_matchi("smartdns_prefetch_domain", 1)) c.line("prefetch-domain yes");
  if (nvram_matchi("smartdns_serve_expired", 1)) c.line("serve-expired yes");
  c.line("log-size 32K");
  c.line("log-num 1");
  c.line("log-level warn");
  c.line("log-file /tmp/smartdns.log");
  if (!nvram_matchi("dns_dnsmasq", 1) && !nvram_matchi("dhcpd_usenvram", 1))
    c.line("dnsmasq-lease-file %s", leases_on_jffs() ? "/jffs/dnsmasq.leases" : "/tmp/dnsmasq.leases");
  c.line("ca-file /etc/ssl/ca-bundle.crt");
  c.line("ca-path /etc/ssl");

  if (nvram_match("tor_enable", "1")) {
    const char *lan_ip = conf_get(tag, "lan_ipaddr", VK_IPV4);
    if (lan_ip && *lan_ip) c.line("server %s:5353", lan_ip);
  }
  if (nvram_matchi("recursive_dns", 1)) {
    c.line("server 127.0.0.1:7053");
  } else if (nvram_matchi("smartdns_use_dns", 0)) {
    dns_lists *dns = get_dns_list(1);
    for (const std::string &s : dns->dns_server)
      c.line(s.find(':') != std::string::npos ? "server [%s]" : "server %s", s.c_str());
    free_dns_list(dns);
  }
  // The administrator's own lines, as they are: several lines are meant.
  const char *options = nvram_safe_get("smartdns_options");
  c.verbatim(options);
  if (*options && options[strlen(options) - 1] != '\n') c.verbatim("\n");

  if (c.write("/tmp/smartdns.conf", 0644)) return 0;
  char path[128];
  getdefaultconfig("smartdns", path, sizeof(path), "smartdns.conf");
  int ret = log_eval_va("smartdns", "-c", path, nullptr);
  ost_logstart("smartdns", ret);
  return 0;
}
