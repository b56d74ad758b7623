// PPPoE links: the options file "/tmp/ppp/options.pppoe" (0600: it holds the
// password) for "pppoe" and dual access, the VDSL VLANs under it, the
// secondary pppoecd client and its disconnect callback, the dial trigger,
// the redial daemon, the PPP modules and the PPPoE stops.
// Reads: wan_proto, wan_ifname, wan_iface, wan_vdsl, dtag_vlan8, dtag_bng,
// ppp_username, ppp_passwd, ppp_demand, ppp_idletime, ppp_redialperiod,
// pppoe_service, pppoe_host_uniq, ppp_compression, ppp_mppe, ppp_mlppp,
// ppp_asyncmap, ppp_debug, mtu_enable, wan_mtu, pppoe_ppp_mtu,
// pppoe_ppp_mru, ipv6_enable, pptp_use_dhcp, wan_ipaddr_static,
// wan_netmask_static, wan_gateway, l2tp_server_name, action_service, and
// per pppoecd link ppp_username/_1, ppp_passwd/_1, ppp_demand/_1,
// ppp_service/_1, ppp_ac/_1, ppp_static, ppp_static_ip, pppoe_pid%d.
// Writes: tvnicfrom, pppoe_ifname%d, wan_ipaddr/_1, wan_netmask/_1,
// wan_gateway/_1, wan_get_dns/_1; /tmp/dhcpc_tv, /tmp/ppp/redial,
// /tmp/ppp/set-pppoepid. Runs vconfig, ifconfig, pppd, pppoecd, redial,
// ping, insmod, rmmod.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// A module stands after those it needs: slhc before ppp_generic, ppp_generic before pppox, and
// pppox before pppoe.
constexpr const char *ppp_modules_load =
    "zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate ppp_async ppp_synctty ppp_mppe pppox "
    "pppoe";
// The reverse direction, since a module in use cannot be removed: pppoe goes before pppox, and
// both go before ppp_generic. The two zlib modules are not in this list and stay loaded.
constexpr const char *ppp_modules_unload =
    "pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc crc-ccitt";

// Idle seconds from ppp_idletime minutes; an unusable value is no idle
// limit rather than a number pppd would read differently.
long long idle_seconds(void) {
  // The upper limit keeps the seconds within a 32-bit int: 35791394 * 60 is 2147483640, just under
  // 2147483647.
  return checked_int("pppoe", "ppp_idletime", nvram_safe_get("ppp_idletime"), 0, 35791394).value_or(0) * 60;
}

// An empty setting is passed over without a log entry, while one that is no number up to 65535
// goes through checked_int's refusal. Zero counts as not set, so the caller leaves its line out of
// the options file.
std::optional<long long> positive(const char *key) {
  const char *v = nvram_safe_get(key);
  if (!*v) return std::nullopt;
  auto n = checked_int("pppoe", key, v, 0, 65535);
  if (!n || *n == 0) return std::nullopt;
  return n;
}

// The name must be the one vconfig forms under DEV_PLUS_VID, which pads the id to four digits:
// eth0 with id 7 becomes eth0.0007. With another name the existence test and the ifconfig call
// would miss the new interface.
void vlan_add(const std::string &base, const char *vid, const std::string &name) {
  if (ifexists(name.c_str())) return;
  eval_va("vconfig", "set_name_type", "DEV_PLUS_VID", nullptr);
  eval_va("vconfig", "add", base.c_str(), vid, nullptr);
  eval_va("ifconfig", name.c_str(), "up", nullptr);
}

void vlan_rem(const std::string &name) {
  if (ifexists(name.c_str())) eval_va("vconfig", "rem", name.c_str(), nullptr);
}

// vlan_rem passes over a VLAN that does not exist, so this can run on each start, whether or not
// VDSL was used before.
void remove_vdsl_vlans(const std::string &base) {
  if (base == "eth0") {
    vlan_rem(base + ".0007");
    vlan_rem(base + ".0008");
  } else {
    vlan_rem(base + ".0008");
    vlan_rem(base + ".0007");
  }
}

// The interface PPPoE runs on: for VDSL the data VLAN 7 (and the IPTV VLAN
// 8 with its own DHCP client), else wan_ifname.
std::string pppoe_nic(bool dual) {
  std::string ifname = nvram_safe_get("wan_ifname");
  // A wan_ifname such as vlan2 is itself a VLAN, so the VDSL VLANs are put on eth0 instead; any
  // other name serves as the base itself.
  std::string base = ifname.rfind("vlan", 0) == 0 ? "eth0" : ifname;
  if (dual || !nvram_matchi("wan_vdsl", 1)) {
    // VLANs left from an earlier VDSL setup are removed when the link no longer uses them. Dual
    // access looks for them under wan_ifname itself, not under the derived base.
    remove_vdsl_vlans(dual ? ifname : base);
    return ifname;
  }
  if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 0)) {
    std::string tv = base + ".0008";
    vlan_add(base, "8", tv);
    nvram_set("tvnicfrom", tv.c_str());
    // The link must exist before start_udhcpc, which is given this path along with a pid file of
    // its own.
    relink("/sbin/rc", "/tmp/dhcpc_tv", "pppoe");
    start_udhcpc(tv.c_str(), "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv");
  }
  std::string data = base + ".0007";
  vlan_add(base, "7", data);
  return data;
}

// The whole options file; "" when a value it cannot do without was refused
// (each refusal logged under its key).
std::string pppoe_options_text(bool dual, const std::string &nic) {
  config_lines c("pppoe");
  // Dual access never dials on demand, whatever ppp_demand says, so it takes the persist branch
  // below.
  const bool demand = !dual && nvram_matchi("ppp_demand", 1);
  if (demand) c.fixed("connect true");
  std::string plugin = "plugin /usr/lib/rp-pppoe.so";
  if (const char *svc = nvram_safe_get("pppoe_service"); *svc) {
    // A refused service name only drops this option and the file is still written. The same holds
    // for a bad host-uniq, but not for the interface, user name or password.
    if (auto w = ppp_word("pppoe_service", svc)) plugin += " rp_pppoe_service " + *w;
  }
  if (const char *uniq = nvram_safe_get("pppoe_host_uniq"); *uniq) {
    if (parse_hex(uniq))
      plugin += std::string(" host-uniq ") + uniq;
    else
      log_refused("pppoe", "pppoe_host_uniq", uniq, "not an even number of hex digits");
  }
  // The plugin line comes before the nic line because pppd knows the plugin's options only once it
  // has loaded it.
  c.fixed(plugin);
  auto nicname = checked_ifname("pppoe", "wan_ifname", nic);
  if (!nicname) return "";
  // The nic- prefix lets the plugin take an interface by any name, for example nic-eth0.0007.
  c.fixed("nic-" + *nicname);
  c.fixed(nvram_matchi("ppp_compression", 1) ? "mppc" : "noccp\nnomppc");
  c.fixed("noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp");
  if (const char *mppe = nvram_safe_get("ppp_mppe"); *mppe)
    c.add("ppp_mppe", mppe);
  else
    c.fixed("nomppe");
  if (nvram_matchi("ppp_mlppp", 1)) c.fixed("mp");
  // Both values are quoted before either is tested, so that one start logs both refusals. An empty
  // value is not a refusal: ppp_word gives two quotes for it.
  auto user = ppp_word("ppp_username", nvram_safe_get("ppp_username"));
  auto pass = ppp_word("ppp_passwd", nvram_safe_get("ppp_passwd"));
  if (!user || !pass) return "";
  c.fixed("usepeerdns\nuser " + *user + "\npassword " + *pass);
  c.fixed(nvram_matchi("ppp_asyncmap", 1) ? "asyncmap 0" : "default-asyncmap");
  // With mtu_enable one setting serves both directions: 1492 gives "mtu 1492" and "mru 1492".
  // Otherwise each has its own key, and a missing or zero value leaves pppd's default in force.
  if (nvram_matchi("mtu_enable", 1)) {
    if (auto m = positive("wan_mtu")) c.fixed("mtu " + std::to_string(*m) + "\nmru " + std::to_string(*m));
  } else {
    if (auto m = positive("pppoe_ppp_mtu")) c.fixed("mtu " + std::to_string(*m));
    if (auto m = positive("pppoe_ppp_mru")) c.fixed("mru " + std::to_string(*m));
  }
  if (nvram_matchi("ppp_debug", 1)) c.fixed("debug");
  if (demand) {
    // Five minutes give idle 300 and an echo interval of 600, so the echoes stay rarer than the
    // idle limit. Zero turns both off. The address pair only stands in until the peer answers; the
    // two ipcp-accept lines let negotiation replace it.
    long long idle = idle_seconds();
    c.fixed("demand\nidle " + std::to_string(idle) + "\n10.112.112.112:10.112.112.113\nlcp-echo-interval " +
            std::to_string(idle * 2) +
            "\nlcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\nipcp-accept-local\nktune");
  } else {
    // With an echo every 3 seconds and 20 unanswered ones allowed, a dead peer is noticed after
    // about a minute, and persist makes pppd dial again.
    c.fixed("persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive");
  }
  if (nvram_matchi("ipv6_enable", 1)) {
    // The comma separates the local from the remote interface identifier. Dual access leaves both
    // open; a demand link names a remote one, since its interface exists before any peer has
    // answered.
    if (dual)
      c.fixed("ipv6 ,");
    else
      c.fixed(demand ? "+ipv6\nipv6 ,::123" : "+ipv6");
  }
  return c.text();
}

// Returns 0 only when a complete new file is in place. The interface is prepared first, because
// its name goes into the text, so the VLANs may have changed even when a value is then refused.
int write_options(bool dual) {
  std::string nic = pppoe_nic(dual);
  std::string text = pppoe_options_text(dual, nic);
  if (text.empty()) {
    // pppd must not dial with the file of an earlier start.
    unlink("/tmp/ppp/options.pppoe");
    ost_loginfo("pppoe", "/tmp/ppp/options.pppoe not written: a value was refused\n");
    return -1;
  }
  make_ppp_dir();
  if (write_file_atomic("/tmp/ppp/options.pppoe", text, 0600)) {
    ost_loginfo("pppoe", "/tmp/ppp/options.pppoe: %s\n", strerror(errno));
    return -1;
  }
  return 0;
}

// Links the callbacks and clears what an earlier start left. The options file is not touched, so
// this can follow write_options.
void prepare_pppoe_files(void) {
  link_ppp_callbacks();
  unlink("/tmp/ppp/log");
  unlink("/tmp/ppp/connect-log");
  unlink("/tmp/ppp/set-pppoepid");
}

const char *underlay(void) {
  const char *sta = getSTA();
  return sta ? sta : nvram_safe_get("wan_ifname");
}

// Link 0 uses the plain key and the other link the suffixed one: ppp_demand becomes ppp_demand_1
// for n = 1.
std::string link_key(const char *key, int n) { return n ? std::string(key) + "_1" : std::string(key); }

// An address of ifname (SIOCGIFADDR or SIOCGIFDSTADDR), four tries; the
// last read stands even when it failed.
std::string read_addr(int fd, const char *ifname, unsigned long request) {
  // Zeroed at the start, so if no try succeeds the result is the all-zero address, not stack
  // contents. Failed tries cost a second each, four at most.
  struct ifreq ifr = {};
  snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
  for (int i = 0; i < 4; i++) {
    if (!ioctl(fd, request, &ifr)) break;
    perror(ifname);
    sleep(1);
  }
  const auto *in = request == SIOCGIFDSTADDR ? reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_dstaddr)
                                             : reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr);
  char addr[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &in->sin_addr, addr, sizeof addr);
  return addr;
}

// A running pppoecd by its pid: the number must name one, not a group or
// another program.
bool is_pppoecd(long long pid) {
  // The kernel ends comm with a newline, so the comparison includes it and matches the whole name,
  // not just its beginning.
  std::string comm = file_to_string(("/proc/" + std::to_string(pid) + "/comm").c_str());
  return comm == "pppoecd\n";
}

}  // namespace

int write_pppoe_options(void) { return write_options(false); }

int start_pppmodules(void) { return insmod(ppp_modules_load); }
int stop_pppmodules(void) { return rmmod(ppp_modules_unload); }

// Ends the other link types, prepares the underlay and starts pppd on it. When write_options
// fails, the old links are already down and nothing is dialled.
int start_pppoe_dual(int mode) {
  const std::string ifname = underlay();
  stop_pppoe();
  stop_pptp();
  stop_l2tp();
  stop_pppoe_dual();
  // Without DHCP the underlay gets its static address here, before anything is dialled over it.
  if (nvram_matchi("pptp_use_dhcp", 0))
    ifconfig(ifname.c_str(), IFUP, nvram_safe_get("wan_ipaddr_static"), nvram_safe_get("wan_netmask_static"));
  if (write_options(true)) return -1;
  // The ip-up and ip-down links have to be there before pppd starts, or it would find no callback
  // when the link comes up.
  prepare_pppoe_files();
  stop_dhcpc();
  stop_pptp();
  stop_process("pppd", "daemon");
  start_pppmodules();
  log_eval_va("pppd", "file", "/tmp/ppp/options.pppoe", nullptr);
  // Only mode 0 starts the redial daemon.
  if (mode == 0) start_redial();
  wan_done(nvram_safe_get("pppoe_ifname"));
  return 0;
}

// Starts pppoecd for link 0 or 1, with everything passed as arguments instead of an options file.
// A demand link is then configured here, since its interface exists before a connection does; any
// other link returns right after the start.
int start_pppoecd(int n) {
  const char *ifname = underlay();
  // Emptied so that the wait further down sees the name the new daemon reports and not that of an
  // earlier one.
  nvram_nset("", "pppoe_ifname%d", n);
  const bool demand = nvram_matchi(link_key("ppp_demand", n).c_str(), 1);
  std::string user = nvram_safe_get(link_key("ppp_username", n).c_str());
  std::string pass = nvram_safe_get(link_key("ppp_passwd", n).c_str());
  // Both are cut to 79 bytes, the same limit ppp_word keeps for pppd.
  user.resize(std::min<size_t>(user.size(), 79));
  pass.resize(std::min<size_t>(pass.size(), 79));
  // Must come after the cut, so that the masked text is the one on the command line, and before
  // log_run_bg, which is handed that command line.
  log_mask_secret(pass.c_str());
  auto mtu = checked_int("pppoe", "wan_mtu", nvram_safe_get("wan_mtu"), 576, 9000);
  auto period = checked_int("pppoe", "ppp_redialperiod", nvram_safe_get("ppp_redialperiod"), 5, 86400);
  if (!mtu || !period || !checked_ifname("pppoe", "wan_ifname", ifname)) return -1;
  argv_builder b("pppoecd");
  b.add(ifname, "-u", user, "-p", pass);
  b.add("-r", std::to_string(*mtu), "-t", std::to_string(*mtu));
  b.add("-i", demand ? std::to_string(idle_seconds()) : std::string("0"));
  // The redial period becomes a count of 5-second steps less one: 30 gives 30 / 5 - 1 = 5. The
  // minimum of 5 gives 0, so the number cannot become negative.
  b.add("-I", "10", "-T", "20", "-P", std::to_string(n), "-N", std::to_string(*period / 5 - 1));
  b.add("-C", "disconnected_pppoe");
  b.add_if(n == 0, "-R");
  if (const char *s = nvram_safe_get(link_key("ppp_service", n).c_str()); *s) b.add("-s", s);
  if (const char *ac = nvram_safe_get(link_key("ppp_ac", n).c_str()); *ac) b.add("-a", ac);
  if (n == 0 && nvram_matchi("ppp_static", 1)) {
    if (auto ip = checked_ipv4("pppoe", "ppp_static_ip", nvram_safe_get("ppp_static_ip")))
      b.add("-L", nvram_safe_get("ppp_static_ip"));
  }
  b.add("-k");

  make_ppp_dir();
  for (const char *link : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down", "/tmp/ppp/set-pppoepid"}) {
    relink("/sbin/rc", link, "pppoe");
  }
  unlink("/tmp/ppp/log");
  // pppoecd does not use this file, and a leftover would keep a password on disk.
  unlink("/tmp/ppp/options.pppoe");
  unlink("/tmp/ppp/connect-errors");
  start_pppmodules();
  pid_t pid;
  b.log_run_bg(&pid);

  if (!demand) return 0;
  // The socket only carries the address ioctls. Failing to open it still returns 0, because the
  // daemon has been started.
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  if (fd < 0) return 0;
  // pppoecd names its interface through set-pppoepid once it has one.
  std::string face;
  // Waits up to six seconds for a name that can also be brought up. If none appears, the code goes
  // on with what it has.
  for (int i = 0; i < 6; i++) {
    face = nvram_nget("pppoe_ifname%d", n);
    if (!face.empty() && !ifconfig(face.c_str(), IFUP, nullptr, nullptr)) break;
    sleep(1);
  }
  nvram_set(link_key("wan_ipaddr", n).c_str(), read_addr(fd, face.c_str(), SIOCGIFADDR).c_str());
  nvram_set(link_key("wan_netmask", n).c_str(), "255.255.255.255");
  nvram_set(link_key("wan_gateway", n).c_str(), read_addr(fd, face.c_str(), SIOCGIFDSTADDR).c_str());
  wan_done(face.c_str());
  // When the user asked for a start, the link is dialled at once instead of waiting for LAN
  // traffic. The request is then removed so that it does not count for a later start.
  if (nvram_match("action_service", "start_pppoe") || nvram_match("action_service", "start_pppoe_1")) {
    sleep(3);
    start_force_to_dial();
    nvram_unset("action_service");
  }
  close(fd);
  return 0;
}

// Run by pppoecd through its -C argument. It brings a demand link back to its waiting state: old
// daemon ended, stored state cleared, new daemon started, DNS services refreshed.
int disconnected_pppoe_main(int argc, char **argv) {
  auto n = argc > 1 && argv[1] ? parse_int(argv[1], 0, 1) : std::nullopt;
  if (!n) {
    log_refused("pppoe", "disconnected_pppoe link", argc > 1 && argv[1] ? argv[1] : "", "not 0 or 1");
    return 22;
  }
  const int link = static_cast<int>(*n);
  // A link without demand needs no restart here, and while an action is pending that action
  // decides what happens to the link.
  if (!nvram_matchi(link_key("ppp_demand", link).c_str(), 1) || !nvram_match("action_service", "")) return 0;
  const char *pid_text = nvram_nget("pppoe_pid%d", link);
  // Starting at 2 keeps out init and the values 0 and below, which kill would take as process
  // groups; 4194304 is the highest pid limit Linux allows. The name check guards against a stale
  // pid that now belongs to another program.
  if (auto pid = parse_int(pid_text, 2, 4194304); pid && is_pppoecd(*pid))
    kill(static_cast<pid_t>(*pid), SIGTERM);
  else if (*pid_text)
    log_refused("pppoe", link ? "pppoe_pid1" : "pppoe_pid0", pid_text, "names no running pppoecd");
  unlink(link ? "/tmp/ppp/link_1" : "/tmp/ppp/link");
  nvram_unset(link ? "pppoe_ifname1" : "pppoe_ifname0");
  // Cleared before the restart and the DNS refresh, so that the servers of the ended connection
  // are not carried over.
  nvram_set(link_key("wan_get_dns", link).c_str(), "");
  start_pppoecd(link);
  dns_to_resolv();
  restart_dnsmasq();
  stop_smartdns();
  start_smartdns();
  stop_unbound();
  start_unbound();
  return 0;
}

// Brings a link up now. l2tp and heartbeat have their own way to connect; for the others a single
// ping to the gateway is the traffic that makes a demand link dial.
int start_force_to_dial(void) {
  std::string gw = nvram_safe_get("wan_gateway");
  sleep(1);
  std::string proto = nvram_safe_get("wan_proto");
  if (proto == "l2tp") return l2tp_connect();
  if (proto == "heartbeat") return start_heartbeat(0);
  if (!checked_ipv4("wan", "wan_gateway", gw)) return -1;
  return argv_builder("ping").add("-c", "1", gw).run(nullptr, 3);
}

int start_redial(void) {
  // One daemon at a time. It is stopped before the period is checked, so a refused period leaves
  // none running.
  if (pidof("redial") > 0) stop_redial();
  auto period = checked_int("ppp", "ppp_redialperiod", nvram_safe_get("ppp_redialperiod"), 1, 86400);
  if (!period) return -1;
  make_ppp_dir();
  relink("/sbin/redial", "/tmp/ppp/redial", "pppoe");
  pid_t pid;
  // Started through the link, whose file name is still redial, so that pidof above finds it on the
  // next start.
  int r = argv_builder("/tmp/ppp/redial").add(std::to_string(*period)).run_bg(&pid);
  ost_logstart("ppp_redial", r);
  return r;
}

int stop_pppoe(void) {
  // Drops the record ip-up appended. start_pppoe_dual also comes through here, so this has to work
  // when no link is up.
  unlink("/tmp/ppp/link");
  stop_process("pppd", "pppoe process");
  if (nvram_matchi("wan_vdsl", 1)) {
    const char *iface = nvram_safe_get("wan_iface");
    eval_va("ifconfig", iface, "down", nullptr);
    eval_va("vconfig", "rem", iface, nullptr);
  }
  return 0;
}
