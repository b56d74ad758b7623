// WAN completion and teardown: wan_done (default route, resolver, IPv6,
// routes, the uplink-dependent services, wanup), stop_wan, and the
// checkwanip command.
// Reads: wan_testmode, wan_proto, wan_ifname, wan_ifname_1, wan_iface,
// wan_gateway, pptp_get_ip, l2tp_get_ip, pptp_server_ip, l2tp_server_ip,
// wan_gateway_buf, l2tp_use_dhcp, ppp_demand, ipv6_enable, ipv6_typ,
// ipv6_addr, ipv6_prefix, ipv6_pf_len, lan_ifname, lan_ipaddr, lan_netmask,
// wan_netmask, pptp_customipup, dtag_vlan8, dtag_bng, wan_vdsl,
// ipv6_tun_upd_url, wshaper_enable, 3gdata, 3gcontrol, wan_ipaddr.
// Writes: wanup, wan_iface, wan_get_dns, pppd_pppifname; /tmp/.wanuptime,
// /tmp/ppp/sh_pptp_customipup, /tmp/tunnelstat,
// /proc/sys/net/ipv6/conf/<dev>/accept_ra. Runs ip, ledtool,
// stopservice/startservice dhcp6c and dhcp6s, curl, comgt, ifconfig.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/boot.h"
#include "dispatch/stops.h"
#include "firewall/firewall.h"
#include "lan/lan.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"
#include "wireless/wireless.h"

namespace {

// route_del with the interface only removes its default routes one by one;
// bounded in case the kernel keeps saying yes. Without a name it would take
// every interface's default route, so nothing is done then.
void delete_routes(const char *ifname) {
  if (!ifname || !*ifname) return;
  for (int i = 0; i < 256 && !route_del(ifname, 0, nullptr, nullptr, nullptr); i++) {
  }
}

void accept_ra(const char *dev) {
  // The name becomes part of a path under /proc, so only a valid interface name is let through.
  if (!dev || !parse_ifname(dev)) return;
  std::string key = std::string("ipv6/conf/") + dev + "/accept_ra";
  // With 2 the kernel accepts router advertisements even while it forwards; with 1 it would ignore
  // them on a forwarding interface.
  writeprocsysnet(key.c_str(), "2");
}

void ipv6_default_route(const char *dev) {
  // The kernel prefers the lower metric, so this route is a fallback behind a default route with a
  // metric below 2048.
  eval_va("ip", "route", "add", "::/0", "dev", dev, "metric", "2048", nullptr);
}

// "::1" of the prefix: the last 16 bits set to 1.
std::string lan_ipv6_address() {
  const char *addr = nvram_safe_get("ipv6_addr");
  const char *prefix = nvram_safe_get("ipv6_prefix");
  struct in6_addr a;
  // A set ipv6_addr is used as it stands and the prefix is then not looked at. An empty result
  // means there is no address to add.
  if (*addr) {
    if (inet_pton(AF_INET6, addr, &a) != 1) return "";
  } else if (*prefix) {
    std::string p = prefix;
    // inet_pton takes no prefix length, so it is cut off: "2001:db8:1::/48" is parsed as
    // "2001:db8:1::", and the two bytes set below make it "2001:db8:1::1".
    size_t slash = p.find('/');
    if (slash != std::string::npos) p.resize(slash);
    if (inet_pton(AF_INET6, p.c_str(), &a) != 1) return "";
    a.s6_addr[14] = 0;
    a.s6_addr[15] = 1;
  } else {
    return "";
  }
  char text[INET6_ADDRSTRLEN];
  return inet_ntop(AF_INET6, &a, text, sizeof text) ? text : "";
}

void setup_ipv6(const char *ifname, const char *proto) {
  // Clears the global addresses of every interface, so that none from an earlier prefix stays.
  // Link-local addresses have another scope and remain.
  eval_va("ip", "-6", "addr", "flush", "scope", "global", nullptr);
  std::string typ = nvram_safe_get("ipv6_typ");
  std::string lan = nvram_safe_get("lan_ifname");
  if (typ == "ipv6native") {
    // With the WAN disabled the LAN interface takes the part of the uplink.
    std::string dev = is(proto, "disabled") ? lan : ifname;
    accept_ra(dev.c_str());
    std::string a = lan_ipv6_address();
    if (!a.empty()) {
      int len = parse_prefix(nvram_safe_get("ipv6_pf_len"), 128).value_or(0);
      char cidr[INET6_ADDRSTRLEN + 8];
      // A missing, invalid or zero length becomes 64.
      snprintf(cidr, sizeof cidr, "%s/%d", a.c_str(), len > 0 ? len : 64);
      eval_va("ip", "-6", "addr", "add", cidr, "dev", lan.c_str(), nullptr);
    }
    ipv6_default_route(dev.c_str());
  } else if (typ == "ipv6pd") {
    accept_ra(ifname);
    eval_va("stopservice", "dhcp6c", "-f", nullptr);
    eval_va("startservice", "dhcp6c", "-f", nullptr);
    ipv6_default_route(ifname);
  } else if (typ == "ipv6in4") {
    stop_ipv6_tunnel(ifname);
    start_6in4_tunnel(ifname);
  }
  // Restarted after the branches above, whichever of them ran, so that the server starts with the
  // addresses and tunnel already handled.
  eval_va("stopservice", "dhcp6s", "-f", nullptr);
  eval_va("startservice", "dhcp6s", "-f", nullptr);
}

void run_custom_ipup() {
  const char *script = nvram_safe_get("pptp_customipup");
  mkdir("/tmp/ppp", 0700);
  // Mode 0744 lets the owner execute the file. When the write fails the function returns, so an
  // older copy is not run in its place.
  if (write_file_atomic("/tmp/ppp/sh_pptp_customipup", script, 0744)) {
    perror("/tmp/ppp/sh_pptp_customipup");
    return;
  }
  eval_va("/tmp/ppp/sh_pptp_customipup", nullptr);
}

// Null or unparsable text gives 0. The value stays in network byte order, which is enough for the
// masking and equality tests it is used in.
unsigned addr_of(const char *text) {
  auto a = text ? parse_ipv4(text) : std::nullopt;
  return a ? a->s_addr : 0;
}

void address_clash_led(const char *proto) {
  unsigned wan = addr_of(get_wan_ipaddr());
  unsigned wmask = addr_of(nvram_safe_get("wan_netmask"));
  unsigned lan = addr_of(nvram_safe_get("lan_ipaddr"));
  unsigned lmask = addr_of(nvram_safe_get("lan_netmask"));
  if (wan && !is(proto, "disabled") && ((wan & wmask) == (lan & wmask) || (wan & lmask) == (lan & lmask)))
    eval_va("ledtool", "5", nullptr);
}

void write_uptime() {
  struct sysinfo info = {};
  sysinfo(&info);
  char text[32];
  // Seconds since boot rather than the time of day, so a later change of the clock does not
  // disturb it.
  snprintf(text, sizeof text, "%u", static_cast<unsigned>(info.uptime));
  if (buf_to_file("/tmp/.wanuptime", text)) perror("/tmp/.wanuptime");
}

// Each stop comes before its start, so that the daemon begins anew with the current uplink.
// wan_done calls this after dns_to_resolv, so the resolver files are already new.
void restart_dependent_services() {
  restart_dnsmasq();
  stop_smartdns();
  start_smartdns();
  stop_openvpn_wandone();
  start_openvpn();
  stop_openvpnserverwan();
  start_openvpnserverwan();
  stop_dhcpfwd();
  start_dhcpfwd();
  stop_tor();
  start_tor();
  stop_ipvs();
  start_ipvs();
  stop_radvd();
  start_radvd();
  stop_unbound();
  start_unbound();
}

}  // namespace

void wan_done(const char *ifname_in) {
  // Returns before anything is touched: in test mode routes, services and wanup stay as they were.
  if (nvram_matchi("wan_testmode", 1)) {
    fprintf(stderr, "[WAN IF] testmode: skipping wan_done\n");
    return;
  }
  // Callers may pass a pointer into the store; keep a copy.
  std::string ifname_s = ifname_in ? ifname_in : "";
  const char *ifname = ifname_s.c_str();
  std::string proto_s = nvram_safe_get("wan_proto");
  const char *proto = proto_s.c_str();

  // Old default routes go first, so that the one added below does not compete with them. L2TP can
  // have one on the underlay as well, and PPPoE one on the second link.
  if (is(proto, "l2tp")) delete_routes(nvram_safe_get("wan_ifname"));
  delete_routes(ifname);
  if ((is(proto, "pppoe") || is(proto, "pppoe_dual")) && check_wan_link(1))
    delete_routes(nvram_safe_get("wan_ifname_1"));

  if (!is(proto, "disabled")) {
    std::string gw = is(proto, "pptp") ? nvram_safe_get("pptp_get_ip") : nvram_safe_get("wan_gateway");
    if (gw != "0.0.0.0") {
      bool retry =
          (is(proto, "pppoe") || is(proto, "pppoa") || is(proto, "pppoe_dual")) && nvram_matchi("ppp_demand", 1);
      // route_add returns non-zero on failure, which keeps the loop going. A demand link gets six
      // attempts with five one-second pauses between them; the other methods get one.
      for (int attempt = 1; route_add(ifname, 0, "0.0.0.0", gw.c_str(), "0.0.0.0"); attempt++) {
        if (!retry || attempt >= 6) break;
        sleep(1);
      }
    }
  }

  // Read before wan_iface is overwritten with wan_ifname further down, so the host routes below
  // are changed on the interface stored until now.
  const char *iface = nvram_safe_get("wan_iface");
  if (is(proto, "pptp")) {
    route_del(iface, 0, nvram_safe_get("wan_gateway"), nullptr, "255.255.255.255");
    route_del(iface, 0, nvram_safe_get("pptp_server_ip"), nullptr, "255.255.255.255");
    route_add(iface, 0, nvram_safe_get("pptp_get_ip"), nullptr, "255.255.255.255");
  } else if (is(proto, "l2tp")) {
    route_del(iface, 0, nvram_safe_get("wan_gateway"), nullptr, "255.255.255.255");
    route_add(iface, 0, nvram_safe_get("l2tp_get_ip"), nullptr, "255.255.255.255");
    if (nvram_matchi("l2tp_use_dhcp", 1))
      route_add(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"),
                "255.255.255.255");
  }

  // Has to come before the DNS daemons are restarted below, since it writes the files with the new
  // servers.
  dns_to_resolv();
  // Unset counts as off: the factory default is 0.
  if (!nvram_default_matchi("ipv6_enable", 0, 0)) setup_ipv6(ifname, proto);

  start_set_routes();
  stop_upnp();
  stop_zebra();
  start_zebra();
  start_upnp();
  stop_wland();
  start_wland();
  if (is(proto, "pptp") && *nvram_safe_get("pptp_customipup")) run_custom_ipup();

  const char *lan = nvram_safe_get("lan_ifname");
  br_set_stp_state(lan, getBridgeSTP(lan));
  address_clash_led(proto);

  run_user_scripts(".ipup");
  led_control(LED_CONNECTED, LED_OFF);
  if (!is(proto, "disabled")) {
    led_control(LED_CONNECTED, LED_ON);
    ost_loginfo("wan", "WAN is up. IP: %s\n", get_wan_ipaddr());
    if (is(proto, "3g")) {
      // Stopped first, so that a repeated completion does not leave two redialers.
      stop_redial();
      start_redial();
    }
  }
  write_uptime();
  nvram_set("wan_iface", nvram_safe_get("wan_ifname"));

  restart_dependent_services();
  if ((!nvram_matchi("dtag_vlan8", 1) && !nvram_matchi("dtag_bng", 1)) || nvram_matchi("wan_vdsl", 0)) stop_igmprt();
  start_igmprt();
  start_duallink();
  // Built after the routes and interfaces are settled. This also turns forwarding back on where
  // the static start had switched it off.
  start_firewall();

  if (nvram_matchi("ipv6_enable", 1) && nvram_match("ipv6_typ", "ipv6in4")) {
    std::string url = nvram_safe_get("ipv6_tun_upd_url");
    // A second request is made only when the first left no output file; what the file says is not
    // examined.
    for (int i = 0; i < 2; i++) {
      eval_va("/usr/bin/curl", "-s", "-k", url.c_str(), "-o", "/tmp/tunnelstat", nullptr);
      if (f_exists("/tmp/tunnelstat")) break;
    }
    if (nvram_matchi("wshaper_enable", 1)) {
      stop_ipv6_tunnel(ifname);
      start_6in4_tunnel(ifname);
    }
  }
  start_wan_service();
  // Set last, so that whoever waits for wanup finds the work above finished.
  nvram_set("wanup", "1");
}

int stop_wan(void) {
  char face[IFNAMSIZ + 16];
  safe_get_wan_face(face, sizeof face);
  // Cleared before the teardown starts, so that the WAN no longer counts as up while its parts are
  // being stopped.
  nvram_set("wanup", "0");
  led_control(LED_CONNECTED, LED_OFF);
  unlink("/tmp/.wanuptime");
  stop_openvpnserverwan();
  stop_openvpn_wandone();
  stop_dhcpfwd();
  // The stop below loads a set without the WAN while its address and route
  // are still there: nothing may leave un-NATed meanwhile. The next
  // firewall build turns forwarding back on.
  set_ip_forward('0');
  if (nvram_match("3gdata", "sierradirectip"))
    eval_va("comgt", "-d", nvram_safe_get("3gcontrol"), "-s", "/etc/comgt/hangup-dip.comgt", nullptr);
  else if (nvram_match("3gdata", "mbim"))
    eval_va("/jffs/bin/stop-mbim.sh", nullptr);
  stop_firewall();
  stop_ipv6_tunnel(face);
  // Every method is stopped without regard to wan_proto, which may have changed since the
  // connection was started.
  stop_pppoe();
  stop_pppoe_dual();
  stop_l2tp();
  stop_dhcpc();
  stop_heartbeat();
  stop_pptp();
  stop_ntpc();
  stop_redial();
  // Only the servers from the ISP are forgotten; the user's wan_dns stays.
  nvram_set("wan_get_dns", "");
  nvram_set("pppd_pppifname", "");
  if (!wan_face_is_lan(face)) {
    ifconfig(face, 0, nullptr, nullptr);
    eval_va("ifconfig", face, "down", nullptr);
  }
  return 0;
}

// Prints the current WAN address and returns 0; without a link or a usable address it returns -1
// and prints nothing.
int checkwanip_main(int, char **) {
  if (!check_wan_link(0)) return -1;
  std::string proto = nvram_safe_get("wan_proto");
  if (proto == "disabled") return -1;
  std::string addr = proto == "pptp"   ? nvram_safe_get("pptp_get_ip")
                     : proto == "l2tp" ? nvram_safe_get("l2tp_get_ip")
                                       : nvram_safe_get("wan_ipaddr");
  const char *provider = getenv("INADYN_PROVIDER");
  std::string typ = nvram_safe_get("ipv6_typ");
  // An IPv6 address replaces the IPv4 one only if the provider's name contains "ipv6", an IPv6
  // type is set and an address is found. Otherwise the IPv4 address chosen above is printed.
  if (provider && strstr(provider, "ipv6") && (typ == "ipv6native" || typ == "ipv6in4" || typ == "ipv6pd")) {
    char face[IFNAMSIZ + 16];
    safe_get_wan_face(face, sizeof face);
    char v6[INET6_ADDRSTRLEN];
    // A 6in4 address sits on the tunnel device, so that is asked first; the WAN face is the second
    // choice.
    const char *found = getifaddr(typ == "ipv6in4" ? "ip6tun" : face, AF_INET6, v6, sizeof v6);
    if (!found) found = getifaddr(face, AF_INET6, v6, sizeof v6);
    if (found) addr = found;
  }
  if (addr == "0.0.0.0" || addr.empty()) return -1;
  printf("%s\n", addr.c_str());
  return 0;
}
