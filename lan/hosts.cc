// The local hosts file /tmp/hosts: "address<TAB>name" lines, localhost and
// the router's own name first, then what the DNS/DHCP server appends.
// Reads lan_ipaddr, lan_domain, wan_hostname, router_name.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "lan/lan.h"
#include "platform/file.h"
#include "platform/store.h"
#include "platform/value.h"

namespace {

const char hosts_file[] = "/tmp/hosts";

// A name with a blank, '#' or a control character would split the line or
// add lines that the resolver would believe.
bool safe_name(const char *s) {
  if (!*s || strlen(s) > 99) return false;
  for (const char *p = s; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= ' ' || c == 0x7f || c == '#') return false;
  }
  return true;
}

// The entry as written: the name, or name.lan_domain.
std::string entry_of(const char *name, int with_domain) {
  const char *domain = nvram_safe_get("lan_domain");
  std::string e = name;
  if (with_domain && *domain && strcmp(name, "localhost")) {
    e += '.';
    e += domain;
    if (e.size() > 99) e.resize(99);
  }
  return e;
}

bool listed(const std::string &text, const std::string &entry) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isspace(static_cast<unsigned char>(text[i]))) i++;
    size_t j = i;
    while (j < text.size() && !isspace(static_cast<unsigned char>(text[j]))) j++;
    if (j > i && text.compare(i, j - i, entry) == 0) return true;
    i = j;
  }
  return false;
}

// The line for the file, or "" when the pair is refused or already listed.
std::string host_line(const std::string &existing, const char *name, const char *ipaddr, int with_domain) {
  if (!name || !ipaddr || !*name || !*ipaddr) return "";
  if (!safe_name(name)) {
    log_refused("lan", "hosts entry name", name, "not a plain name");
    return "";
  }
  if (!parse_ip(ipaddr)) {
    log_refused("lan", "hosts entry address", ipaddr, "not an IP address");
    return "";
  }
  std::string e = entry_of(name, with_domain);
  if (!safe_name(e.c_str()) || listed(existing, e)) return "";
  return std::string(ipaddr) + '\t' + e + '\n';
}

}  // namespace

void append_host_entry(const char *name, const char *ipaddr, int with_domain) {
  std::string line = host_line(file_to_string(hosts_file), name, ipaddr, with_domain);
  if (line.empty()) return;
  int fd = open(hosts_file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    perror(hosts_file);
    return;
  }
  // One write with O_APPEND, so concurrent appenders never interleave a line.
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) perror(hosts_file);
  close(fd);
}

// Built whole and renamed into place, so the DNS server never reads a file
// that holds only localhost.
void rebuild_hosts(void) {
  std::string text = host_line("", "localhost", "127.0.0.1", 0);
  const char *lan = nvram_safe_get("lan_ipaddr");
  const char *name = nvram_safe_get("wan_hostname");
  if (!*name) name = nvram_safe_get("router_name");
  if (*name) {
    text += host_line(text, name, lan, 0);
    text += host_line(text, name, lan, 1);
  }
  unlink(hosts_file);
  if (buf_to_file(hosts_file, text.c_str())) perror(hosts_file);
}
