// Configuration text and value checks shared by dnsmasq, smartdns and inadyn.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/iface.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/dns_conf.h"

namespace {

void vappend(std::string &s, const char *fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return;
  size_t at = s.size();
  s.resize(at + static_cast<size_t>(n) + 1);
  vsnprintf(s.data() + at, static_cast<size_t>(n) + 1, fmt, ap);
  s.resize(at + static_cast<size_t>(n));
}

bool all_of(const char *s, bool (*ok)(unsigned char)) {
  for (; *s; s++)
    if (!ok(static_cast<unsigned char>(*s))) return false;
  return true;
}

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

void conf_text::part(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vappend(text_, fmt, ap);
  va_end(ap);
}

void conf_text::line(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vappend(text_, fmt, ap);
  va_end(ap);
  text_ += '\n';
}

int conf_text::write(const char *path, mode_t mode) const {
  std::string aside = std::string(path) + ".new";
  unlink(aside.c_str());
  int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    perror(path);
    return -1;
  }
  const char *p = text_.data();
  size_t left = text_.size();
  bool ok = true;
  while (left && ok) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  if (close(fd)) ok = false;
  if (!ok || rename(aside.c_str(), path)) {
    perror(path);
    unlink(aside.c_str());
    return -1;
  }
  return 0;
}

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
