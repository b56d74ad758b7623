// Access restrictions: the jumps of the 20 rules into lan2wan with their
// schedules (/tmp/.rule, /tmp/crontab), each rule's client group grp_N and
// service group advgrp_N, the filter switch and the schedule sync.
// Reads: filter_rule%d, filter_tod%d, filter_mac_grp%d, filter_ip_grp%d,
// filter_dport_grp%d, filter_port_grp%d, filter_p2p_grp%d,
// filter_web_host%d, filter_web_url%d, tod%d_enabled, sfe.
// Writes: dnsmasq_telemetry, dnsmasq_ms_telemetry, dnsmasq_ubnt_telemetry,
// tod%d_enabled. Runs iptables (the switch, the nDPI test) and insmod.
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/firewall.h"
#include "firewall/firewall_later.h"
#include "firewall/fw_rules.h"
#include "platform/file.h"
#include "platform/filters.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Bounds the rule numbers 1 to 20 in the build loops, the digits written to rule_path, the
// argument check in filter_main and the state array in filtersync_main, so these change together.
constexpr int rule_count = 20;
constexpr std::string_view item_sep = "<&nbsp;>";
constexpr const char *rule_path = "/tmp/.rule";
constexpr const char *crontab_path = "/tmp/crontab";
// The string match keeps at most this many bytes of a pattern; a longer one
// makes iptables-restore refuse the whole file.
constexpr size_t string_match_max = 128;

// hhmm is the local time as one decimal number, 17:05 giving 1705, so two times of a day compare
// as plain integers. wday counts from 0 for Sunday, as tm_wday does.
struct local_now {
  int hhmm, wday;
};

local_now now_local(void) {
  time_t t = time(nullptr);
  tm lt;
  localtime_r(&t, &lt);
  return {lt.tm_hour * 100 + lt.tm_min, lt.tm_wday};
}

std::string nget(const char *fmt, int n) { return nvram_nget(fmt, n); }

// The buffer cuts a key at 39 characters, which leaves ample room for the formats used here with a
// rule number of at most two digits.
std::string key_of(const char *fmt, int n) {
  char key[40];
  snprintf(key, sizeof(key), fmt, n);
  return key;
}

// Matches the two spellings as exact text. Callers test this before parse_schedule, because both
// strings also parse as ordinary schedules and would otherwise get cron lines and state 2 instead
// of 1.
bool always(std::string_view tod) { return tod == "0:0 23:59 0-0" || tod == "0:0 23:59 0-6"; }

// 1 or 2 digits, at most max.
std::optional<int> clock_field(std::string_view s, int max) {
  if (s.empty() || s.size() > 2) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v > max) return std::nullopt;
  return v;
}

// Both fields must be valid before either output is written, so a false result leaves *h and *m as
// they were. "8:5" gives 8 and 5; "24:0" and "8:5:1" fail.
bool clock_pair(std::string_view s, int *h, int *m) {
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  auto hh = clock_field(s.substr(0, colon), 23), mm = clock_field(s.substr(colon + 1), 59);
  if (!hh || !mm) return false;
  *h = *hh;
  *m = *mm;
  return true;
}

// Accepts comma-separated days 0 to 6 and rising ranges, such as "1-5" or "0,2-4". An empty item
// fails, so "1," is refused, as is a falling range such as "5-1".
bool day_list_ok(std::string_view days) {
  if (days.empty()) return false;
  for (size_t p = 0;;) {
    size_t e = days.find(',', p);
    std::string_view item = days.substr(p, e == std::string_view::npos ? std::string_view::npos : e - p);
    size_t dash = item.find('-');
    auto a = clock_field(item.substr(0, dash), 6);
    // clock_field would read "01" as 1, so the length test is what holds a day to a single digit.
    if (!a || item.substr(0, dash).size() != 1) return false;
    if (dash != std::string_view::npos) {
      std::string_view right = item.substr(dash + 1);
      auto b = clock_field(right, 6);
      if (!b || right.size() != 1 || *b < *a) return false;
    }
    if (e == std::string_view::npos) return true;
    p = e + 1;
  }
}

// "$TAG:" value of a rule definition: up to the next '$', at most max bytes.
std::string rule_field(const std::string &rule, const char *tag, size_t max) {
  // The tag carries its own '$' and colon, so the value starts right after it. With the tag
  // "$IF:", the text "$STAT:2$IF:eth1$" gives "eth1"; a missing tag gives an empty string.
  size_t at = rule.find(tag);
  if (at == std::string::npos) return "";
  at += strlen(tag);
  size_t end = rule.find('$', at);
  std::string v = rule.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (v.size() > max) v.resize(max);
  return v;
}

// The items of a "<&nbsp;>"-separated list; last gets a trailing item that
// has no separator after it.
std::vector<std::string_view> items(std::string_view list, std::string_view *last = nullptr) {
  // The views point into the caller's list, which must outlive them. "a<&nbsp;>b<&nbsp;>c" returns
  // a and b and puts c in last; when last is null, c is dropped.
  std::vector<std::string_view> out;
  for (size_t p = 0; p < list.size();) {
    size_t e = list.find(item_sep, p);
    if (e == std::string_view::npos) {
      if (last) *last = list.substr(p);
      break;
    }
    // Two separators in a row, or one at the very start, produce no empty item.
    if (e > p) out.push_back(list.substr(p, e - p));
    p = e + item_sep.size();
  }
  return out;
}

// What the client matchers of one rule share: the rule number, the interfaces to match and where a
// matching packet goes. target is borrowed, so the string behind it must live as long as the
// context.
struct group_ctx {
  int n;
  std::vector<std::string> ifs;  // empty: every interface
  const char *target;
};

// Writes one line with option a and one with option b for the same value x, so a client is matched
// as either end of the connection. With two named interfaces this makes four lines, since the pair
// is repeated for each of them.
void pair_rules(const group_ctx &g, const char *a, const char *b, const std::string &x) {
  if (g.ifs.empty()) {
    chain_rule("grp_%d %s %s -j %s", g.n, a, x.c_str(), g.target);
    chain_rule("grp_%d %s %s -j %s", g.n, b, x.c_str(), g.target);
    return;
  }
  for (const std::string &i : g.ifs) {
    chain_rule("grp_%d -i %s %s %s -j %s", g.n, i.c_str(), a, x.c_str(), g.target);
    chain_rule("grp_%d -i %s %s %s -j %s", g.n, i.c_str(), b, x.c_str(), g.target);
  }
}

// A bad word is logged and passed over, so one typing error doesn't lose the other addresses in
// the list.
void mac_rules(const group_ctx &g) {
  std::string key = key_of("filter_mac_grp%d", g.n);
  std::string list = nvram_safe_get(key.c_str());
  if (list.empty()) return;
  load_modules("ipt_mac xt_mac");
  for (std::string_view w : words(list, " ")) {
    if (!parse_mac(w)) {
      log_skipped(key.c_str(), w, "not a MAC address");
      continue;
    }
    // Lines written while this object lives are recorded as coming from this setting and word,
    // which origin_of_line later reports. It has to be declared before the rule is written.
    fw_origin from(key.c_str(), w);
    pair_rules(g, "-m mac --mac-source", "-m mac --mac-destination", std::string(w));
  }
}

// An address word's last octet or whole address.
std::optional<std::string> range_side(std::string_view side, const char *prefix, bool octets) {
  // In octet mode the side is a number from 0 to 255 put after the LAN prefix; otherwise it must
  // be a full IPv4 address and the prefix is not used.
  if (!octets) return parse_ipv4(side) ? std::optional<std::string>(side) : std::nullopt;
  if (!parse_int(side, 0, 255)) return std::nullopt;
  std::string a = std::string(prefix) + std::string(side);
  if (!parse_ipv4(a)) return std::nullopt;
  return a;
}

void group_address_rules(const char *prefix, const group_ctx &g) {
  std::string key = key_of("filter_ip_grp%d", g.n);
  std::string list = nvram_safe_get(key.c_str());
  for (std::string_view w : words(list, " ")) {
    std::vector<std::string> blocks;
    size_t dash = w.find('-');
    if (dash != std::string_view::npos) {
      std::string_view a = w.substr(0, dash), b = w.substr(dash + 1);
      bool octets = a.find('.') == std::string_view::npos || b.find('.') == std::string_view::npos;
      // A range of zeros on both sides counts as an unused entry and is passed over without a log
      // line, in either notation.
      if (octets && a == "0" && b == "0") continue;
      if (!octets && a == "0.0.0.0" && b == "0.0.0.0") continue;
      auto first = range_side(a, prefix, octets), last = range_side(b, prefix, octets);
      if (!first || !last) {
        log_skipped(key.c_str(), w, "not an address range");
        continue;
      }
      std::string text = range_to_cidr(first->c_str(), last->c_str());
      for (std::string_view block : words(text, " ")) blocks.emplace_back(block);
      // range_to_cidr may yield no block for two valid addresses. The word is then logged, and no
      // rule is written for it.
      if (blocks.empty()) {
        log_skipped(key.c_str(), w, "not an address range");
        continue;
      }
    } else {
      std::string host = std::string(prefix) + std::string(w);
      // A single host starts at 1, while a range side may be 0. The joined text is parsed again,
      // so a malformed prefix is caught here too.
      if (!parse_int(w, 1, 255) || !parse_ipv4(host)) {
        log_skipped(key.c_str(), w, "not a host number");
        continue;
      }
      blocks.push_back(host);
    }
    fw_origin from(key.c_str(), w);
    for (const std::string &x : blocks) pair_rules(g, "-s", "-d", x);
  }
}

// "both:80-90" passes its range check as "80:90" and gives one tcp and one udp line with --dport
// 80:90, repeated for each named interface.
void dport_rules(const group_ctx &g) {
  std::string key = key_of("filter_dport_grp%d", g.n);
  std::string list = nvram_safe_get(key.c_str());
  for (std::string_view w : words(list, " ")) {
    // "proto:first-last"
    size_t c = w.find(':');
    // The dash is looked for after the colon, so a dash inside the protocol part can't split the
    // word in the wrong place.
    size_t d = c == std::string_view::npos ? c : w.find('-', c + 1);
    if (d == std::string_view::npos) {
      log_skipped(key.c_str(), w, "not protocol:first-last");
      continue;
    }
    std::string_view proto = w.substr(0, c);
    std::string first(w.substr(c + 1, d - c - 1)), last(w.substr(d + 1));
    // This follows the shape check, so a disabled entry is dropped silently only if it still reads
    // as protocol:first-last.
    if (proto == "disable") continue;
    bool tcp = proto == "tcp" || proto == "both", udp = proto == "udp" || proto == "both";
    const char *why = nullptr;
    if (!tcp && !udp) why = "bad protocol";
    else if (!parse_port_range(first + ":" + last, ':')) why = "bad port range";
    if (why) {
      log_skipped(key.c_str(), w, why);
      continue;
    }
    fw_origin from(key.c_str(), w);
    const char *a = first.c_str(), *b = last.c_str();
    // in is either empty or "-i name " with its trailing space, because the format puts "-p"
    // directly after it.
    auto lines = [&](const std::string &in) {
      if (tcp) chain_rule("grp_%d %s-p tcp --dport %s:%s -j %s", g.n, in.c_str(), a, b, g.target);
      if (udp) chain_rule("grp_%d %s-p udp --dport %s:%s -j %s", g.n, in.c_str(), a, b, g.target);
    };
    if (g.ifs.empty()) lines("");
    for (const std::string &i : g.ifs) lines("-i " + i + " ");
  }
}

// Any name other than the first two falls through to the ubnt list, so callers must check the name
// with telemetry() first. The two flags set here were reset to "0" by build_restrictions before
// the rule groups were built, so they reflect the current rules.
void telemetry_rules(int n, std::string_view name, const char *drop) {
  if (name == "windows-telemetry") nvram_set("dnsmasq_ms_telemetry", "1");
  if (name == "ubnt-telemetry") nvram_set("dnsmasq_ubnt_telemetry", "1");
  std::span<const ipv4_net> nets = name == "windows-telemetry" ? windows_telemetry_nets()
                                   : name == "ad-telemetry"    ? ad_telemetry_nets()
                                                               : ubnt_telemetry_addrs();
  for (const ipv4_net &x : nets) {
    if (name == "ubnt-telemetry")
      chain_rule("advgrp_%d -d %d.%d.%d.%d -j %s", n, x.a, x.b, x.c, x.d, drop);
    else
      chain_rule("advgrp_%d -d %d.%d.%d.%d/%d -j %s", n, x.a, x.b, x.c, x.d, x.bits, drop);
  }
}

bool telemetry(std::string_view name) {
  return name == "windows-telemetry" || name == "ad-telemetry" || name == "ubnt-telemetry";
}

// Writes lines for every definition whose name equals want; the loop doesn't stop at the first
// match. Names with protocol dpi produce no line here but are joined with commas in dpi, which
// lets service_group_rules cover them in a single rule.
void named_service_rules(int n, std::string_view want, const std::vector<service_definition> &defs,
                         std::string &dpi) {
  const char *drop = fw.drop.c_str();
  for (const service_definition &d : defs) {
    if (d.name != want) continue;
    std::string port(d.port), name(d.name);
    // Tested once for both protocols. A definition without a valid port gets no port line but can
    // still match one of the kinds below.
    bool port_ok = parse_port_range(port, ':').has_value();
    if ((d.proto == "tcp" || d.proto == "both") && port_ok)
      chain_rule("advgrp_%d -p tcp --dport %s -j %s", n, port.c_str(), drop);
    if ((d.proto == "udp" || d.proto == "both") && port_ok)
      chain_rule("advgrp_%d -p udp --dport %s -j %s", n, port.c_str(), drop);
    if (d.proto == "icmp") chain_rule("advgrp_%d -p icmp -j %s", n, drop);
    nvram_set("dnsmasq_telemetry", "0");
    // The telemetry names are recognised before the protocol is looked at, so their address lists
    // apply whatever protocol the definition carries.
    if (telemetry(d.name)) {
      telemetry_rules(n, d.name, drop);
    } else if (d.proto == "dpi") {
      if (!dpi.empty()) dpi += ',';
      dpi += name;
    } else if (d.proto == "risk") {
      load_modules("xt_ndpi");
      int risk = get_risk_by_name(d.name);
      std::optional<std::string_view> dep = get_dep_by_name(d.name);
      // Both lookups must succeed: a zero risk number or a missing protocol name leaves this
      // definition without an ndpi line.
      if (risk && dep)
        chain_rule("advgrp_%d -m ndpi --proto %s --risk %d -j %s", n, std::string(*dep).c_str(), risk, drop);
    } else if (d.proto == "p2p") {
      std::optional<std::string_view> opt = p2p_option(d.name);
      if (!opt) continue;
      load_modules("ipt_ipp2p xt_ipp2p");
      chain_rule("advgrp_%d -m ipp2p --%s -j %s", n, std::string(*opt).c_str(), drop);
      if (*opt == "bit") {
        load_modules("xt_ndpi");
        chain_rule("advgrp_%d -m ndpi --proto bittorrent -j %s", n, drop);
      }
    }
  }
}

// Writes one webstr line holding the whole accepted list, then a string match line for each
// accepted item that had a separator after it. A trailing item without a separator takes part in
// the webstr line alone.
void web_rules(int n, const char *fmt_key, const char *option) {
  std::string key = key_of(fmt_key, n);
  std::string value = nvram_safe_get(key.c_str());
  if (value.empty()) return;
  std::string_view tail;
  std::vector<std::string_view> list = items(value, &tail);
  std::string whole;
  std::vector<std::string_view> kept;
  for (std::string_view w : list) {
    if (!web_word_ok(w)) {
      log_skipped(key.c_str(), w, "not a host or URL word");
      continue;
    }
    kept.push_back(w);
    // The list is rebuilt from accepted words with the separator put back, so a refused word can't
    // reach the quoted argument of the rule.
    whole += std::string(w) + std::string(item_sep);
  }
  if (!tail.empty()) {
    if (web_word_ok(tail))
      whole += tail;
    else
      log_skipped(key.c_str(), tail, "not a host or URL word");
  }
  // Nothing passed the check, so no rule is written; an empty pattern never goes into the restore
  // text.
  if (whole.empty()) return;
  const char *reject = fw.reject.c_str();
  load_modules("ipt_webstr");
  {
    // The inner block ends this origin before the loop below, where each line is attributed to its
    // own word instead of the whole list.
    fw_origin from(key.c_str(), whole);
    chain_rule("advgrp_%d -p tcp -m webstr --%s \"%s\" -j %s", n, option, whole.c_str(), reject);
  }
  for (std::string_view w : kept) {
    fw_origin from(key.c_str(), w);
    std::string word(w.find("https://") != std::string_view::npos && w.size() > 8 ? w.substr(8) : w);
    chain_rule("advgrp_%d -p tcp -m string --string \"%s\" --algo bm --from 1 --to 600 -j %s", n, word.c_str(),
               reject);
  }
}

// Fills advgrp_N from the named services, the p2p switch and the two web lists. group_rules calls
// it for either status, so the chain gets its lines even when the client rules go straight to the
// drop target.
void service_group_rules(int n) {
  const char *drop = fw.drop.c_str();
  std::string key = key_of("filter_port_grp%d", n);
  std::string names = nvram_safe_get(key.c_str());
  // The list is cut at 1023 bytes. A name split by the cut is then looked up in its shortened
  // form.
  if (names.size() > 1023) names.resize(1023);
  std::string dpi;
  if (!names.empty()) {
    std::string text = get_filter_services();
    std::vector<service_definition> defs = parse_filter_services(text);
    std::string_view tail;
    std::vector<std::string_view> list = items(names, &tail);
    // Unlike in web_rules, a last name without a separator is handled just like the others.
    if (!tail.empty()) list.push_back(tail);
    for (std::string_view name : list) {
      fw_origin from(key.c_str(), name);
      named_service_rules(n, name, defs, dpi);
    }
  }
  // The names gathered over all the calls above go into one ndpi line, so its origin is the full
  // list and not a single name.
  if (!dpi.empty()) {
    fw_origin from(key.c_str(), names);
    load_modules("xt_ndpi");
    chain_rule("advgrp_%d -m ndpi --proto %s -j %s", n, dpi.c_str(), drop);
  }
  if (nvram_nmatch("1", "filter_p2p_grp%d", n)) {
    fw_origin from(key_of("filter_p2p_grp%d", n).c_str(), "1");
    load_modules("ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
    for (const char *p : {"edk", "dc", "gnu", "kazaa", "bit", "apple", "soul", "winmx", "ares", "mute", "waste",
                          "xdcc"})
      chain_rule("advgrp_%d -m ipp2p --%s -j %s", n, p, drop);
    load_modules("xt_ndpi");
    for (const char *p : {"bittorrent", "edonkey", "gnutella"})
      chain_rule("advgrp_%d -m ndpi --proto %s -j %s", n, p, drop);
  }
  web_rules(n, "filter_web_host%d", "host");
  web_rules(n, "filter_web_url%d", "url");
}

// Builds both groups of one rule from its definition text. A status other than 1 or 2 writes
// nothing at all.
void group_rules(const char *prefix, int n, const std::string &rule) {
  std::string status = rule_field(rule, "$STAT:", 14);
  if (status != "1" && status != "2") return;
  std::string ifs = rule_field(rule, "$IF:", 39);
  // Status 1 sends matching clients directly to the drop target, status 2 on to advgrp_N for the
  // service checks; rule 14 takes the drop target with either status.
  group_ctx g{n, {}, status == "1" || n == 14 ? fw.drop.c_str() : nullptr};
  // g.target may point into this string, so it has to stay alive and unchanged until the matchers
  // below have run.
  std::string adv = "advgrp_" + std::to_string(n);
  if (!g.target) g.target = adv.c_str();
  if (!ifs.empty() && ifs != "Any") {
    std::string key = key_of("filter_rule%d", n);
    for (std::string_view w : words(ifs, " ")) {
      if (parse_ifname(w))
        g.ifs.emplace_back(w);
      else
        log_skipped(key.c_str(), w, "bad interface name");
    }
    // A rule for named interfaces never widens to every interface.
    if (g.ifs.empty()) return;
  }
  mac_rules(g);
  group_address_rules(prefix, g);
  dport_rules(g);
  service_group_rules(n);
}

}  // namespace

// Expects exactly three words: start, end and days. "8:0 17:30 1-5" gives 8, 0, 17, 30 and "1-5".
// One bad part refuses the whole schedule, which keeps malformed text out of the crontab.
std::optional<fw_schedule> parse_schedule(std::string_view tod) {
  std::vector<std::string_view> f;
  for (std::string_view w : words(tod, " ")) f.push_back(w);
  fw_schedule s;
  if (f.size() != 3 || !clock_pair(f[0], &s.start_h, &s.start_m) || !clock_pair(f[1], &s.end_h, &s.end_m) ||
      !day_list_ok(f[2]))
    return std::nullopt;
  s.days = f[2];
  return s;
}

// More lenient than day_list_ok: an item that doesn't parse is skipped and the rest still count. A
// single day is treated as a range whose two ends are equal.
bool day_in_list(std::string_view days, int wday) {
  for (std::string_view item : words(days, ",")) {
    size_t dash = item.find('-');
    auto a = parse_int(item.substr(0, dash), 0, 6);
    if (!a) continue;
    auto b = dash == std::string_view::npos ? a : parse_int(item.substr(dash + 1), 0, 6);
    if (b && *a <= wday && wday <= *b) return true;
  }
  return false;
}

// Returns 0 for outside the schedule or unreadable, 1 for a rule that is always on, and 2 for
// inside the schedule. filtersync_main acts on 0 and 2 and leaves 1 alone.
int schedule_state_at(std::string_view tod, int hhmm, int wday) {
  if (always(tod)) return 1;
  std::optional<fw_schedule> s = parse_schedule(tod);
  if (!s || !day_in_list(s->days, wday)) return 0;
  int start = s->start_h * 100 + s->start_m, end = s->end_h * 100 + s->end_m;
  // An end before the start means the window runs past midnight: for 2200 to 600, 2330 and 530 are
  // inside and 1200 is not. Both limits are inclusive, and equal times cover the whole day.
  bool in = start < end ? start <= hhmm && hhmm <= end : hhmm >= start || hhmm <= end;
  return in ? 2 : 0;
}

int schedule_state_now(std::string_view tod) {
  local_now t = now_local();
  return schedule_state_at(tod, t.hhmm, t.wday);
}

int schedule_state(int rule) { return schedule_state_now(nget("filter_tod%d", rule)); }

// Gives two crontab lines that call back into filter_main. For rule 3 and "8:0 17:30 1-5", the add
// line runs at minute 00 of hour 8 and the del line at minute 30 of hour 17, both on days 1-5.
std::string cron_lines(int rule, const fw_schedule &s) {
  char buf[160];
  snprintf(buf, sizeof(buf), "%02d %2d * * %s root /sbin/filter add %d\n", s.start_m, s.start_h, s.days.c_str(),
           rule);
  std::string out = buf;
  snprintf(buf, sizeof(buf), "%02d %2d * * %s root /sbin/filter del %d\n", s.end_m, s.end_h, s.days.c_str(), rule);
  return out + buf;
}

bool web_word_ok(std::string_view word) {
  if (word.empty() || word.size() > string_match_max) return false;
  // A quote or backslash would upset the quoted pattern in the restore line, and a newline would
  // split it in two. The unsigned type matters: bytes from 0x80 up would be negative in a signed
  // char and fail the first test.
  for (unsigned char c : word)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') return false;
  return true;
}

// Changes one digit of the comma list: "1,0,0," with rule 2 added becomes "1,1,0,". Reading stops
// at the first field that doesn't begin with 0 or 1, and a list with no usable field gives
// nullopt.
std::optional<std::string> rule_file_update(std::string_view old, int rule, bool add) {
  old = old.substr(0, std::min<size_t>(old.find('\n'), 99));
  std::vector<int> fields;
  for (std::string_view f : words(old, ",")) {
    if (f[0] != '0' && f[0] != '1') break;
    fields.push_back(f[0] - '0');
  }
  if (fields.empty()) return std::nullopt;
  // The file may hold fewer digits than there are rules; a number beyond its end leaves the list
  // unchanged instead of extending it.
  if (rule >= 1 && static_cast<size_t>(rule) <= fields.size()) fields[rule - 1] = add ? 1 : 0;
  std::string out;
  for (int v : fields) out += std::to_string(v) + ",";
  return out;
}

// Works in two passes: the first settles which rules are active now and writes the state and cron
// files, the second writes the client and service groups. All schedules are judged against one
// clock reading.
int build_restrictions(const char *lan_prefix) {
  local_now t = now_local();
  std::string rule_text, cron;
  std::vector<int> jumps;
  for (int n = 1; n <= rule_count; n++) {
    int v = 0;
    if (*nvram_nget("filter_rule%d", n)) {
      std::string tod = nget("filter_tod%d", n);
      if (tod.empty()) {
        // A rule without a schedule gets its jump for good, but its digit in the state file stays
        // 0. Digit 1 marks rules that are always on or inside their schedule at this moment.
        jumps.push_back(n);
      } else if (always(tod)) {
        jumps.push_back(n);
        v = 1;
      } else if (std::optional<fw_schedule> s = parse_schedule(tod)) {
        // The cron lines are added whether or not the schedule is active now, since cron has to
        // make the later changes.
        cron += cron_lines(n, *s);
        if (schedule_state_at(tod, t.hhmm, t.wday) == 2) {
          jumps.push_back(n);
          v = 1;
        }
      } else {
        log_skipped(key_of("filter_tod%d", n).c_str(), tod, "not a schedule cron can read");
      }
    }
    rule_text += std::to_string(v) + ",";
  }
  // The files come first: if either can't be written, the function returns before adding any jump
  // or group line.
  if (write_file_atomic(rule_path, rule_text, 0644) || write_file_atomic(crontab_path, cron, 0644)) {
    ost_loginfo("firewall", "error: cannot write the access restriction files: %s", strerror(errno));
    return -1;
  }
  for (int n : jumps) chain_rule("lan2wan -j grp_%d", n);

  // These must be cleared before the groups are built, because telemetry_rules sets them back to
  // "1" for the services in use.
  nvram_set("dnsmasq_ms_telemetry", "0");
  nvram_set("dnsmasq_ubnt_telemetry", "0");
  for (int n = 1; n <= rule_count; n++) {
    std::string rule = nget("filter_rule%d", n);
    if (!rule.empty()) group_rules(lan_prefix, n, rule);
  }
  return 0;
}

// Changes a running firewall without a rebuild, under the firewall lock. The state file is updated
// first; if it is absent, unreadable as a list or can't be written, iptables isn't run.
int filter_switch(bool add, int rule) {
  if (!take_firewall_lock()) return -1;
  std::string grp = "grp_" + std::to_string(rule);
  bool ok = false;
  if (f_exists(rule_path)) {
    std::optional<std::string> text = rule_file_update(file_to_string(rule_path), rule, add);
    ok = text && write_file_atomic(rule_path, *text, 0644) == 0;
  }
  if (ok) {
    // The old jump is removed when adding too, so repeated add calls don't pile up jumps to the
    // same group. The new one goes in at the head of lan2wan, whereas build_restrictions appends.
    argv_builder("iptables").add("-D", "lan2wan", "-j", grp).run("/dev/null");
    if (add) argv_builder("iptables").add("-I", "lan2wan", "-j", grp).run();
  }
  release_firewall_lock();
  return 0;
}

// Entry point for the commands that cron_lines writes. A number outside 1 to 20 or an unknown verb
// ends quietly with 0; too few arguments print the usage and return -1.
int filter_main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: filter [add|del] number\n");
    return -1;
  }
  std::optional<long long> n = parse_int(argv[2], 1, rule_count);
  bool add = !strcmp(argv[1], "add");
  if (!n || (!add && strcmp(argv[1], "del"))) return 0;
  return filter_switch(add, static_cast<int>(*n));
}

// Brings the live jumps in line with the clock, using tod%d_enabled as the record of what was last
// applied. Rules whose record already agrees are not touched.
int filtersync_main(int, char **) {
  if (!f_exists(rule_path)) return 0;
  local_now t = now_local();
  int state[rule_count + 1];
  bool due = false;
  for (int n = 1; n <= rule_count; n++) {
    // All states are worked out before anything changes, so the check for due work and the
    // switching loop below use the same moment even if the minute turns over.
    state[n] = schedule_state_at(nget("filter_tod%d", n), t.hhmm, t.wday);
    bool on = nvram_nmatch("1", "tod%d_enabled", n);
    if ((state[n] == 0 && on) || (state[n] == 2 && !on)) due = true;
  }
  // sfe is stopped and started once around the whole batch, and only when some rule has to change
  // and the setting isn't "0".
  bool sfe = due && nvram_invmatch("sfe", "0");
  if (sfe) stop_sfe();
  for (int n = 1; n <= rule_count; n++) {
    bool on = nvram_nmatch("1", "tod%d_enabled", n);
    if (state[n] == 0 && on) {
      nvram_unset(key_of("tod%d_enabled", n).c_str());
      filter_switch(false, n);
    } else if (state[n] == 2 && !on) {
      nvram_set(key_of("tod%d_enabled", n).c_str(), "1");
      filter_switch(true, n);
    }
  }
  if (sfe) start_sfe();
  return 0;
}

// Tries each ndpi protocol name in a scratch chain that nothing here jumps to, and reports on
// stderr the names iptables refuses.
int start_test_ndpi(void) {
  argv_builder("iptables").add("-N", "testchain").run();
  for (const raw_filter &r : get_raw_filters()) {
    if (!is_ndpi_record(r)) continue;
    std::string name(r.name);
    if (argv_builder("iptables").add("-A", "testchain", "-m", "ndpi", "--proto", name, "-j", "DROP").run("/dev/null"))
      fprintf(stderr, "error in %s\n", name.c_str());
    // Takes the trial rule out again before the next name. The chain has to be empty at the end,
    // because iptables -X refuses to delete one that still holds rules.
    argv_builder("iptables").add("-D", "testchain", "-m", "ndpi", "--proto", name, "-j", "DROP").run("/dev/null");
  }
  argv_builder("iptables").add("-X", "testchain").run();
  return 0;
}
