// The firewall's list-setting parsers, field checks and CIDR split, in
// process. The log lines of skipped entries are caught here instead of
// reaching the machine's system log.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "firewall/fw_rules.h"
#include "platform/value.h"

namespace {
// Feeds setting text to the firewall's parsers and checks both what they keep and what they
// refuse. The syslog functions below stand in for the C library's, so a refusal lands in logged,
// which the tests share; a test that relies on its content clears it first. Lists are tried by
// examples, by random text, and by a bad entry in front of a good one. The last tests follow rule
// lines through the restore text, where order and line numbers matter because a line must lead
// back to its setting.
std::vector<std::string> logged;
}

extern "C" {
void openlog(const char *, int, int) {}
void closelog(void) {}
void syslog(int, const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  logged.emplace_back(buf);
}
// With _FORTIFY_SOURCE the glibc headers turn syslog calls into calls of this function, which
// takes one more argument, a flag, before the format. Without it such a build would write to the
// real log.
void __syslog_chk(int, int, const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  logged.emplace_back(buf);
}
}

namespace {

TEST(FirewallFields, Checks) {
  // Each text goes through all four checks, and they may disagree: 80 is a port and also a legal
  // interface name. A port is 1 to 65535 without leading zeros, a net is a bare address or one
  // with a prefix up to 32, and 16 characters are one too many for an interface name.
  struct {
    const char *text;
    bool port, ipv4, net, ifname;
  } cases[] = {
      {"80", true, false, false, true},
      {"65535", true, false, false, true},
      {"65536", false, false, false, true},
      {"0", false, false, false, true},
      {"008", false, false, false, true},
      {"010.0.0.1", false, false, false, true},
      {"192.168.1.1", false, true, true, true},
      {"192.168.1.0/24", false, false, true, false},
      {"10.0.0.0/33", false, false, false, false},
      {"256.1.1.1", false, false, false, true},
      {"1.2.3", false, false, false, true},
      {"1.2.3.4.5", false, false, false, true},
      {"1..2.3", false, false, false, true},
      {"01.2.3.4 ", false, false, false, false},
      {"eth0", false, false, false, true},
      {"wlan0.1", false, false, false, true},
      {"br0 -j ACCEPT", false, false, false, false},
      {"-j", false, false, false, false},
      {"eth0\n", false, false, false, false},
      {"abcdefghijklmnop", false, false, false, false},  // 16 characters
      {"a'b", false, false, false, false},
      {"", false, false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_port(c.text).has_value(), c.port);
    EXPECT_EQ(parse_ipv4(c.text).has_value(), c.ipv4);
    EXPECT_EQ(valid_ipv4_net(c.text), c.net);
    EXPECT_EQ(parse_ifname(c.text).has_value(), c.ifname);
  }
}

TEST(RangeToCidr, Examples) {
  // Each block is followed by a space, and a reversed or unreadable range gives an empty text.
  // From .10 to .20: 10 is no multiple of 4, so a /31 takes 10 and 11; a /30 takes 12 to 15; 16
  // could start a larger block, but only five addresses are left, so a /30 takes 16 to 19 and a
  // /32 takes 20.
  struct {
    const char *a, *b, *expect;
  } cases[] = {
      {"10.0.0.1", "10.0.0.3", "10.0.0.1/32 10.0.0.2/31 "},
      {"192.168.1.0", "192.168.1.255", "192.168.1.0/24 "},
      {"192.168.5.10", "192.168.5.20", "192.168.5.10/31 192.168.5.12/30 192.168.5.16/30 192.168.5.20/32 "},
      {"10.0.0.5", "10.0.0.6", "10.0.0.5/32 10.0.0.6/32 "},
      {"10.0.0.7", "10.0.0.7", "10.0.0.7/32 "},
      {"0.0.0.0", "255.255.255.255", "0.0.0.0/0 "},
      {"10.0.0.255", "10.0.1.0", "10.0.0.255/32 10.0.1.0/32 "},
      {"10.0.0.9", "10.0.0.1", ""},
      {"10.0.0.1", "x", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(range_to_cidr(c.a, c.b), c.expect) << c.a << " " << c.b;
}

// Blocks are aligned, ascending, adjacent, cover exactly a..b, and are as
// few as the greedy largest-aligned-block split gives.
TEST(RangeToCidr, RandomRangesAreCoveredExactly) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; i++) {
    unsigned a = rng(), span = rng() % (i % 2 ? 70000 : 300);
    // A sum below a has wrapped past 32 bits; the range then ends at 255.255.255.255.
    unsigned b = a + span < a ? 0xffffffffu : a + span;
    auto dotted = [](unsigned v) {
      char buf[16];
      snprintf(buf, sizeof(buf), "%u.%u.%u.%u", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
      return std::string(buf);
    };
    std::string text = range_to_cidr(dotted(a).c_str(), dotted(b).c_str());
    unsigned long long next = a;
    int blocks = 0;
    for (size_t p = 0, q; (q = text.find(' ', p)) != std::string::npos; p = q + 1, blocks++) {
      unsigned o[4];
      int bits;
      ASSERT_EQ(sscanf(text.c_str() + p, "%u.%u.%u.%u/%d", &o[0], &o[1], &o[2], &o[3], &bits), 5);
      unsigned long long base = o[0] << 24 | o[1] << 16 | o[2] << 8 | o[3];
      unsigned long long size = 1ull << (32 - bits);
      // Equality here shows that the first block starts at a and that later ones leave no gap and
      // do not overlap. The check after the loop adds that the last one ends at b.
      ASSERT_EQ(base, next) << text;
      ASSERT_EQ(base % size, 0u) << text;
      next = base + size;
    }
    ASSERT_EQ(next, static_cast<unsigned long long>(b) + 1) << text;
    int greedy = 0;
    // Doubles the block while x stays aligned and the end stays within b. With x at 12 and b at 20
    // the size goes 1, 2, 4 and stops, as 12 is no multiple of 8.
    for (unsigned long long x = a; x <= b; greedy++) {
      unsigned long long size = 1;
      while (x % (size * 2) == 0 && x + size * 2 - 1 <= b && size < (1ull << 32)) size *= 2;
      x += size;
    }
    ASSERT_EQ(blocks, greedy) << text;
  }
}

TEST(ForwardSpec, Entries) {
  logged.clear();
  // The first three entries are kept; the other five each fail on one point and log one line. An
  // entry switched off is still kept, with on false, and the seventh field, the source, may be
  // absent.
  auto e = parse_forward_spec(
      "web>on>tcp>80>192.168.1.10>8080 "
      "dns>off>both>53>192.168.1.11>53>10.0.0.0/8 "
      "src>on>udp>5000>192.168.1.12>5001>198.51.100.7 "
      "short>on>tcp>80>192.168.1.10 "
      "proto>on>icmp>80>192.168.1.10>80 "
      "port>on>tcp>0>192.168.1.10>80 "
      "addr>on>tcp>80>192.168.1.300>80 "
      "src2>on>tcp>80>192.168.1.10>80>-j");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(e[0].on);
  EXPECT_EQ(e[0].proto, fw_proto::tcp);
  EXPECT_EQ(e[0].ext_port, "80");
  EXPECT_EQ(e[0].lan_addr, "192.168.1.10");
  EXPECT_EQ(e[0].lan_port, "8080");
  EXPECT_EQ(e[0].source, "");
  EXPECT_FALSE(e[1].on);
  EXPECT_EQ(e[1].proto, fw_proto::both);
  EXPECT_EQ(e[1].source, "10.0.0.0/8");
  EXPECT_EQ(e[2].source, "198.51.100.7");
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_NE(logged[0].find("forward_spec \"short>on>tcp>80>192.168.1.10\" refused: missing fields"),
            std::string::npos);
}

TEST(ForwardPort, TargetsAndRanges) {
  // A target is a full address or a host number put after the LAN prefix: 50 becomes 192.168.1.50.
  // 300 and 0 name no host and x is no port, so c, d and e are dropped.
  auto e = parse_forward_port(
      "a>on>tcp>1000>2000>192.168.1.5 b>off>udp>3000>3100>50 c>on>both>1>2>300 "
      "d>on>tcp>1000>2000>0 e>on>tcp>1000>x>50",
      "192.168.1.");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].target, "192.168.1.5");
  EXPECT_EQ(e[0].first, "1000");
  EXPECT_EQ(e[0].last, "2000");
  EXPECT_FALSE(e[1].on);
  EXPECT_EQ(e[1].target, "192.168.1.50");
  // Without a LAN prefix a host number names no host.
  EXPECT_TRUE(parse_forward_port("b>on>udp>3000>3100>50", "xxx.xxx.xxx.").empty());
}

TEST(ForwardIp, KeepsAliasNumbering) {
  // b has a bad public address but keeps its place with pub empty, so d comes out at index 2.
  // Dropping b would move the entries after it up by one.
  auto e = parse_forward_ip("a>on>203.0.113.10>192.168.1.10 b>on>bad>192.168.1.11 c>on>1.2.3.4 "
                            "d>off>203.0.113.12>192.168.1.12");
  ASSERT_EQ(e.size(), 3u);  // c lacks a field and does not count
  EXPECT_EQ(e[0].pub, "203.0.113.10");
  EXPECT_EQ(e[1].pub, "");  // counted, no rule
  EXPECT_FALSE(e[2].on);
  EXPECT_EQ(e[2].priv, "192.168.1.12");
}

TEST(PortTrigger, Entries) {
  // Two port pairs, first to last and rel_first to rel_last, follow the protocol. y has one port
  // too few, gre is no accepted protocol, and 99999 is above 65535.
  auto e = parse_port_trigger("irc>on>tcp>6660>6669>113>113 x>on>both>1>2>3>4 y>on>tcp>1>2>3 "
                              "z>on>gre>1>2>3>4 w>off>udp>1>2>3>99999");
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].rel_last, "113");
  EXPECT_EQ(e[1].proto, fw_proto::both);
}

TEST(UpnpMap, Forms) {
  // The fields after the address may be split by commas or by colons. A side may give a port
  // range, of which the first port is expected: 8000-8010 gives 8000. Host octets 0 and 255 are
  // refused, as is a value without its last field.
  struct {
    const char *value;
    bool ok;
    const char *ext, *in;
    int octet;
    bool on;
  } cases[] = {
      {"8000-8010>192.168.1.20:80-90,tcp,on,web", true, "8000", "80", 20, true},
      {"5000>192.168.1.21:5000:udp:off:x", true, "5000", "5000", 21, false},
      {"5000>192.168.1.0:5000:udp:on:x", false, "", "", 0, false},
      {"5000>192.168.1.255:5000:udp:on:x", false, "", "", 0, false},
      {"5000>192.168.1.21:5000:udp:on", false, "", "", 0, false},
      {"5000 192.168.1.21:5000:udp:on:x", false, "", "", 0, false},
      {"5000>192.168.1.21:5000 -j ACCEPT:tcp:on:x", false, "", "", 0, false},
      {"5000>192.168.1.21:5000:esp:on:x", false, "", "", 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    upnp_map m{};
    ASSERT_EQ(parse_upnp_map("forward_port0", c.value, &m), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(m.ext_port, c.ext);
    EXPECT_EQ(m.int_port, c.in);
    EXPECT_EQ(m.octet, c.octet);
    EXPECT_EQ(m.on, c.on);
  }
}

TEST(OtherLists, RoutesFilterPortsInterfaces) {
  auto r = parse_nat_routes("10.1.0.0:255.255.0.0:192.168.1.2:1:br0:1 10.2.0.0:255.255.255.0:x:1:br0:0 "
                            "bad:255.0.0.0:x:1:br0:1");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].net, "10.1.0.0");
  EXPECT_EQ(r[0].bits, 16);
  auto f = parse_filter_port("tcp>135>139 disable>1>2 both>445>445 udp>1 tcp>1>x");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1].proto, fw_proto::both);
  // A bad name drops only itself: a;b and -j go, while eth2 and tun0 stay in their order.
  auto i = parse_ifname_list("no_firewall_if", "eth2 a;b tun0 -j");
  EXPECT_EQ(i, (std::vector<std::string>{"eth2", "tun0"}));
}

// Whatever a list holds, every field that comes out is plain: digits,
// letters, dots, dashes and a slash (and the ':' of an interface alias),
// nothing a rule line could be split by.
TEST(ListParsers, RandomTextYieldsOnlyPlainFields) {
  const std::string alphabet = "0123456789.>:,-/ tcpudbothnf\n\t'\"$;`|&()*!#\\xX";
  std::mt19937 rng(11);
  auto plain = [](const std::string &s, const char *also = "") {
    for (char c : s)
      if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '/' && c != '-' && !strchr(also, c))
        return false;
    return true;
  };
  for (int n = 0; n < 3000; n++) {
    std::string v;
    int len = rng() % 80;
    for (int i = 0; i < len; i++) v += alphabet[rng() % alphabet.size()];
    // Purely random text seldom gets past the first fields. In every third round a good start
    // carries it as far as the last part of an address, so that the later fields are tried too.
    if (n % 3 == 0) v = "x>on>tcp>80>192.168.1." + v;
    for (const auto &e : parse_forward_spec(v.c_str()))
      ASSERT_TRUE(plain(e.ext_port + e.lan_addr + e.lan_port + e.source)) << v;
    for (const auto &e : parse_forward_port(v.c_str(), "192.168.1."))
      ASSERT_TRUE(plain(e.first + e.last + e.target)) << v;
    for (const auto &e : parse_forward_ip(v.c_str())) ASSERT_TRUE(plain(e.pub + e.priv)) << v;
    for (const auto &e : parse_port_trigger(v.c_str()))
      ASSERT_TRUE(plain(e.first + e.last + e.rel_first + e.rel_last)) << v;
    upnp_map m{};
    if (parse_upnp_map("forward_port1", v.c_str(), &m)) {
      ASSERT_TRUE(plain(m.ext_port + m.int_port)) << v;
    }
    for (const auto &e : parse_nat_routes(v.c_str())) ASSERT_TRUE(plain(e.net)) << v;
    for (const auto &e : parse_filter_port(v.c_str())) ASSERT_TRUE(plain(e.first + e.last)) << v;
    for (const auto &e : parse_ifname_list("x", v.c_str())) ASSERT_TRUE(plain(e, ":_")) << v;
  }
}

// Reversed ranges, leading zeros and fields too long for any reader: each
// refuses its own entry, with its setting named, and the walk goes on.
TEST(Entries, RefusedAsTheToolsWouldReadThem) {
  const std::string long_source = "198.51.100." + std::string(300, '1');
  struct {
    const char *setting;
    std::string entry;
    const char *why;
  } cases[] = {
      {"forward_port", "r>on>tcp>6010>6000>192.168.1.60", "first port above last"},
      {"forward_port", "z>on>tcp>6000>6010>010", "bad target"},
      {"forward_port", "z>on>tcp>6000>6010>192.168.1.010", "bad target"},
      {"forward_port", "z>on>tcp>06000>6010>20", "bad port"},
      {"forward_spec", "z>on>tcp>80>192.168.1.08>80", "bad address"},
      {"forward_spec", "s>on>tcp>80>192.168.1.10>80>" + long_source, "bad source"},
      {"port_trigger", "t>on>tcp>7000>6000>1>2", "first port above last"},
      {"port_trigger", "t>on>tcp>1>2>9>8", "first port above last"},
      {"filter_port", "udp>139>135", "first port above last"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.entry);
    logged.clear();
    std::string setting = c.setting;
    // The good entry stands behind the bad one, so a count of 1 shows that the refusal did not end
    // the walk. A setting not named here falls to parse_filter_port; a case for another list needs
    // its own branch.
    size_t kept = setting == "forward_spec" ? parse_forward_spec((c.entry + " ok>on>tcp>1>192.168.1.7>1").c_str()).size()
                  : setting == "forward_port"
                      ? parse_forward_port((c.entry + " ok>on>tcp>100>200>7").c_str(), "192.168.1.").size()
                  : setting == "port_trigger" ? parse_port_trigger((c.entry + " ok>on>tcp>1>1>2>2").c_str()).size()
                                              : parse_filter_port((c.entry + " tcp>1>2").c_str()).size();
    EXPECT_EQ(kept, 1u);  // the good entry after it
    ASSERT_FALSE(logged.empty());
    // Only the first 128 characters are compared, which matters for the entry with the long
    // source.
    std::string entry = c.entry.size() > 128 ? c.entry.substr(0, 128) : c.entry;
    EXPECT_NE(logged[0].find(setting + " \"" + entry), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(std::string("refused: ") + c.why), std::string::npos) << logged[0];
  }
  // A source that fits is kept whole, never cut.
  auto fits = parse_forward_spec("s>on>tcp>80>192.168.1.10>80>198.51.100.0/24");
  ASSERT_EQ(fits.size(), 1u);
  EXPECT_EQ(fits[0].source, "198.51.100.0/24");
}

TEST(RestoreText, DeferredLinesAndOrigins) {
  // The order of calls matters: begin the text, open the deferred list, collect rules, then write
  // the list where it belongs. The DROP rule is made before the jump to upnp but stands after it
  // in the text.
  restore_text_begin();
  defer_forward_rule("-A FORWARD -d %s -j %s\n", "1.2.3.4", "DROP");  // not open: dropped
  plain_line("*filter\n:INPUT ACCEPT [0:0]");
  defer_forward_start();
  {
    // This origin holds only within the block. The deferred rule is written out after from is gone
    // and must still report it, so the origin has to be kept with the rule.
    fw_origin from("forward_port", "games>on>tcp>1>2>50");
    defer_forward_rule("-A FORWARD -d %s -j %s\n", "1.2.3.4", "DROP");
    input_rule("-i %s -j %s", "eth1", "ACCEPT");
  }
  std::string big(2000, 'a');
  defer_forward_rule("-A upnp %s\n", big.c_str());
  forward_rule("-j %s", "upnp");
  write_deferred_forward();
  plain_line("COMMIT");
  EXPECT_EQ(restore_text(), "*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -i eth1 -j ACCEPT\n-A FORWARD -j upnp\n"
                            "-A FORWARD -d 1.2.3.4 -j DROP\n-A upnp " + big + "\n\nCOMMIT\n");
  EXPECT_EQ(origin_of_line(1), "");
  EXPECT_EQ(origin_of_line(3), "forward_port \"games>on>tcp>1>2>50\"");
  EXPECT_EQ(origin_of_line(4), "");
  EXPECT_EQ(origin_of_line(5), "forward_port \"games>on>tcp>1>2>50\"");
  EXPECT_EQ(origin_of_line(6), "");
  EXPECT_EQ(origin_of_line(99), "");
}

// The host kernel, like any stock one, has none of the router's own
// extensions: their lines go, each missing one is logged once, and every
// kept line maps back to its place in the text.
TEST(RestoreText, LoadableTextLeavesOutMissingExtensions) {
  logged.clear();
  // Two near misses must stay: trigger_out is a chain whose name resembles the target, and
  // -j_TRIGGER is the text of a comment. The two rules that do use TRIGGER share one log line.
  std::string text =
      "*nat\n-A PREROUTING -d 1.2.3.4 -j TRIGGER --trigger-type dnat\nCOMMIT\n*filter\n"
      "-A FORWARD -i eth1 -o br0 -j TRIGGER --trigger-type in\n-A FORWARD -j trigger_out\n"
      "-A FORWARD -p tcp -m webstr --content 1 -j DROP\n-A FORWARD -m comment --comment -j_TRIGGER -j ACCEPT\n"
      "COMMIT\n";
  std::vector<size_t> from;
  std::string out = loadable_text(text, &from);
  EXPECT_EQ(out, "*nat\nCOMMIT\n*filter\n-A FORWARD -j trigger_out\n"
                 "-A FORWARD -m comment --comment -j_TRIGGER -j ACCEPT\nCOMMIT\n");
  EXPECT_EQ(from, (std::vector<size_t>{1, 3, 4, 6, 8, 9}));
  EXPECT_EQ(logged, (std::vector<std::string>{"port triggers unavailable: no TRIGGER target",
                                              "web content filter unavailable: no webstr match"}));
}

}  // namespace
