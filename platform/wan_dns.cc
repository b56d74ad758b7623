// Upstream DNS: the server list, the resolver files, the host and domain
// name, and name lookup. Reads wan_dns, wan_get_dns, wan_domain,
// wan_get_domain, wan_hostname, router_name; writes /tmp/resolv.conf and
// /tmp/resolv.dnsmasq.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "nvram.h"
#include "shutils.h"
#include "wan_platform.h"

namespace {

// Builds the list of upstream DNS servers from two settings and writes it out for the resolvers,
// sets the system's host and domain names, and looks names up as IPv4 addresses. dns_to_resolv
// drives the first part: get_dns_list gathers servers through add_servers, and search_domain
// supplies the search line. The validators at the end decide which values are used. Nothing is
// kept between calls, so a changed setting counts from the next one.
constexpr int max_servers = 8;

// Appends to what l already holds, so the servers of the first key called come first. Repeats are
// found by their text: two spellings of one IPv6 address count as two.
void add_servers(dns_lists *l, const char *key, int v6) {
  char word[128];
  const char *list = nvram_safe_get(key);
  for (const char *p = foreach_first(list, word, " ", sizeof word); *word;
       p = foreach_last(p, word, " ", sizeof word)) {
    bool ok = v6 ? valid_ip_any(word) : valid_ipv4(word);
    if (!ok) {
      // A valid IPv6 address met while gathering IPv4 only is skipped without a message; only text
      // that is no address at all is logged.
      if (!valid_ip_any(word)) ost_loginfo("dns", "ignoring bad server \"%.64s\" in %s\n", word, key);
      continue;
    }
    if (!strcmp(word, "0.0.0.0")) continue;
    bool seen = false;
    for (const std::string &s : l->dns_server) seen = seen || s == word;
    // Goes on at the limit rather than stopping, so bad words further along are still logged. Six
    // servers from wan_dns leave room for two from wan_get_dns.
    if (seen || l->num_servers >= max_servers) continue;
    l->dns_server.emplace_back(word);
    l->num_servers++;
  }
}

const char *search_domain() {
  const char *d = nvram_safe_get("wan_domain");
  if (!*d) d = nvram_safe_get("wan_get_domain");
  if (*d && !valid_domain(d)) {
    ost_loginfo("dns", "ignoring bad search domain\n");
    return "";
  }
  return d;
}

}  // namespace

dns_lists *get_dns_list(int v6) {
  // The caller owns the list and must hand it to free_dns_list.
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
  // The search line goes only into resolv.conf; the dnsmasq file gets the servers alone. Both
  // writes are tried even if the first fails, and either failure makes the result -1.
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
  if (*host) {
    if (valid_domain(host))
      sethostname(host, strlen(host));
    else
      ost_loginfo("wan", "host name not set: not a valid name\n");
  }
  const char *domain = nvram_safe_get("wan_domain");
  if (!*domain) domain = nvram_safe_get("wan_get_domain");
  if (*domain) {
    if (valid_domain(domain))
      setdomainname(domain, strlen(domain));
    else
      ost_loginfo("wan", "domain name not set: not a valid name\n");
  }
}

int getIPFromName(const char *name, char *buf, size_t size) {
  if (!buf || !size) return -1;
  // Filled before the tests of the name, so buf holds a string even when the lookup fails.
  snprintf(buf, size, "0.0.0.0");
  if (!name || !*name) return -1;
  struct in_addr a;
  if (inet_pton(AF_INET, name, &a) == 1) {
    snprintf(buf, size, "%s", name);
    return 0;
  }
  if (!valid_domain(name)) return -1;
  struct addrinfo hints = {};
  // Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) || !res) return -1;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(res->ai_addr)->sin_addr, text, sizeof text);
  freeaddrinfo(res);
  snprintf(buf, size, "%s", text);
  return 0;
}

bool valid_ipv4(const char *text) {
  struct in_addr a;
  return text && inet_pton(AF_INET, text, &a) == 1;
}

bool valid_ip_any(const char *text) {
  struct in6_addr a;
  return valid_ipv4(text) || (text && inet_pton(AF_INET6, text, &a) == 1);
}

// The permitted characters include no blank or newline, so an accepted name cannot add a word or a
// line to resolv.conf.
bool valid_domain(const char *text) {
  if (!text) return false;
  size_t n = strlen(text);
  if (!n || n > 253) return false;
  for (const char *p = text; *p; p++) {
    char c = *p;
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return text[0] != '-' && text[0] != '.';
}

bool valid_ifname_text(const char *text) {
  if (!text) return false;
  size_t n = strlen(text);
  if (!n || n > 15) return false;
  for (const char *p = text; *p; p++) {
    char c = *p;
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return strcmp(text, ".") && strcmp(text, "..") && text[0] != '-';
}

bool valid_uint(const char *text) {
  if (!text || !*text) return false;
  unsigned long long v = 0;
  for (const char *p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + static_cast<unsigned>(*p - '0');
    // Tested after each digit, so v stays far below the 64-bit limit however long the text is;
    // 2147483648 is refused at its last digit.
    if (v > 2147483647ULL) return false;
  }
  return true;
}

std::string clean_address_list(const char *list, bool v6, int max, int *dropped) {
  std::string out;
  int kept = 0, bad = 0;
  // Words longer than an address are cut by the walk; the cut word then
  // fails the address test, which is what should happen to it.
  char word[64];
  for (const char *p = foreach_first(list ? list : "", word, " \t", sizeof word); *word;
       p = foreach_last(p, word, " \t", sizeof word)) {
    bool ok = v6 ? valid_ip_any(word) : valid_ipv4(word);
    // Valid addresses past max count as dropped: four with max 2 give two kept and two dropped.
    if (!ok || kept >= max) {
      bad++;
      continue;
    }
    if (!out.empty()) out += ' ';
    out += word;
    kept++;
  }
  if (dropped) *dropped = bad;
  return out;
}
