// Address arithmetic for shell scripts: ipfmt, getmask, getipmask.
#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "commands/commands.h"
#include "platform/iface.h"

namespace {

constexpr char ipfmt_usage[] =
    "ipfmt <print option> <addr> <netmask>\n"
    "ipfmt <print option> <addr/cidr>\n"
    "\n"
    "print options:\n"
    "        b  : broadcast\n"
    "        n  : network\n"
    "        c  : cidr\n"
    "        N  : netmask\n"
    "\n";
// sizeof counts the closing null, hence the minus one. An edit that changes the length of the text
// stops the build until the number is updated.
static_assert(sizeof ipfmt_usage - 1 == 171);

// Addresses stay in network byte order, as the platform's helpers keep them.
std::string dotted(unsigned addr) {
  struct in_addr in = {addr};
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &in, buf, sizeof buf) ? buf : "";
}

// -22 for text that is not a dotted address.
int parse_addr(const char *text, unsigned *addr) {
  struct in_addr in;
  // inet_aton also takes forms with fewer than four parts, so a short address passes; *addr is
  // written only on success.
  if (!text || !inet_aton(text, &in)) return -22;
  *addr = in.s_addr;
  return 0;
}

}  // namespace

int ipfmt_main(int argc, char **argv) {
  if (argc <= 2) {
    printf("%s\n", ipfmt_usage);
    return 0;
  }
  // Only the first character counts; an empty option gives the null character and ends in the
  // default case.
  char option = argv[1][0];
  unsigned addr = 0, mask = 0;
  // Three words mean address and prefix in one, four or more a separate netmask. Either way both
  // values are parsed before the option is judged.
  if (argc == 3) {
    if (inet_cidr_to_addr(argv[2], &addr, &mask) == -22) {
      fprintf(stderr, "invalid cidr string\n");
      return 1;
    }
  } else {
    if (parse_addr(argv[2], &addr) == -22) {
      fprintf(stderr, "invalid address\n");
      return 1;
    }
    if (parse_addr(argv[3], &mask) == -22) {
      fprintf(stderr, "invalid netmask\n");
      return 1;
    }
  }
  switch (option) {
    case 'N':
      printf("%s\n", dotted(mask).c_str());
      return 0;
    case 'n':
      printf("%s\n", dotted(inet_netaddr_of(addr, mask)).c_str());
      return 0;
    case 'b':
      // The host bits are cleared before the broadcast is formed: a last octet of 77 under mask
      // octet 192 gives network 64, then broadcast 127.
      printf("%s\n", dotted(inet_bcastaddr_of(inet_netaddr_of(addr, mask), mask)).c_str());
      return 0;
    case 'c':
      printf("%s\n", inet_addr_to_cidr(addr, mask).c_str());
      return 0;
    default:
      fprintf(stderr, "invalid option\n%s", ipfmt_usage);
      return 1;
  }
}

int getmask_main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "%s <netmask>\n", argv[0]);
    return 1;
  }
  // No newline follows the number, unlike the ipfmt output.
  printf("%d", getmask(argv[1]));
  return 0;
}

int getipmask_main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "%s <ifname>\n", argv[0]);
    return 1;
  }
  printf("%s", get_ipfrominterface(argv[1]).c_str());
  return 0;
}
