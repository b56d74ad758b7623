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

// Labels of letters, digits, "-" and "_", none empty or edged by "-":
// dnsmasq refuses its whole file over a host name that is not one.
bool hostname_ok(const char *v) {
  size_t len = strlen(v);
  if (len > 253) return false;
  const char *label = v;
  for (const char *p = v;; p++) {
    if (*p == '.' || !*p) {
      size_t n = static_cast<size_t>(p - label);
      if (!n || n > 63 || *label == '-' || p[-1] == '-') return false;
      if (!*p) return true;
      label = p + 1;
    } else if (!isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_') {
      return false;
    }
  }
}

bool kind_ok(const char *v, value_kind kind) {
  unsigned char addr[sizeof(struct in6_addr)];
  unsigned char mac[6];
  switch (kind) {
    case VK_IFNAME:
      return strlen(v) < 16 &&
             all_of(v, [](unsigned char c) { return isalnum(c) || c == '.' || c == '-' || c == '_'; });
    case VK_IPV4:
      return inet_pton(AF_INET, v, addr) == 1;
    case VK_IPV6:
      return inet_pton(AF_INET6, v, addr) == 1;
    case VK_IP:
      return inet_pton(AF_INET, v, addr) == 1 || inet_pton(AF_INET6, v, addr) == 1;
    case VK_MAC:
      return strlen(v) == 17 && !ether_atoe(v, mac);
    case VK_HOSTNAME:
      return hostname_ok(v);
    case VK_NUMBER:
      return strlen(v) < 10 && all_of(v, [](unsigned char c) { return isdigit(c) != 0; });
    case VK_HEX:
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
    case VK_HOSTNAME: return "host name";
    case VK_NUMBER: return "number";
    case VK_HEX: return "IPv6 host part";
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
  ost_loginfo(tag, "%s ignored: not a valid %s\n", key, kind_name(kind));
  return nullptr;
}

const char *conf_get(const char *tag, const char *key, value_kind kind) {
  return conf_check(tag, key, nvram_safe_get(key), kind);
}
