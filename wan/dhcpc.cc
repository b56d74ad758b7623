// The WAN's DHCP client: starts and stops udhcpc and handles the events it
// sends through "/tmp/dhcpc" (deconfig, bound, renew, update, mbim).
// Reads: wan_hostname, dhcpc_vendorclass, dhcp_userclass,
// dhcp_authentication, dhcp_clientid, dhcpc_requestip, dhcpc_121,
// wan_priority, ipv6_enable, wan_proto, pptp_use_dhcp, l2tp_use_dhcp,
// pptp_server_name, l2tp_server_name, wan_ifname, 3gdata, 3gcontrol,
// 3g_pdh.
// Writes: wan_ipaddr, wan_netmask, wan_gateway, wan_get_dns,
// wan_get_domain, wan_lease, dhcpc_done, wan_gateway_buf, pptp_server_ip,
// l2tp_server_ip; /tmp/dhcpc (link), /tmp/udhcpc.expires, /tmp/qmistatus.
// Runs udhcpc, /etc/cidrroute.sh, ifconfig, vconfig, iptables and
// ip6tables (WAN priority marks), comgt, uqmi.
// Everything the server sends is checked before use: addresses must be
// addresses, names must be names, the lease a number; what fails is
// dropped with a log line.
#include <signal.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "dispatch/stops.h"
#include "firewall/firewall.h"
#include "platform/crash.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"
#include "wireless/wireless.h"

namespace {

constexpr const char *wan_pidfile = "/var/run/udhcpc.pid";
constexpr int max_dns = 8;

// One event's values, as far as they passed the checks.
struct lease {
  std::string interface;  // "" when missing or refused
  bool interface_ok = false;
  std::optional<std::string> ip, subnet, router, dns, domain, lease_time;
  bool address_refused = false;  // ip or subnet present but no address
};

bool env_value(const char *name, std::string &out) {
  const char *v = getenv(name);
  if (!v) return false;
  std::string s = v;
  while (!s.empty() && strchr("\n\r \t", s.back())) s.pop_back();
  out = s;
  return true;
}

std::optional<long long> lease_seconds(std::string_view text) { return parse_int(text, 0, 2147483647); }

lease read_lease() {
  lease l;
  std::string v;
  if (env_value("interface", v) && checked_ifname("dhcpc", "interface", v)) {
    l.interface = v;
    l.interface_ok = true;
  }
  // A lease whose address or mask is no address is refused whole.
  for (auto [name, field] : {std::pair{"ip", &l.ip}, std::pair{"subnet", &l.subnet}}) {
    if (!env_value(name, v)) continue;
    if (checked_ipv4("dhcpc", name, v))
      *field = v;
    else
      l.address_refused = true;
  }
  if (env_value("router", v)) {
    // The kernel takes one default gateway; the first sound one is used.
    std::string r = clean_address_list(v, false, 1, nullptr);
    if (!r.empty())
      l.router = r;
    else
      log_refused("dhcpc", "router", v, "no usable IPv4 address");
  }
  if (env_value("dns", v)) {
    int dropped = 0;
    l.dns = clean_address_list(v, true, max_dns, &dropped);
    if (dropped) ost_loginfo("dhcpc", "dropped %d bad or surplus entries of the DNS server option\n", dropped);
  }
  if (env_value("domain", v) && checked_domain("dhcpc", "domain", v)) l.domain = v;
  if (env_value("lease", v)) {
    if (lease_seconds(v))
      l.lease_time = v;
    else
      log_refused("dhcpc", "lease", v, "not a number of seconds");
  }
  return l;
}

// The route converter script reads these; the client formats them from
// binary options, so anything but digits, dots, slashes and blanks did not
// come from it.
void clean_route_env() {
  for (const char *name : {"staticroutes", "msstaticroutes"}) {
    const char *v = getenv(name);
    if (v && strspn(v, "0123456789./ ") != strlen(v)) {
      log_refused("dhcpc", name, v, "unexpected characters");
      unsetenv(name);
    }
  }
}

bool set_if_changed(const char *key, const std::string &value) {
  if (nvram_match(key, value.c_str())) return false;
  nvram_set(key, value.c_str());
  return true;
}

bool underlay_case(const char *proto) {
  return (is(proto, "pptp") && nvram_matchi("pptp_use_dhcp", 1)) ||
         (is(proto, "l2tp") && nvram_matchi("l2tp_use_dhcp", 1)) ||
         (is(proto, "pppoe_dual") && nvram_matchi("pptp_use_dhcp", 1));
}

void dns_host_routes(const char *ifname, const char *gateway) {
  dns_lists *l = get_dns_list(0);
  for (const std::string &s : l->dns_server) route_add(ifname, 0, s.c_str(), gateway, "255.255.255.255");
  free_dns_list(l);
}

void keep_gateway_buf() {
  if (nvram_exists("wan_gateway"))
    nvram_set("wan_gateway_buf", nvram_safe_get("wan_gateway"));
  else
    nvram_unset("wan_gateway_buf");
}

void resolve_server(const char *name_key, const char *ip_key) {
  char ip[64];
  getIPFromName(nvram_safe_get(name_key), ip, sizeof ip);
  if (!is(ip, "0.0.0.0")) nvram_set(ip_key, ip);
}

void restart_unbound() {
  stop_unbound();
  start_unbound();
}

int handle_dhcpc_bound(const lease &l) {
  nvram_unset("dhcpc_done");
  // Without its interface the lease cannot be applied: completing the WAN
  // would mark it up with no address or route.
  if (!l.interface_ok) {
    ost_loginfo("dhcpc", "lease not applied: no usable interface name from the client\n");
    return 0;
  }
  const char *ifname = l.interface.c_str();
  std::string proto = nvram_safe_get("wan_proto");
  const char *p = proto.c_str();
  if (l.address_refused) return 0;
  if (is(p, "iphone")) stop_process("ipheth-loop", "IPhone Pairing Daemon");
  clean_route_env();
  eval_va("/etc/cidrroute.sh", "/tmp/udhcpstaticroutes", nullptr);

  bool underlay = underlay_case(p);
  bool changed = false;
  std::string if_addr, if_mask;
  if (l.ip) {
    if (underlay) {
      if_addr = l.ip->substr(0, 15);
      nvram_set("wan_ipaddr", l.ip->c_str());
    } else {
      changed |= set_if_changed("wan_ipaddr", *l.ip);
    }
  }
  if (l.subnet) {
    if (underlay)
      if_mask = l.subnet->substr(0, 15);
    else
      changed |= set_if_changed("wan_netmask", *l.subnet);
  }
  if (l.router) changed |= set_if_changed("wan_gateway", *l.router);
  if (l.dns) nvram_set("wan_get_dns", l.dns->c_str());
  if (l.domain) changed |= set_if_changed("wan_get_domain", *l.domain);
  if (l.lease_time) {
    nvram_set("wan_lease", l.lease_time->c_str());
    write_lease_expiry(lease_seconds(*l.lease_time).value_or(0));
  }
  if (!changed) return 0;

  // No firewall stop first: the rules in force stay until the rebuild for
  // the new lease swaps its set in. Those rules were built for no WAN and
  // hold no NAT for it, so nothing is forwarded until the new set is in
  // force: its build turns forwarding back on.
  set_ip_forward('0');
  std::string addr = underlay ? if_addr : nvram_safe_get("wan_ipaddr");
  std::string mask = underlay ? if_mask : nvram_safe_get("wan_netmask");
  eval_va("ifconfig", ifname, addr.c_str(), "netmask", mask.c_str(), "up", nullptr);

  std::string gw = nvram_safe_get("wan_gateway");
  if (is(p, "heartbeat")) {
    // Bounded as well, in case deletions never fail.
    for (int failed = 0, tries = 0; *ifname && failed < 11 && tries < 256; tries++)
      if (route_del(ifname, 0, nullptr, nullptr, nullptr)) failed++;
    route_add(ifname, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
    dns_to_resolv();
    start_firewall();
    stop_wland();
    start_wland();
    start_heartbeat(0);
    restart_unbound();
  } else if (underlay && is(p, "pptp")) {
    dns_to_resolv();
    dns_host_routes(ifname, gw.c_str());
    route_add(ifname, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
    keep_gateway_buf();
    resolve_server("pptp_server_name", "pptp_server_ip");
    const char *server = nvram_safe_get("pptp_server_ip");
    if (nvram_match("wan_gateway", "0.0.0.0") || nvram_match("wan_netmask", "0.0.0.0"))
      route_add(ifname, 0, server, nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
    else
      route_add(ifname, 0, server, gw.c_str(), nvram_safe_get("wan_netmask"));
  } else if (underlay && is(p, "l2tp")) {
    dns_to_resolv();
    dns_host_routes(ifname, gw.c_str());
    keep_gateway_buf();
    resolve_server("l2tp_server_name", "l2tp_server_ip");
    route_del(ifname, 0, gw.c_str(), nullptr, "255.255.255.255");
    route_add(ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
    start_firewall();
    start_l2tp(0);
  } else if (underlay) {
    dns_to_resolv();
    start_firewall();
    start_pppoe_dual(0);
  } else {
    wan_done(ifname);
  }
  nvram_set("dhcpc_done", "1");
  return 0;
}

void handle_deconfig(const lease &l) {
  airbag_setpostinfo("dhcpc deconfig");
  eval_va("ifconfig", l.interface.c_str(), "0.0.0.0", "up", nullptr);
  write_lease_expiry(0);
  nvram_set("wan_ipaddr", "0.0.0.0");
  nvram_set("wan_netmask", "0.0.0.0");
  nvram_set("wan_gateway", "0.0.0.0");
  nvram_set("wan_get_dns", "");
  nvram_seti("wan_lease", 0);
  unlink("/tmp/get_lease_time");
  unlink("/tmp/lease_time");
}

void handle_update(const lease &l) {
  airbag_setpostinfo("dhcpc update");
  if (l.address_refused) return;
  int changes = 0;
  const std::pair<const char *, const std::optional<std::string> &> stored[] = {
      {"wan_ipaddr", l.ip},     {"wan_netmask", l.subnet},   {"wan_gateway", l.router},
      {"wan_get_dns", l.dns},   {"wan_get_domain", l.domain}, {"wan_lease", l.lease_time}};
  for (const auto &[key, value] : stored)
    if (value) changes += set_if_changed(key, *value);
  if (l.lease_time) write_lease_expiry(lease_seconds(*l.lease_time).value_or(0));
  if (changes) {
    set_host_domain_name();
    restart_unbound();
  }
}

}  // namespace

// WAN priority: the VLAN's own traffic goes out first (egress map) and is
// marked and classified for the shaper.
void wan_priority_rules(const char *ifname) {
  eval_va("vconfig", "set_egress_map", ifname, "0", "6", nullptr);
  eval_va("vconfig", "set_egress_map", ifname, "1", "0", nullptr);
  insmod(
      "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle xt_DSCP "
      "xt_CLASSIFY");
  struct rule {
    const char *prog, *chain;
    std::vector<const char *> match, target;
  };
  const rule rules[] = {
      {"iptables", "PREROUTING", {"-i", ifname}, {"MARK", "--set-mark", "0x100000"}},
      {"iptables", "POSTROUTING", {"-o", ifname}, {"MARK", "--set-mark", "0x100000"}},
      {"iptables", "POSTROUTING", {"-m", "mark", "--mark", "0x100000"}, {"CLASSIFY", "--set-class", "0:1"}},
      {"ip6tables", "PREROUTING", {"-i", ifname}, {"MARK", "--set-mark", "0x100000"}},
      {"ip6tables", "POSTROUTING", {"-o", ifname}, {"MARK", "--set-mark", "0x100000"}},
      {"ip6tables", "POSTROUTING", {"-m", "mark", "--mark", "0x100000"}, {"CLASSIFY", "--set-class", "0:1"}},
      {"ip6tables", "POSTROUTING", {"-o", ifname, "-p", "udp", "--dport", "547"}, {"CLASSIFY", "--set-class", "0:0"}},
  };
  bool v6 = nvram_match("ipv6_enable", "1");
  for (const rule &r : rules) {
    if (is(r.prog, "ip6tables") && !v6) continue;
    for (const char *op : {"-D", "-A"}) {
      argv_builder a(r.prog);
      a.add("-t", "mangle", op, r.chain);
      for (const char *w : r.match) a.add(w);
      a.add("-j");
      for (const char *w : r.target) a.add(w);
      a.run(is(op, "-D") ? "/dev/null" : nullptr);
    }
  }
}

void write_lease_expiry(long seconds) {
  struct sysinfo info = {};
  sysinfo(&info);
  char text[32];
  snprintf(text, sizeof text, "%ld", static_cast<long>(info.uptime) + seconds);
  if (buf_to_file("/tmp/udhcpc.expires", text)) perror("/tmp/udhcpc.expires");
}

int start_udhcpc(const char *ifname, const char *pidfile, const char *script) {
  std::string hostname = nvram_safe_get("wan_hostname");
  std::string vendor = nvram_safe_get("dhcpc_vendorclass");
  std::string userclass = nvram_safe_get("dhcp_userclass");
  std::string auth = nvram_safe_get("dhcp_authentication");
  std::string clientid = nvram_safe_get("dhcp_clientid");
  std::string requestip = nvram_safe_get("dhcpc_requestip");

  relink("/sbin/rc", "/tmp/dhcpc", "dhcpc");
  if (!script || !*script) script = "/tmp/dhcpc";
  bool wan_client = !pidfile || !*pidfile;
  if (wan_client) pidfile = wan_pidfile;

  for (const char *key : {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask", "wan_get_domain"})
    nvram_set(key, "");
  stop_process("udhcpc", "DHCP client");

  argv_builder a("udhcpc");
  a.add("-i", ifname ? ifname : "", "-p", pidfile, "-s", script, "-O", "routes");
  a.add_if(nvram_default_matchi("dhcpc_121", 1, 1), "-O", "msstaticroutes", "-O", "staticroutes");
  bool dhcp_auth = nvram_match("wan_proto", "dhcp_auth");
  if (dhcp_auth) {
    // udhcpc exits at once on an option value that is no hex string.
    for (const auto &[code, key, value] : {std::tuple{"0x5a:", "dhcp_authentication", &auth},
                                           std::tuple{"0x3d:", "dhcp_clientid", &clientid}}) {
      if (value->empty()) continue;
      if (parse_hex(*value))
        a.add("-x", code + *value);
      else
        log_refused("dhcpc", key, *value, "not a hex string; the client starts without it");
    }
    a.add_if(!vendor.empty(), "-V", vendor);
    if (!userclass.empty()) {
      std::string hex = "0x4d:";
      char byte[3];
      for (unsigned char c : userclass) {
        snprintf(byte, sizeof byte, "%02X", c);
        hex += byte;
      }
      a.add("-x", hex);
    }
  }
  if (wan_client) {
    a.add_if(!dhcp_auth && !vendor.empty(), "-V", vendor);
    a.add_if(!requestip.empty(), "-r", requestip);
    if (!hostname.empty()) a.add("-x").addf("hostname:%.128s", hostname.c_str());
  }

  if (nvram_match("wan_priority", "1") && ifname && isvlan(ifname)) wan_priority_rules(ifname);

  // The client outlives this run; its messages must not go to a terminal or
  // pipe that may close under it.
  pid_t pid;
  return a.log_run_bg(&pid, "/dev/null");
}

int stop_dhcpc(void) {
  if (FILE *f = fopen(wan_pidfile, "re")) {
    int pid = 0;
    int n = fscanf(f, "%d", &pid);
    fclose(f);
    // A stale pid file may name a process that is no client any more.
    char comm[32] = "";
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/comm", pid);
    if (FILE *c = n == 1 && pid > 1 ? fopen(path, "re") : nullptr) {
      if (!fgets(comm, sizeof comm, c)) comm[0] = '\0';
      fclose(c);
      chomp(comm);
    }
    if (is(comm, "udhcpc")) {
      ost_loginfo("udhcpc", "udhcp client process successfully stopped\n");
      kill(pid, SIGTERM);
    }
  }
  if (nvram_match("3gdata", "sierradirectip"))
    eval_va("comgt", "-d", nvram_safe_get("3gcontrol"), "-s", "/etc/comgt/hangup-dip.comgt", nullptr);
  if (nvram_match("3gdata", "qmi")) {
    eval_va("/usr/sbin/uqmi", "-s", "-d", "/dev/cdc-wdm0", "--stop-network", nvram_safe_get("3g_pdh"), nullptr);
    buf_to_file("/tmp/qmistatus", "0\n");
  }
  return 0;
}

int dhcpc_main(int argc, char **argv) {
  if (check_action()) return -1;
  if (argc < 2 || !argv[1]) return 22;
  const char *event = argv[1];
  lease l = read_lease();
  if (strstr(event, "deconfig")) {
    handle_deconfig(l);
  } else if (strstr(event, "bound")) {
    airbag_setpostinfo("dhcpc bound");
    return handle_dhcpc_bound(l);
  } else if (strstr(event, "renew")) {
    airbag_setpostinfo("dhcpc renew");
    handle_dhcpc_bound(l);
  } else if (strstr(event, "update")) {
    handle_update(l);
  } else if (strstr(event, "mbim")) {
    airbag_setpostinfo("dhcpc renew");
    wan_done(nvram_safe_get("wan_ifname"));
    nvram_set("dhcpc_done", "1");
  } else {
    return 22;
  }
  return 0;
}
