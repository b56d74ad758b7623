// The QoS library: the class trees that tc builds on the shaped devices and
// the marks that select their classes. tc runs as argument vectors; a
// command the kernel refuses is logged with its words.
#include "platform/qos.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// Share of the link rate (percent) and HTB priority of each class.
struct class_share {
  int number, percent, prio;
};
constexpr class_share shares[] = {{100, 40, 0}, {10, 30, 1}, {20, 15, 2}, {30, 10, 3}, {40, 5, 4}};
static_assert(std::size(shares) == std::size(qos_classes));
constexpr int default_class = 30;
// A prio holds one protocol: these are clear of the class filters' (3, 4,
// 9 to 16) and of the ACK filter's (1).
constexpr int client_filter_prio = 2, client_filter_prio6 = 5;

// The leaves svqos_aqd may name, with their parameters; the kernel may
// lack any of them.
struct leaf_kind {
  const char *kind;
  const char *params;
};
constexpr leaf_kind leaves[] = {{"sfq", "perturb 10"}, {"codel", ""}, {"fq_codel", ""},
                                {"fq_codel_fast", ""}, {"pie", ""},   {"cake", "unlimited"}};

// What init_qos set up in this run: the devices and the link rate of each.
struct shaped {
  std::string dev;
  int rate = 0;
  bool upload = true;
};
struct tree_state {
  bool hfsc = false;
  int mtu = 1500;
  const leaf_kind *leaf = nullptr;
  shaped devs[3];
  int count = 0;
} tree;

// A refusal is logged with the words; tc's own message says little more.
int tc_log(argv_builder &b) {
  int r = b.run("/dev/null");
  if (r) ost_loginfo("qos", "refused (status %d): %s", r, b.loggable().c_str());
  return r;
}

std::string rate_text(int kbit) { return std::to_string(kbit > 0 ? kbit : 1) + "kbit"; }

// Class handles are the numbers' decimal digits read as tc's hex minor, so
// "1:100" and "1:210" read back as they were written.
std::string handle(unsigned number) { return "1:" + std::to_string(number); }

void add_class(const shaped &d, const std::string &parent, unsigned number, int rate, int ceil, int prio) {
  argv_builder c("tc");
  c.add("class", "add", "dev", d.dev, "parent", parent, "classid", handle(number));
  if (tree.hfsc)
    c.add("hfsc", "sc", "rate", rate_text(rate), "ul", "rate", rate_text(ceil));
  else
    // A quantum of one whole frame: the rate-derived one of a slow class
    // would be smaller than a packet.
    c.add("htb", "rate", rate_text(rate), "ceil", rate_text(ceil), "prio", std::to_string(prio), "quantum",
          std::to_string(tree.mtu + 14));
  tc_log(c);
}

void add_leaf(const shaped &d, unsigned number) {
  if (!tree.leaf) return;
  const std::string n = std::to_string(number);
  argv_builder q("tc");
  q.add("qdisc", "add", "dev", d.dev, "parent", handle(number), "handle", n + ":", tree.leaf->kind);
  for (std::string_view p : words(tree.leaf->params, " ")) q.add(p);
  tc_log(q);
}

void add_mark_filter(const shaped &d, unsigned number, unsigned flow, const char *proto, int prio) {
  char value[16], mask[16];
  get_tcfmark(value, number, 1);
  get_tcfmark(mask, number, 2);
  argv_builder b("tc");
  b.add("filter", "add", "dev", d.dev, "protocol", proto, "parent", "1:", "prio", std::to_string(prio));
  b.add("u32", "match", "mark", value, mask, "flowid", handle(flow));
  tc_log(b);
}

void build_tree(const shaped &d) {
  argv_builder del("tc");
  del.add("qdisc", "del", "dev", d.dev, "root").run("/dev/null");
  argv_builder root("tc");
  root.add("qdisc", "add", "dev", d.dev, "root", "handle", "1:", tree.hfsc ? "hfsc" : "htb", "default",
           std::to_string(default_class));
  tc_log(root);
  add_class(d, "1:", 1, d.rate, d.rate, 0);
  for (const class_share &s : shares) {
    add_class(d, "1:1", static_cast<unsigned>(s.number), d.rate * s.percent / 100, d.rate, s.prio);
    add_leaf(d, static_cast<unsigned>(s.number));
  }
}

}  // namespace

bool is_qos_level(long long level) {
  for (int c : qos_classes)
    if (c == level) return true;
  return false;
}

const char *qos_nfmark(char *buf, size_t size, unsigned number) {
  if (!buf || !size) return nullptr;
  if (number > qos_mark_max) {
    buf[0] = '\0';
    return nullptr;
  }
  return get_NFServiceMark(buf, size, "QOS", number);
}

const char *get_tcfmark(char *buf, unsigned number, int part) {
  unsigned mask = qos_mark_max << qos_mark_shift;
  unsigned value = (number << qos_mark_shift) & mask;
  snprintf(buf, 16, "0x%x", part == 1 ? value : mask);
  return buf;
}

void init_qos(const char *type, int uplink, int downlink, const char *device, int mtu, const char *imq,
              const char *aqd, const char *second) {
  tree = tree_state{};
  tree.mtu = mtu;
  tree.hfsc = type && !strcmp(type, "hfsc");
  for (const leaf_kind &l : leaves)
    if (aqd && !strcmp(aqd, l.kind)) tree.leaf = &l;
  if (!tree.leaf) log_refused("qos", "svqos_aqd", aqd ? aqd : "", "not a leaf discipline: the classes keep the default");
  if (device && strcmp(device, "xx")) tree.devs[tree.count++] = {device, uplink, true};
  if (imq) tree.devs[tree.count++] = {imq, downlink, false};
  if (second) tree.devs[tree.count++] = {second, uplink, true};
  for (int i = 0; i < tree.count; i++) build_tree(tree.devs[i]);
}

void deinit_qos(const char *device, const char *imq, const char *second) {
  for (const char *d : {device, imq, second})
    if (d && *d && strcmp(d, "xx")) {
      argv_builder b("tc");
      b.add("qdisc", "del", "dev", d, "root").run("/dev/null");
    }
  tree = tree_state{};
}

void init_ackprio(const char *device) {
  // IPv4, header of 20 bytes, total length under 64, only ACK set.
  argv_builder b("tc");
  b.add("filter", "add", "dev", device, "parent", "1:", "protocol", "ip", "prio", "1", "u32");
  b.add("match", "ip", "protocol", "6", "0xff", "match", "u8", "0x05", "0x0f", "at", "0");
  b.add("match", "u16", "0x0000", "0xffc0", "at", "2", "match", "u8", "0x10", "0xff", "at", "33");
  b.add("flowid", "1:100");
  tc_log(b);
}

unsigned client_service_number(unsigned base, int level) {
  return base + (level == 100 || level == 10 || level == 20 ? 1 : 3);
}

bool add_client_classes(unsigned base, int i1, int i2, int i3, int i4) {
  if (base + 3 > qos_mark_max) {
    ost_loginfo("qos", "client class %u refused: past the mark field (at most %u)", base, qos_mark_max - 3);
    return false;
  }
  int level = is_qos_level(i4) ? i4 : default_class;
  int prio = 3;
  for (const class_share &s : shares)
    if (s.number == level) prio = s.prio;
  for (int i = 0; i < tree.count; i++) {
    const shaped &d = tree.devs[i];
    int want = !d.upload ? i2 : (i == 2 && i3 > 0 ? i3 : i1);
    int ceil = want > 0 && want < d.rate ? want : d.rate;
    const std::string parent = handle(base);
    add_class(d, "1:1", base, ceil / 4, ceil, prio);
    add_class(d, parent, base + 1, ceil / 2, ceil, prio > 0 ? prio - 1 : 0);
    add_class(d, parent, base + 3, ceil / 4, ceil, prio);
    for (unsigned n : {base + 1, base + 3}) {
      add_leaf(d, n);
      add_mark_filter(d, n, n, "ip", client_filter_prio);
      add_mark_filter(d, n, n, "ipv6", client_filter_prio6);
    }
  }
  return true;
}

int qos_mangle(bool v6, const std::vector<std::string> &words) {
  argv_builder b(v6 ? "ip6tables" : "iptables");
  b.add("-t", "mangle");
  for (const std::string &w : words) b.add(w);
  return b.run("/dev/null");
}

namespace {

// The port rules of one service for one client: match are the words that
// pick the client's packets.
void client_port_rules(const char *kind, const char *ports, int level, unsigned base, const char *chain,
                       const std::vector<std::string> &match, bool v4, bool v6) {
  char mark[32];
  if (!*ports || !qos_nfmark(mark, sizeof mark, client_service_number(base, level))) return;
  for (const char *proto : {"udp", "tcp"}) {
    if (!strstr(kind, proto) && !strstr(kind, "both")) continue;
    for (const char *dir : {"--dport", "--sport"})
      for (bool fam6 : {false, true}) {
        if (fam6 ? !v6 : !v4) continue;
        std::vector<std::string> w = {"-A", chain};
        w.insert(w.end(), match.begin(), match.end());
        w.insert(w.end(), {"-p", proto, "-m", proto, dir, ports, "-j", "MARK", "--set-mark", mark});
        qos_mangle(fam6, w);
      }
  }
}

}  // namespace

void add_client_mac_srvfilter(const char *, const char *kind, const char *ports, int level, unsigned base,
                              const char *mac, bool ipv6) {
  client_port_rules(kind, ports, level, base, "FILTER_IN", {"-m", "mac", "--mac-source", mac}, true, ipv6);
}

void add_client_ip_srvfilter(const char *, const char *kind, const char *ports, int level, unsigned base,
                             const char *address) {
  client_port_rules(kind, ports, level, base, "FILTER_OUT", {"-s", address}, true, false);
  client_port_rules(kind, ports, level, base, "FILTER_OUT", {"-d", address}, true, false);
  client_port_rules(kind, ports, level, base, "FILTER_IN", {"-s", address}, true, false);
  client_port_rules(kind, ports, level, base, "FILTER_IN", {"-d", address}, true, false);
}

void add_client_dev_srvfilter(const char *, const char *kind, const char *ports, int level, unsigned base,
                              const char *chain, bool ipv6) {
  client_port_rules(kind, ports, level, base, chain, {}, true, ipv6);
}
