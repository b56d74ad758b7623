// The typed parsers, the refusal line and the list walks.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"
#include "platform/words.h"

namespace {

using namespace std::string_view_literals;

// Texts are views, so that a case can hold a NUL byte and the parser is given its true length.
struct accept_case {
  std::string_view text;
  bool ok;
};

// Quotes a text for failure messages, with bytes outside printable ASCII as \x and two digits: a
// newline shows as \x0a.
std::string show(std::string_view s) {
  std::string out;
  // Unsigned, or bytes from 0x80 up could be negative and would print as more than two digits.
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return '"' + out + '"';
}

TEST(ParseIpv4, Forms) {
  struct {
    std::string_view text;
    const char *addr;  // nullptr: refused
  } cases[] = {
      {"192.168.1.1", "192.168.1.1"},
      {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"},
      {"10.0.0.0", "10.0.0.0"},
      {"010.0.0.1", nullptr},  // octal to inet_aton
      {"1.2.3.08", nullptr},
      {"1.2.3.00", nullptr},
      {"1.2.3", nullptr},
      {"1.2.3.4.5", nullptr},
      {"256.0.0.1", nullptr},
      {"1.2.3.1000", nullptr},
      {" 1.2.3.4", nullptr},
      {"1.2.3.4 ", nullptr},
      {"1.2.3.4\n", nullptr},
      {"+1.2.3.4", nullptr},
      {"1.2.-3.4", nullptr},
      {"1..2.3", nullptr},
      {"1.2.3.", nullptr},
      {".1.2.3", nullptr},
      {"0x1.2.3.4", nullptr},
      {"1.2.3.4/24", nullptr},
      {"", nullptr},
      {"1.2.3.4\0"sv, nullptr},
      {"1.2\0.3.4"sv, nullptr},
      {"::1", nullptr},
  };
  for (auto &c : cases) {
    auto a = parse_ipv4(c.text);
    EXPECT_EQ(a.has_value(), c.addr != nullptr) << show(c.text);
    if (a && c.addr) {
      char buf[INET_ADDRSTRLEN];
      // Turned back into text, so that a wrong byte order or value fails as well as a wrong
      // verdict.
      EXPECT_STREQ(inet_ntop(AF_INET, &*a, buf, sizeof buf), c.addr) << show(c.text);
    }
  }
}

// An IPv4 address is taken only inside the mapped form ::ffff:1.2.3.4. A zone such as %eth0 is
// refused, since the result is an address alone.
TEST(ParseIpv6, Forms) {
  accept_case cases[] = {
      {"::1", true},          {"fe80::1", true},        {"2001:db8::ff:1", true}, {"::", true},
      {"::ffff:1.2.3.4", true}, {"2001:db8:0:0:0:0:0:1", true},
      {"1.2.3.4", false},     {"fe80::1%eth0", false},  {" ::1", false},          {"::1 ", false},
      {"2001:db8:::1", false}, {"12345::1", false},     {"", false},              {"::1\0"sv, false},
      {"g::1", false},
  };
  for (auto &c : cases) EXPECT_EQ(parse_ipv6(c.text).has_value(), c.ok) << show(c.text);
}

TEST(ParseIp, EitherFamily) {
  auto v4 = parse_ip("10.1.2.3");
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->family, AF_INET);
  // s_addr is in network order; after ntohl the first number, 10, is the top byte.
  EXPECT_EQ(ntohl(v4->v4.s_addr), 0x0a010203u);
  auto v6 = parse_ip("fd00::2");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->family, AF_INET6);
  EXPECT_EQ(v6->v6.s6_addr[0], 0xfd);
  EXPECT_EQ(v6->v6.s6_addr[15], 2);
  // Each text is refused by both families, which rules out that what one parser refuses slips
  // through the other.
  for (std::string_view bad : {"010.1.2.3", "fd00::2 ", "host", ""}) EXPECT_FALSE(parse_ip(bad)) << show(bad);
}

TEST(ParseNetmask, ContiguousOnes) {
  struct {
    std::string_view text;
    int len;  // -1: refused
  } cases[] = {
      {"255.255.255.0", 24}, {"255.255.255.255", 32}, {"0.0.0.0", 0},       {"255.0.0.0", 8},
      {"255.255.255.252", 30}, {"128.0.0.0", 1},      {"255.255.254.0", 23},
      {"255.0.255.0", -1},   {"255.255.255.1", -1},   {"0.255.255.255", -1}, {"255.255.255", -1},
      {"24", -1},            {"255.255.255.000", -1}, {"", -1},
  };
  for (auto &c : cases) {
    auto n = parse_netmask(c.text);
    // -1 can stand for a refusal because 0 is a valid length, that of 0.0.0.0.
    EXPECT_EQ(n.value_or(-1), c.len) << show(c.text);
  }
}

TEST(ParsePrefix, UpToMax) {
  EXPECT_EQ(parse_prefix("0", 32), 0);
  EXPECT_EQ(parse_prefix("32", 32), 32);
  EXPECT_EQ(parse_prefix("128", 128), 128);
  // "129" is tried against 128; against 32 it would be refused even if the larger limit were
  // wrong.
  for (std::string_view bad : {"33", "-1", "08", "/24", "", " 8", "129"})
    EXPECT_FALSE(parse_prefix(bad, bad == "129" ? 128 : 32)) << show(bad);
}

// Both bounds are inclusive, and each number has one accepted spelling, so "-0", "+1" and "01" are
// refused. The long numbers test overflow: 18446744073709551617 is 2^64 + 1 and would pass as 1 if
// the sum were allowed to wrap.
TEST(ParseInt, Forms) {
  struct {
    std::string_view text;
    long long lo, hi;
    std::optional<long long> v;
  } cases[] = {
      {"0", 0, 10, 0},
      {"10", 0, 10, 10},
      {"11", 0, 10, std::nullopt},
      {"-5", -10, 10, -5},
      {"-5", 0, 10, std::nullopt},
      {"-0", -10, 10, std::nullopt},
      {"+1", 0, 10, std::nullopt},
      {" 1", 0, 10, std::nullopt},
      {"1 ", 0, 10, std::nullopt},
      {"01", 0, 10, std::nullopt},
      {"00", 0, 10, std::nullopt},
      {"-01", -10, 10, std::nullopt},
      {"", 0, 10, std::nullopt},
      {"-", -10, 10, std::nullopt},
      {"1e3", 0, 10000, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"1\0"sv, 0, 10, std::nullopt},
      {"2147483647", 0, 2147483647, 2147483647},
      {"2147483648", 0, 2147483647, std::nullopt},
      {"9223372036854775807", LLONG_MIN, LLONG_MAX, LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN, LLONG_MAX, LLONG_MIN},
      {"9223372036854775808", LLONG_MIN, LLONG_MAX, std::nullopt},
      {"-9223372036854775809", LLONG_MIN, LLONG_MAX, std::nullopt},
      {"18446744073709551617", LLONG_MIN, LLONG_MAX, std::nullopt},
      {"99999999999999999999999", LLONG_MIN, LLONG_MAX, std::nullopt},
  };
  for (auto &c : cases) EXPECT_EQ(parse_int(c.text, c.lo, c.hi), c.v) << show(c.text);
}

// Port 0 is refused, alone or as the start of a range.
TEST(ParsePort, Ranges) {
  EXPECT_EQ(parse_port("1"), 1);
  EXPECT_EQ(parse_port("65535"), 65535);
  for (std::string_view bad : {"0", "65536", "080", "-1", "+80", "80 ", "", "http"})
    EXPECT_FALSE(parse_port(bad)) << show(bad);

  // A single port is a range of one, with first and last equal. Only the separator asked for
  // counts, so "1000-2000" is refused when it is ':'. A reversed range is refused and not swapped.
  struct {
    std::string_view text;
    char sep;
    int first, last;  // first -1: refused
  } cases[] = {
      {"1000:2000", ':', 1000, 2000}, {"80", ':', 80, 80},        {"80:80", ':', 80, 80},
      {"5000-6000", '-', 5000, 6000}, {"2000:1000", ':', -1, 0},  {"1000:", ':', -1, 0},
      {":1000", ':', -1, 0},          {"1000-2000", ':', -1, 0},  {"1:2:3", ':', -1, 0},
      {"0:10", ':', -1, 0},           {"1:65536", ':', -1, 0},    {"", ':', -1, 0},
  };
  for (auto &c : cases) {
    auto r = parse_port_range(c.text, c.sep);
    EXPECT_EQ(r.has_value(), c.first >= 0) << show(c.text);
    // Both conditions are needed: a wrong verdict has been reported above, and there is then
    // nothing to compare.
    if (r && c.first >= 0) {
      EXPECT_EQ(r->first, c.first) << show(c.text);
      EXPECT_EQ(r->last, c.last) << show(c.text);
    }
  }
}

// 15 bytes is the longest name, since the kernel's 16-byte field also holds the NUL. The literal
// with the NUL is written in two pieces, because \0 followed directly by 0 would be read as a
// single octal escape.
TEST(ParseIfname, OneRule) {
  accept_case cases[] = {
      {"eth0", true},
      {"eth0:1", true},  // an alias, for every user alike
      {"vlan1.10", true},
      {"br_lan", true},
      {"wg-vpn", true},
      {"a", true},
      {"abcdefghijklmno", true},  // 15 bytes
      {"abcdefghijklmnop", false},
      {"-x", false},  // an option to the tools
      {".hidden", false},
      {".", false},
      {"..", false},
      {"", false},
      {"eth0/..", false},
      {"eth 0", false},
      {"eth0;reboot", false},
      {"eth0\n", false},
      {"eth0@if3", false},
      {"eth\0" "0"sv, false},
      {"\xc3\xa9th0", false},
  };
  for (auto &c : cases) {
    auto n = parse_ifname(c.text);
    EXPECT_EQ(n.has_value(), c.ok) << show(c.text);
    if (n) {
      // The name comes back as it was given, neither trimmed nor shortened.
      EXPECT_EQ(*n, c.text);
    }
  }
}

// A host name is a single label, a domain one or more labels joined by dots. A label starts and
// ends with a letter or digit; '-' and '_' are allowed only between them.
TEST(ParseNames, HostAndDomain) {
  struct {
    std::string_view text;
    bool host, domain;
  } cases[] = {
      {"router", true, true},
      {"my-router_1", true, true},
      {"a", true, true},
      {"1", true, true},
      {"router.lan", false, true},
      {"a.b.c", false, true},
      {"-router", false, false},
      {"router-", false, false},
      {"_x", false, false},
      {"x_", false, false},
      {"router.", false, false},
      {".lan", false, false},
      {"a..b", false, false},
      {"a.-b", false, false},
      {"", false, false},
      {"router lan", false, false},
      {"x.example;touch", false, false},
      {"r\0"sv, false, false},
  };
  for (auto &c : cases) {
    EXPECT_EQ(parse_hostname(c.text).has_value(), c.host) << show(c.text);
    EXPECT_EQ(parse_domain(c.text).has_value(), c.domain) << show(c.text);
  }
  // A label may have 63 bytes. The 64-byte one makes a domain fail too, although its total length
  // is far below the limit.
  std::string l63(63, 'a'), l64(64, 'a');
  EXPECT_TRUE(parse_hostname(l63));
  EXPECT_FALSE(parse_hostname(l64));
  EXPECT_FALSE(parse_domain(l64 + ".lan"));
  // "a" and then ".a" again and again gives the odd lengths 1, 3, 5 up to exactly 253.
  std::string d253, d254;
  while (d253.size() < 253) d253 += d253.empty() ? "a" : ".a";
  // The added letter only lengthens the last label to "ab", so the total of 254 is the one thing
  // wrong.
  d254 = d253 + "b";
  ASSERT_EQ(d253.size(), 253u);
  EXPECT_TRUE(parse_domain(d253));
  EXPECT_FALSE(parse_domain(d254));
}

// Six pairs of hex digits in either case, with colons between them. "0:1a:2b:3c:4d:ff0" has the
// right length of 17 and is still refused, so checking the length alone would not do.
TEST(ParseMac, Forms) {
  auto m = parse_mac("00:1A:2b:3C:4d:ff");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::array<uint8_t, 6>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff}));
  for (std::string_view bad : {"00:1a:2b:3c:4d", "00:1a:2b:3c:4d:ff:", "00-1a-2b-3c-4d-ff", "001a2b3c4dff",
                               "00:1a:2b:3c:4d:fg", " 0:1a:2b:3c:4d:ff", "0:1a:2b:3c:4d:ff0", ""})
    EXPECT_FALSE(parse_mac(bad)) << show(bad);
}

// Two digits make each byte, so an odd count is refused, and so is an empty text. No prefix is
// allowed here, unlike in parse_hex_number.
TEST(ParseHex, Forms) {
  auto h = parse_hex("00fFa5");
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, (std::vector<uint8_t>{0x00, 0xff, 0xa5}));
  for (std::string_view bad : {""sv, "abc"sv, "0g"sv, "0x00"sv, "00 "sv, "00\0"sv, "::1"sv})
    EXPECT_FALSE(parse_hex(bad)) << show(bad);
}

// The prefix 0x or 0X is optional and leading zeros are fine. Sixteen digits fill 64 bits;
// 10000000000000000 is 2^64 and is refused instead of wrapping to 0. A line end is refused too, so
// a line read from a file has to be stripped first.
TEST(ParseHexNumber, KernelForms) {
  struct {
    std::string_view text;
    unsigned long long value;
  } ok[] = {{"0003", 3}, {"0x020000", 0x20000}, {"0X1f", 0x1f}, {"ffffffffffffffff", ~0ULL}, {"7", 7}};
  for (auto &c : ok) EXPECT_EQ(parse_hex_number(c.text), c.value) << show(c.text);
  for (std::string_view bad : {""sv, "0x"sv, "0x020000\n"sv, " 1"sv, "1g"sv, "-1"sv, "10000000000000000"sv, "1\0"sv})
    EXPECT_FALSE(parse_hex_number(bad)) << show(bad);
}

// One name within a directory: a slash would lead elsewhere, and "." and ".." are not names of
// entries of their own. Three dots, a leading dot and blanks are ordinary. Control bytes are
// refused, and 255 bytes is the limit.
TEST(ParsePathComponent, Forms) {
  accept_case cases[] = {
      {"file.conf", true},  {"...", true},   {".hidden", true}, {"a b", true},
      {".", false},         {"..", false},   {"", false},       {"a/b", false},
      {"/", false},         {"a\nb", false}, {"a\x7f", false},  {"a\0b"sv, false},
  };
  for (auto &c : cases) EXPECT_EQ(parse_path_component(c.text).has_value(), c.ok) << show(c.text);
  EXPECT_TRUE(parse_path_component(std::string(255, 'x')));
  EXPECT_FALSE(parse_path_component(std::string(256, 'x')));
}

// The quote and the backslash are escaped as well as the unprintable bytes. A value therefore
// cannot end its own quotes, start a new log line, or pass off its own text as an escape.
TEST(LogRefused, EscapesTheValue) {
  struct {
    std::string_view value;
    const char *shown;
  } cases[] = {
      {"eth0;reboot", "eth0;reboot"},
      {"a\nlan: forged", "a\\x0alan: forged"},
      {"q\"uote", "q\\x22uote"},
      {"back\\slash", "back\\x5cslash"},
      {"del\x7f", "del\\x7f"},
      {"\xc3\xa9", "\\xc3\\xa9"},
      {"nul\0end"sv, "nul\\x00end"},
      {"", ""},
  };
  for (auto &c : cases) {
    std::string line = refusal_text("lan_ifname", c.value, "not an interface name");
    EXPECT_EQ(line, std::string("lan_ifname \"") + c.shown + "\" refused: not an interface name") << c.shown;
  }
  // Of a long value the first 128 bytes are shown, and the dots tell that it was cut.
  std::string shown = refusal_text("k", std::string(300, 'x'), "why");
  EXPECT_EQ(shown, "k \"" + std::string(128, 'x') + "...\" refused: why");
}

// Each character of the second argument separates words, and a run of them counts as one, so words
// never yields an empty word. entry_field does the opposite: two separators in a row enclose an
// empty field.
TEST(WordWalk, WordsAndFields) {
  std::vector<std::string_view> got;
  for (std::string_view w : words("  a bb\tccc  ", " \t")) got.push_back(w);
  EXPECT_EQ(got, (std::vector<std::string_view>{"a", "bb", "ccc"}));
  got.clear();
  for (std::string_view w : words("", " ")) got.push_back(w);
  for (std::string_view w : words("   ", " ")) got.push_back(w);
  EXPECT_TRUE(got.empty());
  // Nothing is cut: a long word comes back whole, once.
  std::string list = std::string(300, 'w') + " x";
  got.clear();
  for (std::string_view w : words(list, " ")) got.push_back(w);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 300u);

  // An empty field and a missing one differ: "a>" has an empty field 1, "a" has no field 1. The
  // empty entry still has one field, index 0, which is empty. A negative index gives nothing.
  struct {
    std::string_view entry;
    int idx;
    std::optional<std::string_view> field;
  } cases[] = {
      {"a>b>c", 0, "a"}, {"a>b>c", 2, "c"}, {"a>b>c", 3, std::nullopt}, {"a>>c", 1, ""},
      {"a>", 1, ""},     {"a", 1, std::nullopt}, {"", 0, ""}, {"a>b", -1, std::nullopt},
  };
  for (auto &c : cases) EXPECT_EQ(entry_field(c.entry, c.idx), c.field) << c.entry << " " << c.idx;
  // The separator is '>' unless another is given.
  EXPECT_EQ(entry_field("a:b:c", 1, ':'), "b");
}

}  // namespace
