// The checks applied to values from settings, events and peers.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/value.h"
#include "platform/words.h"

namespace {

bool all_digits(const char *s) {
  if (!*s) return false;
  for (; *s; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

}  // namespace

int sv_valid_range(const char *text, int lo, int hi) {
  if (!text || !all_digits(text) || strlen(text) > 9) return 0;
  int n = atoi(text);
  return n >= lo && n <= hi;
}

int sv_valid_ipaddr(const char *text) {
  if (!text) return 0;
  char part[8];
  const char *p = text;
  for (int i = 0; i < 4; i++) {
    size_t len = strcspn(p, ".");
    if (!len || len > 3) return 0;
    memcpy(part, p, len);
    part[len] = '\0';
    // A leading zero would be read as octal by inet_aton and the tools.
    if (!sv_valid_range(part, 0, 255) || (len > 1 && part[0] == '0')) return 0;
    p += len;
    if (i < 3) {
      if (*p != '.') return 0;
      p++;
    }
  }
  return *p == '\0';
}

bool valid_ipv4(const char *text) {
  struct in_addr a;
  return text && inet_pton(AF_INET, text, &a) == 1;
}

bool valid_ip_any(const char *text) {
  struct in6_addr a;
  return valid_ipv4(text) || (text && inet_pton(AF_INET6, text, &a) == 1);
}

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
