// The IPv6 rule set: the filter table flushed and rebuilt one ip6tables
// command at a time under DROP policies, the IPv6 MSS clamp and mobile hop
// limit in mangle, and the IPv4 INPUT rules of IPv6 tunnels. Every command
// is an argument vector; a value that is not what its place needs leaves
// its rule out, logged.
// Reads: ipv6_enable, ipv6_typ, ipv6_tun_end_ipv4, filter, wan_proto,
// filter_invalid, log_accepted, log_dropped, log_rejected, openvpn_enable,
// openvpn_v6netmask, openvpn_proto, openvpn_port, openvpn_tuntap,
// lan_ifname, %s_bridged (and the build's values: logging, remote flags,
// sshd_port). Runs ip6tables, iptables and insmod.
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "firewall/firewall_later.h"
#include "firewall/fw_rules.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

// A target of the build ("REJECT --reject-with tcp-reset") as its words.
void add_target(argv_builder &a, const std::string &target) {
  for (std::string_view w : words(target, " ")) a.add(w);
}

// tool words... [-j target]
int rule(const char *tool, std::initializer_list<std::string_view> ws, const std::string *target = nullptr) {
  argv_builder a(tool);
  for (std::string_view w : ws) a.add(w);
  // Without a target the words stand as they are: flushes, policies, or rules that spell out their
  // own -j.
  if (target) {
    a.add("-j");
    add_target(a, *target);
  }
  return a.run();
}

int ip6(std::initializer_list<std::string_view> ws, const std::string *target = nullptr) {
  return rule("ip6tables", ws, target);
}

// LOG does not end a packet's walk, so the chain's verdict rule has to be appended after these. A
// null state leaves the state match out and logs whatever reaches this point of the chain.
void log_rules(const char *chain, const char *state, const char *prefix) {
  argv_builder a("ip6tables");
  a.add("-A", chain);
  if (state) a.add("-m", "state", "--state", state);
  a.add("-j", "LOG", "--log-prefix", prefix, "--log-tcp-sequence", "--log-tcp-options", "--log-ip-options");
  a.run();
}

}  // namespace

// Expects fw to be filled already. A packet takes the first rule that decides it, so the order of
// the -A calls is the policy, while the -I calls further down go above everything appended before
// them. The results of the single commands are not looked at, and 0 is returned in every case.
int build_ipv6_rules(void) {
  const std::string &accept = fw.accept, &drop = fw.drop;
  char face[32];
  std::string wan = safe_get_wan_face(face, sizeof(face));
  if (!wan.empty() && !parse_ifname(wan)) {
    log_skipped("wan_ifname", wan, "bad interface name");
    wan.clear();
  }
  // Points into wan's own buffer, so wan must not change from here on.
  const char *v = wan.c_str();
  bool have_wan = !wan.empty();
  std::string lan = checked_setting("lan_ifname", parse_ifname);

  load_modules("nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle");
  for (const char *c : {"INPUT", "FORWARD", "OUTPUT"}) ip6({"-F", c});
  ip6({"-F"});
  ip6({"-X"});
  // Created before the first rule, as ip6tables refuses a jump to a chain that does not exist.
  // They stay empty until near the end of the build; a packet that enters one meanwhile returns to
  // its caller and goes on down the list.
  if (fw.log_level > 0)
    for (const char *c : {"logdrop", "logaccept", "logreject"}) ip6({"-N", c});
  ip6({"-P", "INPUT", "DROP"});
  ip6({"-P", "FORWARD", "DROP"});
  ip6({"-P", "OUTPUT", "ACCEPT"});
  // Stands above the RELATED,ESTABLISHED accepts; below them, a packet with this routing header
  // would pass as part of a known connection.
  for (const char *c : {"INPUT", "FORWARD", "OUTPUT"}) ip6({"-A", c, "-m", "rt", "--rt-type", "0"}, &drop);
  ip6({"-A", "INPUT", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED"}, &accept);
  if (nvram_matchi("filter_invalid", 1)) ip6({"-A", "INPUT", "-m", "conntrack", "--ctstate", "INVALID"}, &drop);

  if (have_wan) {
    // compute_fw_values turned a flag off when its port was not a port.
    if (fw.remote_web) ip6({"-A", "INPUT", "-i", v, "-p", "tcp", "--dport", std::to_string(web_lan_port)}, &accept);
    if (fw.remote_ssh) ip6({"-A", "INPUT", "-i", v, "-p", "tcp", "--dport", nvram_safe_get("sshd_port")}, &accept);
    if (fw.remote_telnet) ip6({"-A", "INPUT", "-i", v, "-p", "tcp", "--dport", "23"}, &accept);
  }

  ip6({"-A", "INPUT", "-i", "lo"}, &accept);
  ip6({"-A", "INPUT", "!", "-i", "lo", "-s", "::1/128"}, &drop);
  ip6({"-A", "FORWARD", "-s", "::1/128"}, &drop);
  if (have_wan) {
    ip6({"-A", "INPUT", "-i", v, "-s", "fc00::/7"}, &drop);
    // Appended before FORWARD's RELATED,ESTABLISHED accept, so a known connection does not exempt
    // a unique local source coming in from the WAN.
    ip6({"-A", "FORWARD", "-i", v, "-s", "fc00::/7"}, &drop);
  }

  ip6({"-A", "FORWARD", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED"}, &accept);
  // The DHCPv6 client asks by multicast and the server answers from its own address, so connection
  // tracking sees the answer as NEW and the ESTABLISHED rule does not cover it.
  ip6({"-A", "INPUT", "-p", "udp", "--sport", "547", "--dport", "546", "-m", "conntrack", "--ctstate", "NEW"},
      &accept);
  if (!lan.empty()) ip6({"-A", "INPUT", "-i", lan}, &accept);
  ip6({"-A", "INPUT", "-s", "fe80::/10"}, &accept);
  ip6({"-A", "INPUT", "-d", "ff00::/8"}, &accept);
  if (!lan.empty()) ip6({"-A", "FORWARD", "-m", "conntrack", "--ctstate", "NEW", "-i", lan}, &accept);

  for (const std::string &s : secondary_ifaces(wan)) {
    // Packets of a bridged port show the bridge as their input interface, so rules naming the port
    // itself would not match.
    if (s.size() > 31 || !unbridged(s)) continue;
    ip6({"-A", "FORWARD", "-m", "conntrack", "--ctstate", "NEW", "-i", s}, &accept);
    ip6({"-A", "INPUT", "-i", s}, &accept);
  }

  // The flushes above touch the filter table alone, so the clamp of an earlier build is still in
  // mangle. Deleting it first keeps one copy; on a first run the deletion fails and its message
  // goes to /dev/null.
  argv_builder("ip6tables")
      .add("-t", "mangle", "-D", "FORWARD", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST", "SYN", "-j", "TCPMSS",
           "--clamp-mss-to-pmtu")
      .run("/dev/null");
  // Only SYN packets carry the MSS option. With a path MTU of 1480 the clamp lowers it to 1480 -
  // 40 - 20 = 1420 bytes.
  ip6({"-t", "mangle", "-A", "FORWARD", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST", "SYN", "-j", "TCPMSS",
       "--clamp-mss-to-pmtu"});

  const char *proto = nvram_safe_get("wan_proto");
  if (have_wan && (!strcmp(proto, "iphone") || !strcmp(proto, "android") || !strcmp(proto, "3g"))) {
    load_modules("xt_HL");
    argv_builder("ip6tables")
        .add("-t", "mangle", "-D", "POSTROUTING", "-o", v, "-j", "HL", "--hl-set", "65")
        .run("/dev/null");
    ip6({"-t", "mangle", "-I", "POSTROUTING", "-o", v, "-j", "HL", "--hl-set", "65"});
  }

  // ICMPv6 to the router. The limited echo rule comes first, so a burst
  // is counted by it and the rest still answered by the plain one.
  {
    argv_builder a("ip6tables");
    a.add("-A", "INPUT", "-p", "ipv6-icmp", "--icmpv6-type", "128", "-j");
    add_target(a, accept);
    a.add("-m", "limit", "--limit", "30/minute");
    a.run();
  }
  for (const char *t : {"1", "2", "3", "4", "128", "129"})
    ip6({"-A", "INPUT", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t}, &accept);
  // Routers lower the hop limit by one, so 255 on arrival proves that a neighbour discovery
  // message was sent on this link and not routed here.
  for (const char *t : {"133", "134", "135", "136", "141", "142"})
    ip6({"-A", "INPUT", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t, "-m", "hl", "--hl-eq", "255"}, &accept);
  for (const char *t : {"130", "131", "132", "143"})
    ip6({"-A", "INPUT", "-s", "fe80::/10", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t}, &accept);
  for (const char *t : {"148", "149"})
    ip6({"-A", "INPUT", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t, "-m", "hl", "--hl-eq", "255"}, &accept);
  for (const char *t : {"151", "152", "153"})
    ip6({"-A", "INPUT", "-s", "fe80::/10", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t, "-m", "hl",
         "--hl-eq", "1"},
        &accept);
  for (const char *t : {"144", "145", "146", "147"})
    ip6({"-A", "INPUT", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t}, &accept);
  // IPv6 routers do not fragment, so type 2, packet too big, has to get through to the sender;
  // without it large packets of a connection would be lost with no sign of why.
  for (const char *t : {"1", "2", "3", "4", "128", "129"})
    ip6({"-A", "FORWARD", "-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", t}, &accept);

  const char *typ = nvram_safe_get("ipv6_typ");
  // Protocol 41 is IPv6 inside IPv4, so the outer packet has to pass the IPv4 INPUT chain. The
  // IPv4 rule set must be loaded before this: a later iptables-restore replaces the table and
  // takes the rule with it.
  if (!strcmp(typ, "ipv6rd") || !strcmp(typ, "ipv6in4") || !strcmp(typ, "ipv6to4"))
    rule("iptables", {"-I", "INPUT", "-p", "41"}, &accept);
  if (!strcmp(typ, "ipv6in4")) {
    std::string end = nvram_safe_get("ipv6_tun_end_ipv4");
    if (!end.empty() && end != "0.0.0.0") {
      if (parse_ipv4(end))
        rule("iptables", {"-I", "INPUT", "-p", "icmp", "-s", end}, &accept);
      else
        log_skipped("ipv6_tun_end_ipv4", end, "not an IPv4 address");
    }
    ip6({"-A", "FORWARD", "-o", "ip6tun"}, &accept);
  }

  if (nvram_match("filter", "off") || !strcmp(proto, "disabled")) {
    ip6({"-I", "INPUT"}, &accept);
    ip6({"-I", "FORWARD"}, &accept);
  } else if (fw.log_level > 0) {
    ip6({"-A", "INPUT"}, &fw.reject);
    ip6({"-A", "FORWARD"}, &fw.reject);
  } else {
    ip6({"-A", "INPUT", "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited"});
    ip6({"-A", "FORWARD", "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited"});
  }

  if (fw.log_level > 0) {
    if (nvram_matchi("log_accepted", 1)) log_rules("logaccept", "NEW", "ACCEPT ");
    ip6({"-A", "logaccept", "-j", "ACCEPT"});
    if (nvram_matchi("log_dropped", 1)) {
      log_rules("logdrop", "NEW", "DROP ");
      if (fw.gateway && nvram_matchi("filter_invalid", 1)) log_rules("logdrop", "INVALID", "DROP ");
    }
    // Comes after the LOG lines and is added even when log_dropped is off; without it a packet
    // would return to the calling chain undecided.
    ip6({"-A", "logdrop", "-j", "DROP"});
    if (nvram_matchi("log_rejected", 1)) log_rules("logreject", nullptr, "WEBDROP ");
    ip6({"-A", "logreject", "-p", "tcp", "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited"});
  }

  if (nvram_matchi("openvpn_enable", 1) && *nvram_safe_get("openvpn_v6netmask") && nvram_matchi("ipv6_enable", 1)) {
    const char *op = nvram_safe_get("openvpn_proto");
    bool udp = !strcmp(op, "udp") || !strcmp(op, "udp6");
    bool tcp = !strcmp(op, "tcp-server") || !strcmp(op, "tcp6-server");
    if ((udp || tcp) && have_wan) {
      std::string port = checked_setting("openvpn_port", parse_port);
      // Inserted, not appended: the closing reject may already be in place, and a rule below it
      // would not be reached.
      if (!port.empty()) ip6({"-I", "INPUT", "-p", udp ? "udp" : "tcp", "--dport", port, "-i", v}, &accept);
    }
    if (nvram_match("openvpn_tuntap", "tun")) {
      ip6({"-I", "INPUT", "-i", "tun2"}, &accept);
      ip6({"-I", "FORWARD", "-i", "tun2"}, &accept);
    }
  }
  return 0;
}
