// A fixed-count fuzz driver for the value parsers and the list walks:
// seeded pseudo-random and mutated inputs, checking that nothing crashes
// (the asan build catches reads past the text) and that what a parser
// accepts comes back as itself when formatted again.
//   value_fuzz [count [seed]]
#include <arpa/inet.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"
#include "platform/words.h"

namespace {

int failures = 0;

// Returns to its caller, so one input can be reported by several checks; the 21st failure ends the
// run with status 1. Backslash is escaped too, so a shown \x0a can only mean the byte itself.
void fail(const char *what, std::string_view input) {
  std::string shown;
  for (unsigned char c : input) {
    char b[8];
    snprintf(b, sizeof b, c < 0x20 || c >= 0x7f || c == '\\' ? "\\x%02x" : "%c", c);
    shown += b;
  }
  fprintf(stderr, "%s: \"%s\"\n", what, shown.c_str());
  if (++failures > 20) exit(1);
}

// Folds ASCII letters only, whatever the locale. hex_of writes lower-case digits, so deadBEEF has
// to be compared as deadbeef.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The separator goes before each byte but the first: 0x00, 0x1a with ":" gives 00:1a, and no bytes
// give an empty string.
std::string hex_of(const uint8_t *p, size_t n, const char *between) {
  std::string out;
  for (size_t i = 0; i < n; i++) {
    char b[4];
    snprintf(b, sizeof b, "%02x", p[i]);
    if (i) out += between;
    out += b;
  }
  return out;
}

void check_addresses(std::string_view in) {
  auto v4 = parse_ipv4(in);
  if (v4) {
    char buf[INET_ADDRSTRLEN];
    if (in != inet_ntop(AF_INET, &*v4, buf, sizeof buf)) fail("ipv4 does not re-format to itself", in);
  }
  auto v6 = parse_ipv6(in);
  if (v6) {
    char buf[INET6_ADDRSTRLEN];
    // One IPv6 address has many spellings (0:0:0:0:0:0:0:1 is written back as ::1), so the address
    // bytes are compared after a second parse, not the texts.
    auto again = parse_ipv6(inet_ntop(AF_INET6, &*v6, buf, sizeof buf));
    if (!again || memcmp(&*again, &*v6, sizeof *v6)) fail("ipv6 does not survive re-formatting", in);
  }
  auto ip = parse_ip(in);
  if (ip.has_value() != (v4 || v6) || (ip && ip->family != (v4 ? AF_INET : AF_INET6)))
    fail("ip disagrees with ipv4/ipv6", in);
  auto mask = parse_netmask(in);
  if (mask) {
    uint32_t m = *mask ? ~0u << (32 - *mask) : 0;
    if (!v4 || ntohl(v4->s_addr) != m) fail("netmask is not its prefix length", in);
  }
  auto prefix = parse_prefix(in, 128);
  if (prefix && (*prefix < 0 || *prefix > 128 || std::to_string(*prefix) != in)) fail("prefix", in);
}

void check_numbers(std::string_view in) {
  // Parsed over the full range, n is the reference that the narrower parsers below are held to:
  // 101 must give n but not small.
  auto n = parse_int(in, LLONG_MIN, LLONG_MAX);
  if (n && std::to_string(*n) != in) fail("int does not re-format to itself", in);
  auto small = parse_int(in, -100, 100);
  if (small.has_value() != (n && *n >= -100 && *n <= 100)) fail("int range", in);
  auto port = parse_port(in);
  // Comparing with n catches a port cut down to 16 bits, such as 65537 taken as 1.
  if (port && (!n || *port != *n || *port == 0)) fail("port", in);
  for (char sep : {':', '-'}) {
    auto r = parse_port_range(in, sep);
    if (!r) continue;
    // Equal ends alone can't tell 80 from 80:80, so the separator is looked for in the input to
    // choose which spelling to rebuild.
    std::string back = r->first == r->last && in.find(sep) == std::string_view::npos
                           ? std::to_string(r->first)
                           : std::to_string(r->first) + sep + std::to_string(r->last);
    if (r->first > r->last || r->first == 0 || back != in) fail("port range", in);
  }
}

void check_names(std::string_view in) {
  auto ifn = parse_ifname(in);
  if (ifn) {
    bool ok = *ifn == in && !in.empty() && in.size() <= 15 && in[0] != '-' && in[0] != '.';
    // strchr also finds the terminating NUL of its set, so the final && c is what turns down a NUL
    // byte in a name.
    for (char c : in) ok = ok && (isalnum(static_cast<unsigned char>(c)) || strchr("._-:", c)) && c;
    if (!ok) fail("ifname accepted a bad name", in);
  }
  auto host = parse_hostname(in);
  if (host && (!parse_domain(in) || in.find('.') != std::string_view::npos || *host != in))
    fail("hostname is not a one-label domain", in);
  if (parse_domain(in)) {
    if (in.size() > 253) fail("domain too long", in);
    for (std::string_view label : words(in, "."))
      if (!parse_hostname(label)) fail("domain has a bad label", in);
    // The words walk yields no empty words, so the loop above can't notice an empty label;
    // leading, trailing and doubled dots are looked for here.
    if (in.front() == '.' || in.back() == '.' || in.find("..") != std::string_view::npos) fail("empty label", in);
  }
  auto mac = parse_mac(in);
  if (mac && hex_of(mac->data(), 6, ":") != lower(in)) fail("mac does not re-format to itself", in);
  auto hex = parse_hex(in);
  if (hex && hex_of(hex->data(), hex->size(), "") != lower(in)) fail("hex does not re-format to itself", in);
  auto comp = parse_path_component(in);
  if (comp) {
    bool ok = *comp == in && in != "." && in != ".." && !in.empty() && in.size() <= 255;
    // With c unsigned, bytes from 0x80 up pass as part of a name; as a negative plain char they
    // would fail the 0x20 test.
    for (unsigned char c : in) ok = ok && c != '/' && c >= 0x20 && c != 0x7f;
    if (!ok) fail("path component accepted a bad name", in);
  }
}

// The shown value holds no byte a log reader could take for a line end, a
// quote or an escape; decoding it gives the value (or its first 128 bytes).
void check_refusal(std::string_view in) {
  std::string line = refusal_text("key", in, "why");
  const std::string head = "key \"", tail = "\" refused: why";
  // The length is tested before the tail is located: a shorter line would make the subtraction
  // wrap, or let head and tail share characters.
  if (line.compare(0, head.size(), head) || line.size() < head.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail))
    return fail("refusal line shape", in);
  std::string shown = line.substr(head.size(), line.size() - head.size() - tail.size());
  std::string decoded;
  for (size_t i = 0; i < shown.size(); i++) {
    unsigned char c = static_cast<unsigned char>(shown[i]);
    if (c < 0x20 || c >= 0x7f || c == '"') return fail("raw byte in the refusal line", in);
    if (c == '\\') {
      if (shown.compare(i, 2, "\\x") || i + 3 >= shown.size()) return fail("bad escape", in);
      decoded += static_cast<char>(strtol(shown.substr(i + 2, 2).c_str(), nullptr, 16));
      // With the loop's own i++ this steps over all four characters of an escape such as \x0a.
      i += 3;
    } else {
      decoded += static_cast<char>(c);
    }
  }
  // The limit counts bytes of the value, not shown characters: 300 letters must decode to the
  // first 128 followed by three dots.
  std::string want(in.substr(0, 128));
  if (in.size() > 128) want += "...";
  if (decoded != want) fail("refusal line does not decode to the value", in);
}

void check_walks(std::string_view in) {
  std::string ref;  // the words again, joined by one blank
  // Each word must be a view into the input that starts no earlier than the previous one ended, so
  // copies, overlaps and reordering are caught.
  const char *prev_end = in.data();
  for (std::string_view w : words(in, " \t")) {
    if (w.empty() || w.find_first_of(" \t") != std::string_view::npos) fail("word holds a separator", in);
    if (w.data() < prev_end || w.data() + w.size() > in.data() + in.size()) fail("word out of order", in);
    prev_end = w.data() + w.size();
    if (!ref.empty()) ref += ' ';
    ref += w;
  }
  // The expected result, worked out without words(): a blank is written only between two words, so
  // those at either end vanish and runs shrink to one.
  std::string squeezed;
  bool blank = true;
  for (char c : in) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !squeezed.empty()) squeezed += ' ';
    squeezed += c;
    blank = false;
  }
  if (ref != squeezed) fail("words lose or add text", in);

  std::string joined;
  int idx = 0;
  // The walk ends when entry_field returns nothing, not at an empty field: a>>c> has to give a,
  // empty, c, empty to join back to itself.
  for (; auto f = entry_field(in, idx); idx++) {
    if (f->find('>') != std::string_view::npos) fail("field holds its separator", in);
    if (idx) joined += '>';
    joined += *f;
    // Stops a walk that never ends. The longest input is 300 bytes doubled three times, 2400, and
    // fields outnumber bytes by at most one, so a correct walk stays below this.
    if (idx > 4096) return fail("field walk does not end", in);
  }
  if (joined != in) fail("fields do not join back to the entry", in);
}

const char *const seeds[] = {
    "192.168.1.1", "0.0.0.0",        "255.255.255.0", "fe80::1",           "::ffff:10.0.0.1", "2001:db8::1",
    "24",          "65535",          "1000:2000",     "-9223372036854775808", "eth0:1",       "vlan1.10",
    "router.lan",  "a-b_c",          "00:1a:2b:3c:4d:5e", "deadBEEF",      "file.conf",       "..",
    "br0>STP>32768>1500>15>20 br1>Off", "a>>c>", "eth0 eth1\twlan0  ",
};

std::string random_text(std::mt19937 &rng) {
  static const char alphabet[] = "0123456789abcdefABCDEFxz.:-_/> \t\"\\\n\x7f\x80\xff";
  std::uniform_int_distribution<size_t> len(0, 40), pick(0, sizeof alphabet - 1);  // NUL included
  std::string s(len(rng), '\0');
  for (char &c : s) c = alphabet[pick(rng)];
  return s;
}

std::string mutate(std::string s, std::mt19937 &rng) {
  std::uniform_int_distribution<int> op(0, 4), times(1, 3), byte(0, 255);
  for (int n = times(rng); n > 0; n--) {
    // An empty text has no valid position, and size() - 1 would wrap, so at stays 0 and the cases
    // that need a byte test for one.
    size_t at = s.empty() ? 0 : std::uniform_int_distribution<size_t>(0, s.size() - 1)(rng);
    switch (op(rng)) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(byte(rng));
        break;
      case 1:
        s.insert(at, 1, "0.:->9"[at % 6]);
        break;
      case 2:
        if (!s.empty()) s.erase(at, 1);
        break;
      case 3:
        // Repeats the tail: a>>c> with at 3 becomes a>>c>c>.
        s += s.substr(at);
        break;
      default:
        // Moves a value just past a limit, as when 65535 becomes 65536, or turns 9 into a colon.
        if (!s.empty()) s[at] = static_cast<char>(s[at] + 1);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  long count = argc > 1 ? atol(argv[1]) : 60000;
  unsigned seed = argc > 2 ? static_cast<unsigned>(atol(argv[2])) : 20240601u;
  std::mt19937 rng(seed);
  std::vector<std::string> inputs(std::begin(seeds), std::end(seeds));
  // Longer than the 15, 128, 253 and 255 byte limits that the checks test.
  inputs.push_back(std::string(300, 'a'));
  // The explicit length keeps the NUL and the b after it; built from the literal alone, the string
  // would end at a.
  inputs.push_back(std::string("a\0b", 3));
  for (long i = 0; i < count; i++) {
    // The fixed inputs run first, unchanged; after them odd rounds take random text and even
    // rounds a mutated input.
    std::string in = i < static_cast<long>(inputs.size()) ? inputs[i]
                     : i % 2                             ? random_text(rng)
                                                         : mutate(inputs[rng() % inputs.size()], rng);
    check_addresses(in);
    check_numbers(in);
    check_names(in);
    check_refusal(in);
    check_walks(in);
  }
  if (failures) return 1;
  printf("%ld inputs, seed %u: no fault\n", count, seed);
  return 0;
}
