// Validation of interface names, addresses and route words taken from
// settings; the log line shows the value with control characters escaped so
// that a crafted value cannot forge further log lines.
#include <arpa/inet.h>
#include <net/if.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lan/checks.h"
#include "platform/log.h"

namespace {

// Reads at most 64 bytes of s, and "..." marks a longer value. Bytes from 0x80 up pass through
// unchanged.
std::string printable(const char *s) {
  std::string out;
  for (size_t i = 0; s[i] && i < 64; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) {
      // Room for four characters and the terminator: a newline becomes \x0a.
      char esc[5];
      snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (strlen(s) > 64) out += "...";
  return out;
}

// The result is false in every case, so the checked_ functions can end in "ok || refuse(...)" and
// log only on failure. A null value is logged as "".
bool refuse(const char *tag, const char *what, const char *value) {
  ost_loginfo(tag, "%s \"%s\" refused", what, printable(value ? value : "").c_str());
  return false;
}

}  // namespace

bool ifname_ok(const char *name) {
  // IFNAMSIZ counts the terminator, so the longest name has 15 characters on Linux. "." and ".."
  // would name directories when put into a /sys path.
  if (!name || !*name || strlen(name) >= IFNAMSIZ || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  for (const char *p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(isalnum(c) || c == '.' || c == '_' || c == '-' || c == ':' || c == '@')) return false;
  }
  // A command would take a leading '-' for an option.
  return name[0] != '-';
}

bool ipv4_ok(const char *text) {
  struct in_addr a;
  if (!text || !*text || strlen(text) > 15) return false;
  for (const char *p = text; *p; p++)
    if (!(isdigit(static_cast<unsigned char>(*p)) || *p == '.')) return false;
  return inet_pton(AF_INET, text, &a) == 1;
}

bool netmask_ok(const char *text) {
  struct in_addr a;
  if (!ipv4_ok(text) || inet_pton(AF_INET, text, &a) != 1) return false;
  unsigned m = ntohl(a.s_addr);
  return (m & (~m >> 1)) == 0;
}

bool token_ok(const char *text, size_t max) {
  if (!text || !*text || strlen(text) > max || text[0] == '-') return false;
  for (const char *p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(isalnum(c) || strchr("._:/+-", c))) return false;
  }
  return true;
}

bool checked_ifname(const char *tag, const char *what, const char *name) {
  return ifname_ok(name) || refuse(tag, what, name);
}

bool checked_ipv4(const char *tag, const char *what, const char *text) {
  return ipv4_ok(text) || refuse(tag, what, text);
}

bool checked_netmask(const char *tag, const char *what, const char *text) {
  return netmask_ok(text) || refuse(tag, what, text);
}

bool checked_token(const char *tag, const char *what, const char *text, size_t max) {
  return token_ok(text, max) || refuse(tag, what, text);
}

bool checked_number(const char *tag, const char *what, const char *text, long lo, long hi) {
  // A null text leaves ok false, which keeps the loop from dereferencing it. Signs and blanks
  // fail, so negative numbers never pass; leading zeros do, "010" being ten.
  bool ok = text && *text && strlen(text) <= 10;
  for (const char *p = text; ok && *p; p++) ok = *p >= '0' && *p <= '9';
  if (ok) {
    long v = strtol(text, nullptr, 10);
    ok = v >= lo && v <= hi;
  }
  return ok || refuse(tag, what, text);
}
