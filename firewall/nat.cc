// The nat section of the restore file: DNS redirection, transparent proxy,
// remote management, port forwards (forward_spec, forward_port), one-to-one
// NAT (forward_ip), UPnP mappings (forward_port0..49), port triggers, DMZ,
// masquerading and NAT loopback; the raw-table NOTRACK rule.
// Reads: remote_ip_any, remote_ip, lan_ipaddr, lan_netmask, http_wanport,
// sshd_wanport, sshd_port, telnet_wanport, privoxy_enable,
// privoxy_transp_enable, privoxy_transp_exclude, tor_enable,
// tor_transparent, dnsmasq_enable, dns_redirect, dns_redirectdot,
// upnp_enable, dmz_ipaddr, forward_spec, forward_port, forward_ip,
// port_trigger, static_route, br0_nat, block_loopback, filter, dtag_vlan8,
// wan_vdsl, tvnicfrom, tvnicaddr, wan_proto, wan_dualaccess, wan_ifname,
// wl_br1_enable, sfe and per interface %s_tor, %s_dns_redirect,
// %s_dns_ipaddr, %s_isolation, %s_ipaddr, %s_netmask, %s_bridged, %s_nat,
// %s_bloop.
// Produces nat PREROUTING/POSTROUTING and upnp lines, deferred FORWARD,
// upnp and INPUT lines, the trigger_out chain; runs ifconfig for the
// one-to-one aliases and iptables on the raw table; writes
// netfilter/nf_conntrack_helper and ipv4/conf/*/loop.
#include <cstdio>
#include <cstring>
#include <string>

#include "firewall/fw_rules.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"

namespace {

// Gives "tcp" for both as well, so a caller has to deal with both before asking for a name, as
// trigger_chain_rules does.
const char *proto_name(fw_proto p) { return p == fw_proto::udp ? "udp" : "tcp"; }
bool has_tcp(fw_proto p) { return p != fw_proto::udp; }
bool has_udp(fw_proto p) { return p != fw_proto::tcp; }

// True for pppoe_dual by itself, for pptp and l2tp only with wan_dualaccess set to 1. The forward
// rules then add a DNAT line without a destination address, and build_nat_postrouting an SNAT line
// for the second link.
bool dual_access_wan(void) {
  const char *proto = nvram_safe_get("wan_proto");
  return !strcmp(proto, "pppoe_dual") ||
         ((!strcmp(proto, "pptp") || !strcmp(proto, "l2tp")) && nvram_matchi("wan_dualaccess", 1));
}

bool filter_off(void) { return nvram_match("filter", "off"); }

// An interface's own address or mask setting, checked.
std::string iface_addr(const std::string &ifname, const char *what) {
  // For br1 and "netmask" the key is br1_netmask. Masks go through the same dotted-quad check as
  // addresses; callers test the result for empty before using it.
  std::string key = ifname + "_" + what;
  return checked_setting(key.c_str(), parse_ipv4);
}

// The default is stored, as the FORWARD chain's lan2wan jump tests the
// stored value.
bool nat_enabled(const std::string &ifname) {
  std::string key = ifname + "_nat";
  nvram_default_get(key.c_str(), "1");
  return nvram_match(key.c_str(), "1");
}

void redirect_three(const char *ifname, const char *to) {
  prerouting_rule("-i %s -p udp --dport 53 -j DNAT --to %s:5353", ifname, to);
  prerouting_rule("-i %s -p udp --dport 5353 -j DNAT --to %s:5353", ifname, to);
  // Matching the SYN is enough: the nat table is asked only for the first packet of a connection,
  // and connection tracking translates the rest the same way.
  prerouting_rule("-i %s -p tcp --syn -j DNAT --to %s:9040", ifname, to);
}

void single_forward_rules(const spec_forward &e, const char *p) {
  fw_origin from("forward_spec", e.text);
  const char *wan = fw.wan_if.c_str();
  const char *wan_addr = fw.wan_addr.c_str();
  const char *a = e.lan_addr.c_str();
  const char *target = e.on ? fw.accept.c_str() : fw.drop.c_str();
  // A packet translated to the router's own address is delivered locally and passes INPUT, never
  // FORWARD. Its line is inserted at the top of INPUT, where it precedes the rules already there.
  bool to_router = e.lan_addr == fw.lan_ip;
  if (!e.source.empty()) {
    const char *s = e.source.c_str();
    if (e.on) {
      prerouting_rule("-p %s -m %s -s %s -d %s --dport %s -j DNAT --to-destination %s:%s", p, p, s,
                      wan_addr, e.ext_port.c_str(), a, e.lan_port.c_str());
      // The line above matches only the WAN address. This one matches on the interface alone, so a
      // packet sent to another address of that interface is forwarded too.
      if (dual_access_wan())
        prerouting_rule("-i %s -p %s -m %s --dport %s -j DNAT --to-destination %s:%s", wan, p, p,
                        e.ext_port.c_str(), a, e.lan_port.c_str());
    }
    if (to_router)
      defer_forward_rule("-I INPUT -p %s -m %s -s %s -d %s --dport %s -j %s\n", p, p, s, a,
                         e.lan_port.c_str(), target);
    else
      defer_forward_rule("-A FORWARD -p %s -m %s -s %s -d %s --dport %s -j %s\n", p, p, s, a,
                         e.lan_port.c_str(), target);
    // Without this return the lines below would be added as well, and they have no source match:
    // the port would be open to everyone, not just to the entry's source.
    return;
  }
  if (e.on) {
    prerouting_rule("-p %s -m %s -d %s --dport %s -j DNAT --to-destination %s:%s", p, p, wan_addr,
                    e.ext_port.c_str(), a, e.lan_port.c_str());
    if (dual_access_wan())
      prerouting_rule("-i %s -p %s -m %s --dport %s -j DNAT --to-destination %s:%s", wan, p, p,
                      e.ext_port.c_str(), a, e.lan_port.c_str());
  }
  if (to_router)
    defer_forward_rule("-I INPUT -i %s -p %s -m %s -d %s --dport %s -j %s\n", wan, p, p, a,
                       e.lan_port.c_str(), target);
  else
    defer_forward_rule("-A FORWARD -i %s -p %s -m %s -d %s --dport %s -j %s\n", wan, p, p, a,
                       e.lan_port.c_str(), target);
}

// The DNAT target names no port, so a packet keeps the one it came with: with 5000:5010, port 5004
// arrives at the target as 5004. That is why the filter line can use the same range as the DNAT
// line.
void range_forward_rules(const range_forward &e) {
  fw_origin from("forward_port", e.text);
  const char *wan = fw.wan_if.c_str();
  const char *wan_addr = fw.wan_addr.c_str();
  const char *t = e.target.c_str(), *f = e.first.c_str(), *g = e.last.c_str();
  // A disabled range over the DMZ host would shut the DMZ's own ports.
  bool dmz_host = fw.dmz_on && e.target == fw.lan_prefix + nvram_safe_get("dmz_ipaddr");
  if (has_tcp(e.proto)) {
    if (e.on) {
      prerouting_rule("-p tcp -d %s --dport %s:%s -j DNAT --to-destination %s", wan_addr, f, g, t);
      if (dual_access_wan())
        prerouting_rule("-i %s -p tcp --dport %s:%s -j DNAT --to-destination %s", wan, f, g, t);
      defer_forward_rule("-A FORWARD -i %s -p tcp -m tcp -d %s --dport %s:%s -j %s\n", wan, t, f, g,
                         fw.accept.c_str());
    } else if (!dmz_host) {
      // A disabled range still gets a line, which shuts these ports even where a later rule would
      // let them through.
      defer_forward_rule("-A FORWARD -i %s -p tcp -m tcp -d %s --dport %s:%s -j %s\n", wan, t, f, g,
                         fw.drop.c_str());
    }
  }
  if (has_udp(e.proto)) {
    if (e.on) {
      prerouting_rule("-p udp -d %s --dport %s:%s -j DNAT --to-destination %s", wan_addr, f, g, t);
      if (dual_access_wan())
        prerouting_rule("-i %s -p udp -m udp --dport %s:%s -j DNAT --to-destination %s", wan, f, g, t);
      defer_forward_rule("-A FORWARD -i %s -p udp -m udp -d %s --dport %s:%s -j %s\n", wan, t, f, g,
                         fw.accept.c_str());
    } else if (!dmz_host) {
      defer_forward_rule("-A FORWARD -i %s  -p udp -m udp -d %s --dport %s:%s -j %s\n", wan, t, f, g,
                         fw.drop.c_str());
    }
  }
}

void upnp_rules(void) {
  // The targets are built from the LAN prefix, so without a valid LAN address there is nothing to
  // forward to.
  if (!fw.lan_ok) return;
  const char *ifname = fw.wan_if.empty() ? "br0" : fw.wan_if.c_str();
  const char *prefix = fw.lan_prefix.c_str();
  for (int i = 0; i < 50 && nvram_matchi("upnp_enable", 1); i++) {
    char key[32];
    snprintf(key, sizeof(key), "forward_port%d", i);
    upnp_map m;
    // An empty or malformed slot is passed over and the loop goes on, so gaps between the 50 slots
    // do no harm.
    if (!parse_upnp_map(key, nvram_get(key), &m)) continue;
    fw_origin from(key, nvram_safe_get(key));
    const char *ext = m.ext_port.c_str(), *in = m.int_port.c_str();
    // The filter line opens what the mapping forwards and shuts a disabled
    // mapping, as for the other forward kinds.
    const char *target = m.on ? fw.accept.c_str() : fw.drop.c_str();
    if (has_tcp(m.proto)) {
      if (m.on)
        upnp_rule("-i %s -p tcp -d %s --dport %s -j DNAT --to-destination %s%d:%s", ifname,
                  fw.wan_addr.c_str(), ext, prefix, m.octet, in);
      // The prefix ends in a dot and the mapping holds just the last octet: "192.168.1." and 20
      // give 192.168.1.20. As the filter runs after the DNAT, this line matches the internal port,
      // not the external one.
      defer_forward_rule("-A upnp -i %s -p tcp -m tcp -d %s%d --dport %s -j %s\n", ifname, prefix,
                         m.octet, in, target);
    }
    if (has_udp(m.proto)) {
      if (m.on)
        upnp_rule("-i %s -p udp -d %s --dport %s -j DNAT --to-destination %s%d:%s", ifname,
                  fw.wan_addr.c_str(), ext, prefix, m.octet, in);
      defer_forward_rule("-A upnp -i %s -p udp -m udp -d %s%d --dport %s -j %s\n", ifname, prefix,
                         m.octet, in, target);
    }
  }
}

}  // namespace

// Keeps the order of fw.if_list and leaves out the LAN interface and the one given. With an empty
// argument only the LAN interface is left out. The IPv6 build relies on this list too.
std::vector<std::string> secondary_ifaces(const std::string &skip_wan) {
  std::vector<std::string> out;
  const char *lan = nvram_safe_get("lan_ifname");
  for (const std::string &name : fw.if_list)
    if (name != skip_wan && name != lan) out.push_back(name);
  return out;
}

// An interface that is itself a bridge counts as unbridged whatever its setting says, since it
// carries its own address and traffic.
bool unbridged(const std::string &ifname) {
  return nvram_match((ifname + "_bridged").c_str(), "0") || isbridge(ifname.c_str());
}

namespace {

void split_range(unsigned a, unsigned b, std::string &out) {
  // Longest common prefix of a and b.
  int bits = 0;
  while (bits < 32 && ((a ^ b) & (0x80000000u >> bits)) == 0) bits++;
  // Equal ends share all 32 bits, and shifting a 32-bit value by 32 is undefined in C++, so that
  // case is handled apart. It yields a /32.
  unsigned host = bits == 32 ? 0 : 0xffffffffu >> bits;
  // One block fits when a has only zeros and b only ones in the host bits.
  if ((a & ~host) == a && (a | host) == b) {
    char buf[32];
    snprintf(buf, sizeof(buf), "%u.%u.%u.%u/%d ", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255,
             bits);
    out += buf;
    return;
  }
  unsigned half = 0x80000000u >> bits;  // the first bit where a and b differ
  // At the first differing bit a has 0 and b has 1, so a <= mid - 1 and mid <= b hold and neither
  // part is empty. Each part shares at least one more leading bit, which bounds the recursion at
  // 32 levels.
  unsigned mid = (a & ~(host)) | half;  // start of the upper half
  split_range(a, mid - 1, out);
  split_range(mid, b, out);
}

// Returns the address in host byte order, so that comparing two of them and shifting out octets
// work on the numeric value.
bool parse_dotted(const char *s, unsigned *out) {
  auto a = parse_ipv4(s);
  if (!a) return false;
  *out = ntohl(a->s_addr);
  return true;
}

}  // namespace

// The smallest set of CIDR blocks covering first..last, ascending, each
// followed by a blank; "" for text that is no range.
std::string range_to_cidr(const char *first, const char *last) {
  unsigned a, b;
  std::string out;
  if (!parse_dotted(first, &a) || !parse_dotted(last, &b) || a > b) return out;
  split_range(a, b, out);
  return out;
}

// Applied with the rule set, in the same load.
void notrack_rule(void) {
  const char *sfe = nvram_safe_get("sfe");
  if (!strcmp(sfe, "1") || !strcmp(sfe, "4") || !strcmp(sfe, "5")) return;
  // Only sets a flag for the load. The gateway path of build_nat_postrouting clears the same flag,
  // because NAT cannot work on untracked packets.
  fw.raw_notrack = 1;
}

// A null skip leaves out no interface but the LAN one. The Tor redirections are added first: where
// they and the DNS redirections match the same packet, the earlier DNAT decides, so port 53 goes
// to 5353 and not to the plain resolver.
void dns_redirect_rules(const char *skip) {
  std::string skip_if = skip ? skip : "";
  const char *lan_if = fw.lan_if.c_str();
  const char *lan_ip = fw.lan_ip.c_str();
  std::vector<std::string> others;
  for (const std::string &name : fw.if_list)
    if (name != skip_if && name != nvram_safe_get("lan_ifname")) others.push_back(name);

  if (nvram_matchi("tor_enable", 1) && fw.lan_ok) {
    if (nvram_matchi("tor_transparent", 1)) redirect_three("br0", lan_ip);
    for (const std::string &name : others)
      if (nvram_match((name + "_tor").c_str(), "1") && unbridged(name))
        redirect_three(name.c_str(), lan_ip);
  }
  if (nvram_matchi("dnsmasq_enable", 1) && fw.lan_ok) {
    if (nvram_matchi("dns_redirectdot", 1)) {
      prerouting_rule("-i %s -p udp --dport 853 -j DNAT --to %s:53", lan_if, lan_ip);
      prerouting_rule("-i %s -p tcp --dport 853 -j DNAT --to %s:53", lan_if, lan_ip);
    }
    if (nvram_matchi("dns_redirect", 1)) {
      prerouting_rule("-i %s -p udp --dport 53 -j DNAT --to %s", lan_if, lan_ip);
      prerouting_rule("-i %s -p tcp --dport 53 -j DNAT --to %s", lan_if, lan_ip);
    }
  }
  for (const std::string &name : others) {
    if (!nvram_match((name + "_dns_redirect").c_str(), "1")) continue;
    std::string server = iface_addr(name, "dns_ipaddr");
    // An interface without a DNS address of its own falls back to the router's LAN address; if
    // that is empty too, it gets no redirection, as a DNAT without a target would be refused.
    if (server.empty() || server == "0.0.0.0") server = fw.lan_ip;
    if (server.empty()) continue;
    prerouting_rule("-i %s -p udp --dport 53 -j DNAT --to %s", name.c_str(), server.c_str());
    prerouting_rule("-i %s -p tcp --dport 53 -j DNAT --to %s", name.c_str(), server.c_str());
  }
}

// Runs twice per build: mode 0 from the prerouting side writes the DNAT and filter lines, mode 1
// from the postrouting side writes the SNAT. Entries that are switched off get their drop line in
// mode 0 only, so it is not written twice.
void one_to_one_nat_rules(int mode, const std::string &wan) {
  if (wan.empty()) return;
  const char *w = wan.c_str();
  std::vector<one_to_one> entries = parse_forward_ip(nvram_safe_get("forward_ip"));
  for (size_t n = 0; n < entries.size(); n++) {
    const one_to_one &e = entries[n];
    if (e.pub.empty()) continue;
    fw_origin from("forward_ip", e.text);
    if (e.on) {
      if (mode == 1) {
        postrouting_rule("-o %s -s %s -j SNAT --to-source %s", w, e.priv.c_str(), e.pub.c_str());
      } else {
        // Numbered by place in the list, counting disabled and skipped entries: the third entry on
        // eth0 is eth0:2 even if the first two are off. The host mask makes the router answer for
        // the public address without adding a subnet route.
        std::string alias = wan + ":" + std::to_string(n);
        ifconfig_alias(alias.c_str(), e.pub.c_str(), "255.255.255.255");
        prerouting_rule("-i %s -d %s -j DNAT --to-destination %s", w, e.pub.c_str(), e.priv.c_str());
        defer_forward_rule("-A FORWARD -i %s -d %s -j %s\n", w, e.priv.c_str(), fw.accept.c_str());
      }
    } else if (mode == 0) {
      defer_forward_rule("-A FORWARD -i %s -d %s -j %s\n", w, e.priv.c_str(), fw.drop.c_str());
    }
  }
}

// Lays down PREROUTING from the specific to the general. The first DNAT that matches wins, so DNS,
// proxy and remote management come before the user's forwards, those before UPnP, and the DMZ,
// which takes whatever is left, comes last.
void build_nat_prerouting(void) {
  const char *wan_addr = fw.wan_addr.c_str();
  const char *lan_ip = fw.lan_ip.c_str();

  // Remote management from any source, or from the blocks of a range.
  std::vector<std::string> blocks;
  bool any_source = true;
  const char *remote_ip = nvram_default_get("remote_ip", "0.0.0.0 0");
  if (!nvram_default_match("remote_ip_any", "1", "1") && strncmp(remote_ip, "0.0.0.0", 7)) {
    any_source = false;
    char from[32] = "", to[32] = "";
    // The field width of 31 leaves room for the terminating zero in the 32-byte buffers. With
    // fewer than two words no block is made.
    if (sscanf(remote_ip, "%31s %31s", from, to) == 2) {
      std::string end = get_complete_ip(from, to);
      std::string text = range_to_cidr(from, end.c_str());
      for (size_t p = 0, q; (q = text.find(' ', p)) != std::string::npos; p = q + 1)
        blocks.push_back(text.substr(p, q - p));
    }
    // any_source stays false here, so the loops over blocks add no rule: a range that cannot be
    // read closes remote management instead of opening it to every source.
    if (blocks.empty()) log_skipped("remote_ip", remote_ip, "no address range");
  }

  dns_redirect_rules(fw.wan_if.c_str());

  if (nvram_matchi("privoxy_transp_enable", 1) && nvram_matchi("privoxy_enable", 1) && fw.lan_ok) {
    fw_origin from("privoxy_transp_enable", "1");
    for (const std::string &name : secondary_ifaces(fw.wan_if)) {
      if (!nvram_match((name + "_isolation").c_str(), "1")) continue;
      // RETURN leaves PREROUTING before the proxy rule. Traffic of an isolated interface to the
      // LAN thus keeps its real destination and is judged by the FORWARD rules, rather than
      // reaching LAN web servers through the proxy.
      prerouting_rule("-i %s -d %s/%s -j RETURN", name.c_str(), lan_ip, fw.lan_mask.c_str());
      std::string own = iface_addr(name, "ipaddr");
      if (!own.empty()) prerouting_rule("-i %s -d %s -j RETURN", name.c_str(), own.c_str());
    }
    std::string exclude = checked_setting("privoxy_transp_exclude", valid_ipv4_net);
    if (!exclude.empty()) prerouting_rule("-p tcp -s %s --dport 80 -j ACCEPT", exclude.c_str());
    // The router's own web pages, opened from the LAN, must be let past before the next rule,
    // which would send them to the proxy.
    prerouting_rule("-p tcp -s %s/%s -d %s --dport %d -j ACCEPT", lan_ip, fw.lan_mask.c_str(), lan_ip,
                    web_lan_port);
    // The WAN address is excepted so that port 80 on it can still be used by the remote management
    // and forward rules further down.
    prerouting_rule("-p tcp ! -d %s --dport 80 -j DNAT --to %s:8118", wan_addr, lan_ip);
  }

  if (fw.lan_ok) {
    const char *http = nvram_safe_get("http_wanport");
    const char *sshw = nvram_safe_get("sshd_wanport");
    const char *ssh = nvram_safe_get("sshd_port");
    const char *tel = nvram_safe_get("telnet_wanport");
    if (any_source) {
      if (fw.remote_web)
        prerouting_rule("-p tcp -d %s --dport %s -j DNAT --to-destination %s:%d", wan_addr, http,
                        lan_ip, web_lan_port);
      if (fw.remote_ssh)
        prerouting_rule("-p tcp -d %s --dport %s -j DNAT --to-destination %s:%s", wan_addr, sshw,
                        lan_ip, ssh);
      if (fw.remote_telnet)
        prerouting_rule("-p tcp -d %s --dport %s -j DNAT --to-destination %s:23", wan_addr, tel,
                        lan_ip);
    } else {
      if (fw.remote_web)
        for (const std::string &b : blocks)
          prerouting_rule("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:%d", b.c_str(),
                          wan_addr, http, lan_ip, web_lan_port);
      if (fw.remote_ssh)
        for (const std::string &b : blocks)
          prerouting_rule("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:%s", b.c_str(),
                          wan_addr, sshw, lan_ip, ssh);
      if (fw.remote_telnet)
        for (const std::string &b : blocks)
          prerouting_rule("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s:23", b.c_str(),
                          wan_addr, tel, lan_ip);
    }
    prerouting_rule("-p icmp -d %s -j DNAT --to-destination %s", wan_addr, lan_ip);
  }

  // Has to come before the first deferred line; the one-to-one, UPnP and port forward steps that
  // follow all add some.
  defer_forward_start();

  if (fw.gateway) {
    writeprocsysnet("netfilter/nf_conntrack_helper",
                    nvram_default_get("net.netfilter.nf_conntrack_helper", "1"));
    one_to_one_nat_rules(0, fw.wan_if);
    upnp_rules();
    // The forward lines put the WAN name after -i; with an empty name the next word would be taken
    // for the interface.
    if (!fw.wan_if.empty()) {
      for (const spec_forward &e : parse_forward_spec(nvram_safe_get("forward_spec"))) {
        if (has_tcp(e.proto)) single_forward_rules(e, "tcp");
        if (has_udp(e.proto)) single_forward_rules(e, "udp");
      }
      for (const range_forward &e :
           parse_forward_port(nvram_safe_get("forward_port"), fw.lan_ok ? fw.lan_prefix : ""))
        range_forward_rules(e);
    }
    // Below the user's own forwards, so a UPnP mapping cannot take over a port that one of them
    // already claims.
    prerouting_rule("-j upnp");
    prerouting_rule("-d %s -j TRIGGER --trigger-type dnat", wan_addr);
  }
  // Must stay last. It matches the WAN address without a port, so a DNAT rule placed after it for
  // that address would not be reached.
  if (fw.dmz_on) {
    fw_origin from("dmz_ipaddr", nvram_safe_get("dmz_ipaddr"));
    prerouting_rule("-d %s -j DNAT --to-destination %s%s", wan_addr, fw.lan_prefix.c_str(),
                    nvram_safe_get("dmz_ipaddr"));
  }
}

// Writes the source side of NAT. Outside gateway mode it does little more than set the NOTRACK
// flag; in gateway mode it translates the LAN, routed networks and further interfaces, then adds
// the loopback rules. As in PREROUTING, the first translation that matches a packet stands.
void build_nat_postrouting(void) {
  const char *wan = fw.wan_if.c_str();
  const char *wan_addr = fw.wan_addr.c_str();
  bool have_wan = !fw.wan_if.empty();
  if (!fw.gateway) {
    notrack_rule();
    if (have_wan && fw.wan_up && nvram_matchi("wl_br1_enable", 1))
      postrouting_rule("-o %s -j SNAT --to-source %s", wan, wan_addr);
    return;
  }
  if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1)) {
    std::string from = checked_setting("tvnicfrom", parse_ifname);
    std::string addr = checked_setting("tvnicaddr", parse_ipv4);
    if (!from.empty() && !addr.empty())
      postrouting_rule("-o %s -j SNAT --to-source %s", from.c_str(), addr.c_str());
  }
  if (have_wan && fw.wan_up && nvram_invmatchi("br0_nat", 0)) {
    // Before the LAN-wide SNAT: a host with a public address of its own lies inside the LAN
    // network too and would otherwise leave with the WAN address.
    one_to_one_nat_rules(1, fw.wan_if);
    if (fw.lan_ok)
      postrouting_rule("-s %s/%d -o %s -j SNAT --to-source %s", fw.lan_ip.c_str(), fw.lan_bits, wan,
                       wan_addr);
    for (const nat_route &r : parse_nat_routes(nvram_safe_get("static_route"))) {
      fw_origin from("static_route", r.text);
      postrouting_rule("-s %s/%d -o %s -j SNAT --to-source %s", r.net.c_str(), r.bits, wan, wan_addr);
    }
  }
  if (dual_access_wan()) {
    // The result may be null and is tested before it becomes a string. With no such interface the
    // wan_ifname setting is used, and without an address on the device no rule is written.
    const char *sta = getSTA();
    std::string dev = sta ? sta : "";
    if (dev.empty()) dev = checked_setting("wan_ifname", parse_ifname);
    std::string addr = dev.empty() ? "" : osl_ifaddr(dev.c_str());
    if (!addr.empty()) postrouting_rule("-o %s -j SNAT --to-source %s", dev.c_str(), addr.c_str());
  }
  struct secondary {
    std::string name, ip;
    int bits;
  };
  // Collected once because two loops need the same interfaces: the first translates their traffic
  // to the WAN, the second sets up loopback. An interface lacking a valid address or mask drops
  // out of both.
  std::vector<secondary> natted;
  for (const std::string &name : secondary_ifaces(fw.wan_if)) {
    if (!unbridged(name) || !nat_enabled(name)) continue;
    std::string ip = iface_addr(name, "ipaddr");
    std::string mask = iface_addr(name, "netmask");
    if (ip.empty() || mask.empty()) continue;
    natted.push_back({name, ip, getmask(mask.c_str())});
  }
  for (const secondary &s : natted)
    if (have_wan)
      postrouting_rule("-s %s/%d -o %s -j SNAT --to-source %s", s.ip.c_str(), s.bits, wan, wan_addr);

  bool loopback = nvram_matchi("block_loopback", 0) || filter_off();
  if (loopback) load_modules("xt_pkttype");
  const char *block_default = nvram_safe_get("block_loopback");
  for (const secondary &s : natted) {
    const char *loop = "0";
    // The per-interface setting falls back to block_loopback when unset, so an interface follows
    // the global choice until it is given its own. Turning the filter off enables loopback
    // regardless.
    if (nvram_default_match((s.name + "_bloop").c_str(), "0", block_default) || filter_off()) {
      postrouting_rule("-o %s -m pkttype --pkt-type broadcast -j RETURN", s.name.c_str());
      postrouting_rule("-o %s -s %s/%d -d %s/%d -j MASQUERADE", s.name.c_str(), s.ip.c_str(), s.bits,
                       s.ip.c_str(), s.bits);
      loop = "1";
    }
    // Written in both cases, so that a "1" left by an earlier build is taken back once loopback is
    // switched off.
    writeprocsysnet(("ipv4/conf/" + s.name + "/loop").c_str(), loop);
  }
  if (loopback && fw.lan_ok) {
    postrouting_rule("-o %s -m pkttype --pkt-type broadcast -j RETURN", fw.lan_if.c_str());
    postrouting_rule("-o %s -s %s/%d -d %s/%d -j MASQUERADE", fw.lan_if.c_str(), fw.lan_ip.c_str(),
                     fw.lan_bits, fw.lan_ip.c_str(), fw.lan_bits);
  }
  writeprocsysnet("ipv4/conf/br0/loop", loopback ? "1" : "0");
  fw.raw_notrack = 0;
}

void trigger_chain_rules(void) {
  for (const port_trigger &t : parse_port_trigger(nvram_safe_get("port_trigger"))) {
    if (!t.on) continue;
    fw_origin from("port_trigger", t.text);
    const char *f = t.first.c_str(), *l = t.last.c_str(), *rf = t.rel_first.c_str(),
               *rl = t.rel_last.c_str();
    // --dport needs -p tcp or -p udp, so an entry for both becomes two rules. Each still carries
    // --trigger-proto all.
    if (t.proto == fw_proto::both) {
      chain_rule("trigger_out -p tcp --dport %s:%s -j TRIGGER --trigger-type out --trigger-proto all "
                 "--trigger-match %s-%s --trigger-relate %s-%s",
                 f, l, f, l, rf, rl);
      chain_rule("trigger_out -p udp --dport %s:%s -j TRIGGER --trigger-type out --trigger-proto all "
                 "--trigger-match %s-%s --trigger-relate %s-%s",
                 f, l, f, l, rf, rl);
    } else {
      const char *p = proto_name(t.proto);
      // The same port range appears twice in two notations: 6000:6010 for --dport and 6000-6010
      // for --trigger-match. The related range is a separate pair of the entry. On a kernel
      // without TRIGGER, loadable_text leaves these lines out.
      chain_rule("trigger_out -p %s -m %s --dport %s:%s -j TRIGGER --trigger-type out --trigger-proto "
                 "%s --trigger-match %s-%s --trigger-relate %s-%s",
                 p, p, f, l, p, f, l, rf, rl);
    }
  }
}
