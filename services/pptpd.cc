// PPTP server: pptpd with "/tmp/pptpd/pptpd.conf", the pppd options of each
// client link "/tmp/pptpd/options.pptpd", the secrets (0600), the RADIUS
// client files, the link scripts with the per-user accounting kept on
// "/jffs"; and the PPTP pass-through modules (vpn_modules).
// Reads: pptpd_enable, pptpd_radius, pptpd_radserver, pptpd_radport,
// pptpd_acctport, pptpd_radpass, pptpd_forcemppe, pptpd_mtu, pptpd_mru,
// wan_wins, pptpd_wins1, pptpd_wins2, dnsmasq_enable, lan_ipaddr,
// lan_netmask, pptpd_dns1, pptpd_dns2, ipv6_enable, pptpd_bcrelay,
// lan_ifname, pptpd_conn, pptpd_lip, pptpd_rip, pptpd_ipdown_script,
// pptpd_auth, usb_enable, usb_storage, usb_automnt, usb_mntpoint,
// pptp_pass.
// Writes /tmp/pptpd/*, /tmp/pptp_connected (by the scripts),
// /tmp/pptp_peer.db, /jffs/etc/pptpd/pptp_peer.db. Runs insmod, rmmod,
// pptpd, /bin/cp.
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/ppp_scripts.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

// True when the three USB keys are 1 and the mount point is "jffs", or when jffs_mounted() says so
// by itself. start_pptpd and stop_pptpd both ask it before copying the accounting file, so loading
// and saving follow the same condition.
bool persistent_store(void) {
  return (nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) && nvram_matchi("usb_automnt", 1) &&
          nvram_match("usb_mntpoint", "jffs")) ||
         jffs_mounted();
}

// pptpd's address lists: addresses, ranges ("10.0.0.2-20") and commas.
bool address_list(const char *key, const char *v) {
  bool ok = *v && strspn(v, "0123456789.,-") == strlen(v);
  if (!ok) log_refused("pptpd", key, v, "not a list of addresses and ranges");
  return ok;
}

// An empty key adds nothing, and neither does a value that checked_ipv4 turns down, so one bad
// address costs its own line and not the whole options file.
void add_ipv4_line(config_lines &c, const char *fmt_word, const char *key) {
  const char *v = nvram_safe_get(key);
  if (*v && checked_ipv4("pptpd", key, v)) c.fixed(std::string(fmt_word) + " " + v);
}

std::string options_text(void) {
  config_lines c("pptpd");
  const bool radius = nvram_matchi("pptpd_radius", 1);
  if (radius)
    c.fixed("plugin radius.so\nplugin radattr.so\nradius-config-file /tmp/pptpd/radius/radiusclient.conf");
  // MPPE takes its keys from the MS-CHAP exchange, so the other authentication methods are refused
  // and MS-CHAPv2 is required. Allowing PAP or EAP here would also undermine the mppe line that
  // follows.
  c.fixed("lock\nname *\nnobsdcomp\nnodeflate\nauth\nrefuse-pap\nrefuse-eap\nrefuse-chap\nrefuse-mschap\n"
          "require-mschap-v2");
  c.fixed(nvram_matchi("pptpd_forcemppe", 1) ? "mppe required,stateless,no40,no56" : "mppe stateless");
  // The paths must match those start_pptpd writes. Fifteen unanswered echoes at 4 second intervals
  // end a dead link after about 60 seconds, which is also when ip-down gets to run for it.
  c.fixed("mppc\ndebug\nlogfd 2\nms-ignore-domain\nchap-secrets /tmp/pptpd/chap-secrets\n"
          "ip-up-script /tmp/pptpd/ip-up\nip-down-script /tmp/pptpd/ip-down\nproxyarp\nipcp-accept-local\n"
          "ipcp-accept-remote\nlcp-echo-failure 15\nlcp-echo-interval 4\nlcp-echo-adaptive");
  for (const char *key : {"pptpd_mtu", "pptpd_mru"}) {
    // key + 6 skips "pptpd_", so the nvram name doubles as the pppd option: "pptpd_mtu" holding
    // 1400 gives "mtu 1400". A value outside 128 to 16384 leaves the option out, and pppd keeps
    // its default.
    if (auto n = checked_int("pptpd", key, nvram_safe_get(key), 128, 16384))
      c.fixed(std::string(key + 6) + " " + std::to_string(*n));
  }
  const char *wins = nvram_default_get("wan_wins", "0.0.0.0");
  if (strcmp(wins, "0.0.0.0") != 0) add_ipv4_line(c, "ms-wins", "wan_wins");
  add_ipv4_line(c, "ms-wins", "pptpd_wins1");
  add_ipv4_line(c, "ms-wins", "pptpd_wins2");
  // With dnsmasq on, clients are sent to the router's own LAN address; otherwise they get the
  // servers of the DNS list directly. The two pptpd_dns keys are added in either case.
  if (nvram_matchi("dnsmasq_enable", 1)) {
    add_ipv4_line(c, "ms-dns", "lan_ipaddr");
  } else {
    dns_lists *l = get_dns_list(0);
    for (const std::string &s : l->dns_server) c.fixed("ms-dns " + s);
    free_dns_list(l);
  }
  add_ipv4_line(c, "ms-dns", "pptpd_dns1");
  add_ipv4_line(c, "ms-dns", "pptpd_dns2");
  if (nvram_matchi("ipv6_enable", 1)) c.fixed("+ipv6");
  return c.text();
}

bool radius_host(const char *v) { return parse_ipv4(v) || parse_domain(v); }

// Works only with RADIUS on and both server and password present. It returns nothing: a refused
// host or a failed write is reported, and start_pptpd carries on.
void write_radius(void) {
  const char *server = nvram_safe_get("pptpd_radserver");
  if (!nvram_matchi("pptpd_radius", 1) || !nvram_exists("pptpd_radserver") || !nvram_exists("pptpd_radpass")) return;
  // The host is checked once, before any file is touched, because the same text goes into the
  // authserver, acctserver and servers lines.
  if (!radius_host(server)) {
    log_refused("pptpd", "pptpd_radserver", server, "not a host name or IPv4 address");
    return;
  }
  mkdir("/tmp/pptpd/radius", 0744);
  config_lines c("pptpd");
  c.fixed("auth_order radius\nlogin_tries 4\nlogin_timeout 60\nradius_timeout 10\nnologin /etc/nologin\n"
          "servers /tmp/pptpd/radius/servers\ndictionary /etc/dictionary\nseqfile /var/run/radius.seq\n"
          "mapfile /etc/port-id-map\nradius_retries 3");
  std::string port = "radius";
  if (nvram_exists("pptpd_radport") && checked_port("pptpd", "pptpd_radport", nvram_safe_get("pptpd_radport")))
    port = nvram_safe_get("pptpd_radport");
  c.fixed(std::string("authserver ") + server + ":" + port);
  if (nvram_exists("pptpd_acctport") && checked_port("pptpd", "pptpd_acctport", nvram_safe_get("pptpd_acctport")))
    c.fixed(std::string("acctserver ") + server + ":" + nvram_safe_get("pptpd_acctport"));
  if (write_file_atomic("/tmp/pptpd/radius/radiusclient.conf", c.text(), 0644))
    perror("/tmp/pptpd/radius/radiusclient.conf");
  config_lines s("pptpd");
  // The password is free text, so it goes through add, whose result decides whether the file is
  // written at all. The file holds the shared secret, hence 0600 where radiusclient.conf has 0644.
  if (s.add("pptpd_radpass", std::string(server) + "\t" + nvram_safe_get("pptpd_radpass")) &&
      write_file_atomic("/tmp/pptpd/radius/servers", s.text(), 0600))
    perror("/tmp/pptpd/radius/servers");
}

// An empty string is the signal for a refused value, and start_pptpd tests for it. A refused
// lan_ifname is milder and drops only the bcrelay line.
std::string conf_text(void) {
  config_lines c("pptpd");
  if (nvram_matchi("pptpd_bcrelay", 1)) {
    if (auto i = checked_ifname("pptpd", "lan_ifname", nvram_safe_get("lan_ifname"))) c.fixed("bcrelay " + *i);
  }
  auto conn = checked_int("pptpd", "pptpd_conn", nvram_safe_get("pptpd_conn"), 1, 1000);
  const char *lip = nvram_safe_get("pptpd_lip");
  const char *rip = nvram_safe_get("pptpd_rip");
  // The tests stop at the first failure, so a bad local list hides the verdict on the remote one
  // until it is corrected.
  if (!conn || !address_list("pptpd_lip", lip) || !address_list("pptpd_rip", rip)) return "";
  c.fixed("connections " + std::to_string(*conn) + "\nlocalip " + lip + "\nremoteip " + rip);
  return c.text();
}

// The scripts get pppd's arguments and environment: every expansion is
// quoted, numbers are checked as numbers before the shell does arithmetic
// with them, and lines are matched by whole fields (awk), never by a
// pattern built from a name.
constexpr const char *script_helpers =
    "num() { case $1 in ''|*[!0-9]*) echo 0 ;; *) echo \"$1\" ;; esac; }\n"
    "PEER=$(printf '%s' \"$PEERNAME\" | tr -c 'A-Za-z0-9._@+-' '_')\n";

// PEER has each character outside the helper's set turned into "_", so "bob smith" becomes
// "bob_smith" and stays one field in the space-separated files. bcast must already be a valid
// address, as it is pasted into the script unquoted.
std::string ip_up_text(const std::string &bcast, bool radius) {
  std::string s = "#!/bin/sh\n";
  s += script_helpers;
  // pppd passes the interface as $1, the remote address as $5 and ipparam as $6. The pid goes
  // first because ip-down finds the line to remove by that field. Each iptables rule needs a twin
  // with the same words in ip_down_text, since -D deletes by full match.
  s += "startservice set_routes -f\n"
       "echo \"$(num \"$PPPD_PID\")\" \"$1\" \"$5\" \"$6\" \"$PEER\" >> /tmp/pptp_connected\n"
       "iptables -I INPUT -i \"$1\" -j ACCEPT\n"
       "iptables -I FORWARD -i \"$1\" -j ACCEPT\n"
       "iptables -t nat -I PREROUTING -i \"$1\" -p udp -m udp --sport 9 -j DNAT --to-destination " +
       bcast + "\n";
  if (radius) s += radius_rate_limit_script;
  return s;
}

std::string ip_down_text(const std::string &bcast, bool radius) {
  std::string s = "#!/bin/sh\n";
  s += script_helpers;
  // pv prints assignments for eval: the stored totals c, s, r and m=1, or all zeros for an unknown
  // peer; %i lets only integers through. A record "bob 3600 100 200" and a session of 60 seconds,
  // 2048 bytes sent and 1024 received become "bob 3660 102 201". Bytes are cut to whole KiB per
  // session, so 1023 adds 0. The old record is removed before the new one is appended, which keeps
  // one line per peer.
  s += "PID=$(num \"$PPPD_PID\")\n"
       "[ -e /tmp/pptp_connected ] && awk -v p=\"$PID\" '$1 != p' /tmp/pptp_connected > /tmp/pptp_connected.tmp "
       "&& mv -f /tmp/pptp_connected.tmp /tmp/pptp_connected\n"
       "[ -e /tmp/pptp_peer.db ] || touch /tmp/pptp_peer.db\n"
       "pv() { awk -v pn=\"$1\" '$1 == pn { m=1; printf \"c=%i; s=%i; r=%i; m=1\", $2, $3, $4 } END { if (!m) print "
       "\"c=0; s=0; r=0; m=0\" }' /tmp/pptp_peer.db; }\n"
       "eval $(pv \"$PEER\")\n"
       "CONTIME=$(($(num \"$CONNECT_TIME\")+$c))\n"
       "SENT=$(($(num \"$BYTES_SENT\")/1024+$s))\n"
       "RCVD=$(($(num \"$BYTES_RCVD\")/1024+$r))\n"
       "[ $m -eq 1 ] && awk -v pn=\"$PEER\" '$1 != pn' /tmp/pptp_peer.db > /tmp/pptp_peer.db.tmp && mv -f "
       "/tmp/pptp_peer.db.tmp /tmp/pptp_peer.db\n"
       "echo \"$PEER $CONTIME $SENT $RCVD\" >> /tmp/pptp_peer.db\n"
       "iptables -D INPUT -i \"$1\" -j ACCEPT\n"
       "iptables -D FORWARD -i \"$1\" -j ACCEPT\n"
       "iptables -t nat -D PREROUTING -i \"$1\" -p udp -m udp --sport 9 -j DNAT --to-destination " +
       bcast + "\n";
  // The admin's own shell text, as given.
  s += nvram_safe_get("pptpd_ipdown_script");
  // Ends the admin's text, which may lack a final newline, so that the tc commands start on their
  // own line.
  s += "\n";
  if (radius) s += "tc qdisc del root dev \"$1\"\ntc qdisc del dev \"$1\" ingress\n";
  return s;
}

// A file the daemon needs that cannot be written fails the start.
bool written(const char *path, const std::string &text, mode_t mode) {
  // write_file_atomic returns nonzero on failure, so the sense is turned round here: true means
  // written.
  if (!write_file_atomic(path, text, mode)) return true;
  ost_loginfo("pptpd", "%s: %s\n", path, strerror(errno));
  return false;
}

}  // namespace

// Returns 0 when disabled, -1 when a required file or value fails, and otherwise the result of
// launching the daemon. Everything pptpd and pppd read is written before that launch.
int start_pptpd(void) {
  if (nvram_matchi("pptpd_enable", 0)) return 0;
  // Stopping first also saves the current accounting to /jffs, from where the cp below brings it
  // back, so a restart keeps the totals.
  stop_pptpd();
  insmod("gre pptp");
  mkdir("/jffs/etc", 0700);
  mkdir("/jffs/etc/pptpd", 0700);
  if (persistent_store()) eval_va("/bin/cp", "/jffs/etc/pptpd/pptp_peer.db", "/tmp/", nullptr);
  mkdir("/tmp/pptpd", 0744);
  // mkdir's mode is cut by the umask and does nothing for an existing directory; chmod settles it
  // in both cases.
  chmod("/tmp/pptpd", 0744);
  if (!written("/tmp/pptpd/options.pptpd", options_text(), 0644)) return -1;
  // Needs /tmp/pptpd to exist, since it creates its own directory one level below.
  write_radius();
  std::string conf = conf_text();
  if (conf.empty()) {
    ost_loginfo("pptpd", "/tmp/pptpd/pptpd.conf not written: a value was refused\n");
    return -1;
  }
  if (!written("/tmp/pptpd/pptpd.conf", conf, 0644)) return -1;
  char bcast[32] = "";
  get_broadcast(bcast, sizeof bcast, nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask"));
  if (!parse_ipv4(bcast)) {
    log_refused("pptpd", "lan_ipaddr", nvram_safe_get("lan_ipaddr"), "no LAN broadcast address");
    return -1;
  }
  const bool radius = nvram_matchi("pptpd_radius", 1);
  if (!written("/tmp/pptpd/ip-up", ip_up_text(bcast, radius), 0744) ||
      !written("/tmp/pptpd/ip-down", ip_down_text(bcast, radius), 0744))
    return -1;
  std::string auth = nvram_safe_get("pptpd_auth");
  // An empty key still writes an empty file, so secrets from an earlier start do not linger.
  if (!written("/tmp/pptpd/chap-secrets", auth.empty() ? auth : auth + "\n", 0600)) return -1;
  start_pppmodules();
  return log_eval_va("pptpd", "-c", "/tmp/pptpd/pptpd.conf", "-o", "/tmp/pptpd/options.pptpd", nullptr);
}

int stop_pptpd(void) {
  stop_process("pptpd", "pptp server");
  stop_process("bcrelay", "pptp broadcast relay");
  unlink("/tmp/pptp_connected");
  // The link scripts update only the /tmp copy; this is where the totals reach persistent storage.
  if (persistent_store()) eval_va("/bin/cp", "/tmp/pptp_peer.db", "/jffs/etc/pptpd/", nullptr);
  ost_loginfo("pptpd", "daemon successfully stopped\n");
  return 0;
}

int pptpd_main(int argc, char **argv) {
  const char *arg = argc > 1 && argv[1] ? argv[1] : nullptr;
  // A substring match: "restart" contains "start", and start_pptpd stops the old daemon itself.
  // The comma drops the result, so the command returns 0 even if the start failed.
  if (arg && strstr(arg, "start")) return start_pptpd(), 0;
  if (arg && strstr(arg, "stop")) return stop_pptpd(), 0;
  fprintf(stderr, "usage: poptop [start|stop|restart]\n");
  return 22;
}

namespace {

struct vpn_module {
  const char *names;  // the newer kernel's name, then the older one's
  const char *loaded;
};
// Order matters: connection tracking comes before the NAT helper built on it, and GRE before PPTP.
constexpr vpn_module vpn_modules[] = {
    {"nf_conntrack_proto_gre ip_conntrack_proto_gre", "nf_conntrack_proto_gre successfully loaded"},
    {"nf_nat_proto_gre ip_nat_proto_gre", "nf_nat_proto_gre successfully loaded"},
    {"nf_conntrack_pptp ip_conntrack_pptp", "nf_conntrack_pptp successfully loaded"},
    {"nf_nat_pptp ip_nat_pptp", "nf_nat_pptp successfully loaded"},
};

}  // namespace

int stop_vpn_modules(void) {
  // Dependents go first, because the kernel refuses to remove a module another one still uses.
  rmmod("nf_nat_pptp nf_conntrack_pptp nf_nat_proto_gre nf_conntrack_proto_gre ip_nat_pptp ip_nat_proto_gre "
        "ip_conntrack_pptp ip_conntrack_proto_gre");
  ost_loginfo("vpn modules", "vpn modules successfully unloaded\n");
  nvram_delstates("pptp_pass");
  return 0;
}

int start_vpn_modules(void) {
  // Unloading comes before the test, so turning pptp_pass off and calling this removes the
  // modules.
  stop_vpn_modules();
  if (!nvram_matchi("pptp_pass", 1)) return 0;
  for (const vpn_module &m : vpn_modules) {
    insmod(m.names);
    ost_loginfo("vpn modules", "%s\n", m.loaded);
  }
  return 0;
}
