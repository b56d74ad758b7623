// Value checks, the lease file and the writer shared by dnsmasq, smartdns and
// inadyn.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/dns_conf.h"

namespace {

// True for an empty string. The cast matters because isxdigit is undefined for negative values,
// which a plain char above 0x7f may have.
bool all_of(const char *s, bool (*ok)(unsigned char)) {
  for (; *s; s++)
    if (!ok(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Does not treat empty text specially; conf_check lets that through before calling here.
bool kind_ok(const char *v, value_kind kind) {
  switch (kind) {
    case VK_IFNAME:
      return parse_ifname(v).has_value();
    case VK_IPV4:
      return parse_ipv4(v).has_value();
    case VK_IPV6:
      return parse_ipv6(v).has_value();
    case VK_IP:
      return parse_ip(v).has_value();
    case VK_MAC:
      return parse_mac(v).has_value();
    case VK_DOMAIN:
      return parse_domain(v).has_value();
    case VK_NUMBER:
      return parse_int(v, 0, 2147483647).has_value();
    case VK_IPV6_HOST:
      // The limit is the longest plain IPv6 text, eight groups of four digits and seven colons,
      // which makes 39 characters. Only length and character set are tested.
      return strlen(v) < 40 && all_of(v, [](unsigned char c) { return isxdigit(c) || c == ':'; });
    case VK_QUOTED:
      // A quote or backslash would end or escape the string, a control
      // character (newline above all) would start a new directive.
      return all_of(v, [](unsigned char c) { return c >= 0x20 && c != 0x7f && c != '"' && c != '\\'; });
  }
  return false;
}

const char *kind_name(value_kind kind) {
  switch (kind) {
    case VK_IFNAME: return "interface name";
    case VK_IPV4: return "IPv4 address";
    case VK_IPV6: return "IPv6 address";
    case VK_IP: return "address";
    case VK_MAC: return "MAC address";
    case VK_DOMAIN: return "domain name";
    case VK_NUMBER: return "number";
    case VK_IPV6_HOST: return "IPv6 host part";
    case VK_QUOTED: return "quotable text";
  }
  return "value";
}

}  // namespace

// Returns the pointer it was given, not a copy. Null means refused or absent, while an empty value
// passes for every kind, so a caller that needs content must test for it as well.
const char *conf_check(const char *tag, const char *key, const char *value, value_kind kind) {
  if (!value) return nullptr;
  if (!*value || kind_ok(value, kind)) return value;
  std::string why = std::string("not a valid ") + kind_name(kind);
  log_refused(tag, key, value, why.c_str());
  return nullptr;
}

const char *conf_get(const char *tag, const char *key, value_kind kind) {
  return conf_check(tag, key, nvram_safe_get(key), kind);
}

// Both settings must be 1 and the file must really open for writing. Appending keeps existing
// leases intact, and O_CREAT means that a successful probe leaves an empty file behind if there
// was none.
bool leases_on_jffs(void) {
  if (!nvram_matchi("jffs_mounted", 1) || !nvram_matchi("dhcpd_usejffs", 1)) return false;
  int fd = open(lease_file(true), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

const char *lease_file(bool jffs) { return jffs ? "/jffs/dnsmasq.leases" : "/tmp/dnsmasq.leases"; }

// Returns 0 on success and -1 after logging. Nothing may be called between the failed write and
// strerror, or errno could change and the log would give the wrong reason.
int write_daemon_conf(const char *tag, const char *path, const std::string &text, mode_t mode) {
  if (!write_file_atomic(path, text, mode)) return 0;
  ost_loginfo(tag, "cannot write %s: %s; not started\n", path, strerror(errno));
  return -1;
}
