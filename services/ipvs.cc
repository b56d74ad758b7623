// ipvs: the kernel's load balancer, virtual services and their real servers.
// Reads ipvs ("name>address>port>scheduler>protocol" entries), ipvstarget
// ("name>address>port>weight" entries), ipvs_role, lan_ifname, lan_ipaddr.
// Every field is checked and goes to ipvsadm as a word of its own.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/stops.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Turns two stored lists into ipvsadm calls. services_of parses and checks the virtual services,
// then start_ipvs loads modules, starts the sync daemon, adds the services and last attaches the
// real servers. A target finds its service by name in the parsed list and takes flag and endpoint
// from it. A bad entry is logged and skipped, while a bad role or LAN interface ends the start
// with -1 before modules are loaded.
constexpr const char *tag = "ipvs";
constexpr std::string_view schedulers[] = {"rr", "wrr", "lc", "wlc", "lblc", "lblcr", "dh",
                                           "sh", "sed", "nq", "fo", "ovf", "mh"};

struct virtual_service {
  std::string name, address, port, scheduler, proto;
  bool on_wan;
  // SIP counts as UDP here, so sip and udp both give -u. Adding a target must repeat the flag and
  // endpoint its service was added with, because ipvsadm identifies a service by them.
  const char *flag() const { return proto == "tcp" ? "-t" : "-u"; }
  std::string endpoint() const { return address + ":" + port; }
};

std::vector<virtual_service> services_of(const char *list) {
  std::vector<virtual_service> out;
  for (std::string_view e : words(list, " ")) {
    auto f = [&](int i) { return std::string(entry_field(e, i).value_or("")); };
    virtual_service s{f(0), f(1), f(2), f(3), f(4), false};
    // The words wan and lan are replaced before the checks, so the address put in their place has
    // to pass parse_ipv4 too.
    if (s.address == "wan") {
      s.address = get_wan_ipaddr(), s.on_wan = true;
    } else if (s.address == "lan") {
      s.address = nvram_safe_get("lan_ipaddr");
    }
    bool known = false;
    // The scheduler also becomes part of a module name later: wrr loads ip_vs_wrr.
    for (std::string_view k : schedulers) known |= s.scheduler == k;
    if (s.name.empty() || !parse_path_component(s.name) || !parse_ipv4(s.address) || !parse_port(s.port) ||
        !known || (s.proto != "tcp" && s.proto != "udp" && s.proto != "sip")) {
      log_refused(tag, "ipvs", e, "not name>address>port>scheduler>protocol");
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

int start_ipvs(void) {
  if (nvram_empty("ipvs") || nvram_empty("ipvstarget")) return 0;
  auto lan = checked_ifname(tag, "lan_ifname", nvram_safe_get("lan_ifname"));
  std::string_view role = nvram_safe_get("ipvs_role");
  if (role.empty()) role = "master";
  if (role != "master" && role != "backup") {
    log_refused(tag, "ipvs_role", role, "neither master nor backup");
    return -1;
  }
  if (!lan) return -1;
  modprobe("ipv6");
  insmod("libcrc32c ipv6 ip_vs ip_ftp ip_pe_sip");
  const std::vector<virtual_service> list = services_of(nvram_safe_get("ipvs"));
  argv_builder daemon("ipvsadm");
  daemon.add("--start-daemon", role, "--mcast-interface", *lan);
  int ret = daemon.log_run();
  ost_logstart(tag, ret);

  char wan[32];
  // Without a usable WAN interface the services are still added, just without their ACCEPT rules.
  auto wan_face = parse_ifname(safe_get_wan_face(wan, sizeof wan));
  for (const virtual_service &s : list) {
    insmod(("ip_vs_" + s.scheduler).c_str());
    if (s.proto == "sip") insmod("nf_conntrack_sip ip_vs_pe_sip");
    if (s.on_wan && wan_face)
      eval_va("iptables", "-I", "INPUT", "-i", wan_face->c_str(), "-p", s.proto == "tcp" ? "tcp" : "udp", "-d",
              s.address.c_str(), "--dport", s.port.c_str(), "-j", "ACCEPT", nullptr);
    argv_builder a("ipvsadm");
    a.add("-A", s.flag(), s.endpoint(), "-s", s.scheduler);
    a.add_if(s.proto == "sip", "-p", "--pe", "sip");
    a.log_run();
  }
  for (std::string_view e : words(nvram_safe_get("ipvstarget"), " ")) {
    auto name = entry_field(e, 0), ip = entry_field(e, 1), port = entry_field(e, 2), weight = entry_field(e, 3);
    // With duplicate names the last service wins, as the loop runs on after a match. An unknown
    // name leaves this null and the entry is refused.
    const virtual_service *vs = nullptr;
    for (const virtual_service &s : list)
      if (name && s.name == *name) vs = &s;
    if (!vs || !ip || !parse_ipv4(*ip) || !port || !parse_port(*port) ||
        (weight && !weight->empty() && !parse_int(*weight, 0, 65535))) {
      log_refused(tag, "ipvstarget", e, "not name>address>port>weight of a service");
      continue;
    }
    argv_builder a("ipvsadm");
    a.add("-a", vs->flag(), vs->endpoint(), "-r", std::string(*ip) + ":" + std::string(*port), "-m");
    if (weight && !weight->empty()) a.add("-w", *weight);
    a.log_run();
  }
  // This is the sync daemon's status; a failed service or target does not change it.
  return ret;
}
