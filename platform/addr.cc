// IPv4 address arithmetic. Addresses and masks are held as struct in_addr
// keeps them, in network byte order, so values from inet_aton and the
// interface ioctls pass through unchanged on either byte order; only the
// prefix counting converts to host order.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "platform/iface.h"

namespace {

constexpr int einval = -22;

// Leading one bits: the prefix of a contiguous mask, and for a broken mask
// the part that still reads as a prefix.
int prefix_of(unsigned mask) {
  unsigned m = ntohl(mask);
  int n = 0;
  while (n < 32 && (m & (0x80000000u >> n))) n++;
  return n;
}

}  // namespace

int inet_cidr_to_addr(const char *cidr, unsigned *addr, unsigned *mask) {
  char text[INET_ADDRSTRLEN];
  if (!cidr) return einval;
  const char *slash = strchr(cidr, '/');
  if (!slash || static_cast<size_t>(slash - cidr) >= sizeof text) return einval;
  memcpy(text, cidr, static_cast<size_t>(slash - cidr));
  text[slash - cidr] = '\0';
  struct in_addr a;
  if (inet_pton(AF_INET, text, &a) != 1) return einval;
  const char *p = slash + 1;
  int n = 0, digits = 0;
  for (; *p >= '0' && *p <= '9'; p++, digits++) n = n * 10 + (*p - '0');
  if (*p || !digits || digits > 2 || n > 32) return einval;
  if (addr) *addr = a.s_addr;
  if (mask) *mask = n ? htonl(0xffffffffu << (32 - n)) : 0;
  return 0;
}

unsigned inet_netaddr_of(unsigned addr, unsigned mask) { return addr & mask; }

unsigned inet_bcastaddr_of(unsigned net, unsigned mask) { return net | ~mask; }

std::string inet_addr_to_cidr(unsigned addr, unsigned mask) {
  char text[INET_ADDRSTRLEN + 4];
  struct in_addr a = {addr};
  inet_ntop(AF_INET, &a, text, INET_ADDRSTRLEN);
  size_t len = strlen(text);
  snprintf(text + len, sizeof text - len, "/%d", prefix_of(mask));
  return text;
}

// 0 for text that is no dotted address.
int getmask(const char *netmask) {
  struct in_addr m;
  if (!netmask || inet_pton(AF_INET, netmask, &m) != 1) return 0;
  return prefix_of(m.s_addr);
}
