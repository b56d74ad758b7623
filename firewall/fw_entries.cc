// List settings of the firewall parsed into typed entries: forward_spec,
// forward_port, forward_ip, port_trigger, forward_port0..49 (UPnP),
// static_route, filter_port and lists of interface names. An entry with a
// field that is not what it must be is skipped with a log line naming the
// setting and the entry, so that no setting can add a rule of its own.
#include <cstdio>
#include <cstring>
#include <string>

#include "firewall/fw_rules.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Turns the text of list settings into typed entries for the rule builders, in the order the
// setting gives them. The list parsers share one path: words splits the value at blanks, fields
// takes a word apart, the value parsers check the pieces, and what passes is copied into the
// result, ports still as text. A null value gives an empty list. parse_upnp_map instead handles
// one mapping per call and finds its separators by position. Nothing is kept between calls, so the
// parsers can run in any order.
bool parse_proto(std::string_view s, fw_proto *p) {
  if (s == "tcp") *p = fw_proto::tcp;
  else if (s == "udp") *p = fw_proto::udp;
  else if (s == "both") *p = fw_proto::both;
  else return false;
  return true;
}

// The leading fields of one entry, split at any of delims, whole: a field is
// never cut, so a long one is refused by its check rather than shortened
// into another value.
struct fields {
  std::string f[8];
  // Counting stops at the first empty field, so "a>>c" gives 1 and c is not seen. Testing count
  // alone therefore proves that the fields before it have text.
  int count = 0;  // leading fields present and not empty
  fields(std::string_view word, int n, std::string_view delims = ">") {
    size_t p = 0;
    // p may equal the size: for "a>" the second pass starts at the end, finds an empty field and
    // breaks. Without a trailing delimiter p ends one past the size and the loop stops. Text after
    // the nth field is ignored.
    for (int i = 0; i < n && i < 8 && p <= word.size(); i++) {
      size_t e = word.find_first_of(delims, p);
      if (e == std::string_view::npos) e = word.size();
      if (e == p) break;
      f[i] = word.substr(p, e - p);
      count = i + 1;
      p = e + 1;
    }
  }
};

// First and last port of a range, as the tools read "first:last".
bool ordered_ports(const std::string &first, const std::string &last) {
  return parse_port_range(first + ":" + last, ':').has_value();
}

}  // namespace

bool valid_ipv4_net(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return parse_ipv4(s).has_value();
  return parse_ipv4(s.substr(0, slash)) && parse_prefix(s.substr(slash + 1), 32);
}

std::string setting_text(const char *key) { return nvram_safe_get(key); }

void log_skipped(const char *setting, std::string_view entry, const char *why) {
  log_refused("firewall", setting, entry, why);
}

std::vector<spec_forward> parse_forward_spec(const char *value) {
  std::vector<spec_forward> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    fields f(w, 7);
    spec_forward e;
    e.text = w;
    // Six fields are required and the seventh, the source, is optional; when it is absent source
    // stays empty.
    if (f.count < 6) {
      log_skipped("forward_spec", w, "missing fields");
      continue;
    }
    // Any word other than "off" means on. Entries that are off are still checked and returned, so
    // callers must test on.
    e.on = f.f[1] != "off";
    // The first check that fails sets the reason, so an entry gets one log line; parse_proto also
    // fills e.proto on the way.
    const char *why = nullptr;
    if (!parse_proto(f.f[2], &e.proto)) why = "bad protocol";
    else if (!parse_port(f.f[3]) || !parse_port(f.f[5])) why = "bad port";
    else if (!parse_ipv4(f.f[4])) why = "bad address";
    else if (f.count == 7 && !valid_ipv4_net(f.f[6])) why = "bad source";
    if (why) {
      log_skipped("forward_spec", w, why);
      continue;
    }
    e.ext_port = f.f[3];
    e.lan_addr = f.f[4];
    e.lan_port = f.f[5];
    e.source = f.f[6];
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<range_forward> parse_forward_port(const char *value, const std::string &lan_prefix) {
  std::vector<range_forward> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    fields f(w, 6);
    range_forward e;
    e.text = w;
    const char *why = nullptr;
    if (f.count < 6) why = "missing fields";
    else if (!parse_proto(f.f[2], &e.proto)) why = "bad protocol";
    else if (!parse_port(f.f[3]) || !parse_port(f.f[4])) why = "bad port";
    else if (!ordered_ports(f.f[3], f.f[4])) why = "first port above last";
    else if (parse_ipv4(f.f[5])) e.target = f.f[5];
    else if (parse_int(f.f[5], 1, 254) && !lan_prefix.empty() && lan_prefix != "xxx.xxx.xxx.")
      e.target = lan_prefix + f.f[5];
    else why = "bad target";
    if (why) {
      log_skipped("forward_port", w, why);
      continue;
    }
    e.on = f.f[1] != "off";
    e.first = f.f[3];
    e.last = f.f[4];
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<one_to_one> parse_forward_ip(const char *value) {
  std::vector<one_to_one> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    fields f(w, 4);
    // Too few fields drops the entry altogether, unlike a bad address below, which leaves an entry
    // in the list.
    if (f.count < 4) {
      log_skipped("forward_ip", w, "missing fields");
      continue;
    }
    one_to_one e;
    e.text = w;
    e.on = f.f[1] != "off";
    // Keeps its place in the count of aliases, with no rule.
    if (!parse_ipv4(f.f[2]) || !parse_ipv4(f.f[3])) {
      log_skipped("forward_ip", w, "bad address");
      // pub and priv stay empty here, so a caller has to look at on before using them.
      e.on = false;
    } else {
      e.pub = f.f[2];
      e.priv = f.f[3];
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<port_trigger> parse_port_trigger(const char *value) {
  std::vector<port_trigger> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    fields f(w, 7);
    port_trigger e;
    e.text = w;
    // Two ranges are checked, fields 3 and 4 for first and last, fields 5 and 6 for rel_first and
    // rel_last; both must be in order.
    const char *why = nullptr;
    if (f.count < 7) why = "missing fields";
    else if (!parse_proto(f.f[2], &e.proto)) why = "bad protocol";
    else if (!parse_port(f.f[3]) || !parse_port(f.f[4]) || !parse_port(f.f[5]) || !parse_port(f.f[6]))
      why = "bad port";
    else if (!ordered_ports(f.f[3], f.f[4]) || !ordered_ports(f.f[5], f.f[6]))
      why = "first port above last";
    if (why) {
      log_skipped("port_trigger", w, why);
      continue;
    }
    e.on = f.f[1] != "off";
    e.first = f.f[3];
    e.last = f.f[4];
    e.rel_first = f.f[5];
    e.rel_last = f.f[6];
    out.push_back(std::move(e));
  }
  return out;
}

// "<ext>><addr>:<int><s><proto><s><state><s><desc>", <s> ":" or ",";
// a port part "P-Q" gives P.
bool parse_upnp_map(const char *key, const char *value, upnp_map *out) {
  // An unset slot is no error and gives false without a log line.
  if (!value || !*value) return false;
  std::string v = value;
  auto bad = [&](const char *why) {
    log_skipped(key, v, why);
    return false;
  };
  size_t gt = v.find('>');
  if (gt == std::string::npos) return bad("missing fields");
  size_t colon = v.find(':', gt + 1);
  if (colon == std::string::npos) return bad("missing fields");
  size_t s1 = v.find_first_of(":,", colon + 1);
  if (s1 == std::string::npos) return bad("missing fields");
  size_t s2 = v.find_first_of(":,", s1 + 1);
  if (s2 == std::string::npos) return bad("missing fields");
  size_t s3 = v.find_first_of(":,", s2 + 1);
  if (s3 == std::string::npos) return bad("missing fields");
  auto first_port = [](std::string part) { return part.substr(0, part.find('-')); };
  std::string ext = first_port(v.substr(0, gt));
  std::string addr = v.substr(gt + 1, colon - gt - 1);
  std::string in = first_port(v.substr(colon + 1, s1 - colon - 1));
  std::string proto = v.substr(s1 + 1, s2 - s1 - 1);
  std::string state = v.substr(s2 + 1, s3 - s2 - 1);
  if (!parse_port(ext) || !parse_port(in)) return bad("bad port");
  if (!parse_ipv4(addr)) return bad("bad address");
  int octet = get_single_ip(addr.c_str(), 3);
  // Refused without a log line, unlike the other malformed values. Only this number of the address
  // is passed on in out.
  if (octet == 0 || octet == 255) return false;
  // The last check that can fail, and parse_proto writes only on success, so out is unchanged
  // whenever the result is false.
  if (!parse_proto(proto, &out->proto)) return bad("bad protocol");
  out->on = state != "off";
  out->ext_port = ext;
  out->int_port = in;
  out->octet = octet;
  return true;
}

std::vector<nat_route> parse_nat_routes(const char *value) {
  std::vector<nat_route> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    // The length test comes before the flag is read, so an overlong route is logged whether or not
    // it asks for NAT.
    if (w.size() > 79) {
      log_skipped("static_route", w, "too long");
      continue;
    }
    fields f(w, 6, "><:,");
    // Routes without the flag "1" in the sixth field are passed over silently, as are short ones.
    // Fields 2 to 4 are not used, but they must not be empty or the count falls short of 6.
    if (f.count < 6 || f.f[5] != "1") continue;
    if (!parse_ipv4(f.f[0]) || !parse_ipv4(f.f[1])) {
      log_skipped("static_route", w, "bad network");
      continue;
    }
    out.push_back({std::string(w), f.f[0], getmask(f.f[1].c_str())});
  }
  return out;
}

std::vector<filter_port> parse_filter_port(const char *value) {
  std::vector<filter_port> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    fields f(w, 3);
    // "disable" in the protocol field switches an entry off; it is left out without a log line, so
    // every entry returned is in use.
    if (f.count < 3 || f.f[0] == "disable") continue;
    filter_port e;
    e.text = w;
    const char *why = nullptr;
    if (!parse_proto(f.f[0], &e.proto)) why = "bad protocol";
    else if (!parse_port(f.f[1]) || !parse_port(f.f[2])) why = "bad port";
    else if (!ordered_ports(f.f[1], f.f[2])) why = "first port above last";
    if (why) {
      log_skipped("filter_port", w, why);
      continue;
    }
    e.first = f.f[1];
    e.last = f.f[2];
    out.push_back(std::move(e));
  }
  return out;
}

// setting only names the list in the log. Valid names keep their order, and duplicates are not
// removed.
std::vector<std::string> parse_ifname_list(const char *setting, const char *value) {
  std::vector<std::string> out;
  for (std::string_view w : words(value ? value : "", " ")) {
    if (parse_ifname(w))
      out.emplace_back(w);
    else
      log_skipped(setting, w, "bad interface name");
  }
  return out;
}
