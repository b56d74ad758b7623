// The filter section of the restore file: chain declarations, the
// brute-force chain, INPUT, OUTPUT and bridge rules, FORWARD and the three
// log chains (access restrictions and IPv6 are built elsewhere).
// Reads: log_enable, log_dropped, log_accepted, log_rejected, filter,
// filter_invalid, limit_telnet/pptp/ssh/ftp, dtag_vlan8, wan_vdsl,
// tvnicfrom, pptp_iptv, wan_proto, pptpd_enable, pptpd_client_enable,
// pptpd_lockdown, proftpd_enable/wan/port, lighttpd_enable/wan/port/sslport,
// openvpn_enable/proto/port/tuntap, openvpncl_enable/killswitch/spbr,
// dr_wan_rx, dr_lan_rx, no_route_if, no_firewall_if, ipv6_enable, wk_mode,
// wl0/wl1_br1_enable, wl0/wl1_br1_nat, block_wan, snmpd_enable, block_snmp,
// vncr_enable, tor_enable, tor_relay, tor_dir, block_ident, bridges and
// their %s_ipaddr/%s_netmask, filter_port, pptp_pass, l2tp_pass, ipsec_pass,
// privoxy_transp_enable, wan_ipaddr, lan_ipaddr, lan_netmask, sshd_port,
// http_wanport, filter_web_host%d, filter_web_url%d, filter_rule%d and per
// interface %s_isolation, %s_nat, %s_bridged.
// Produces filter lines; runs ifconfig for the bridges of `bridges`,
// insmod ipt_webstr, and the vpn_modules start on a pptp_pass change.
#include <cstring>
#include <string>

#include "firewall/firewall_later.h"
#include "firewall/fw_rules.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Above 0 when multicast is let through to the LAN (block_multicast 0).
int doMultiCast(void) { return nvram_match("block_multicast", "0") ? 1 : 0; }

// A value other than the exact text "off" counts as on, so an unusual value keeps the packet
// filter rather than removing it.
bool filter_on(void) { return nvram_invmatch("filter", "off"); }

// One limit set to 1 is enough to have logbrute declared. The jumps to that chain in
// build_input_chain are each guarded by one of these four settings, so a new jump under another
// setting has to be added here too, or the restore text would name an undeclared chain.
bool brute_limits(void) {
  return nvram_matchi("limit_telnet", 1) || nvram_matchi("limit_pptp", 1) ||
         nvram_matchi("limit_ssh", 1) || nvram_matchi("limit_ftp", 1);
}

// Scans 20 slots and stops at the first with a web host, a URL or a rule beginning "$STAT:1" or
// "$STAT:2"; a slot holding just "$STAT:0" does not count. build_forward_chain uses the answer to
// decide where established connections are accepted.
bool restriction_active(void) {
  for (int i = 1; i <= 20; i++) {
    if (*nvram_nget("filter_web_host%d", i) || *nvram_nget("filter_web_url%d", i)) return true;
    const char *rule = nvram_nget("filter_rule%d", i);
    if (!strncmp(rule, "$STAT:1", 7) || !strncmp(rule, "$STAT:2", 7)) return true;
  }
  return false;
}

// The callers test the result for "" before they put it into a rule, because an empty name after
// -i or -o would make the line unusable.
std::string tvnic(void) { return checked_setting("tvnicfrom", parse_ifname); }

bool iptv_vlan8(void) { return nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1); }

}  // namespace

// Has to run before the other filter steps, since a restore file must declare a user chain before
// a rule appends to it or jumps to it. The three log chains appear under the same test, log_level
// above 0, that makes compute_fw_values put "logdrop" into fw.drop and makes build_restore_text
// call log_chain_rules; the three places must agree.
void declare_filter_chains(void) {
  if (fw.log_level > 0) plain_line(":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n");
  plain_line(":trigger_out - [0:0]\n:upnp - [0:0]\n:lan2wan - [0:0]");
  // The slot numbers match restriction_active: grp_1 to grp_20 and advgrp_1 to advgrp_20. They are
  // declared even when no slot is in use.
  for (int i = 1; i <= 20; i++) {
    plain_line(":grp_%d - [0:0]", i);
    plain_line(":advgrp_%d - [0:0]", i);
  }
  if (!brute_limits()) return;
  plain_line(":logbrute - [0:0]");
  // The source is recorded first, so the current packet counts. With --hitcount 4 in 60 seconds, a
  // source's first three tries return to INPUT, where the accept rule for the service follows, and
  // the fourth goes on to the rules below. The BRUTEFORCE list is shared, so two tries at ssh and
  // two at telnet from one address also make four.
  chain_rule("logbrute -m recent --set --name BRUTEFORCE --rsource");
  chain_rule("logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE --rsource -j RETURN");
  chain_rule("logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN");
  // LOG does not end the walk through a chain, so it stands ahead of the DROP; after it, it would
  // not be reached.
  if (nvram_matchi("log_enable", 1) && nvram_matchi("log_dropped", 1))
    chain_rule("logbrute -j LOG --log-prefix \"[DROP BRUTEFORCE] : \" --log-tcp-options --log-ip-options");
  chain_rule("logbrute -j DROP");
}

// Step 23 of INPUT, also the whole INPUT of a build without a WAN.
void secondary_input_rules(void) {
  const char *accept = fw.accept.c_str(), *drop = fw.drop.c_str();
  char face[32];
  for (const std::string &s : secondary_ifaces(safe_get_wan_face(face, sizeof(face)))) {
    const char *i = s.c_str();
    // DHCP (67) and DNS (53, over both protocols) are accepted ahead of the drop of new
    // connections. In the other order clients of an isolated interface would get neither a lease
    // nor name lookups from the router.
    if (nvram_match((s + "_isolation").c_str(), "1")) {
      input_rule("-i %s -p udp --dport 67 -j %s", i, accept);
      input_rule("-i %s -p udp --dport 53 -j %s", i, accept);
      input_rule("-i %s -p tcp --dport 53 -j %s", i, accept);
      input_rule("-i %s -m state --state NEW -j %s", i, drop);
    }
    // For an interface that is also isolated this comes too late for new connections, which the
    // drop above has already taken.
    if (unbridged(s)) input_rule("-i %s -j %s", i, accept);
  }
}

// The first matching rule decides, so the order of the steps below is part of the result.
// build_restore_text calls this with the WAN up, the filter on and the router acting as gateway.
// The accept and drop pointers lead into strings of fw and would dangle if fw were refilled while
// this runs.
void build_input_chain(void) {
  const char *accept = fw.accept.c_str(), *drop = fw.drop.c_str();
  const char *wan = fw.wan_if.c_str(), *lan = fw.lan_if.c_str();
  bool have_wan = !fw.wan_if.empty();
  bool have_lan = !fw.lan_if.empty();
  const char *proto = nvram_safe_get("wan_proto");

  // Standing first, this takes the packets of running connections out early. The rules below,
  // logbrute among them, therefore judge new connections rather than every packet of a session.
  input_rule("-m state --state RELATED,ESTABLISHED -j %s", accept);
  if (nvram_matchi("filter_invalid", 1)) input_rule("-m state --state INVALID -j %s", drop);
  if (iptv_vlan8()) {
    std::string tv = tvnic();
    if (!tv.empty()) input_rule("-i %s -j %s", tv.c_str(), accept);
  }
  if (have_wan) {
    // A jump to logbrute must precede the accept for the same port, here the 1723 rule further
    // down: a source under the limit returns and meets the accept, while one over it can be
    // dropped before that.
    if (nvram_matchi("pptpd_enable", 1) && nvram_matchi("limit_pptp", 1))
      input_rule("-i %s -p tcp --dport %d -j logbrute", wan, 1723);
    // A DHCP reply may not be recognised as belonging to the client's broadcast request, so the
    // established rule cannot be relied on to let it in.
    if (!strcmp(proto, "dhcp") || !strcmp(proto, "dhcp_auth"))
      input_rule("-i %s -p udp --sport 67 --dport 68 -j %s", wan, accept);
  }
  if (nvram_matchi("pptpd_enable", 1) || nvram_matchi("pptpd_client_enable", 1) ||
      !strcmp(proto, "pptp")) {
    if (have_wan) {
      input_rule("-i %s -p tcp --dport %d -j %s", wan, 1723, accept);
      input_rule("-i %s -p 47 -j %s", wan, accept);
    }
    // This drop stands ahead of the general LAN accept near the end of the chain and so overrides
    // it for new connections from the LAN.
    if (nvram_matchi("pptpd_lockdown", 1) && have_lan) {
      input_rule("-i %s -p udp --sport 67 --dport 68 -j %s", lan, accept);
      input_rule("-i %s -j %s", lan, drop);
    }
  }
  if (have_wan && nvram_matchi("proftpd_enable", 1) && nvram_matchi("proftpd_wan", 1)) {
    std::string port = checked_setting("proftpd_port", parse_port);
    if (!port.empty()) {
      if (nvram_matchi("limit_ftp", 1)) input_rule("-i %s -p tcp --dport %s -j logbrute", wan, port.c_str());
      input_rule("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), accept);
    }
  }
  if (have_wan && nvram_matchi("lighttpd_enable", 1) && nvram_matchi("lighttpd_wan", 1)) {
    // The two ports are checked separately, so an unusable one leaves the rule for the other in
    // place.
    for (const char *key : {"lighttpd_port", "lighttpd_sslport"}) {
      std::string port = checked_setting(key, parse_port);
      if (!port.empty()) input_rule("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), accept);
    }
  }
  if (nvram_matchi("openvpn_enable", 1)) {
    const char *op = nvram_safe_get("openvpn_proto");
    std::string port = checked_setting("openvpn_port", parse_port);
    if (have_wan && !port.empty()) {
      // The rule follows the transport the server uses; a protocol value outside these two groups
      // opens no port.
      if (!strcmp(op, "udp") || !strcmp(op, "udp4") || !strcmp(op, "udp6"))
        input_rule("-i %s -p udp --dport %s -j %s", wan, port.c_str(), accept);
      else if (!strcmp(op, "tcp-server") || !strcmp(op, "tcp4-server") || !strcmp(op, "tcp6-server"))
        input_rule("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), accept);
    }
    // The format yields the name "tun2". The FORWARD rule is written here, before
    // build_forward_chain runs, so it precedes that function's rules, including its VPN kill
    // switch drop.
    if (nvram_match("openvpn_tuntap", "tun")) {
      input_rule("-i %s2 -j %s", "tun", accept);
      forward_rule("-i %s2 -j %s", "tun", accept);
    }
  }
  if (fw.wan_up && have_wan && nvram_invmatchi("dr_wan_rx", 0))
    input_rule("-p udp -i %s --dport %d -j %s", wan, 520, accept);
  if (have_lan && nvram_invmatchi("dr_lan_rx", 0))
    input_rule("-p udp -i %s --dport %d -j %s", lan, 520, accept);
  for (const std::string &i : parse_ifname_list("no_route_if", nvram_safe_get("no_route_if")))
    input_rule("-p udp -i %s --dport %d -j %s", i.c_str(), 520, drop);
  if (have_wan) {
    // IP protocol 41 is IPv6 carried inside IPv4. It has no ports, so the match is on the protocol
    // number alone.
    if (nvram_matchi("ipv6_enable", 1)) input_rule("-i %s -p 41 -j %s", wan, accept);
    const char *mode = nvram_safe_get("wk_mode");
    if (!strcmp(mode, "ospf"))
      input_rule("-i %s -p ospf -j %s", wan, accept);
    else if (!strcmp(mode, "bgp"))
      input_rule("-i %s -p tcp --dport 179 -j %s", wan, accept);
    else if (!strcmp(mode, "olsr"))
      input_rule("-i %s -p udp --dport 698 -j %s", wan, accept);
  }
  // Applies to a radio whose br1 is enabled and whose NAT mode is neither 1 nor 2. If both radios
  // qualify, the same rule is written twice and the second copy has no further effect.
  for (int i = 0; i < 2; i++)
    if (nvram_nmatch("1", "wl%d_br1_enable", i) && !nvram_nmatch("1", "wl%d_br1_nat", i) &&
        !nvram_nmatch("2", "wl%d_br1_nat", i))
      input_rule("-i br1 -j %s", accept);
  // INPUT sees a packet after the nat table's PREROUTING has rewritten it. The matches therefore
  // use the router's LAN address and its inner ports (web_lan_port, sshd_port, 23), not the ports
  // configured for the WAN side.
  if (have_wan && fw.lan_ok) {
    const char *lan_ip = fw.lan_ip.c_str();
    if (fw.remote_web) input_rule("-i %s -p tcp -d %s --dport %d -j %s", wan, lan_ip, web_lan_port, accept);
    if (fw.remote_ssh) {
      // Used without a check here because compute_fw_values clears remote_ssh when sshd_port is
      // not a valid port.
      const char *ssh = nvram_safe_get("sshd_port");
      if (nvram_matchi("limit_ssh", 1)) input_rule("-i %s -p tcp -d %s --dport %s -j logbrute", wan, lan_ip, ssh);
      input_rule("-i %s -p tcp -d %s --dport %s -j %s", wan, lan_ip, ssh, accept);
    }
    if (fw.remote_telnet) {
      if (nvram_matchi("limit_telnet", 1)) input_rule("-i %s -p tcp -d %s --dport 23 -j logbrute", wan, lan_ip);
      input_rule("-i %s -p tcp -d %s --dport 23 -j %s", wan, lan_ip, accept);
    }
  }
  if (have_wan) {
    // Echo requests and other ICMP from the WAN are dropped when block_wan is 1 and the filter is
    // on, otherwise accepted.
    if (fw.wan_up)
      input_rule("-i %s -p icmp -j %s", wan, filter_on() && nvram_matchi("block_wan", 1) ? drop : accept);
    input_rule("-i %s -p igmp -j %s", wan, doMultiCast() ? accept : drop);
    if (nvram_matchi("snmpd_enable", 1) && (nvram_matchi("block_snmp", 0) || !filter_on()))
      input_rule("-i %s -p udp --dport 161 -j %s", wan, accept);
    if (nvram_matchi("vncr_enable", 1)) {
      input_rule("-p tcp -i %s --dport 5900 -j %s", wan, accept);
      input_rule("-p tcp -i %s --dport 5500 -j %s", wan, accept);
    }
    if (nvram_matchi("tor_enable", 1)) {
      if (nvram_matchi("tor_relay", 1)) input_rule("-p tcp -i %s --dport 9001 -j %s", wan, accept);
      if (nvram_matchi("tor_dir", 1)) input_rule("-p tcp -i %s --dport 9030 -j %s", wan, accept);
    }
    if (nvram_matchi("block_ident", 0) || !filter_on())
      input_rule("-i %s -p tcp --dport %d -j %s", wan, 113, accept);
  }
  // Names ACCEPT directly instead of fw.accept, so the router's traffic to itself stays out of the
  // log even at log level 2.
  input_rule("-i lo -m state --state NEW -j ACCEPT");
  if (have_lan) input_rule("-i %s -m state --state NEW -j %s", lan, accept);
  for (const std::string &i : parse_ifname_list("no_firewall_if", nvram_safe_get("no_firewall_if")))
    input_rule("-i %s -m state --state NEW -j %s", i.c_str(), accept);
  secondary_input_rules();
  bridge_rules(fw.wan_if, "INPUT", false);
  // Catches whatever no rule above took. A rule appended to INPUT after this would have no effect;
  // one added later has to be inserted at the head, as build_forward_chain does for the proxy
  // port.
  input_rule("-j %s", drop);
}

// Stands in for build_input_chain when the filter is off or the router is no gateway. INPUT keeps
// its ACCEPT policy then, so this closes just the management ports whose remote access is not
// enabled, and does so on the WAN interface alone.
void management_port_rules(void) {
  if (fw.wan_if.empty()) return;
  const char *wan = fw.wan_if.c_str(), *drop = fw.drop.c_str();
  if (!fw.remote_web) {
    // The configured port is closed in addition to the fixed ones below; if it is invalid, the
    // fixed ones are still closed.
    std::string port = checked_setting("http_wanport", parse_port);
    if (!port.empty()) input_rule("-p tcp -i %s --dport %s -j %s", wan, port.c_str(), drop);
    input_rule("-p tcp -i %s --dport 80 -j %s", wan, drop);
    input_rule("-p tcp -i %s --dport 443 -j %s", wan, drop);
    input_rule("-p tcp -i %s --dport 69 -j %s", wan, drop);
  }
  if (!fw.remote_ssh) {
    std::string port = checked_setting("sshd_port", parse_port);
    if (!port.empty()) input_rule("-i %s -p tcp --dport %s -j %s", wan, port.c_str(), drop);
  }
  if (!fw.remote_telnet) input_rule("-p tcp -i %s --dport 23 -j %s", wan, drop);
}

// Writes one accept rule per existing bridge and also brings that bridge up, so a build that calls
// it for INPUT, OUTPUT and FORWARD repeats the ifconfig each time. The iface argument matters in
// forward mode only. For br1, "OUTPUT" gives "-o br1", "INPUT" gives "-i br1", and forward mode
// with a WAN gives "-i br1 -o" plus the WAN name.
void bridge_rules(const std::string &iface, const char *chain, bool forward_mode) {
  const char *accept = fw.accept.c_str();
  for (std::string_view word : words(nvram_safe_get("bridges"), " ")) {
    std::optional<std::string_view> field = entry_field(word, 0);
    if (!field || field->empty()) continue;
    std::optional<std::string> bridge = parse_ifname(*field);
    if (!bridge) {
      log_skipped("bridges", word, "bad interface name");
      continue;
    }
    const char *name = bridge->c_str();
    if (!ifexists(name)) continue;
    fw_origin from("bridges", word);
    std::string ip = nvram_safe_get((*bridge + "_ipaddr").c_str());
    std::string mask = nvram_safe_get((*bridge + "_netmask").c_str());
    if (parse_ipv4(ip) && parse_ipv4(mask) && ip != "0.0.0.0" && mask != "0.0.0.0")
      ifconfig(name, IFUP, ip.c_str(), mask.c_str());
    else
      ifconfig(name, IFUP, nullptr, nullptr);
    if (forward_mode && !iface.empty())
      forward_rule("-i %s -o %s -j %s", name, iface.c_str(), accept);
    else if (!strcmp(chain, "OUTPUT"))
      chain_rule("%s -o %s -j %s", chain, name, accept);
    else
      chain_rule("%s -i %s -j %s", chain, name, accept);
  }
}

// Runs for a build with the WAN up, whether or not the filter is on, and after the INPUT rules. As
// the first match decides, kill switch and isolation drops come first, the broad accepts late and
// the closing drop after them.
void build_forward_chain(void) {
  const char *accept = fw.accept.c_str(), *drop = fw.drop.c_str();
  const char *wan = fw.wan_if.c_str(), *lan = fw.lan_if.c_str();
  bool have_wan = !fw.wan_if.empty();
  bool have_lan = !fw.lan_if.empty();
  bool restricted = restriction_active();
  std::vector<std::string> secondary = secondary_ifaces(fw.wan_if);

  // Placed ahead of the established accept so that connections already open over the plain WAN are
  // cut as well, not just new ones.
  if (nvram_matchi("openvpncl_enable", 1) && nvram_matchi("openvpncl_killswitch", 1) &&
      nvram_invmatch("openvpncl_spbr", "1") && have_wan) {
    forward_rule("-o %s -j %s", wan, drop);
    ost_loginfo("openvpn", "General Killswitch for OpenVPN enabled via Firewall");
  }
  if (fw.lan_ok)
    for (const std::string &s : secondary)
      if (nvram_match((s + "_isolation").c_str(), "1"))
        forward_rule("-i %s -d %s/%s -m state --state NEW -j %s", s.c_str(), fw.lan_ip.c_str(),
                     fw.lan_mask.c_str(), drop);
  // Without restrictions, running connections are accepted here and skip the rest of the chain.
  // With restrictions the same rule is written further down, behind lan2wan and the web filter, so
  // that packets of open connections pass through those too.
  if (!restricted) forward_rule("-m state --state RELATED,ESTABLISHED -j %s", accept);
  if (nvram_matchi("filter_invalid", 1) && have_wan) {
    std::string wan_ip = checked_setting("wan_ipaddr", parse_ipv4);
    if (!wan_ip.empty())
      forward_rule("! -s %s -o %s -p tcp -m state --state INVALID -j %s", wan_ip.c_str(), wan, drop);
  }
  forward_rule("-j upnp");
  if (iptv_vlan8()) {
    std::string tv = tvnic();
    if (!tv.empty()) {
      forward_rule("-i %s -j %s", tv.c_str(), accept);
      forward_rule("-o %s -j %s", tv.c_str(), accept);
    }
  }
  for (const std::string &s : secondary)
    if (unbridged(s) && nvram_match((s + "_nat").c_str(), "1")) forward_rule("-i %s -j lan2wan", s.c_str());
  forward_rule("-j lan2wan");
  if (filter_on() && fw.web_filter_bits && have_wan && have_lan) {
    load_modules("ipt_webstr");
    forward_rule("-i %s -o %s -p tcp -m webstr --content %d -j %s", lan, wan, fw.web_filter_bits,
                 fw.reject.c_str());
  }
  if (restricted) forward_rule("-m state --state RELATED,ESTABLISHED -j %s", accept);
  if (have_lan) {
    forward_rule("-i %s -o %s -j %s", lan, lan, accept);
    // Traffic from the LAN interface back to itself was accepted one rule earlier; what else comes
    // from the LAN ends here.
    if (nvram_matchi("pptpd_lockdown", 1)) forward_rule("-i %s -j %s", lan, drop);
    if (filter_on())
      for (const filter_port &p : parse_filter_port(nvram_safe_get("filter_port"))) {
        fw_origin from("filter_port", p.text);
        // Two separate tests instead of if/else: an entry that is neither tcp-only nor udp-only
        // passes both and yields two rules for the same port range.
        if (p.proto != fw_proto::udp)
          forward_rule("-i %s -p tcp --dport %s:%s -j %s", lan, p.first.c_str(), p.last.c_str(), drop);
        if (p.proto != fw_proto::tcp)
          forward_rule("-i %s -p udp --dport %s:%s -j %s", lan, p.first.c_str(), p.last.c_str(), drop);
      }
  }
  const char *mode = nvram_safe_get("wk_mode");
  if (!strcmp(mode, "ospf")) {
    forward_rule("-p ospf -j %s", accept);
  } else if (!strcmp(mode, "bgp")) {
    forward_rule("-p tcp --sport 179 -j %s", accept);
    forward_rule("-p tcp --dport 179 -j %s", accept);
  } else if (!strcmp(mode, "olsr")) {
    forward_rule("-p udp --dport 698 -j %s", accept);
    forward_rule("-p udp --sport 698 -j %s", accept);
  }
  if (nvram_matchi("wl0_br1_enable", 1)) {
    // Mode 1 lets br0 open connections to br1 and only replies come back; mode 2 is the mirror
    // image. With another value br1 may send to br0, and no rule is added here for the other
    // direction.
    if (nvram_matchi("wl0_br1_nat", 1)) {
      forward_rule("-i br0 -o br1 -j %s", accept);
      forward_rule("-o br0 -i br1 -m state --state ESTABLISHED,RELATED -j %s", accept);
    } else if (nvram_matchi("wl0_br1_nat", 2)) {
      forward_rule("-o br0 -i br1 -j %s", accept);
      forward_rule("-i br0 -o br1 -m state --state ESTABLISHED,RELATED -j %s", accept);
    } else {
      forward_rule("-i br1 -o br0 -j %s", accept);
    }
    char face[32];
    std::string cur = safe_get_wan_face(face, sizeof(face));
    if (parse_ifname(cur)) forward_rule("-i br1 -o %s -j %s", cur.c_str(), accept);
  }
  if (nvram_states("pptp_pass")) start_vpn_modules();
  if (filter_on() && have_wan) {
    // PPTP needs two accepts: its control connection is TCP 1723, while the tunnel data travels as
    // GRE, a protocol of its own. To block it, the control port is enough, since no tunnel is set
    // up without it.
    if (nvram_matchi("pptp_pass", 1)) {
      if (fw.lan_ok) {
        forward_rule("-o %s -s %s/%d -p tcp --dport %d -j %s", wan, fw.lan_ip.c_str(), fw.lan_bits, 1723,
                     accept);
        forward_rule("-o %s -s %s/%d -p gre -j %s", wan, fw.lan_ip.c_str(), fw.lan_bits, accept);
      }
    } else if (nvram_matchi("pptp_pass", 0)) {
      forward_rule("-o %s -p tcp --dport %d -j %s", wan, 1723, drop);
    }
    if (nvram_matchi("l2tp_pass", 0)) forward_rule("-o %s -p udp --dport %d -j %s", wan, 1701, drop);
    if (nvram_matchi("ipsec_pass", 0)) forward_rule("-o %s -p udp --dport %d -j %s", wan, 500, drop);
  }
  const char *proto = nvram_safe_get("wan_proto");
  std::string tv = tvnic();
  // Chooses where multicast may come from: the TV interface if there is one, else the WAN. The
  // VLAN 8 case can be true with an empty interface name, hence the second test of tv below; then
  // no multicast rule is written at all.
  bool iptv = iptv_vlan8() ||
              ((!strcmp(proto, "pptp") || !strcmp(proto, "l2tp") || !strcmp(proto, "pppoe_dual")) &&
               nvram_matchi("pptp_iptv", 1) && !tv.empty() && ifexists(tv.c_str()));
  if (iptv) {
    if (doMultiCast() > 0 && !tv.empty())
      forward_rule("-i %s -p udp --destination %s -j %s", tv.c_str(), "224.0.0.0/4", accept);
  } else if (doMultiCast() > 0 && have_wan) {
    forward_rule("-i %s -p udp --destination %s -j %s", wan, "224.0.0.0/4", accept);
  }
  write_deferred_forward();
  if (have_wan && have_lan) {
    forward_rule("-i %s -o %s -j TRIGGER --trigger-type in", wan, lan);
    forward_rule("-i %s -j trigger_out", lan);
  }
  // The setting is just a last octet: a prefix ending in ".1." and the value 50 give an address
  // ending in ".1.50". compute_fw_values has checked the range 1 to 254 and the LAN settings
  // before it sets dmz_on, so the text is used as it is.
  if (fw.dmz_on) {
    fw_origin from("dmz_ipaddr", nvram_safe_get("dmz_ipaddr"));
    forward_rule("-o %s -d %s%s -j %s", lan, fw.lan_prefix.c_str(), nvram_safe_get("dmz_ipaddr"), accept);
  }
  for (const std::string &s : secondary) {
    const char *i = s.c_str();
    if (nvram_match((s + "_isolation").c_str(), "1")) {
      forward_rule("-i br0 -o %s -m state --state NEW -j %s", i, drop);
      // Inserted with -I because INPUT is complete by now: appended, the rule would sit behind the
      // isolation drop and the closing drop.
      if (nvram_matchi("privoxy_transp_enable", 1) && fw.lan_ok)
        plain_line("-I INPUT -i %s -d %s/%s -p tcp --dport 8118 -j %s", i, fw.lan_ip.c_str(),
                   fw.lan_mask.c_str(), accept);
    }
    if (have_wan) {
      forward_rule("-i %s -o %s -j TRIGGER --trigger-type in", wan, i);
      forward_rule("-i %s -j trigger_out", i);
      forward_rule("-i %s -m state --state NEW -j %s", i, accept);
    }
  }
  if (have_lan) forward_rule("-i %s -m state --state NEW -j %s", lan, accept);
  bridge_rules(fw.wan_if, "FORWARD", true);
  // With the filter off this is left out, and what no rule matched falls to the chain's ACCEPT
  // policy.
  if (filter_on()) forward_rule("-j %s", drop);
  build_restrictions(fw.lan_prefix.c_str());
  trigger_chain_rules();
}

// Gives the log chains their content; build_restore_text calls it under the log_level test that
// declared them. The final verdicts are written whatever the log_* settings say, because rules
// jump to these chains in place of ACCEPT and DROP and depend on them for the decision.
void log_chain_rules(void) {
  // Limited to NEW, so a connection leaves one entry for its start instead of one per packet.
  if (nvram_matchi("log_accepted", 1))
    chain_rule("logaccept -m state --state NEW -j LOG --log-prefix \"ACCEPT \" --log-tcp-sequence "
               "--log-tcp-options --log-ip-options");
  chain_rule("logaccept -j ACCEPT");
  if (nvram_matchi("log_dropped", 1)) {
    chain_rule("logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" --log-tcp-sequence "
               "--log-tcp-options --log-ip-options");
    // INVALID packets are not NEW, so the rule above misses them and they need a log rule of their
    // own.
    if (fw.gateway && nvram_matchi("filter_invalid", 1))
      chain_rule("logdrop -m state --state INVALID -j LOG --log-prefix \"DROP \" --log-tcp-sequence "
                 "--log-tcp-options --log-ip-options");
  }
  chain_rule("logdrop -j DROP");
  if (nvram_matchi("log_rejected", 1))
    chain_rule("logreject -j LOG --log-prefix \"WEBDROP \" --log-tcp-sequence --log-tcp-options "
               "--log-ip-options");
  // A tcp-reset answer is valid for TCP only. The web filter rule that jumps here through
  // fw.reject matches TCP as well, so its packets do get a verdict.
  chain_rule("logreject -p tcp -j REJECT --reject-with tcp-reset");
}
