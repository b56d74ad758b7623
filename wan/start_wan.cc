// WAN start: prepares the WAN device (MAC, MTU, queue length, link) and
// starts the connection method that wan_proto names; wan_service restarts
// the uplink-dependent daemons.
// Reads: wan_proto, wan_ifname, wan_iface, wan_testmode, dtag_vlan8,
// dtag_bng, wan_vdsl, mac_clone_enable, def_hwaddr, port_swap, et0macaddr,
// et1macaddr, pci/1/1/macaddr, wan_mtu, mtu_enable, wl0_mode, wl0_ssid,
// wan_ipaddr, wan_netmask, wan_ipaddr_static, wan_netmask_static,
// pptp_wan_gateway_static, pptp_iptv, pptp_use_dhcp, l2tp_use_dhcp,
// pptp_server_name, pptp_server_ip, pptp_wan_gateway, ppp_username,
// ppp_passwd, ppp_demand, action_service, lan_ifname, usb_enable.
// Writes: wan_mtu, mtu_enable, wan_hwaddr, pppd_pppifname, 3gdata,
// tvnicfrom, wan_get_dns, pptp_ifname, pptp_server_ip, dhcpc_done,
// wan_ipaddr, wan_netmask, wan_gateway, action_service, usb_enable;
// /tmp/ppp (ip-up, ip-down links), /tmp/ppp/pap-secrets and chap-secrets
// (0600), /proc/sys/net/ipv4/ip_forward. Runs ifconfig, wl, pppd, listen,
// gratarp.
#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "firewall/firewall.h"
#include "platform/board.h"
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
#include "storage/storage.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"
#include "wireless/wireless.h"

namespace {

// Owns the descriptor that the device ioctls of one WAN start go through, so that an early return
// in start_wan closes it too. Copying is deleted because two owners would close the same number
// twice, and the second close could hit a descriptor opened in between.
class raw_socket {
 public:
  // A failed socket() leaves fd_ at -1, which start_wan tests before going on. SOCK_CLOEXEC keeps
  // the descriptor out of the programs that the start runs.
  raw_socket() : fd_(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW)) {}
  ~raw_socket() { close_now(); }
  raw_socket(const raw_socket &) = delete;
  raw_socket &operator=(const raw_socket &) = delete;
  int fd() const { return fd_; }
  // Resetting fd_ makes a second call do nothing, so the destructor may follow an explicit close.
  void close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A longer name is cut to what the kernel holds, as the kernel would.
void set_request_name(struct ifreq &ifr, const char *name) {
  // One byte is kept back for the terminator: with the usual IFNAMSIZ of 16, a 20-character name
  // keeps its first 15 characters and the zero goes to index 15.
  const size_t n = strnlen(name, sizeof ifr.ifr_name - 1);
  memcpy(ifr.ifr_name, name, n);
  ifr.ifr_name[n] = '\0';
}

// wan_hwaddr from the device the request names, when it can be read.
void store_hwaddr(int fd, struct ifreq &ifr) {
  if (fd < 0 || ioctl(fd, SIOCGIFHWADDR, &ifr)) return;
  // Six two-digit bytes and five colons make 17 characters, plus the terminator.
  char text[18];
  ether_etoa(reinterpret_cast<unsigned char *>(ifr.ifr_hwaddr.sa_data), text);
  nvram_set("wan_hwaddr", text);
}

void mac_plus(char *mac, int n) {
  for (int i = 0; i < n; i++) MAC_ADD(mac);
}

// The first rule that applies: a cloned MAC, the wireless client's derived
// one, or the board's default WAN MAC.
void choose_mac(char *mac, const char *proto, const char *client, const char *device) {
  const char *clone = nvram_safe_get("def_hwaddr");
  char sys[18];
  // The clone needs both the switch and a usable address; an empty or all-zero def_hwaddr falls
  // through to the rules below.
  if (nvram_matchi("mac_clone_enable", 1) && *clone && !is(clone, "00:00:00:00:00:00")) {
    snprintf(mac, 18, "%s", clone);
    return;
  }
  bool swap = nvram_matchi("port_swap", 1);
  const char *et1 = nvram_safe_get("et1macaddr");
  // When getSTA names the client, start_wan has already made it the device of the PPP methods, so
  // the first test holds for them. The protocol list matters for a client that came from getWET,
  // whose name may differ from the device.
  if (client &&
      (is(client, device) || is(proto, "l2tp") || is(proto, "pppoe") || is(proto, "pppoe_dual") || is(proto, "pptp"))) {
    if (swap) {
      if (*et1) {
        snprintf(mac, 18, "%s", et1);
        mac_plus(mac, 2);
      } else {
        snprintf(mac, 18, "%s", nvram_safe_get("et0macaddr"));
        mac_plus(mac, 3);
      }
    } else if (getRouterBrand() == BOARD_PCI_WAN_MAC) {
      snprintf(mac, 18, "%s", nvram_safe_get("pci/1/1/macaddr"));
    } else {
      snprintf(mac, 18, "%s", getSystemMac(sys, sizeof sys));
      mac_plus(mac, 2);
    }
    return;
  }
  get_wan_default_hwaddr(mac, 18, proto);
}

// The methods whose face can be a ppp interface. For these start_wan sets MAC and MTU on the
// underlying device instead of the face.
bool ppp_proto(const char *proto) {
  return is(proto, "pppoe") || is(proto, "pppoe_dual") || is(proto, "pptp") || is(proto, "l2tp");
}

// An unset or non-numeric wan_mtu is the factory default 1500, not 0 (which
// would clamp to 576 and, below 1280, cost the interface its IPv6).
int clamp_mtu(const char *proto) {
  const char *v = nvram_safe_get("wan_mtu");
  // A negative number is outside the range and counts as unparsed, so it too becomes 1500.
  auto parsed = parse_int(v, 0, 2147483647);
  int m = static_cast<int>(parsed.value_or(1500));
  int r = m;
  if (is(proto, "pppoe") || is(proto, "pppoe_dual")) {
    // With mtu_enable at 0 the stored size is ignored: PPPoE takes 1492, which is 1500 less its 8
    // header bytes, and the switch is turned to 1. Otherwise the value is held to 576..1492, so
    // 1500 gives 1492, 1400 stays and 500 gives 576.
    if (nvram_match("mtu_enable", "0")) {
      nvram_set("mtu_enable", "1");
      r = 1492;
    } else if (m > 1492) {
      r = 1492;
    } else if (m < 576) {
      r = 576;
    }
  } else if (is(proto, "pptp") || is(proto, "l2tp")) {
    // The tunnel methods ignore mtu_enable and hold the value to 1200..1460: 1500 becomes 1460 and
    // 1000 becomes 1200.
    if (m > 1460)
      r = 1460;
    else if (m < 1200)
      r = 1200;
  } else if (nvram_match("mtu_enable", "0")) {
    // For the remaining methods mtu_enable at 0 means 1500. With it on there is only the lower
    // bound of 576, so a larger size such as 9000 is kept.
    r = 1500;
  } else if (m < 576) {
    r = 576;
  }
  // The !parsed test is needed for text that does not parse: m and r can then both be 1500, and
  // without it the bad text would stay in the store.
  if (r != m || !parsed) nvram_seti("wan_mtu", r);
  return r;
}

// Has to run before pppd is started. The directory comes first because the links are made in it,
// and the unlinks clear what an earlier session left there.
void prepare_ppp_dir() {
  make_ppp_dir();
  for (const char *link : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down"}) relink("/sbin/rc", link, "wan");
  unlink("/tmp/ppp/log");
  unlink("/tmp/ppp/connect-log");
  unlink("/tmp/ppp/set-pppoepid");
}

// The unset matters as much as the set: without it the name from an earlier start would outlive a
// switched-off pptp_iptv.
void iptv_rule() {
  if (nvram_matchi("pptp_iptv", 1))
    nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
  else
    nvram_unset("tvnicfrom");
}

const char *underlay_ifname() {
  const char *sta = getSTA();
  return sta ? sta : nvram_safe_get("wan_ifname");
}

// wan_get_dns is emptied first, so that get_dns_list no longer returns the servers of an earlier
// lease while the new one is being asked for.
void underlay_dhcp() {
  nvram_set("wan_get_dns", "");
  start_udhcpc(underlay_ifname(), nullptr, nullptr);
}

// Reads an address of ppp0 (SIOCGIFADDR or SIOCGIFDSTADDR), trying four
// times; the last read stands even when it failed.
void read_ppp0_addr(int fd, unsigned long request, char *out, size_t size) {
  struct ifreq ifr = {};
  set_request_name(ifr, "ppp0");
  // The pause follows each failed try, the last one included, so a link without an address costs
  // four seconds per call.
  for (int i = 0; i < 4; i++) {
    if (fd >= 0 && !ioctl(fd, request, &ifr)) break;
    perror("ppp0");
    sleep(1);
  }
  const struct sockaddr_in *in = request == SIOCGIFDSTADDR
                                     ? reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_dstaddr)
                                     : reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr);
  inet_ntop(AF_INET, &in->sin_addr, out, static_cast<socklen_t>(size));
}

// Completes the WAN from here for a demand link: it brings ppp0 up, stores the addresses found on
// it and calls wan_done. The action argument is the action_service value that asks for an
// immediate dial.
void demand_completion(int fd, const char *action) {
  for (int i = 0; i < 6; i++) {
    if (!ifconfig("ppp0", IFUP, nullptr, nullptr)) break;
    sleep(1);
  }
  char addr[INET_ADDRSTRLEN];
  read_ppp0_addr(fd, SIOCGIFADDR, addr, sizeof addr);
  // Address, netmask and gateway must be in the store before wan_done, which reads them for the
  // default route and the address check. The peer of the point-to-point link serves as gateway,
  // hence the single-host netmask.
  nvram_set("wan_ipaddr", addr);
  nvram_set("wan_netmask", "255.255.255.255");
  read_ppp0_addr(fd, SIOCGIFDSTADDR, addr, sizeof addr);
  nvram_set("wan_gateway", addr);
  wan_done("ppp0");
  if (nvram_match("action_service", action)) {
    sleep(3);
    start_force_to_dial();
    nvram_unset("action_service");
  }
}

// Adds or deletes one host route per IPv4 server, which keeps lookups working on the underlay
// without a default route. The list is built afresh on each call, so wan_dns and wan_get_dns must
// not change between an add and its matching delete.
void dns_host_routes(const char *ifname, const char *gateway, bool add) {
  dns_lists *l = get_dns_list(0);
  for (const std::string &s : l->dns_server) {
    if (add)
      route_add(ifname, 0, s.c_str(), gateway, "255.255.255.255");
    else
      route_del(ifname, 0, s.c_str(), gateway, "255.255.255.255");
  }
  free_dns_list(l);
}

void start_pppoe_link(int fd, int mode) {
  // The options are written before anything is stopped, so a failure here leaves the running
  // clients alone.
  if (write_pppoe_options()) return;
  prepare_ppp_dir();
  stop_dhcpc();
  stop_pptp();
  stop_process("pppd", "PPP daemon");
  start_pppmodules();
  log_eval_va("pppd", "file", "/tmp/ppp/options.pppoe", nullptr);
  // A demand link is completed at once. Otherwise the redialer is started, but only in mode 0.
  if (nvram_matchi("ppp_demand", 1))
    demand_completion(fd, "start_pppoe");
  else if (mode == 0)
    start_redial();
}

void start_pppoe_dual_link(int mode) {
  iptv_rule();
  // With DHCP on the underlay only the client is started here; the dial at the end of this
  // function belongs to the static case.
  if (nvram_matchi("pptp_use_dhcp", 1)) {
    underlay_dhcp();
    return;
  }
  const char *sta = getSTA();
  const char *iface = sta ? sta : nvram_safe_get("wan_iface");
  const char *gw = nvram_safe_get("pptp_wan_gateway_static");
  ifconfig(iface, IFUP, nvram_safe_get("wan_ipaddr_static"), nvram_safe_get("wan_netmask_static"));
  dns_to_resolv();
  // The server routes go in before the default route is taken out, so that names can still be
  // resolved when start_pppoe_dual runs.
  dns_host_routes(iface, gw, true);
  route_del(iface, 0, "0.0.0.0", gw, "0.0.0.0");
  start_firewall();
  start_pppoe_dual(mode);
}

void start_pptp_link(int mode) {
  iptv_rule();
  stop_dhcpc();
  stop_pppoe();
  stop_vpn_modules();
  log_mask_secret(nvram_safe_get("ppp_passwd"));
  // Only mode 0 loads the modules and writes the secrets; another mode relies on those of an
  // earlier start. The underlay and its routes below are set up in both cases.
  if (mode == 0) {
    start_pppmodules();
    insmod("gre");
    insmod("pptp");
    if (write_pptp_options(nvram_safe_get("pptp_server_name"))) return;
    auto user = ppp_word("ppp_username", nvram_safe_get("ppp_username"));
    auto pass = ppp_word("ppp_passwd", nvram_safe_get("ppp_passwd"));
    // ppp_word refuses control characters, so a line break in a name or password cannot begin a
    // second entry in the secrets files.
    if (!user || !pass) return;
    // The fields are client, server, secret and allowed addresses. User "joe" with password "abc"
    // gives: "joe" * "abc" *, where the stars accept any server name and any address.
    std::string line = *user + " * " + *pass + " *\n";
    make_ppp_dir();
    for (const char *path : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
      if (write_file_atomic(path, line, 0600)) {
        perror(path);
        return;
      }
    }
    if (writeprocsysnet("ipv4/ip_forward", "1")) perror("/proc/sys/net/ipv4/ip_forward");
  }
  const char *underlay = underlay_ifname();
  nvram_set("pptp_ifname", underlay);
  if (nvram_matchi("pptp_use_dhcp", 1)) {
    nvram_set("wan_get_dns", "");
    // Cleared before the client starts, or the wait below would end at once on the flag of an
    // earlier lease. The wait lasts at most 60 seconds, and the start goes on even if the flag
    // never came.
    nvram_unset("dhcpc_done");
    start_udhcpc(underlay, nullptr, nullptr);
    for (int i = 0; i < 60 && !nvram_matchi("dhcpc_done", 1); i++) sleep(1);
    stop_dhcpc();
    if (write_pptp_options(nvram_safe_get("pptp_server_ip"))) return;
  } else {
    std::string gw = nvram_safe_get("pptp_wan_gateway");
    ifconfig(underlay, IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));
    dns_to_resolv();
    dns_host_routes(underlay, gw.c_str(), true);
    // This default route exists only for the lookup of the server name. It and the DNS host routes
    // are taken out again right after, before pppd runs.
    route_add(underlay, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
    char server[64];
    getIPFromName(nvram_safe_get("pptp_server_name"), server, sizeof server);
    route_del(underlay, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
    dns_host_routes(underlay, gw.c_str(), false);
    nvram_set("pptp_server_ip", server);
    if (gw != "0.0.0.0") route_add(underlay, 0, server, gw.c_str(), "255.255.255.255");
  }
  log_eval_va("pppd", "file", "/tmp/ppp/options.pptp", nullptr);
  if (nvram_matchi("ppp_demand", 1)) {
    if (nvram_match("action_service", "start_pptp") || nvram_match("action_service", "start_l2tp")) {
      start_force_to_dial();
      nvram_unset("action_service");
    } else {
      // The activity listener stays as a daemon; do not wait for it.
      pid_t pid;
      argv_builder("listen").addf("%.31s", nvram_safe_get("lan_ifname")).run_bg(&pid, "/dev/null");
    }
  }
  stop_wland();
  // The rules loaded at the top of start_wan predate pptp_ifname and the tunnel, so they are built
  // again here.
  stop_firewall();
  start_firewall();
  start_wland();
}

void start_3g_link(int mode) {
  // Switching usb_enable on is committed as well, so it lasts beyond this start, and the drivers
  // are loaded before the dial.
  if (!nvram_matchi("usb_enable", 1)) {
    nvram_seti("usb_enable", 1);
    nvram_async_commit();
    start_usb_drivers(1);
  }
  stop_dhcpc();
  stop_pptp();
  prepare_ppp_dir();
  start_3g_dial(mode);
}

// What a connection method's start is given.
struct wan_link {
  int fd;  // the raw socket of the WAN start
  int mode;
  // Points into start_wan's own buffer, so a method must not keep it after it returns.
  const char *face;
};

void start_static_link(const wan_link &l) {
  // Nothing is forwarded between the address and the rule set built for it.
  set_ip_forward('0');
  ifconfig(l.face, IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));
  wan_done(l.face);
  log_eval_va("gratarp", l.face, nullptr);
}

// Does not call wan_done, because the address is unknown until a lease arrives.
void start_dhcp_link(const wan_link &l) { start_udhcpc(l.face, nullptr, nullptr); }

// The connection method of each wan_proto; any other value is a static
// address.
struct wan_method {
  std::string_view proto;
  void (*start)(const wan_link &);
};
// "disabled" has no entry because start_wan returns before the lookup; without that return it
// would fall to the static start.
constexpr wan_method wan_methods[] = {
    {"3g", [](const wan_link &l) { start_3g_link(l.mode); }},
    {"pppoe", [](const wan_link &l) { start_pppoe_link(l.fd, l.mode); }},
    {"pppoe_dual", [](const wan_link &l) { start_pppoe_dual_link(l.mode); }},
    {"dhcp", start_dhcp_link},
    {"dhcp_auth", start_dhcp_link},
    {"heartbeat", start_dhcp_link},
    {"pptp", [](const wan_link &l) { start_pptp_link(l.mode); }},
    {"l2tp",
     [](const wan_link &l) {
       iptv_rule();
       if (nvram_matchi("l2tp_use_dhcp", 1))
         underlay_dhcp();
       else
         start_l2tp(l.mode);
     }},
};

}  // namespace

// Guards the LAN: start_wan and stop_wan leave the address of such an interface alone, since
// clearing it would cut off the router's own network.
bool wan_face_is_lan(const char *face) { return is(face, "br0") || is(face, nvram_safe_get("lan_ifname")); }

int start_wan(int mode) {
  char face[IFNAMSIZ + 16];
  safe_get_wan_face(face, sizeof face);
  std::string proto = nvram_safe_get("wan_proto");
  const char *p = proto.c_str();

  if (const char *sta = getSTA()) {
    // Gives the wireless client's interface up to ten seconds to appear, then goes on either way.
    for (int i = 0; i < 10 && !ifexists(sta); i++) sleep(1);
  }
  rmmod("n_hdlc");
  if (!is(face, "wwan0")) eval_va("ifconfig", nvram_safe_get("wan_ifname"), "allmulti", "promisc", nullptr);
  // Loaded before the device is brought up, so that the link does not come up without rules.
  start_firewall();
  if (nvram_matchi("wan_testmode", 1)) {
    fprintf(stderr, "[SERVICE WAN] testmode\n");
    mode = 0;
  }

  std::string wan_ifname = nvram_safe_get("wan_ifname");
  if ((!nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 1)) || nvram_match("wan_vdsl", "0")) stop_igmprt();
  if (const char *sta = getSTA()) wan_ifname = sta;

  raw_socket s;
  if (s.fd() < 0) return 0;

  // A face such as ppp0 may not exist yet, so the PPP methods prepare the device underneath.
  std::string device = ppp_proto(p) ? wan_ifname : std::string(face);
  struct ifreq ifr = {};
  set_request_name(ifr, device.c_str());
  if (!wan_face_is_lan(device.c_str())) ifconfig(device.c_str(), 0, nullptr, nullptr);

  const char *client = getSTA();
  if (!client) client = getWET();

  char mac[18];
  choose_mac(mac, p, client, device.c_str());
  unsigned char e[6] = {};
  // A text that does not parse is turned into the all-zero address, so one test below covers both
  // cases.
  if (ether_atoe(mac, e)) memset(e, 0, sizeof e);
  if (!is(p, "disabled")) {
    static const unsigned char zero[6] = {};
    if (!memcmp(e, zero, sizeof e)) {
      perror("Write WAN mac fail : \n");
    } else {
      ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
      memcpy(ifr.ifr_hwaddr.sa_data, e, sizeof e);
      // The device is taken down first because many drivers refuse a new address while running. A
      // wireless client, the bridge and wwan0 keep the address they have.
      if (!client && !is(face, "br0") && !is(face, "wwan0")) {
        eval_va("ifconfig", device.c_str(), "down", nullptr);
        ioctl(s.fd(), SIOCSIFHWADDR, &ifr);
      }
    }
  }

  int mtu = clamp_mtu(p);
  // For the PPP methods wan_mtu describes the session, not the device, which gets getMTU's value.
  // So does a plain 1500, while DHCP with 1400 sets 1400. ifr_mtu shares its storage with
  // ifr_hwaddr, so this must come after the MAC was set.
  ifr.ifr_mtu = ppp_proto(p) || mtu == 1500 ? getMTU(device.c_str()) : mtu;
  ioctl(s.fd(), SIOCSIFMTU, &ifr);

  char txq[32];
  eval_va("ifconfig", face, "txqueuelen", getTXQ(face, txq, sizeof txq), nullptr);

  if (is(p, "disabled")) {
    // A disabled WAN still records its MAC and runs wan_done, which does the LAN-side work and
    // skips the default route.
    store_hwaddr(s.fd(), ifr);
    s.close_now();
    wan_done(face);
    return 0;
  }

  ifconfig(device.c_str(), IFUP, nullptr, nullptr);
  if (nvram_match("wl0_mode", "infra")) {
    eval_va("wl", "infra", "0", nullptr);
    eval_va("wl", "ssid", nvram_safe_get("wl0_ssid"), nullptr);
  }
  set_host_domain_name();
  nvram_set("pppd_pppifname", "");
  nvram_set("3gdata", "");

  const wan_link link = {.fd = s.fd(), .mode = mode, .face = face};
  const wan_method *m = std::ranges::find(wan_methods, std::string_view(p), &wan_method::proto);
  (m != std::end(wan_methods) ? m->start : start_static_link)(link);

  // A ppp interface has no Ethernet address, so the MAC is then read from wan_ifname. The name is
  // set again because the request still holds the device.
  set_request_name(ifr, strncmp(face, "ppp", 3) ? face : nvram_safe_get("wan_ifname"));
  store_hwaddr(s.fd(), ifr);
  s.close_now();
  if (is(p, "l2tp")) {
    // Bounded: a kernel that keeps accepting deletions must not hang the start.
    for (int i = 0; i < 256 && !route_del(face, 0, nullptr, nullptr, nullptr); i++) {
    }
  }
  br_set_stp_state("br0", getBridgeSTP("br0"));
  return 0;
}

// wan_done calls this near its end, when the default route and resolver files are in place for the
// restarted daemons.
int start_wan_service(void) {
  stop_process_monitor();
  stop_ddns();
  start_process_monitor();
  start_ddns();
  return 0;
}
