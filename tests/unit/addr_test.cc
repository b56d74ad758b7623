// Address arithmetic, checked against values built byte by byte so that
// the result does not depend on the host's byte order.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/iface.h"

namespace {

// Returns the address in network byte order, as s_addr holds it. EXPECT is used because a fatal
// ASSERT cannot stand in a function that returns a value.
unsigned ip(const char *dotted) {
  struct in_addr a;
  EXPECT_EQ(inet_pton(AF_INET, dotted, &a), 1) << dotted;
  return a.s_addr;
}

// inet_ntoa reuses one static buffer; the std::string copy keeps earlier results intact.
std::string dotted(unsigned a) {
  struct in_addr in = {a};
  return inet_ntoa(in);
}

// A /20 leaves four one bits in the third byte, 11110000, hence 240. /0 and /32 are the ends of
// the range, where a mask built by shifting most easily goes wrong.
TEST(Cidr, ParsesAddressAndPrefix) {
  struct {
    const char *text, *addr, *mask;
  } cases[] = {
      {"192.168.1.77/24", "192.168.1.77", "255.255.255.0"},
      {"10.0.0.1/8", "10.0.0.1", "255.0.0.0"},
      {"10.0.0.1/0", "10.0.0.1", "0.0.0.0"},
      {"1.2.3.4/32", "1.2.3.4", "255.255.255.255"},
      {"172.16.5.4/20", "172.16.5.4", "255.255.240.0"},
      {"172.16.5.4/1", "172.16.5.4", "128.0.0.0"},
  };
  for (auto &c : cases) {
    unsigned a = 0, m = 0;
    ASSERT_EQ(inet_cidr_to_addr(c.text, &a, &m), 0) << c.text;
    EXPECT_EQ(dotted(a), c.addr);
    EXPECT_EQ(dotted(m), c.mask);
  }
}

TEST(Cidr, RejectsWhatIsNotCidr) {
  const char *bad[] = {"192.168.1.1",  "192.168.1.1/33", "192.168.1.1/",   "/24",
                       "192.168.1/24", "a.b.c.d/24",     "1.2.3.4/24x",    "1.2.3.4/-1",
                       "1.2.3.4 /24",  "256.1.1.1/8",    "1.2.3.4/024",    "",
                       "1.2.3.4/8/8",  "111111111111111111111111111.1.1.1/8"};
  for (const char *t : bad) {
    // The 7 is a sentinel: a refused text must leave the address output as it was.
    unsigned a = 7, m = 7;
    EXPECT_EQ(inet_cidr_to_addr(t, &a, &m), -22) << t;
    EXPECT_EQ(a, 7u) << "output touched for " << t;
  }
  EXPECT_EQ(inet_cidr_to_addr(nullptr, nullptr, nullptr), -22);
}

TEST(Cidr, NetworkBroadcastAndBack) {
  struct {
    const char *addr, *mask, *net, *bcast, *cidr;
  } cases[] = {
      {"192.168.1.77", "255.255.255.0", "192.168.1.0", "192.168.1.255", "192.168.1.77/24"},
      {"10.1.2.3", "255.255.0.0", "10.1.0.0", "10.1.255.255", "10.1.2.3/16"},
      {"172.16.5.4", "255.255.240.0", "172.16.0.0", "172.16.15.255", "172.16.5.4/20"},
      {"8.8.8.8", "255.255.255.255", "8.8.8.8", "8.8.8.8", "8.8.8.8/32"},
      {"8.8.8.8", "0.0.0.0", "0.0.0.0", "255.255.255.255", "8.8.8.8/0"},
  };
  for (auto &c : cases) {
    unsigned net = inet_netaddr_of(ip(c.addr), ip(c.mask));
    EXPECT_EQ(dotted(net), c.net);
    EXPECT_EQ(dotted(inet_bcastaddr_of(net, ip(c.mask))), c.bcast);
    EXPECT_EQ(inet_addr_to_cidr(ip(c.addr), ip(c.mask)), c.cidr);
    unsigned a, m;
    ASSERT_EQ(inet_cidr_to_addr(c.cidr, &a, &m), 0);
    EXPECT_EQ(a, ip(c.addr));
    EXPECT_EQ(m, ip(c.mask));
  }
}

TEST(Getmask, PrefixLength) {
  struct {
    const char *mask;
    int len;
  } cases[] = {
      {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"0.0.0.0", 0},   {"255.255.128.0", 17},
      {"128.0.0.0", 1},      {"255.0.255.0", 8},      {"0.255.0.0", 0}, {"", 0},
      {"junk", 0},           {"255.255.255", 0},      {"255.255.255.0 ", 0},
  };
  for (auto &c : cases) EXPECT_EQ(getmask(c.mask), c.len) << c.mask;
  EXPECT_EQ(getmask(nullptr), 0);
}

}  // namespace
