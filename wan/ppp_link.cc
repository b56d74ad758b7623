// PPP and heartbeat link callbacks: ip-up / ip-down from pppd, and the
// heartbeat client's login and logout.
// Reads: wan_proto, wan_ipaddr, wan_ifname, wan_gateway_buf,
// l2tp_server_ip, pptp_ifname, ppp_traffic, ppp_byte_in, ppp_byte_out,
// ppp_demand, lan_ifname; pppd's IFNAME, IPLOCAL, IPREMOTE, DNS1, DNS2,
// AC_NAME, SRV_NAME, MTU, BYTES_RCVD, BYTES_SENT.
// Writes: wan_iface, pppd_pppifname, pppoe_ifname, wan_ipaddr_buf,
// wan_ipaddr, wan_netmask, pptp_get_ip, l2tp_get_ip, wan_gateway,
// wan_get_dns, ppp_get_ac, ppp_get_srv, wan_run_mtu, 3gnetmodetoggle,
// ppp_byte_in, ppp_byte_out, ppp_byte_stamp; /tmp/ppp/link. Runs route,
// iptables (MASQUERADE on the PPTP underlay, heartbeat INPUT accept),
// listen.
// pppd's environment partly comes from the peer (AC and service names,
// addresses): addresses must be addresses, names are cleaned of anything
// but printable characters.
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/boot.h"
#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// The variable without its blanks, at most 127 characters; false when unset.
bool ppp_env(const char *name, std::string &out) {
  const char *v = getenv(name);
  if (!v) return false;
  out.clear();
  // The bound counts kept characters, so blanks do not use it up. A variable that holds only
  // blanks leaves out empty and still returns true, unlike an unset one.
  for (const char *p = v; *p && out.size() < 127; p++)
    if (*p != ' ' && *p != '\t') out += *p;
  return true;
}

// On a refusal out already holds the refused text, so a caller may use it only when this returns
// true.
bool ppp_env_addr(const char *name, std::string &out) {
  if (!ppp_env(name, out)) return false;
  return checked_ipv4("ppp", name, out).has_value();
}

// Printable text only; the peer chooses these names.
bool ppp_env_name(const char *name, std::string &out) {
  if (!ppp_env(name, out)) return false;
  std::string clean;
  // Bytes from 0x80 up fail this test whether char is signed or not. Blanks are already gone
  // through ppp_env, so the text AC "1" ends up as AC1.
  for (char c : out)
    if (c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '\\' && c != '`' && c != '$') clean += c;
  if (clean != out) ost_loginfo("ppp", "removed unsafe characters from %s\n", name);
  out = clean;
  return true;
}

// Byte counts, far below where a sum of two could overflow.
constexpr long long max_count = 999999999999999999LL;

// An unset or unusable count is 0, so a bad value from the environment leaves the stored total as
// it was. Two counts at max_count add up to 1999999999999999998, which still fits a long long.
long long ppp_env_count(const char *name) {
  std::string v;
  if (!ppp_env(name, v)) return 0;
  return parse_int(v, 0, max_count).value_or(0);
}

long long stored_count(const char *key) { return parse_int(nvram_safe_get(key), 0, max_count).value_or(0); }

// Returns 0, or the errno of a failed open, which is saved first because perror may change it. The
// text goes after whatever the file holds, without a newline; the link-down handlers remove the
// file.
int append_link(const char *text) {
  int fd = open("/tmp/ppp/link", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    int e = errno;
    perror("/tmp/ppp/link");
    return e;
  }
  size_t len = strlen(text);
  ssize_t n = write(fd, text, len);
  close(fd);
  (void)n;
  return 0;
}

void start_listen() {
  pid_t pid;
  argv_builder("listen").addf("%.31s", nvram_safe_get("lan_ifname")).run_bg(&pid, "/dev/null");
}

// The log is opened and closed around each message, so the heartbeat name does not stick to later
// messages of the same process.
void heartbeat_log(const char *msg) {
  openlog("heartbeat", LOG_PID, LOG_DAEMON);
  syslog(LOG_INFO, "%s", msg);
  closelog();
}

}  // namespace

// The ip-up callback: argv[1] is the interface that came up. The settings are stored first and
// wan_done runs last, so it finds the addresses, gateway and DNS servers of this connection.
int ipup_main(int argc, char **argv) {
  const char *arg1 = argc > 1 && argv[1] ? argv[1] : "";
  const char *arg2 = argc > 2 && argv[2] ? argv[2] : "";
  if (is(arg1, "wwan0") && is(arg2, "fastpath")) {
    wan_done("wwan0");
    return 0;
  }
  stop_process("listen", "activity listener");
  std::string ifname_env;
  // A refused name is emptied, so wan_iface is set to an empty string rather than to the refused
  // text or the name of an earlier link.
  if (ppp_env("IFNAME", ifname_env) && !checked_ifname("ppp", "IFNAME", ifname_env)) ifname_env.clear();
  nvram_set("wan_iface", ifname_env.c_str());
  if (check_action()) return -1;
  if (!checked_ifname("ppp", "ip-up interface", arg1 ? arg1 : "")) return EINVAL;
  std::string ifname = arg1;
  // A failure here ends the callback before the interface is configured or an address is stored.
  if (int e = append_link(ifname.c_str())) return e;

  std::string proto_s = nvram_safe_get("wan_proto");
  const char *proto = proto_s.c_str();
  nvram_set("pppd_pppifname", ifname.c_str());
  if (is(proto, "pppoe") || is(proto, "pppoe_dual")) nvram_set("pppoe_ifname", ifname.c_str());

  std::string v;
  if (ppp_env_addr("IPLOCAL", v)) {
    ifconfig(ifname.c_str(), IFUP, v.c_str(), "255.255.255.255");
    // Read before the branches below, since the first of them overwrites wan_ipaddr. There the new
    // address replaces it; for pptp and l2tp wan_ipaddr stays and the tunnel's address goes to a
    // key of its own.
    std::string old = nvram_safe_get("wan_ipaddr");
    if (is(proto, "pppoe") || is(proto, "pppoe_dual") || is(proto, "3g")) {
      nvram_set("wan_ipaddr_buf", old.c_str());
      nvram_set("wan_ipaddr", v.c_str());
      nvram_set("wan_netmask", "255.255.255.255");
      if (is(proto, "3g")) nvram_unset("3gnetmodetoggle");
    } else if (is(proto, "pptp")) {
      nvram_set("wan_ipaddr_buf", old.c_str());
      nvram_set("pptp_get_ip", v.c_str());
    } else if (is(proto, "l2tp")) {
      nvram_set("wan_ipaddr_buf", old.c_str());
      nvram_set("l2tp_get_ip", v.c_str());
    }
  }
  if (ppp_env_addr("IPREMOTE", v)) {
    nvram_set("wan_gateway", v.c_str());
    if (is(proto, "pptp")) {
      // The old default route has to go first, so that traffic leaves through the tunnel.
      // ipdown_main puts the route over wan_gateway_buf back.
      eval_va("route", "del", "default", nullptr);
      route_add(ifname.c_str(), 0, "0.0.0.0", v.c_str(), "0.0.0.0");
    }
  }
  // Either server may be missing: with both the text is "DNS1 DNS2", with DNS2 alone there is no
  // leading blank, and with neither the empty text clears what an earlier connection left.
  std::string dns;
  if (ppp_env_addr("DNS1", v)) dns = v;
  if (ppp_env_addr("DNS2", v)) {
    if (!dns.empty()) dns += ' ';
    dns += v;
  }
  nvram_set("wan_get_dns", dns.substr(0, 255).c_str());
  if (ppp_env_name("AC_NAME", v)) nvram_set("ppp_get_ac", v.c_str());
  if (ppp_env_name("SRV_NAME", v)) nvram_set("ppp_get_srv", v.c_str());
  if (ppp_env("MTU", v) && checked_int("ppp", "MTU", v, 0, 2147483647)) nvram_set("wan_run_mtu", v.c_str());
  wan_done(ifname.c_str());
  return 0;
}

// The ip-down callback, the reverse of ipup_main: it stops the services that need the link,
// restores the underlay's routing, adds up the traffic and, for a demand link, waits for new
// activity. It returns 1 when it has run through.
int ipdown_main(int, char **) {
  if (check_action()) return -1;
  run_user_scripts(".ipdown");
  led_control(LED_CONNECTED, LED_OFF);
  stop_ddns();
  stop_ntpc();
  unlink("/tmp/ppp/link");

  std::string proto = nvram_safe_get("wan_proto");
  if (proto == "l2tp") {
    nvram_set("wan_get_dns", "");
    dns_to_resolv();
    const char *wan_ifname = nvram_safe_get("wan_ifname");
    // The host route to the server is deleted with the buffered gateway. That gateway then becomes
    // wan_gateway again, and this must happen before route_add reads it for the new default route.
    route_del(wan_ifname, 0, nvram_safe_get("l2tp_server_ip"), nvram_safe_get("wan_gateway_buf"), "255.255.255.255");
    nvram_set("wan_gateway", nvram_safe_get("wan_gateway_buf"));
    route_add(wan_ifname, 0, "0.0.0.0", nvram_safe_get("wan_gateway"), "0.0.0.0");
  } else if (proto == "pptp") {
    // Removes the default route ipup_main set over the tunnel, then sets one over the gateway from
    // before the tunnel.
    eval_va("route", "del", "default", nullptr);
    nvram_set("wan_gateway", nvram_safe_get("wan_gateway_buf"));
    eval_va("route", "add", "default", "gw", nvram_safe_get("wan_gateway"), nullptr);
    eval_va("iptables", "-t", "nat", "-A", "POSTROUTING", "-o", nvram_safe_get("pptp_ifname"), "-j", "MASQUERADE",
            nullptr);
  }
  nvram_set("pppoe_ifname", "");
  nvram_set("pppd_pppifname", "");

  if (nvram_matchi("ppp_traffic", 1)) {
    char n[32];
    // The stored total grows by this session's bytes: 1000 stored and 250 received give 1250.
    // Without the stored part each reconnect would start the count again.
    snprintf(n, sizeof n, "%lld", stored_count("ppp_byte_in") + ppp_env_count("BYTES_RCVD"));
    nvram_set("ppp_byte_in", n);
    snprintf(n, sizeof n, "%lld", stored_count("ppp_byte_out") + ppp_env_count("BYTES_SENT"));
    nvram_set("ppp_byte_out", n);
    // Before this moment the clock has not been set since boot.
    time_t now = time(nullptr);
    snprintf(n, sizeof n, "%lld", now <= 1087818159 ? 0LL : static_cast<long long>(now));
    nvram_set("ppp_byte_stamp", n);
    nvram_async_commit();
  }
  // A demand link comes back when the LAN shows activity. The running listener is stopped first so
  // that there is only one; ipup_main stops it once the link is up.
  if (nvram_matchi("ppp_demand", 1) &&
      (proto == "pptp" || proto == "l2tp" || proto == "pppoe_dual" || proto == "pppoe")) {
    stop_process("listen", "activity listener");
    start_listen();
  }
  return 1;
}

// The heartbeat client's login callback, with the port, the link text and the server's source
// address as arguments. A failed append ends it before wan_done and before the firewall is opened.
int hb_connect_main(int argc, char **argv) {
  const char *port = argc > 1 && argv[1] ? argv[1] : "";
  const char *link = argc > 2 && argv[2] ? argv[2] : "";
  const char *source = argc > 3 && argv[3] ? argv[3] : "";
  heartbeat_log("The user has been logged in successfully\n");
  make_ppp_dir();
  if (int e = append_link(link)) return e;
  char face[IFNAMSIZ + 16];
  safe_get_wan_face(face, sizeof face);
  wan_done(face);
  std::string wan_ip = nvram_safe_get("wan_ipaddr");
  // Inserted at the head of INPUT, so that it matches before any rule that would drop the packet.
  // It admits only UDP from that source to this port and the WAN address.
  eval_va("iptables", "-I", "INPUT", "-i", face, "-p", "udp", "-s", source, "-d", wan_ip.c_str(), "--dport", port, "-j",
          "ACCEPT", nullptr);
  return 1;
}

// The argument "1" leaves the WAN running; any other argument, or none, stops it. The link file
// goes in both cases.
int hb_disconnect_main(int argc, char **argv) {
  heartbeat_log("The user has been logged out\n");
  if (!(argc > 1 && argv[1] && is(argv[1], "1"))) stop_wan();
  unlink("/tmp/ppp/link");
  return 0;
}
