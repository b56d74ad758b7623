// The router's mode and the address facts the packet filter's rule
// builders use.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/iface.h"
#include "platform/store.h"
#include "platform/value.h"

int has_gateway(void) { return nvram_match("wk_mode", "gateway"); }

// n counts octets from the left, 0 to 3. Bad input also gives 0, the same as a real zero octet.
int get_single_ip(const char *addr, int n) {
  auto a = addr ? parse_ipv4(addr) : std::nullopt;
  if (!a || n < 0 || n > 3) return 0;
  return static_cast<int>(ntohl(a->s_addr) >> (24 - 8 * n) & 0xff);
}

std::string get_complete_ip(const char *from, const char *to) {
  if (!from || !to) return "";
  if (parse_ipv4(to)) return to;
  auto last = parse_int(to, 0, 255);
  if (!parse_ipv4(from) || !last) return "";
  char buf[16];
  snprintf(buf, sizeof(buf), "%d.%d.%d.%lld", get_single_ip(from, 0), get_single_ip(from, 1),
           get_single_ip(from, 2), *last);
  return buf;
}

std::string osl_ifaddr(const char *ifname) {
  if (!ifname || !*ifname || strlen(ifname) >= IFNAMSIZ) return "";
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  struct ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  // The zeroed ifr and the length check above keep the name terminated.
  memcpy(ifr.ifr_name, ifname, strlen(ifname));
  ifr.ifr_addr.sa_family = AF_INET;
  std::string out;
  if (ioctl(fd, SIOCGIFADDR, &ifr) == 0) {
    char buf[INET_ADDRSTRLEN];
    const auto *sin = reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof(buf))) out = buf;
  }
  close(fd);
  return out;
}
