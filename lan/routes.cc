// Routing: the LAN and WAN default routes, the user's static routes, policy
// rules, the routes DHCP delivered, the IPTV client's event script and the
// VPN client's policy table.
// Reads lan_gateway, wan_proto, wan_gateway, pptp_get_ip, l2tp_get_ip,
// static_route, pbr_rule; writes tvnicaddr. Files: /tmp/pbr_old (read, then
// removed), /tmp/tvrouting and /tmp/udhcpstaticroutes (run when present).
// Runs route, ip route, ip rule, ifconfig, /etc/cidrroute.sh.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"
#include "lan/lan.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

const char route_delims[] = "><:,";

// A word handed to ip's own parser (a table or scope name, a mark and mask,
// a port range): it reaches ip as one argument and must not look like an
// option or hold what the shell or a log line would take apart.
bool ip_word(const char *setting, std::string_view w, size_t max) {
  bool ok = !w.empty() && w.size() <= max && w[0] != '-';
  for (char c : w)
    ok = ok && (isalnum(static_cast<unsigned char>(c)) || std::string_view("._:/+-").find(c) != std::string_view::npos);
  if (!ok) log_refused("routes", setting, w, "not a word ip takes");
  return ok;
}

void replace_default_route(const char *gw) {
  eval_va_silence("route", "del", "default", nullptr);
  eval_va("route", "add", "default", "gw", gw, nullptr);
}

void static_route(const char *entry) {
  char dst[32], mask[32], gw[32], metric[16], dev[32], flags[16], opt[64];
  auto field = [&](char *buf, size_t size, int idx) { return getentrybyidx_d(buf, size, entry, idx, route_delims); };
  if (!field(dst, sizeof dst, 0) || !field(mask, sizeof mask, 1) || !field(gw, sizeof gw, 2) ||
      !field(metric, sizeof metric, 3) || !field(dev, sizeof dev, 4)) {
    log_refused("routes", "static_route", entry, "incomplete");
    return;
  }
  if (!checked_ipv4("routes", "static route destination", dst) ||
      !checked_netmask("routes", "static route netmask", mask) || !checked_ipv4("routes", "static route gateway", gw) ||
      !(!strcmp(dev, "any") || checked_ifname("routes", "static route interface", dev)))
    return;
  if (!checked_int("routes", "static route metric", metric, 0, 0x7fffffff)) return;
  unsigned long long fl = field(flags, sizeof flags, 6) ? parse_hex_number(flags).value_or(0) : 0;
  bool none_gw = !strcmp(gw, "0.0.0.0");
  if (!strcmp(dst, "0.0.0.0")) {
    if (none_gw) return;
    if (!(fl & 4)) replace_default_route(gw);
  }
  argv_builder ip("ip");
  ip.add("route", "add", "to").addf("%s/%d", dst, getmask(mask));
  ip.add_if(!none_gw, "via", gw);
  ip.add_if(strcmp(dev, "any"), "dev", dev);
  ip.add_if(strcmp(metric, "0"), "metric", metric);
  static const struct {
    unsigned bit;
    int idx;
    const char *word;
  } options[] = {{1, 7, "src"}, {2, 8, "scope"}, {4, 9, "table"}, {8, 10, "mtu"}, {0x10, 11, "advmss"}};
  for (const auto &o : options) {
    if (!(fl & o.bit) || !field(opt, sizeof opt, o.idx)) continue;
    bool ok = o.idx == 7                  ? checked_ipv4("routes", "static route source", opt).has_value()
              : o.idx == 10 || o.idx == 11 ? checked_int("routes", "static route option", opt, 1, 65535).has_value()
                                           : ip_word("static route option", opt, 32);
    if (!ok) return;
    ip.add(o.word, opt);
  }
  ost_debug(1, "%s\n", ip.loggable().c_str());
  ip.run("/dev/null");
}

// A rule without its own priority gets one from its place in the list, as
// the kernel would number a first run on a clean table (the first entry
// 32765, the next 32764, ...). Without a fixed number the kernel gives each
// re-added rule a new, lower one, and every run would reorder the rules.
constexpr long first_rule_priority = 32765;

// The words of one pbr_rule entry after "ip rule <mode>"; empty when the
// entry asks for nothing or holds a word that must not reach ip.
std::vector<std::string> rule_options(const char *entry, long index) {
  std::vector<std::string> opts;
  char f[64];
  if (!getentrybyidx_d(f, sizeof f, entry, 0, route_delims)) return opts;
  unsigned long long fl = parse_hex_number(f).value_or(0);
  if (fl & 1) opts.emplace_back("not");
  static constexpr struct {
    int bit;
    const char *word;
  } table[] = {{1, "from"}, {2, "to"},     {3, "priority"}, {4, "tos"},  {5, "fwmark"},  {6, "realms"},
               {7, "table"}, {8, "suppress_prefixlength"}, {9, "iif"},  {15, "oif"},  {10, "nat"},
               {11, "type"}, {12, "ipproto"}, {13, "sport"}, {14, "dport"}};
  bool own_priority = false;
  for (const auto &t : table) {
    if (!(fl & (1UL << t.bit)) || !getentrybyidx_d(f, sizeof f, entry, t.bit, route_delims)) continue;
    if (!ip_word("policy rule field", f, 48)) return {};
    opts.emplace_back(t.word);
    opts.emplace_back(f);
    own_priority = own_priority || t.bit == 3;
  }
  if (opts.empty() || own_priority) return opts;
  if (index >= first_rule_priority) {
    log_refused("routes", "pbr_rule", entry, "too many rules for a priority of its own");
    return {};
  }
  opts.emplace_back("priority");
  opts.emplace_back(std::to_string(first_rule_priority - index));
  return opts;
}

void ip_rule(const char *op, const std::vector<std::string> &opts, const char *outfile) {
  argv_builder ip("ip");
  ip.add("rule", op);
  for (const std::string &o : opts) ip.add(o);
  ost_debug(1, "%s\n", ip.loggable().c_str());
  ip.run(outfile);
}

}  // namespace

void apply_policy_rules(const char *mode, const char *list) {
  bool add = !strcmp(mode, "add");
  if (!add && strcmp(mode, "del")) return;
  long index = 0;
  for (std::string_view w : words(list ? list : "", " \n")) {
    std::string entry(w);
    std::vector<std::string> opts = rule_options(entry.c_str(), index++);
    if (opts.empty()) continue;
    // A rule that is not there makes the delete fail: not worth a message.
    ip_rule("del", opts, "/dev/null");
    if (add) ip_rule("add", opts, nullptr);
  }
}

void set_routes(void) {
  const char *lan_gw = nvram_safe_get("lan_gateway");
  if (*lan_gw && strcmp(lan_gw, "0.0.0.0") && checked_ipv4("routes", "lan_gateway", lan_gw))
    replace_default_route(lan_gw);

  const char *proto = nvram_safe_get("wan_proto");
  const char *wan_gw = nvram_safe_get(!strcmp(proto, "pptp")   ? "pptp_get_ip"
                                      : !strcmp(proto, "l2tp") ? "l2tp_get_ip"
                                                               : "wan_gateway");
  if (*wan_gw && strcmp(wan_gw, "0.0.0.0") && strcmp(proto, "disabled") &&
      checked_ipv4("routes", "wan gateway", wan_gw))
    replace_default_route(wan_gw);

  char entry[512];
  for (const char *p = foreach_first(nvram_safe_get("static_route"), entry, " ", sizeof entry); *entry;
       p = foreach_last(p, entry, " ", sizeof entry))
    static_route(entry);

  if (f_exists("/tmp/pbr_old")) {
    apply_policy_rules("del", file_to_string("/tmp/pbr_old").c_str());
    eval_va("rm", "-f", "/tmp/pbr_old", nullptr);
  }
  apply_policy_rules("add", nvram_safe_get("pbr_rule"));

  if (f_exists("/tmp/tvrouting")) eval_va("sh", "/tmp/tvrouting", nullptr);
  if (f_exists("/tmp/udhcpstaticroutes")) eval_va("sh", "/tmp/udhcpstaticroutes", nullptr);
}

int start_set_routes(void) {
  set_routes();
  return 0;
}

int dhcpc_tv_main(int argc, char **argv) {
  if (check_action()) return -1;
  if (argc < 2 || !argv[1]) return 22;
  const char *event = argv[1];
  if (strstr(event, "deconfig")) return 0;
  if (!strstr(event, "bound") && !strstr(event, "renew") && !strstr(event, "update")) return 22;
  const char *ifname = getenv("interface"), *ip = getenv("ip"), *mask = getenv("subnet");
  ifname = ifname ? ifname : "";
  ip = ip ? ip : "";
  mask = mask ? mask : "";
  // The lease comes from the network: nothing of it reaches the kernel or
  // a setting unless it is a plain interface name and address.
  if (!checked_ifname("dhcpc_tv", "interface", ifname) || !checked_ipv4("dhcpc_tv", "ip", ip) ||
      !checked_netmask("dhcpc_tv", "subnet", mask))
    return 0;
  char bcast[16];
  get_broadcast(bcast, sizeof bcast, ip, mask);
  nvram_set("tvnicaddr", ip);
  eval_va("ifconfig", ifname, ip, "netmask", mask, "broadcast", bcast, "multicast", nullptr);
  eval_va("/etc/cidrroute.sh", "/tmp/tvrouting", nullptr);
  return 0;
}

void flush_vpn_policy_table(void) {
  eval_va("ip", "route", "flush", "table", "10", nullptr);
  for (int i = 0; i < 1000; i++)
    if (eval_va_silence("ip", "rule", "delete", "from", "0/0", "to", "0/0", "table", "10", nullptr)) break;
}
