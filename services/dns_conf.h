// Line-based configuration text for the DNS, DHCP and dynamic-DNS daemons,
// and the checks that keep a setting's value inside its own field.
#pragma once
#include <sys/types.h>

#include <string>

#define DC_PRINTF(a, b) __attribute__((format(printf, a, b)))

class conf_text {
 public:
  // Appends formatted text; line() ends it with a newline.
  void part(const char *fmt, ...) DC_PRINTF(2, 3);
  void line(const char *fmt, ...) DC_PRINTF(2, 3);
  void verbatim(const char *text) { text_ += text; }
  const std::string &text() const { return text_; }
  // Written beside path with mode from the first byte and renamed over it,
  // so a running daemon never reads half a file. 0, or -1 after perror(path).
  int write(const char *path, mode_t mode) const;

 private:
  std::string text_;
};

// What a value must look like to go into a field of a daemon's file.
enum value_kind {
  VK_IFNAME,    // an interface name
  VK_IPV4,      // a dotted IPv4 address
  VK_IPV6,      // an IPv6 address
  VK_IP,        // either
  VK_MAC,       // aa:bb:cc:dd:ee:ff
  VK_DOMAIN,    // a domain name (parse_domain)
  VK_NUMBER,    // a decimal number from 0 to 2^31-1
  VK_IPV6_HOST, // hex digits and ":" (an IPv6 host part)
  VK_QUOTED,    // any printable text that stays inside a double-quoted string
};

// value when it is empty or of that kind; otherwise nullptr, with a log
// line under tag naming the key.
const char *conf_check(const char *tag, const char *key, const char *value, value_kind kind);
// The same on the stored value of key.
const char *conf_get(const char *tag, const char *key, value_kind kind);
