// L2TP link: xl2tpd with "/tmp/xl2tpd/xl2tpd.conf", the pppd options
// "/tmp/ppp/options.l2tp" and the secrets files (0600), the static underlay
// and its route to the server, the tunnel's dial and the L2TP stop.
// Reads: wan_ifname, wan_ipaddr, wan_netmask, l2tp_use_dhcp,
// l2tp_wan_gateway, l2tp_server_name, l2tp_server_ip, l2tp_req_chap,
// l2tp_ref_pap, l2tp_req_auth, l2tp_encrypt, ppp_username, ppp_passwd,
// ppp_demand, ppp_idletime, mtu_enable, wan_mtu, ipv6_enable,
// action_service, lan_ifname.
// Writes: l2tp_server_ip; /tmp/ppp/pap-secrets, /tmp/ppp/chap-secrets,
// /proc/sys/net/ipv4/ip_forward. Runs insmod, xl2tpd, listen.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// Brings an L2TP link up in a fixed order: older links are stopped, a static underlay is set up
// when DHCP is off, the daemon's files are written from the store, xl2tpd starts and the dial goes
// to its control pipe. The builders return an empty string for a refused name, which
// write_or_report turns into a removed file and an aborted start. The server name ties the steps
// together: it is resolved into l2tp_server_ip, heads the LAC section and is the word the dial
// sends.
constexpr const char *l2tp_modules = "ipv6 udp_tunnel ip6_udp_tunnel l2tp_core l2tp_netlink l2tp_ppp";

// The LAC's name is a section header of xl2tpd's file and the word of its
// control command, the server a host for both: names or addresses only.
std::optional<std::string> server_value(const char *key) {
  const char *v = nvram_safe_get(key);
  if (parse_ipv4(v) || parse_domain(v)) return std::string(v);
  log_refused("l2tp", key, v, "not a host name or IPv4 address");
  return std::nullopt;
}

// Anything but a stored "0" gives "yes", so a missing or odd value keeps the option on.
const char *yes_no(const char *key) { return nvram_match(key, "0") ? "no" : "yes"; }

// Host routes to the DNS servers through gw. Removal needs the same ifname and gw as the add,
// which static_underlay ensures by calling it in pairs.
void dns_routes(const char *ifname, const char *gw, bool add) {
  dns_lists *l = get_dns_list(0);
  for (const std::string &s : l->dns_server)
    (add ? route_add : route_del)(ifname, 0, s.c_str(), gw, "255.255.255.255");
  free_dns_list(l);
}

std::string xl2tpd_conf_text(void) {
  auto name = server_value("l2tp_server_name");
  auto lns = server_value("l2tp_server_ip");
  // Both keys are looked up before this test, so one start logs both refusals.
  if (!name || !lns) return "";
  config_lines c("l2tp");
  c.fixed("[global]\nport = 1701\ndebug avp = no\ndebug network = no\ndebug packet = no\ndebug state = no\n"
          "debug tunnel = no");
  c.fixed("[lac " + *name + "]\nlns = " + *lns);
  c.fixed(std::string("require chap = ") + yes_no("l2tp_req_chap") + "\nrefuse pap = " + yes_no("l2tp_ref_pap") +
          "\nredial = yes\nredial timeout = 15\nrequire authentication = " + yes_no("l2tp_req_auth"));
  std::string user = nvram_safe_get("ppp_username");
  // A name of 100 bytes keeps its first 79; the min stops resize from padding a shorter one with
  // NULs.
  user.resize(std::min<size_t>(user.size(), 79));
  if (!c.add("ppp_username", "name = " + user)) return "";
  c.fixed("pppoptfile = /tmp/ppp/options.l2tp\nlength bit = yes");
  return c.text();
}

std::string l2tp_options_text(void) {
  auto user = ppp_word("ppp_username", nvram_safe_get("ppp_username"));
  if (!user) return "";
  config_lines c("l2tp");
  if (nvram_matchi("mtu_enable", 1)) {
    if (auto m = parse_int(nvram_safe_get("wan_mtu"), 1, 65535))
      c.fixed("mtu " + std::to_string(*m) + "\nmru " + std::to_string(*m));
  }
  c.fixed("defaultroute\nusepeerdns\nuser " + *user);
  if (nvram_matchi("ppp_demand", 1)) {
    // The limit keeps the product within a signed 32-bit number: 35791394 * 60 is 2147483640. A
    // stored 5 becomes "idle 300", and a refused value "idle 0".
    long long idle = checked_int("l2tp", "ppp_idletime", nvram_safe_get("ppp_idletime"), 0, 35791394).value_or(0);
    c.fixed("idle " + std::to_string(idle * 60) +
            "\nipcp-accept-remote\nipcp-accept-local\nnoipdefault\nconnect true\nktune");
  } else {
    // Building the text has this side effect when demand dialling is off, so the builder should
    // run once per start.
    start_redial();
  }
  c.fixed("default-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp");
  // MPPE takes its keys from the MS-CHAP exchange, so requiring it means requiring MS-CHAPv2 too.
  // It is negotiated through CCP, which is why "0" turns off both.
  c.fixed(nvram_match("l2tp_encrypt", "0") ? "nomppe\nnoccp" : "mppe required,stateless\nrequire-mschap-v2");
  c.fixed("novj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\nlcp-echo-adaptive\nlock\nnoauth");
  if (nvram_matchi("ipv6_enable", 1)) c.fixed("+ipv6");
  return c.text();
}

int write_or_report(const char *path, const std::string &text, mode_t mode) {
  // Empty text stands for a refused value. The old file is removed so that no daemon can run on
  // earlier settings.
  if (text.empty()) {
    unlink(path);
    ost_loginfo("l2tp", "%s not written: a value was refused\n", path);
    return -1;
  }
  if (write_file_atomic(path, text, mode)) {
    perror(path);
    return -1;
  }
  return 0;
}

int write_l2tp_files(void) {
  link_ppp_callbacks();
  relink("/dev/null", "/tmp/ppp/connect-errors", "l2tp");
  for (const char *dir : {"/var/run/xl2tpd", "/tmp/xl2tpd"}) {
    mkdir(dir, 0755);
    // mkdir fails harmlessly when the directory exists and is subject to the umask; chmod fixes
    // the mode in both cases.
    chmod(dir, 0755);
  }
  if (write_or_report("/tmp/xl2tpd/xl2tpd.conf", xl2tpd_conf_text(), 0644)) return -1;
  if (write_or_report("/tmp/ppp/options.l2tp", l2tp_options_text(), 0644)) return -1;
  auto user = ppp_word("ppp_username", nvram_safe_get("ppp_username"));
  auto pass = ppp_word("ppp_passwd", nvram_safe_get("ppp_passwd"));
  // The fields are client, server, secret and addresses; the stars match any server and any
  // address.
  std::string line = user && pass ? *user + " * " + *pass + " *\n" : "";
  for (const char *path : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"})
    if (write_or_report(path, line, 0600)) return -1;
  if (writeprocsysnet("ipv4/ip_forward", "1")) perror("/proc/sys/net/ipv4/ip_forward");
  return 0;
}

void static_underlay(const char *ifname) {
  std::string gw = nvram_safe_get("l2tp_wan_gateway");
  ifconfig(ifname, IFUP, nvram_safe_get("wan_ipaddr"), nvram_safe_get("wan_netmask"));
  dns_to_resolv();
  dns_routes(ifname, gw.c_str(), true);
  // This default route and the DNS routes exist only while the server's name is resolved. They go
  // again below, leaving a host route to the server, so the tunnel's own default route has no
  // rival.
  route_add(ifname, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  char server[64] = "0.0.0.0";
  if (auto name = server_value("l2tp_server_name")) getIPFromName(name->c_str(), server, sizeof server);
  route_del(ifname, 0, "0.0.0.0", gw.c_str(), "0.0.0.0");
  dns_routes(ifname, gw.c_str(), false);
  // Must be stored before write_l2tp_files runs, since xl2tpd_conf_text reads it as the lns.
  // stop_l2tp later uses it to find the route to delete.
  nvram_set("l2tp_server_ip", server);
  if (gw != "0.0.0.0") route_add(ifname, 0, server, gw.c_str(), "255.255.255.255");
}

}  // namespace

int l2tp_connect(void) {
  auto name = server_value("l2tp_server_name");
  if (!name) return -1;
  // Straight to the pipe: no shell ever sees the name.
  int fd = open("/var/run/xl2tpd/l2tp-control", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  // With O_NONBLOCK, opening a pipe that has no reader fails at once instead of hanging, so a dial
  // without a listening xl2tpd ends here.
  if (fd < 0) {
    ost_loginfo("l2tp", "/var/run/xl2tpd/l2tp-control: %s\n", strerror(errno));
    return -1;
  }
  // For the server vpn.example.net this sends "c vpn.example.net", which must equal the name in
  // the [lac ...] header.
  std::string cmd = "c " + *name + "\n";
  ssize_t n = write(fd, cmd.data(), cmd.size());
  close(fd);
  return n == static_cast<ssize_t>(cmd.size()) ? 0 : -1;
}

int start_l2tp(int mode) {
  const char *sta = getSTA();
  std::string ifname = sta ? sta : nvram_safe_get("wan_ifname");
  stop_pppoe();
  stop_pptp();
  // Has to come before static_underlay, which overwrites the l2tp_server_ip that the old route is
  // deleted by.
  stop_l2tp();
  insmod("n_hdlc");
  if (nvram_match("l2tp_use_dhcp", "0")) static_underlay(ifname.c_str());
  // Other modes skip the modules and files and start xl2tpd on the files already there.
  if (mode == 0) {
    start_pppmodules();
    insmod(l2tp_modules);
    if (write_l2tp_files()) return -1;
  }
  // The file written is the file read, whatever xl2tpd's built-in path.
  log_eval_va("xl2tpd", "-c", "/tmp/xl2tpd/xl2tpd.conf", "-p", "/var/run/xl2tpd.pid", nullptr);
  // Gives xl2tpd time to open its control pipe before l2tp_connect writes to it.
  sleep(1);
  if (!nvram_matchi("ppp_demand", 1)) return l2tp_connect();
  if (nvram_match("action_service", "start_l2tp")) {
    start_force_to_dial();
    // The request is used up here, so a later start in demand mode goes back to waiting for LAN
    // traffic through listen.
    nvram_unset("action_service");
  } else {
    pid_t pid;
    argv_builder("listen").addf("%.31s", nvram_safe_get("lan_ifname")).run_bg(&pid, "/dev/null");
  }
  return 0;
}

// Also runs at the head of start_l2tp, when there may be nothing to stop, so no step's result is
// checked.
int stop_l2tp(void) {
  route_del(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("l2tp_server_ip"), nullptr, "255.255.255.255");
  unlink("/tmp/ppp/link");
  stop_process("pppd", "daemon");
  stop_process("xl2tpd", "daemon");
  stop_process("listen", "connectivity listener");
  return 0;
}
