// tor: a SOCKS proxy and transparent proxy for the LAN, optionally a relay.
// Reads tor_enable, tor_relayonly, lan_ipaddr, lan_ifname, use_crypto,
// tor_address, tor_id, tor_bwrate, tor_bwburst, tor_relay, ipv6_enable,
// ipv6_typ, tor_dir, tor_bridge, tor_strict, tor_entry, tor_exit,
// tor_transparent. Writes /tmp/torrc; adds INPUT rules for the relay and
// directory ports and NAT rules for the transparent proxy. A running tor
// re-reads the file on SIGHUP.
#include <netinet/in.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

constexpr const char *tag = "tor";
constexpr const char *torrc = "/tmp/torrc";

// Country codes for a node list: "{de},{fr}". Each word must be a two-letter
// code, so that no word can name nodes or options of its own.
std::string country_list(const char *setting) {
  std::string out;
  for (std::string_view w : words(nvram_safe_get(setting), " ,")) {
    if (w.size() != 2 || !isalpha(static_cast<unsigned char>(w[0])) || !isalpha(static_cast<unsigned char>(w[1]))) {
      log_refused(tag, setting, w, "not a two-letter country code");
      continue;
    }
    if (!out.empty()) out += ',';
    out += '{';
    out += static_cast<char>(tolower(static_cast<unsigned char>(w[0])));
    out += static_cast<char>(tolower(static_cast<unsigned char>(w[1])));
    out += '}';
  }
  return out;
}

// Tor's nicknames: 1-19 letters and digits.
bool tor_nickname(std::string_view v) {
  if (v.empty() || v.size() > 19) return false;
  for (char c : v)
    if (!isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

void bandwidth(config_lines &l, const char *setting, const char *keyword) {
  const char *v = nvram_safe_get(setting);
  if (!*v) return;
  if (auto kib = checked_int(tag, setting, v, 1, 2147483647LL / 1024)) l.addf(setting, "%s %lld", keyword, *kib * 1024);
}

// The address the relay is reached at over IPv6, by the IPv6 method.
std::string relay_ipv6(void) {
  if (!nvram_matchi("ipv6_enable", 1)) return {};
  char wan[32], buf[INET6_ADDRSTRLEN];
  const char *ifname = nullptr;
  if (nvram_match("ipv6_typ", "ipv6native"))
    ifname = safe_get_wan_face(wan, sizeof wan);
  else if (nvram_match("ipv6_typ", "ipv6in4"))
    ifname = "ip6tun";
  else if (nvram_match("ipv6_typ", "ipv6pd"))
    ifname = nvram_safe_get("lan_ifname");
  if (!ifname || !getifaddr(ifname, AF_INET6, buf, sizeof buf)) return {};
  return buf;
}

void accept_on_wan(const char *port) {
  char wan[32];
  auto face = parse_ifname(safe_get_wan_face(wan, sizeof wan));
  if (!face) return;
  // Replaced, so that restarts do not pile copies up.
  eval_va_silence("iptables", "-D", "INPUT", "-i", face->c_str(), "-p", "tcp", "--dport", port, "-j", "ACCEPT",
                  nullptr);
  eval_va("iptables", "-I", "INPUT", "-i", face->c_str(), "-p", "tcp", "--dport", port, "-j", "ACCEPT", nullptr);
}

}  // namespace

std::string build_torrc(const char *lan_ip, const char *wan_ip, const char *data_dir) {
  config_lines l(tag);
  l.fixed("Log notice syslog");
  if (nvram_matchi("tor_relayonly", 1)) {
    l.fixed("SocksPort 0");
  } else {
    l.fixed("SocksPort 9050");
    if (*lan_ip) l.addf("lan_ipaddr", "SocksPort %s:9050", lan_ip);
  }
  l.fixed("RunAsDaemon 1");
  if (nvram_matchi("use_crypto", 1)) l.fixed("HardwareAccel 1\nAccelName devcrypto");
  const char *address = nvram_safe_get("tor_address");
  if (*address) {
    if (parse_ip(address) || parse_domain(address))
      l.addf("tor_address", "Address %s", address);
    else
      log_refused(tag, "tor_address", address, "not a host name or address");
  } else if (*wan_ip && strcmp(wan_ip, "0.0.0.0")) {
    l.addf("wan_ipaddr", "Address %s", wan_ip);
  }
  const char *id = nvram_safe_get("tor_id");
  if (*id) {
    if (tor_nickname(id))
      l.addf("tor_id", "Nickname %s", id);
    else
      log_refused(tag, "tor_id", id, "not a nickname of 1-19 letters and digits");
  }
  bandwidth(l, "tor_bwrate", "RelayBandwidthRate");
  bandwidth(l, "tor_bwburst", "RelayBandwidthBurst");
  if (nvram_matchi("tor_relay", 1)) {
    l.fixed("ORPort 9001\nExitRelay 1");
    std::string v6 = relay_ipv6();
    if (!v6.empty()) {
      l.addf("ipv6 address", "ORPort [%s]:9001", v6.c_str());
      l.fixed("IPv6Exit 1");
    }
  }
  if (nvram_matchi("tor_dir", 1)) l.fixed("DirPort 9030");
  if (nvram_matchi("tor_bridge", 1)) l.fixed("BridgeRelay 1");
  l.fixed("VirtualAddrNetworkIPv4 10.192.0.0/10\nAutomapHostsOnResolve 1");
  if (*lan_ip) {
    l.addf("lan_ipaddr", "TransPort %s:9040", lan_ip);
    l.addf("lan_ipaddr", "DNSPort %s:5353", lan_ip);
  }
  if (nvram_matchi("tor_strict", 1)) {
    // On its own line: after the list, tor would read it as one more node.
    const std::string entry = country_list("tor_entry"), exit_nodes = country_list("tor_exit");
    if (!entry.empty()) l.addf("tor_entry", "EntryNodes %s", entry.c_str());
    if (!exit_nodes.empty()) l.addf("tor_exit", "ExitNodes %s", exit_nodes.c_str());
    if (!entry.empty() || !exit_nodes.empty()) l.fixed("StrictNodes 1");
  }
  l.addf("data directory", "DataDirectory %s", data_dir);
  return l.text();
}

int start_tor(void) {
  if (!nvram_matchi("tor_enable", 1)) return stop_tor();
  const char *lan_ip = nvram_safe_get("lan_ipaddr");
  if (*lan_ip && !checked_ipv4(tag, "lan_ipaddr", lan_ip)) lan_ip = "";
  const bool jffs = jffs_mounted();
  const char *data_dir = jffs ? "/jffs/tor" : "/tmp/tor";
  if (write_file_atomic(torrc, build_torrc(lan_ip, get_wan_ipaddr(), data_dir), 0644)) {
    ost_loginfo(tag, "cannot write %s: %s; not started\n", torrc, strerror(errno));
    return -1;
  }
  if (nvram_matchi("tor_relay", 1)) accept_on_wan("9001");
  if (nvram_matchi("tor_dir", 1)) accept_on_wan("9030");
  if (nvram_matchi("tor_transparent", 1) && *lan_ip) {
    const std::string dns = std::string(lan_ip) + ":5353", trans = std::string(lan_ip) + ":9040";
    for (const char *port : {"53", "5353"})
      eval_va("iptables", "-t", "nat", "-A", "PREROUTING", "-i", "br0", "-p", "udp", "--dport", port, "-j", "DNAT",
              "--to", dns.c_str(), nullptr);
    eval_va("iptables", "-t", "nat", "-A", "PREROUTING", "-i", "br0", "-p", "tcp", "--syn", "-j", "DNAT", "--to",
            trans.c_str(), nullptr);
  }
  if (reload_process("tor") == 0) return 0;
  eval_va("rm", "-rf", data_dir, nullptr);
  if (jffs) eval_va("mkdir", "-p", data_dir, nullptr);
  int ret = log_eval_va("tor", "-f", torrc, nullptr);
  ost_logstart(tag, ret);
  return ret;
}
