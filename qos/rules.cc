// Classification: the class filters that map marks to the shaper's classes,
// the IMQ redirection, and the mangle chains that give packets their marks.
// Reads: svqos_pkts, svqos_svcs, wshaper_dev, wan_proto, ipv6_enable,
// block_loopback, filter, wk_mode and the WAN face. Runs tc filter,
// iptables/ip6tables -t mangle and insmod; writes bridge-nf-call under
// /proc/sys/net in LAN mode.
#include <string>
#include <vector>

#include "platform/filters.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/qos.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "qos/qos_internal.h"

namespace {

using W = std::vector<std::string>;

// Filter priorities of the classes (IPv4; IPv6 is one more), as qos_classes.
constexpr int filter_prio[] = {15, 13, 11, 9, 3};
// Builds the path from packet to class: mangle rules set a mark, and tc filters on each shaped
// device map that mark to a class. PREROUTING enters FILTER_IN and POSTROUTING enters FILTER_OUT;
// both restore the connection's mark, try client rules, send what is still unclassified to
// SVQOS_SVCS and save the result. Rules are appended, so the order of calls in build_qos_rules
// decides which rule wins. This check keeps the priority table as long as the class table it is
// indexed with.
static_assert(std::size(filter_prio) == std::size(qos_classes));

// Services with these names get port rules only; service_rules returns before its dpi, risk and
// p2p matches.
constexpr const char *telemetry[] = {"windows-telemetry", "ubnt-telemetry", "ad-telemetry"};

// TCP flag names --tcp-flags takes, and ICMP.
constexpr const char *packet_kinds[] = {"ICMP", "SYN", "ACK", "FIN", "RST", "URG", "PSH", "ALL", "NONE"};

void both(const W &w) {
  qos_mangle(false, w);
  if (ipv6_on()) qos_mangle(true, w);
}


// Adds one filter per class and family under the root "1:", sending a marked packet to class 1:n.
// The class tree must already exist on dev.
void class_filters(const char *dev) {
  char value[16], mask[16];
  for (bool v6 : {false, true}) {
    if (v6 && !ipv6_on()) continue;
    for (size_t i = 0; i < std::size(qos_classes); i++) {
      unsigned n = static_cast<unsigned>(qos_classes[i]);
      argv_builder b("tc");
      // tc does not let two protocols share a priority, so IPv6 takes the next number: the first
      // class uses 15 and 16, the last 3 and 4.
      b.add("filter", "add", "dev", dev, "protocol", v6 ? "ipv6" : "ip", "parent", "1:", "prio",
            std::to_string(filter_prio[i] + (v6 ? 1 : 0)));
      // Value and mask need separate buffers because both strings are in use in the same call.
      b.add("u32", "match", "mark", get_tcfmark(value, n, 1), get_tcfmark(mask, n, 2), "flowid",
            "1:" + std::to_string(n));
      b.run("/dev/null");
    }
  }
}

// WAN mode redirects only what arrives from the WAN, to imq0. LAN mode also sends the other side's
// traffic to imq1, or everything to imq1 when there is no WAN to tell apart. The lambda reads
// *wan, so it is called only where wan is known to be set.
void imq_rules(bool lan_mode, const std::optional<std::string> &wan, bool wet_or_disabled) {
  auto to_imq0 = [&] {
    replace_both({"INPUT", "-i", *wan, "-j", "IMQ", "--todev", "0"});
    replace_both({"FORWARD", "-i", *wan, "-j", "IMQ", "--todev", "0"});
  };
  if (!lan_mode) {
    if (wan) to_imq0();
  } else if (wet_or_disabled) {
    replace_both({"INPUT", "-j", "IMQ", "--todev", "1"});
    replace_both({"FORWARD", "-j", "IMQ", "--todev", "1"});
  } else if (wan) {
    to_imq0();
    replace_both({"INPUT", "!", "-i", *wan, "-j", "IMQ", "--todev", "1"});
    // Excluding the WAN as output leaves uploads out of imq1, which here takes only traffic
    // forwarded between other interfaces.
    replace_both({"FORWARD", "!", "-i", *wan, "!", "-o", *wan, "-j", "IMQ", "--todev", "1"});
  }
}

void loopback_mark(const std::optional<std::string> &wan) {
  if (!wan || *wan == "wwan0") return;
  const char *addr = get_wan_ipaddr();
  if (!wanactive(addr) || !parse_ipv4(addr)) return;
  // Goes on when block_loopback is 0 or the filter is off; otherwise no loopback mark is added.
  if (!nvram_matchi("block_loopback", 0) && !nvram_match("filter", "off")) return;
  char mark[32];
  get_NFServiceMark(mark, sizeof mark, "FORWARD", 1);
  for (bool v6 : {false, true}) {
    if (v6 && !ipv6_on()) continue;
    // Appended to PREROUTING while the FILTER_IN jump is inserted at its head, so this mark is set
    // after that chain and replaces its result. The next rule saves it to the connection, where
    // the later restore finds it.
    replace_rule(v6, {"PREROUTING", "!", "-i", *wan, "-d", addr, "-j", "MARK", "--set-mark", mark});
    replace_rule(v6, {"PREROUTING", "-j", "CONNMARK", "--save-mark"});
  }
}

// The nDPI risk a risk service names, on the protocol the risk belongs to;
// a name the filter-services table gives no risk for is refused.
void risk_rule(const std::string &name, const char *mark) {
  // A risk number of 0 means the name has none.
  const int risk = get_risk_by_name(name);
  const std::optional<std::string_view> dep = get_dep_by_name(name);
  if (!risk || !dep) {
    log_refused("qos", "svqos_svcs", name, "not an nDPI risk");
    return;
  }
  insmod("xt_ndpi");
  both({"-A", "SVQOS_SVCS", "-m", "ndpi", "--proto", std::string(*dep), "--risk", std::to_string(risk), "-j", "MARK",
        "--set-mark", mark});
}

// Kinds are tested as substrings and do not exclude each other, so one service can get several
// sorts of match. With ports, kind "both" and IPv6 on, the loops add 8 rules: two protocols, two
// families, destination and source port.
void service_rules(const qos_service &s) {
  char mark[32];
  qos_nfmark(mark, sizeof mark, static_cast<unsigned>(s.level));
  for (const char *proto : {"udp", "tcp"}) {
    if (s.ports.empty()) break;
    if (s.kind.find(proto) == std::string::npos && s.kind.find("both") == std::string::npos) continue;
    for (bool v6 : {false, true}) {
      if (v6 && !ipv6_on()) continue;
      for (const char *dir : {"--dport", "--sport"})
        qos_mangle(v6, {"-A", "SVQOS_SVCS", "-p", proto, "-m", proto, dir, s.ports, "-j", "MARK", "--set-mark", mark});
    }
  }
  for (const char *t : telemetry)
    if (s.name == t) return;
  if (s.kind.find("dpi") != std::string::npos) {
    insmod("xt_ndpi");
    both({"-A", "SVQOS_SVCS", "-m", "ndpi", "--proto", s.name, "-j", "MARK", "--set-mark", mark});
  }
  if (s.kind.find("risk") != std::string::npos) risk_rule(s.name, mark);
  if (s.kind.find("p2p") != std::string::npos)
    if (const std::optional<std::string_view> option = p2p_option(s.name)) {
      insmod("ipt_ipp2p xt_ipp2p");
      both({"-A", "SVQOS_SVCS", "-p", "tcp", "-m", "ipp2p", "--" + std::string(*option), "-j", "MARK", "--set-mark",
            mark});
    }
}

void packet_rule(std::string_view kind) {
  bool known = false;
  // Only listed names pass, since the text goes into the iptables arguments.
  for (const char *k : packet_kinds) known = known || kind == k;
  if (!known) {
    log_refused("qos", "svqos_pkts", kind, "not ICMP or a TCP flag name");
    return;
  }
  if (kind == "ICMP") {
    // CLASSIFY sets the class directly, with no mark or tc filter. It works in FILTER_OUT because
    // that chain is entered from POSTROUTING; the target is not valid in PREROUTING.
    qos_mangle(false, {"-A", "FILTER_OUT", "-p", "icmp", "-j", "CLASSIFY", "--set-class", "1:100"});
    if (ipv6_on())
      qos_mangle(true, {"-A", "FILTER_OUT", "-p", "icmpv6", "-j", "CLASSIFY", "--set-class", "1:100"});
    return;
  }
  const std::string k(kind);
  // Naming the flag as both mask and value requires it set and ignores the others, so SYN also
  // matches SYN-ACK. The length limit keeps this to small packets: a bare 52-byte ACK matches, a
  // 1500-byte data segment does not.
  both({"-A", "FILTER_OUT", "-p", "tcp", "-m", "tcp", "--tcp-flags", k, k, "-m", "length", "--length", "0:64", "-j",
        "CLASSIFY", "--set-class", "1:100"});
}

}  // namespace

void build_qos_rules(void) {
  // Copied into strings that last for the whole function, because the records read further down
  // are views into them.
  const std::string pkts = nvram_safe_get("svqos_pkts");
  const std::string svcs = nvram_safe_get("svqos_svcs");
  const bool lan_mode = !nvram_match("wshaper_dev", "WAN");
  const std::optional<std::string> wan = qos_wan_device();
  char buf[32];
  // The mark for class 0, cut to 23 characters, serves below both as the match for packets without
  // a class and as a value to set.
  qos_nfmark(buf, sizeof buf, 0);
  const std::string unclassified = std::string(buf).substr(0, 23);

  insmod("ipt_mark xt_mark ipt_CONNMARK xt_CONNMARK ipt_mac xt_mac");
  if (lan_mode) {
    // Bridged frames pass through iptables only while these are on, and LAN mode must mark them.
    for (const char *k : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
                          "bridge/bridge-nf-call-iptables"})
      writeprocsysnet(k, "1");
    insmod("ebtables");
  }

  // Old filters are removed first, since adding them again on a repeated start would pile up
  // duplicates.
  for (const std::optional<std::string> &d : {wan, std::optional<std::string>("imq0"), std::optional<std::string>("imq1")})
    if (d) argv_builder("tc").add("filter", "del", "dev", *d).run("/dev/null");
  if (!lan_mode && wan) {
    class_filters(wan->c_str());
    init_ackprio(wan->c_str());
  }
  class_filters("imq0");
  if (lan_mode) class_filters("imq1");

  for (bool v6 : {false, true}) {
    if (v6 && !ipv6_on()) continue;
    for (const char *c : {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"})
      for (const char *op : {"-F", "-X", "-N"}) qos_mangle(v6, {op, c});
    // Restoring comes first so that a packet of a connection already classified carries its mark
    // and skips the rules that test for the unclassified one.
    qos_mangle(v6, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle(v6, {"-A", "FILTER_IN", "-j", "CONNMARK", "--restore-mark"});
    // Delete, then insert at the head: one jump remains, ahead of the other rules.
    qos_mangle(v6, {"-D", "PREROUTING", "-j", "FILTER_IN"});
    qos_mangle(v6, {"-I", "PREROUTING", "-j", "FILTER_IN"});
    qos_mangle(v6, {"-D", "POSTROUTING", "-j", "FILTER_OUT"});
    qos_mangle(v6, {"-I", "POSTROUTING", "-j", "FILTER_OUT"});
  }

  const bool wet_or_disabled = count_wet_interfaces() || nvram_match("wan_proto", "disabled");
  imq_rules(lan_mode, wan, wet_or_disabled);
  // Client rules are appended before the jump to SVQOS_SVCS, so a client's mark takes precedence
  // over the general services.
  build_client_rules(unclassified, lan_mode);
  loopback_mark(wan);
  if (nvram_match("wk_mode", "ospf"))
    both({"-A", "FILTER_OUT", "-p", "ospf", "-j", "MARK", "--set-mark", unclassified});

  for (const auto &rec : qos_records(svcs, 4))
    if (auto s = parse_qos_service(rec)) service_rules(*s);

  for (bool v6 : {false, true}) {
    if (v6 && !ipv6_on()) continue;
    // FILTER_IN is complete after these three rules. FILTER_OUT gets only its jump here, because
    // the packet rules still have to go in before its RETURN.
    qos_mangle(v6, {"-A", "FILTER_IN", "-m", "mark", "--mark", unclassified, "-j", "SVQOS_SVCS"});
    qos_mangle(v6, {"-A", "FILTER_IN", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(v6, {"-A", "FILTER_IN", "-j", "RETURN"});
    qos_mangle(v6, {"-A", "FILTER_OUT", "-m", "mark", "--mark", unclassified, "-j", "SVQOS_SVCS"});
  }
  for (const auto &rec : qos_records(pkts, 1)) packet_rule(rec[0]);
  // Closes the remaining chains last; a rule appended after a RETURN would not be reached.
  for (bool v6 : {false, true}) {
    if (v6 && !ipv6_on()) continue;
    qos_mangle(v6, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(v6, {"-A", "FILTER_OUT", "-j", "RETURN"});
    qos_mangle(v6, {"-A", "SVQOS_SVCS", "-j", "RETURN"});
  }
}

// A rule that may be there from an earlier start: deleted, then added.
void replace_rule(bool v6, const std::vector<std::string> &rule) {
  // rule starts with the chain name and has no operation, which is put in front here. The delete
  // removes one matching copy and finds nothing on a first start; the append also moves the rule
  // to the chain's end.
  std::vector<std::string> del = rule, add = rule;
  del.insert(del.begin(), "-D");
  add.insert(add.begin(), "-A");
  qos_mangle(v6, del);
  qos_mangle(v6, add);
}

void replace_both(const std::vector<std::string> &rule) {
  replace_rule(false, rule);
  if (ipv6_on()) replace_rule(true, rule);
}
