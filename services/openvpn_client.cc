// OpenVPN client: the services openvpn and openvpn_wandone.
// Reads openvpncl_* (keys, remotes, ciphers, login, tunnel type, policy
// list, kill switch, split DNS, watchdog), wan_proto, wan_gateway,
// wshaper_enable, sfe; unsets openvpn_get_dns (the tunnel-up script sets it).
// Writes under /tmp/openvpncl the key files, credentials, openvpn.conf,
// policy_ips, route-up.sh and route-down.sh; the scripts write
// /tmp/openvpncl_fw.sh, /tmp/OVPNDEL, /tmp/gateway.txt and the resolver
// files. Installs the rules and routes of table 10 and the kill switch, and
// runs openvpn and the watchdog script.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lan/lan.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/openvpn_client.h"
#include "services/openvpn_conf.h"
#include "services/services.h"

namespace {

const char tag[] = "openvpn";
// The generated shell scripts spell this table number out as 10 in their own text, so a change
// here needs the same change in policy_section and ovpn_client_route_down.
const char policy_table[] = "10";

// Set means not empty, so a setting that holds "0" counts as set. Callers that treat 0 as off test
// for it separately.
bool set(const char *key) { return *nvram_safe_get(key) != 0; }
bool nv_is(const char *key, const char *value) { return nvram_match(key, value) != 0; }
// Not the opposite of a match with 0: a setting can hold a third value, so the code tests 1 and 0
// separately where both matter.
bool on(const char *key) { return nvram_matchi(key, 1) != 0; }

bool tun(void) { return nv_is("openvpncl_tuntap", "tun"); }
bool tap(void) { return nv_is("openvpncl_tuntap", "tap"); }
// Policy routing needs both a list and a mode. In mode "1" the listed clients use the tunnel; in
// the other modes table 10 sends them out through the WAN gateway.
bool pbr_on(void) { return set("openvpncl_route") && !nv_is("openvpncl_spbr", "0"); }
bool bridged_tap(void) { return tap() && on("openvpncl_bridge") && nvram_matchi("openvpncl_nat", 0); }

// The address check of a policy word: four dot-separated decimal parts of at
// most 255, and after "/" a prefix of 1 to 32.
bool policy_address(std::string_view w) {
  // Without a slash, find gives npos and substr(0, npos) is the whole word, so a bare address
  // takes the same path as a network.
  size_t slash = w.find('/');
  std::string_view addr = w.substr(0, slash);
  if (slash != std::string_view::npos) {
    std::string_view p = w.substr(slash + 1);
    if (p.empty() || p.size() > 2) return false;
    for (char c : p)
      if (!isdigit(static_cast<unsigned char>(c))) return false;
    if (!parse_int(p, 1, 32)) return false;
  }
  int parts = 0;
  while (true) {
    size_t dot = addr.find('.');
    std::string_view octet = addr.substr(0, dot);
    if (octet.empty() || octet.size() > 3) return false;
    for (char c : octet)
      if (!isdigit(static_cast<unsigned char>(c))) return false;
    if (!parse_int(octet, 0, 255)) return false;
    parts++;
    if (dot == std::string_view::npos) break;
    addr.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// A selector word that is no address: what "ip rule" takes as a keyword, an
// interface, a number or a network, and nothing an option or a shell reads.
bool plain_word(std::string_view w) {
  // A leading dash would make ip read the word as an option. Inside a word the dash is allowed, as
  // in an interface named br-lan.
  if (w.empty() || w[0] == '-') return false;
  for (char c : w)
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr(".:/-", c)) return false;
  return true;
}

// True also when the gateway is not needed: with no policy, or in mode "1" with the kill switch,
// where a prohibit route takes the place of the WAN default route. In the other cases wan_gateway
// goes into an ip command and, unquoted, into the text of route-up.sh, so it must be an address
// first.
bool checked_gateway(void) {
  if (!pbr_on() || (nv_is("openvpncl_spbr", "1") && on("openvpncl_killswitch"))) return true;
  return checked_ipv4(tag, "wan_gateway", nvram_safe_get("wan_gateway")).has_value();
}

const char ipv4_check[] =
    "is_ipv4() { printf '%s\\n' \"$1\" | grep -Eqx "
    "'((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])'; }\n";

// The policy file without its comments, one line at a time into $line.
const char policy_walk[] = "sed -e '/^#/d' -e 's/#.*//' /tmp/openvpncl/policy_ips | while read -r line; do\n";

// Builds the part of route-up.sh that handles DNS servers from the tunnel. It runs after that
// script has created /tmp/openvpncl_fw.sh and before it executes it, so the iptables lines echoed
// here are appended to the file and take effect in the same run. Moved behind the execution, they
// would be written but not applied.
std::string dns_section(const char *ap) {
  bool split = on("openvpncl_splitdns") && !nv_is("openvpncl_spbr", "0");
  // Turns off file name expansion while the unquoted $(...) and $alldns below are split into
  // words; the set +f at the end turns it on again.
  std::string s = "set -f\n";
  s += ipv4_check;
  // Collects the servers from environment variables that hold "dhcp-option DNS x" and keeps those
  // that pass is_ipv4, since they come from the remote side and end up in commands. The old
  // resolver file is copied first, because route-down.sh restores it from that copy. The tunnel's
  // servers replace the resolver file unless the mode is 1 with split DNS on. A server gets a host
  // route through the tunnel when openvpn.conf has no line naming it.
  s +=
      "alldns=\"\"\n"
      "for dns in $(env | sed -n 's/^[^=]*=.*dhcp-option DNS \\([^ ]*\\).*$/\\1/p'); do\n"
      "\tis_ipv4 \"$dns\" && alldns=\"$alldns$dns \"\n"
      "done\n"
      "if [ -n \"$alldns\" ]; then\n"
      "\tspbr=$(nvram get openvpncl_spbr)\n"
      "\tsplitdns=$(nvram get openvpncl_splitdns)\n"
      "\tcp -f /tmp/resolv.dnsmasq /tmp/resolv.dnsmasq_isp\n"
      "\tif [ \"$spbr\" != \"1\" ] || [ \"$splitdns\" = \"0\" ]; then\n"
      "\t\trm -f /tmp/resolv.dnsmasq\n"
      "\t\tnvram set openvpn_get_dns=\"${alldns% }\"\n"
      "\tfi\n"
      "\tfor dns in $alldns; do\n"
      "\t\tif [ \"$spbr\" != \"1\" ] || [ \"$splitdns\" = \"0\" ]; then echo \"nameserver $dns\" >>/tmp/resolv.dnsmasq; fi\n"
      "\t\tgrep -q \"^dhcp-option DNS $dns\" /tmp/openvpncl/openvpn.conf || "
      "ip route add \"$dns\" via \"$route_vpn_gateway\" dev \"$dev\" >/dev/null 2>&1\n"
      "\tdone\n";
  if (split) {
    s += "\tlogger -p user.info \"OpenVPN split DNS invoked\"\n";
    if (nv_is("openvpncl_spbr", "2"))
      s +=
          "\tdns=$(nvram get wan_dns | cut -d' ' -f1)\n"
          "\t[ -z \"$dns\" ] && dns=$(nvram get wan_get_dns | cut -d' ' -f1)\n";
    else
      s += "\tdns=${alldns%% *}\n";
    // Tested again here because in mode 2 the address comes from the WAN settings and has not
    // passed the check above.
    s += "\tif is_ipv4 \"$dns\"; then\n\t";
    // policy_walk opens a while loop that the text after it must close with done. The loop is fed
    // by a pipe and so runs in a subshell: variables set inside are lost afterwards, and results
    // have to go to files.
    s += policy_walk;
    s +=
        "\t\tcase \"$line\" in\n"
        "\t\t[0-9]*) sourcepbr=\"-s\"; pbrip=\"$line\" ;;\n"
        "\t\tiif*) sourcepbr=\"-i\"; pbrip=\"${line#iif }\" ;;\n"
        "\t\t*) continue ;;\n"
        "\t\tesac\n"
        "\t\tfor p in udp tcp; do\n"
        "\t\t\techo \"iptables -t nat -D PREROUTING -p $p $sourcepbr $pbrip --dport 53 -j DNAT --to $dns\" >>/tmp/OVPNDEL\n"
        "\t\tdone\n"
        "\t\tfor p in udp tcp; do\n"
        "\t\t\techo \"iptables -t nat -D PREROUTING -p $p $sourcepbr $pbrip --dport 53 -j DNAT --to $dns >/dev/null 2>&1\" >>/tmp/openvpncl_fw.sh\n"
        "\t\t\techo \"iptables -t nat -I PREROUTING -p $p $sourcepbr $pbrip --dport 53 -j DNAT --to $dns\" >>/tmp/openvpncl_fw.sh\n"
        "\t\tdone\n"
        "\tdone\n"
        "\tfi\n";
  }
  s += "else\n\tlogger -p user.warning \"OpenVPN No VPN DNS servers available\"\nfi\n";
  // In mode 2 the listed clients must still get out while the kill switch drops forwarded WAN
  // traffic, so their selectors become ACCEPT rules in a chain of their own. A port selector needs
  // a protocol in iptables and therefore gives two rules: "dport 443" becomes "-p tcp --dport 443"
  // and "-p udp --dport 443".
  if (on("openvpncl_killswitch") && nv_is("openvpncl_spbr", "2")) {
    s +=
        "logger -p user.info \"OpenVPN firewall PBR via WAN escape\"\n"
        "echo \"iptables -N vpn-pbr\" >>/tmp/openvpncl_fw.sh\n";
    s += policy_walk;
    s +=
        "\tcase \"$line\" in\n"
        "\t[0-9]*) echo \"iptables -A vpn-pbr -s $line -j ACCEPT \" >>/tmp/openvpncl_fw.sh ;;\n"
        "\tiif*) echo \"iptables -A vpn-pbr -i ${line#iif } -j ACCEPT \" >>/tmp/openvpncl_fw.sh ;;\n"
        "\t*port*) echo \"iptables -A vpn-pbr -p tcp --$line -j ACCEPT \" >>/tmp/openvpncl_fw.sh\n"
        "\t\techo \"iptables -A vpn-pbr -p udp --$line -j ACCEPT \" >>/tmp/openvpncl_fw.sh ;;\n"
        "\tesac\n"
        "done\n";
    s += std::string("echo \"iptables -D FORWARD ") + ap + " -o $(get_wanface) -j vpn-pbr\" >>/tmp/openvpncl_fw.sh\n";
    // Inserted at the head of FORWARD after start_openvpn has put its DROP there, so the jump is
    // met before the DROP. get_wanface is expanded by the echo, and the firewall file holds the
    // interface name itself.
    s += std::string("echo \"iptables -I FORWARD ") + ap + " -o $(get_wanface) -j vpn-pbr\" >>/tmp/openvpncl_fw.sh\n";
  }
  s += "set +f\n";
  return s;
}

// Builds the part of route-up.sh that refills table 10 now that the tunnel's gateway is known,
// replacing what start_openvpn put there. The first line deletes rules that have nothing between
// "from all" and "lookup 10"; rules with a source or an interface do not match the grep and stay.
// For a tap device the routes from start_openvpn are left as they are.
std::string policy_section(void) {
  std::string s = "for i in $(ip rule | grep 'from all lookup 10' | cut -d: -f1); do ip rule del prior $i; done\n";
  if (!tap()) {
    s += "ip route flush table 10\n";
    // The two /1 routes together cover all addresses and are more specific than a default route,
    // so they win while the tunnel is up.
    if (nv_is("openvpncl_spbr", "1")) {
      s +=
          "ip route add 0.0.0.0/1 via $route_vpn_gateway table 10\n"
          "ip route add 128.0.0.0/1 via $route_vpn_gateway table 10\n";
      // When the /1 routes disappear with the tunnel, the lookup ends at this route and the
      // traffic is refused. Without it the lookup would fall through to the main table and leave
      // by the WAN.
      if (on("openvpncl_killswitch")) s += "ip route add prohibit default table 10 >/dev/null 2>&1\n";
    } else {
      s += std::string("ip route add default via ") + nvram_safe_get("wan_gateway") + " table 10 >/dev/null 2>&1\n";
    }
    // Copies the other routes of the main table, so that the listed clients still reach the local
    // networks. The default and /1 routes are left out because table 10 has its own.
    s +=
        "ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read route; do\n"
        "\t ip route add $route table 10 >/dev/null 2>&1\ndone\n";
  }
  s +=
      "ip route flush cache\necho $ifconfig_remote >>/tmp/gateway.txt\n"
      "echo $route_vpn_gateway >>/tmp/gateway.txt\necho $ifconfig_local >>/tmp/gateway.txt\n";
  return s;
}

// The scripts read this file instead of the setting, so they see just the lines that passed. Each
// call parses the list anew and logs refused lines again.
bool write_policy_file(void) {
  return write_file_atomic("/tmp/openvpncl/policy_ips",
                           ovpn_policy_file(ovpn_policy_lines(nvram_safe_get("openvpncl_route"))), 0644) == 0;
}

// Both stop services end up here. When stop_process returns false the function returns at once,
// and the files, the policy table and the kill switch stay as they are.
void stop_client(void) {
  if (!stop_process("openvpn", "OpenVPN daemon (Client)")) return;
  static constexpr const char *files[] = {
      "/tmp/openvpncl/ca.crt",      "/tmp/openvpncl/client.crt",   "/tmp/openvpncl/client.key",
      "/tmp/openvpncl/ta.key",      "/tmp/openvpncl/cert.p12",     "/tmp/openvpncl/static.key",
      "/tmp/openvpncl/openvpn.conf", "/tmp/openvpncl/route-up.sh", "/tmp/openvpncl/route-down.sh",
      "/tmp/openvpncl_fw.sh",       "/tmp/OVPNDEL",
  };
  for (const char *f : files) unlink(f);
  flush_vpn_policy_table();
  char wan[32];
  // Done without asking whether the kill switch is on, so a rule from an earlier start goes even
  // if the setting has changed since. The arguments must match the rule start_openvpn inserts.
  eval_va("iptables", "-D", "FORWARD", "-o", safe_get_wan_face(wan, sizeof wan), "-j", "DROP", nullptr);
  eval_va("/usr/bin/controlovpnwdog.sh", "0", nullptr);
}

}  // namespace

// Splits the list into lines, cuts comments, and breaks each line into words that become single
// arguments of ip. One bad word drops its whole line with a log entry, and the remaining lines are
// still used.
std::vector<ovpn_policy_line> ovpn_policy_lines(std::string_view list) {
  std::vector<ovpn_policy_line> out;
  while (!list.empty()) {
    size_t nl = list.find('\n');
    std::string_view line = list.substr(0, nl);
    list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
    if (line.empty() || line[0] == '#') continue;
    size_t cut = line.find('#');
    // A carriage return stands at the end of the line, so a cut at "#" has already removed it; it
    // is looked for when there is no comment.
    if (cut == std::string_view::npos) cut = line.find('\r');
    line = line.substr(0, cut);
    std::string text = (isdigit(static_cast<unsigned char>(line[0])) ? "from " : "") + std::string(line);
    if (text.empty()) continue;
    ovpn_policy_line p;
    p.line = line;
    bool valid = true;
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t sp = rest.find(' ');
      std::string_view w = rest.substr(0, sp);
      rest = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
      if (w.empty()) continue;
      // A word that begins with a digit and has a dot must be a full address. Others, such as the
      // 443 of "dport 443", are held to the character set of plain_word.
      bool address = isdigit(static_cast<unsigned char>(w[0])) && w.find('.') != std::string_view::npos;
      if (address ? !policy_address(w) : !plain_word(w)) valid = false;
      p.selector.emplace_back(w);
    }
    if (!valid) {
      ost_loginfo(tag, "ip rule %s has NO valid IP address, not added to table %s", text.c_str(), policy_table);
      continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::string ovpn_policy_file(const std::vector<ovpn_policy_line> &lines) {
  std::string s;
  // The newline after the last line matters: the shell's read reports failure on an unfinished
  // line, and the loop would skip it.
  for (const ovpn_policy_line &p : lines) s.append(p.line).append("\n");
  return s;
}

// Credentials come in order of precedence: static key, then PKCS#12 bundle, then separate files.
// openvpncl_tls_btn selects the key mode throughout: 2 is the static key, 0 tls-auth, 1 tls-crypt
// and 4 tls-crypt-v2. The file names must match those start_openvpn writes.
std::string ovpn_client_conf(const std::string &dev) {
  config_lines c(tag);
  if (nvram_matchi("openvpncl_tls_btn", 2) && set("openvpncl_static")) {
    c.fixed("secret /tmp/openvpncl/static.key");
  } else if (ovpn_pkcs12_in_use("openvpncl_")) {
    c.fixed("pkcs12 /tmp/openvpncl/cert.p12");
  } else {
    if (set("openvpncl_ca")) c.fixed("ca /tmp/openvpncl/ca.crt");
    if (set("openvpncl_client")) c.fixed("cert /tmp/openvpncl/client.crt");
    if (set("openvpncl_key")) c.fixed("key /tmp/openvpncl/client.key");
  }
  // The server listens on port 14 of the same address, so both daemons can run at once.
  c.fixed("management 127.0.0.1 16");
  c.fixed(
      "management-log-cache 100\nverb 3\nmute 3\nsyslog\nwritepid /var/run/openvpncl.pid\n"
      "resolv-retry infinite\nscript-security 2");
  if (!nvram_matchi("openvpncl_nobind", 0)) c.fixed("nobind");
  // "client" stands for pull and tls-client, neither of which fits static key mode.
  if (!nvram_matchi("openvpncl_tls_btn", 2)) c.fixed("client");
  c.addf("openvpncl_tuntap", "dev %s", dev.c_str());
  c.addf("openvpncl_proto", "proto %s", nvram_safe_get("openvpncl_proto"));
  if (set("openvpncl_cipher")) c.addf("openvpncl_cipher", "cipher %s", nvram_safe_get("openvpncl_cipher"));
  if (set("openvpncl_auth")) c.addf("openvpncl_auth", "auth %s", nvram_safe_get("openvpncl_auth"));
  std::string dc = ovpn_data_ciphers("openvpncl_");
  if (!dc.empty()) c.addf("openvpncl_dc1", "data-ciphers %s", dc.c_str());
  if (on("openvpncl_upauth")) c.fixed("auth-user-pass /tmp/openvpncl/credentials");
  c.addf("openvpncl_remoteip", "remote %s %s", nvram_safe_get("openvpncl_remoteip"),
         nvram_safe_get("openvpncl_remoteport"));
  if (on("openvpncl_multirem")) {
    c.fixed("server-poll-timeout 20");
    if (on("openvpncl_randomsrv")) c.fixed("remote-random");
    for (int i = 2; i <= 5; i++) {
      char ip[32], port[32];
      snprintf(ip, sizeof ip, "openvpncl_remoteip%d", i);
      snprintf(port, sizeof port, "openvpncl_remoteport%d", i);
      // Further remotes count only with both address and port; a gap, such as a missing third one,
      // does not end the list.
      if (set(ip) && set(port)) c.addf(ip, "remote %s %s", nvram_safe_get(ip), nvram_safe_get(port));
    }
  }
  if (!nv_is("openvpncl_scramble", "off")) {
    // Kernel data channel offload would take the packets out of the process that scrambles them.
    c.fixed("disable-dco");
    if (nv_is("openvpncl_scramble", "obfuscate"))
      c.addf("openvpncl_scrmblpw", "scramble obfuscate %s", nvram_safe_get("openvpncl_scrmblpw"));
    else
      c.addf("openvpncl_scramble", "scramble %s", nvram_safe_get("openvpncl_scramble"));
  }
  ovpn_lzo_lines(c, "openvpncl_");
  // In mode "1" just the listed clients may use the tunnel, so the router's own default route must
  // stay. A redirect-gateway pushed by the server is therefore ignored on tun.
  if (set("openvpncl_route") && nv_is("openvpncl_spbr", "1")) {
    c.fixed("redirect-private def1");
    c.fixed(tun() ? "pull-filter ignore \"redirect-gateway\"" : "ifconfig-noexec");
  }
  if (!nv_is("openvpncl_auth", "none") && !nvram_matchi("openvpncl_tlscip", 0)) c.fixed("tls-client");
  if (set("openvpncl_mtu") && !nvram_matchi("openvpncl_mtu", 0))
    c.addf("openvpncl_mtu", "tun-mtu %s", nvram_safe_get("openvpncl_mtu"));
  ovpn_fragment_lines(c, "openvpncl_");
  if (on("openvpncl_certtype")) c.fixed("remote-cert-tls server");
  if (ovpn_udp("openvpncl_")) c.fixed("fast-io");
  if (set("openvpncl_tlsauth")) {
    if (nvram_matchi("openvpncl_tls_btn", 1)) c.fixed("tls-crypt /tmp/openvpncl/ta.key");
    if (nvram_matchi("openvpncl_tls_btn", 4)) c.fixed("tls-crypt-v2 /tmp/openvpncl/ta.key");
    // Direction 1 is the counterpart of the 0 in the server's configuration; with equal directions
    // the two ends would not accept each other's packets.
    if (nvram_matchi("openvpncl_tls_btn", 0)) c.fixed("tls-auth /tmp/openvpncl/ta.key 1");
  }
  if (!nvram_matchi("openvpncl_tlscip", 0))
    c.addf("openvpncl_tlscip", "tls-cipher %s", nvram_safe_get("openvpncl_tlscip"));
  if (on("wshaper_enable")) c.fixed("passtos");
  c.fixed("route-up /tmp/openvpncl/route-up.sh\nroute-pre-down /tmp/openvpncl/route-down.sh");
  c.fixed(nvram_safe_get("openvpncl_config"));
  return c.text();
}

// Values written as dev are fixed when the script is generated, while $dev and $ifconfig_local
// come from the environment openvpn gives the script. The EOF marker is unquoted, so they are
// expanded as /tmp/openvpncl_fw.sh is written; that file holds plain values and can be run again
// without the environment.
std::string ovpn_client_route_up(const std::string &dev, const char *ap) {
  std::string s = "#!/bin/sh\n";
  if (bridged_tap()) {
    s += "brctl addif br0 " + dev + "\nifconfig " + dev + " 0.0.0.0 up\n";
    if (set("openvpncl_ip"))
      s += "ifconfig " + dev + " " + nvram_safe_get("openvpncl_ip") + " netmask " + nvram_safe_get("openvpncl_mask") +
           " up\n";
  }
  if (on("wshaper_enable")) s += "startservice set_routes -f\nrestart firewall\nsleep 5\n";
  s += "[ -n \"$ifconfig_netmask\" ] && vpn_netmask=\"/$ifconfig_netmask\"\n";
  s += "cat << EOF > /tmp/openvpncl_fw.sh\n#!/bin/sh\n";
  if (on("openvpncl_nat"))
    s += "iptables -D POSTROUTING -t nat -o $dev -j MASQUERADE 2> /dev/null\niptables -I POSTROUTING -t nat -o $dev -j MASQUERADE\n";
  // Drops packets for the tunnel's addresses that arrive on an interface other than the tunnel.
  if (nv_is("openvpncl_mit", "1"))
    s +=
        "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP 2> /dev/null\n"
        "iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP\n";
  if (on("openvpncl_blockmulticast") && tap() && on("openvpncl_bridge")) s += ovpn_multicast_block;
  if (nvram_matchi("openvpncl_fw", 0) && tun())
    s +=
        "iptables -D INPUT -i $dev -m state --state NEW -j ACCEPT 2> /dev/null\n"
        "iptables -D FORWARD -i $dev -m state --state NEW -j ACCEPT 2> /dev/null\n"
        "iptables -I INPUT -i $dev -m state --state NEW -j ACCEPT\n"
        "iptables -I FORWARD -i $dev -m state --state NEW -j ACCEPT\n";
  s += "EOF\nchmod +x /tmp/openvpncl_fw.sh\n";
  if (tun()) s += dns_section(ap);
  s += "/tmp/openvpncl_fw.sh\n";
  if (pbr_on()) s += policy_section();
  s += "exit 0\n";
  return s;
}

// Undoes what route-up.sh did. Most conditions are settled when the text is generated together
// with route-up.sh, so the pair matches even if the settings change while the tunnel is up.
std::string ovpn_client_route_down(const std::string &dev, const char *ap) {
  std::string s = "#!/bin/sh\n";
  if (bridged_tap())
    s += "brctl delif br0 " + dev + "\nifconfig " + dev + " down\n";
  else if (tap() && set("openvpncl_ip"))
    s += "ifconfig $dev down\n";
  if (on("openvpncl_nat")) s += "iptables -D POSTROUTING -t nat -o $dev -j MASQUERADE\n";
  if (nvram_matchi("openvpncl_fw", 0) && tun())
    s +=
        "iptables -D INPUT -i $dev -m state --state NEW -j ACCEPT\n"
        "iptables -D FORWARD -i $dev -m state --state NEW -j ACCEPT\n";
  // Read at run time: table 10 is emptied when the client has been switched off. On a mere
  // reconnect it stays, and with it a prohibit route that holds the listed clients back. The loop
  // ends when ip finds no further rule to delete.
  if (set("openvpncl_route"))
    s +=
        "if [ \"$(nvram get openvpncl_enable)\" = '0' ]; then\n"
        "while ip rule delete from 0/0 to 0/0 table 10; do true; done\n"
        "ip route flush table 10\nip route flush cache\nfi\n";
  // The tunnel's DNS setting is dropped only after the old resolver file has been copied back.
  if (tun())
    s += "[ -f /tmp/resolv.dnsmasq_isp ] && cp -f /tmp/resolv.dnsmasq_isp /tmp/resolv.dnsmasq && nvram unset openvpn_get_dns\n";
  if (nv_is("openvpncl_mit", "1"))
    s +=
        "[ -n \"$ifconfig_netmask\" ] && vpn_netmask=\"/$ifconfig_netmask\"\n"
        "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP\n";
  // Removed after use, because route-up.sh appends to it and would otherwise carry old rules into
  // the next connection.
  if (nv_is("openvpncl_splitdns", "1"))
    s +=
        "ovpndel=\"/tmp/OVPNDEL\"\nif [ -f \"$ovpndel\" ]; then\n"
        "(while read line; do $line >/dev/null 2>&1; done < $ovpndel)\nrm -f $ovpndel\nfi\n";
  // The order is required: iptables deletes a chain only when no rule jumps to it and it is empty.
  if (on("openvpncl_killswitch") && nv_is("openvpncl_spbr", "2"))
    s += std::string("iptables -D FORWARD ") + ap + " -o $(get_wanface) -j vpn-pbr\niptables -F vpn-pbr\niptables -X vpn-pbr\n";
  if (on("openvpncl_blockmulticast") && tap() && on("openvpncl_bridge"))
    s += "ebtables -t nat -D POSTROUTING -o $dev --pkttype-type multicast -j DROP\n";
  s += "ip route flush cache\nexit 0\n";
  return s;
}

// Writes the keys, installs the policy routes and the kill switch, then writes the configuration
// and scripts, and starts the daemon last, since it reads those files at once. Routes and kill
// switch come first so that traffic is already held while the tunnel is being set up. Each path
// returns 0; a failure shows only in the log or in the missing daemon.
int start_openvpn(void) {
  if (!on("openvpncl_enable")) return 0;
  ovpn_load_ciphers(true);
  insmod("tun");
  ost_loginfo(tag, "OpenVPN daemon (Client) starting/restarting...");
  mkdir("/tmp/openvpncl", 0700);
  static constexpr struct {
    const char *path, *setting;
    mode_t mode;
    bool bundle;
  } keys[] = {
      {"/tmp/openvpncl/ca.crt", "openvpncl_ca", 0644, false},
      {"/tmp/openvpncl/client.crt", "openvpncl_client", 0644, false},
      {"/tmp/openvpncl/client.key", "openvpncl_key", 0600, false},
      {"/tmp/openvpncl/ta.key", "openvpncl_tlsauth", 0600, false},
      {"/tmp/openvpncl/cert.p12", "openvpncl_pkcs12", 0600, true},
      {"/tmp/openvpncl/static.key", "openvpncl_static", 0600, false},
  };
  bool bundle_ok = true;
  // Each file is written even when its setting is empty; ovpn_client_conf names just those in use.
  // The bundle's result is kept for a test further down.
  for (const auto &k : keys) {
    if (k.bundle)
      bundle_ok = write_ovpn_pkcs12(k.path, k.setting);
    else
      write_ovpn_key(k.path, k.setting, k.mode);
  }
  if (!checked_gateway()) return 0;
  if (pbr_on()) {
    const char *list = nvram_safe_get("openvpncl_route");
    ost_loginfo(tag, "PBR via tunnel now using setroute_pbr(): %s", list);
    flush_vpn_policy_table();
    // Until route-up.sh refills the table, the listed clients are refused in this case; in the
    // other one they leave by the WAN gateway.
    if (on("openvpncl_killswitch") && nv_is("openvpncl_spbr", "1")) {
      eval_va("ip", "route", "add", "prohibit", "default", "table", policy_table, nullptr);
      ost_loginfo(tag, "PBR killswitch is active using: %s", list);
    } else {
      eval_va("ip", "route", "add", "default", "via", nvram_safe_get("wan_gateway"), "table", policy_table, nullptr);
      ost_loginfo(tag, "PBR is active but NO killwitch: %s", list);
    }
    ost_system(
        "ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read route; do ip route add $route "
        "table 10 >/dev/null 2>&1; done");
    for (const ovpn_policy_line &p : ovpn_policy_lines(list)) {
      argv_builder v("ip");
      v.add("rule", "add");
      for (const std::string &w : p.selector) v.add(w);
      v.add("table", policy_table).run();
    }
  }
  // Extra match for the jump to vpn-pbr. Both scripts must get the same value, or the delete in
  // route-down.sh would not match the rule.
  const char *ap = "";
  if (nv_is("wan_proto", "disabled")) {
    ost_loginfo(tag, "Router is not in Gateway mode, WAP detected will try to adjust firewall rules but checking is necessary!");
    ap = "-i br0";
  }
  // Drops all forwarded traffic out of the WAN interface. The daemon's own packets go through
  // OUTPUT, not FORWARD, so it can still connect. Mode "1" relies on the prohibit route instead.
  if (on("openvpncl_killswitch") && !nv_is("openvpncl_spbr", "1")) {
    ost_loginfo(tag, "General Killswitch for OpenVPN enabled from OpenVPN");
    char wan[32];
    safe_get_wan_face(wan, sizeof wan);
    eval_va("iptables", "-D", "FORWARD", "-o", wan, "-j", "DROP", nullptr);
    eval_va("iptables", "-I", "FORWARD", "-o", wan, "-j", "DROP", nullptr);
    if (nv_is("sfe", "1")) {
      eval_va("stopservice", "sfe", nullptr);
      eval_va("startservice", "sfe", nullptr);
    }
    // Reading these files is what flushes the connection tracking table.
    file_to_string("/proc/net/ip_conntrack_flush");
    file_to_string("/proc/sys/net/netfilter/nf_conntrack_flush");
  }
  // "tun" gives tun1 and "tap" gives tap1; the server uses tun2 and tap2. The name goes unquoted
  // into the scripts, hence the check.
  std::string dev = std::string(nvram_safe_get("openvpncl_tuntap")).substr(0, 8) + "1";
  if (!parse_ifname(dev)) {
    log_refused(tag, "openvpncl_tuntap", nvram_safe_get("openvpncl_tuntap"), "it makes no interface name");
    return 0;
  }
  if (on("openvpncl_upauth")) {
    config_lines cred(tag);
    // The order is fixed: openvpn reads the user name from the first line and the password from
    // the second.
    cred.add("openvpncl_user", nvram_safe_get("openvpncl_user"));
    cred.add("openvpncl_pass", nvram_safe_get("openvpncl_pass"));
    if (cred.ok()) write_file_atomic("/tmp/openvpncl/credentials", cred.text(), 0600);
  }
  // The daemon would fail on a bundle it cannot read; the policy routes and
  // the kill switch above stay, as when a file cannot be written.
  if (!bundle_ok && ovpn_pkcs12_in_use("openvpncl_")) return 0;
  if (write_file_atomic("/tmp/openvpncl/openvpn.conf", ovpn_client_conf(dev), 0644) != 0) return 0;
  if (pbr_on() && !write_policy_file()) return 0;
  if (write_file_atomic("/tmp/openvpncl/route-up.sh", ovpn_client_route_up(dev, ap), 0700) != 0) return 0;
  // Covers a list that is set while openvpncl_spbr is 0, a case the pbr_on test above leaves out.
  if (set("openvpncl_route") && !write_policy_file()) return 0;
  if (write_file_atomic("/tmp/openvpncl/route-down.sh", ovpn_client_route_down(dev, ap), 0700) != 0) return 0;
  run_openvpn("openvpn", "openvpncl");
  if (on("openvpncl_wdog"))
    eval_va("/usr/bin/controlovpnwdog.sh", "1", bridged_tap() ? "1" : "0", nullptr);
  return 0;
}

int stop_openvpn(void) {
  nvram_unset("openvpn_get_dns");
  stop_client();
  return 0;
}

int stop_openvpn_wandone(void) {
  // Unlike stop_openvpn, this leaves openvpn_get_dns in place and does nothing for a disabled
  // client.
  if (on("openvpncl_enable")) stop_client();
  return 0;
}
