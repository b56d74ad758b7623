// Upstream DNS: the server list, the resolver files, the host and domain
// name, and name lookup. Reads wan_dns, wan_get_dns, wan_domain,
// wan_get_domain, wan_hostname, router_name; writes /tmp/resolv.conf and
// /tmp/resolv.dnsmasq.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wan/wan.h"

namespace {

constexpr int max_servers = 8;

void add_servers(dns_lists *l, const char *key, int v6) {
  for (std::string_view word : words(nvram_safe_get(key), " ")) {
    auto ip = checked_ip("dns", key, word);
    // "0.0.0.0" is how the web interface leaves a server field empty.
    if (!ip || (!v6 && ip->family != AF_INET) || word == "0.0.0.0") continue;
    // The one rule of what may serve: the list cleaner's.
    if (clean_address_list(word, true, 1, nullptr).empty()) {
      log_refused("dns", key, word, "not a unicast server address");
      continue;
    }
    bool seen = false;
    for (const std::string &s : l->dns_server) seen = seen || s == word;
    if (seen || l->num_servers >= max_servers) continue;
    l->dns_server.emplace_back(word);
    l->num_servers++;
  }
}

// The user's domain, else the one the ISP gave.
const char *wan_domain() {
  const char *d = nvram_safe_get("wan_domain");
  return *d ? d : nvram_safe_get("wan_get_domain");
}

const char *search_domain() {
  const char *d = wan_domain();
  if (*d && !checked_domain("dns", "search domain", d)) return "";
  return d;
}

// The kernel's host or domain name; a value that is no valid name is left
// out.
void set_kernel_name(const char *what, const char *value, int (*set)(const char *, size_t)) {
  if (!*value) return;
  if (!parse_domain(value))
    log_refused("wan", what, value, "not a valid name");
  else if (set(value, strlen(value)) != 0)
    ost_loginfo("wan", "%s %s not set: %s\n", what, value, strerror(errno));
}

}  // namespace

dns_lists *get_dns_list(int v6) {
  dns_lists *l = new dns_lists;
  add_servers(l, "wan_dns", v6);
  add_servers(l, "wan_get_dns", v6);
  return l;
}

void free_dns_list(dns_lists *list) { delete list; }

int dns_to_resolv(void) {
  dns_lists *l = get_dns_list(1);
  std::string servers;
  for (const std::string &s : l->dns_server) servers += "nameserver " + s + "\n";
  free_dns_list(l);
  std::string conf;
  const char *domain = search_domain();
  if (*domain) conf = std::string("search ") + domain + "\n";
  conf += servers;
  int r = 0;
  if (buf_to_file("/tmp/resolv.conf", conf.c_str())) {
    perror("/tmp/resolv.conf");
    r = -1;
  }
  if (buf_to_file("/tmp/resolv.dnsmasq", servers.c_str())) {
    perror("/tmp/resolv.dnsmasq");
    r = -1;
  }
  return r;
}

void set_host_domain_name(void) {
  const char *host = nvram_safe_get("wan_hostname");
  if (!*host) host = nvram_safe_get("router_name");
  set_kernel_name("host name", host, sethostname);
  set_kernel_name("domain name", wan_domain(), setdomainname);
}
