// Dynamic routing: zebra and the routing daemons wk_mode selects, kept up
// by watchfrr; quagga_writememory stores their files back.
// Reads wk_mode, zebra_copt/zebra_conf, ripd_copt/ripd_conf,
// ospfd_copt/ospfd_conf, ospf6d_copt/ospf6d_conf, bgpd_copt/bgpd_conf,
// lan_ifname, lan_ipaddr, lan_netmask, dr_lan_tx, dr_lan_rx, dr_wan_tx,
// dr_wan_rx, routing_bgp_as, routing_bgp_neighbor_ip,
// routing_bgp_neighbor_as. Writes /tmp/<daemon>.conf.
#include <netinet/in.h>
#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

constexpr const char *tag = "zebra";

// The name serves as the binary watchfrr starts, the stem of the /tmp file and the prefix of the
// "_conf" and "_copt" keys, so changing one changes them all.
struct routing_daemon {
  const char *name;
  const char *mode;  // the word of wk_mode that selects it; zebra always runs
};

// zebra stays first: the others hand their routes to it, and this is the order in which watchfrr
// is given the names.
constexpr routing_daemon routing_daemons[] = {
    {"zebra", nullptr}, {"ripd", "router"}, {"ospfd", "ospf"}, {"ospf6d", "ospf6"}, {"bgpd", "bgp"},
};

struct network {
  std::string ifname, prefix;  // prefix: "a.b.c.d/n", the network's own address
};

// The two fields fail separately: a bad interface name leaves ifname empty, a bad address or mask
// leaves prefix empty. generated tests each before use.
network lan_network(void) {
  network n;
  if (auto i = parse_ifname(nvram_safe_get("lan_ifname"))) n.ifname = *i;
  auto ip = parse_ipv4(nvram_safe_get("lan_ipaddr"));
  auto bits = parse_netmask(nvram_safe_get("lan_netmask"));
  if (ip && bits) {
    in_addr net = *ip;
    net.s_addr &= *bits ? htonl(~0u << (32 - *bits)) : 0;
    char buf[INET_ADDRSTRLEN];
    n.prefix = std::string(inet_ntop(AF_INET, &net, buf, sizeof buf)) + "/" + std::to_string(*bits);
  }
  return n;
}

std::string wan_ifname(void) {
  char wan[32];
  auto w = parse_ifname(safe_get_wan_face(wan, sizeof wan));
  // Empty means no usable WAN, either because wan_proto is "disabled" or because the name did not
  // parse; callers then leave out the WAN lines.
  return w && nvram_invmatch("wan_proto", "disabled") ? *w : std::string();
}

// RIP versions to send or receive on an interface: "1", "2", "1 2"; "0" none.
void rip_versions(config_lines &l, const char *setting, const char *verb) {
  std::string_view v = nvram_safe_get(setting);
  if (v.empty() || v == "0") return;
  // Only these exact spellings pass, so "2 1" is refused. A refused setting adds no line, just
  // like an empty one or "0".
  if (v != "1" && v != "2" && v != "1 2") {
    log_refused(tag, setting, v, "not a RIP version");
    return;
  }
  // The leading space puts the line under the interface opened last, so the caller must have just
  // written that "interface" line. "1 2" with "send" gives " ip rip send version 1 2".
  l.addf(setting, " ip rip %s version %s", verb, std::string(v).c_str());
}

// Line order is meaning here: an indented line belongs to the section above it. A refused or
// missing value drops its own lines, and the rest of the file is still produced.
std::string generated(std::string_view daemon) {
  const network lan = lan_network();
  const std::string wan = wan_ifname();
  config_lines l(tag);
  l.addf("daemon", "hostname %s", std::string(daemon).c_str());
  if (daemon == "zebra") {
    for (const std::string &i : {lan.ifname, wan})
      if (!i.empty()) l.addf("interface", "interface %s", i.c_str());
  } else if (daemon == "ripd") {
    l.fixed("router rip");
    // These belong to "router rip" and so must come before the first interface section, which
    // would otherwise claim them.
    for (const std::string &i : {lan.ifname, wan})
      if (!i.empty()) l.addf("interface", " network %s", i.c_str());
    if (!lan.ifname.empty()) {
      l.addf("lan_ifname", "interface %s", lan.ifname.c_str());
      rip_versions(l, "dr_lan_tx", "send");
      rip_versions(l, "dr_lan_rx", "receive");
    }
    if (!wan.empty()) {
      l.addf("wan", "interface %s", wan.c_str());
      rip_versions(l, "dr_wan_tx", "send");
      rip_versions(l, "dr_wan_rx", "receive");
    }
  } else if (daemon == "ospfd") {
    l.fixed("router ospf");
    // Only the LAN prefix is put in the backbone area; the WAN is not mentioned for ospfd, unlike
    // ospf6d, which takes both interfaces.
    if (!lan.prefix.empty()) l.addf("lan_ipaddr", " network %s area 0.0.0.0", lan.prefix.c_str());
  } else if (daemon == "ospf6d") {
    for (const std::string &i : {lan.ifname, wan})
      if (!i.empty()) {
        l.addf("interface", "interface %s", i.c_str());
        l.fixed(" ipv6 ospf6 area 0.0.0.0");
      }
  } else if (daemon == "bgpd") {
    // AS numbers are 32-bit, hence the long long limit. Without a valid one the whole router
    // section is left out, neighbor and network included.
    auto as = checked_int(tag, "routing_bgp_as", nvram_safe_get("routing_bgp_as"), 1, 4294967295LL);
    if (as) {
      l.addf("routing_bgp_as", "router bgp %lld", *as);
      auto peer = checked_ipv4(tag, "routing_bgp_neighbor_ip", nvram_safe_get("routing_bgp_neighbor_ip"));
      auto peer_as = checked_int(tag, "routing_bgp_neighbor_as", nvram_safe_get("routing_bgp_neighbor_as"), 1,
                                 4294967295LL);
      // A neighbor needs both its address and its AS; with either missing, the LAN network is
      // still announced.
      if (peer && peer_as)
        l.addf("routing_bgp_neighbor_ip", " neighbor %s remote-as %lld", nvram_safe_get("routing_bgp_neighbor_ip"),
               *peer_as);
      if (!lan.prefix.empty()) l.addf("lan_ipaddr", " network %s", lan.prefix.c_str());
    }
  }
  l.fixed("line vty");
  return l.text();
}

}  // namespace

// The file of one daemon: the user's own text when its "_copt" key is 1.
std::string build_routing_config(std::string_view daemon) {
  const std::string d(daemon);
  // The stored text replaces the generated file completely, even when empty, so the LAN, WAN and
  // BGP settings no longer have an effect on that daemon.
  if (nvram_nmatch("1", "%s_copt", d.c_str())) {
    std::string text = nvram_nget("%s_conf", d.c_str());
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
  }
  return generated(daemon);
}

int start_zebra(void) {
  stop_zebra();
  const char *mode = nvram_safe_get("wk_mode");
  argv_builder a("watchfrr");
  // watchfrr puts a daemon's name in place of %s in its start, stop and restart commands. Each
  // command is a single argument, spaces included.
  a.add("-d", "-s", "%s -d", "-k", "killall %s", "-r", "%s -d");
  bool any = false;
  for (const routing_daemon &d : routing_daemons) {
    // zebra has no mode word, so it is on without setting any. A wk_mode of "router ospf" selects
    // zebra, ripd and ospfd.
    bool on = !d.mode;
    for (std::string_view w : words(mode, " "))
      if (d.mode && w == d.mode) on = any = true;
    if (!on) continue;
    const std::string path = std::string("/tmp/") + d.name + ".conf";
    // One failed write abandons the start before watchfrr runs, with stop_zebra already called and
    // earlier files left in place.
    if (write_file_atomic(path.c_str(), build_routing_config(d.name), 0600)) {
      ost_loginfo(tag, "cannot write %s: %s; not started\n", path.c_str(), strerror(errno));
      return -1;
    }
    a.add(d.name);
  }
  // zebra alone is no reason to run: if no word matched, zebra.conf has been written but nothing
  // is launched, and that counts as success.
  if (!any) return 0;
  int ret = a.log_run();
  ost_logstart(tag, ret);
  return ret;
}

int start_quagga_writememory(void) {
  for (const routing_daemon &d : routing_daemons) {
    const std::string path = std::string("/tmp/") + d.name + ".conf";
    const std::string key = std::string(d.name) + "_conf", copt = std::string(d.name) + "_copt";
    // Walks the whole table, not just the daemons wk_mode selects. A file found becomes the user's
    // own text from then on, because "_copt" is set to 1; a missing one clears both keys, and
    // build_routing_config generates again.
    if (f_exists(path.c_str())) {
      nvram_set(key.c_str(), file_to_string(path.c_str()).c_str());
      nvram_set(copt.c_str(), "1");
    } else {
      nvram_set(copt.c_str(), "0");
      nvram_unset(key.c_str());
    }
  }
  // One commit after the loop covers the changes to all the daemons' keys.
  nvram_async_commit();
  return 0;
}
