// The stops: most stop one daemon by process name, with a file removed
// before or after and the dependency snapshot dropped, and are rows of one
// table; the few that do more are written out below it. Also the
// dependency key lists and process names the dispatcher's skip rule uses.
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/stops.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"

// Supplies the per-service facts the dispatcher needs and carries out the stops. A key list is one
// blank-separated string of setting names, and several lists serve twice: as a function the
// dispatcher can ask, and as the list whose snapshot a stop drops. Most stops go from a one-line
// wrapper through a row number fixed at build time to run_stop, which reads the constant table.
// The stops further down have extra processes, files or mounts and call the same helpers directly.
// The stops defined here return 0 whatever the steps inside them gave.
const char *dlna_deps(void) {
  // The two literals are joined into one string, so the blank before the closing quote matters:
  // without it "dlna_album_art" and "dlna_merge" would fuse into a single unknown key.
  return "dlna_enable jffs_mounted dlna_shares dlna_cleandb dlna_rescan dlna_album_art "
         "dlna_merge dlna_metadata dlna_subtitles dlna_tumb dlna_no_art";
}
const char *dlna_proc(void) { return "minidlna"; }
const char *ftpsrv_deps(void) {
  return "proftpd_acctserverport proftpd_authserverip proftpd_enable proftpd_anon_subdir "
         "proftpd_authserverport proftpd_anon proftpd_port proftpd_anon_dir proftpd_rad "
         "proftpd_wan proftpd_sharedkey samba3_users samba3_shares";
}
const char *ftpsrv_proc(void) { return "proftpd"; }
const char *mactelnetd_deps(void) { return "mactelnetd_enable mactelnetd_passwd"; }
const char *mactelnetd_proc(void) { return "mactelnetd"; }
const char *notifier_deps(void) { return "warn_enabled"; }
const char *notifier_proc(void) { return "notifier"; }
const char *snmp_deps(void) {
  return "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
         "snmpd_rwcommunity";
}
const char *snmp_proc(void) { return "snmpd"; }
const char *sshd_deps(void) {
  // http_username and http_passwd also stand in the telnetd list, so a change of the login
  // concerns both services.
  return "sshd_enable http_username http_passwd sshd_ed25519_host_key sshd_authorized_keys "
         "sshd_port sshd_rw sshd_passwd_auth sshd_forwarding";
}
// The process name, which differs from the service name here; it has to agree with the process in
// the sshd row of the table below.
const char *sshd_proc(void) { return "dropbear"; }
// Covers both daemons that stop_syslog ends, hence klogd_enable, while syslog_proc names syslogd
// alone.
const char *syslog_deps(void) { return "syslogd_enable syslogd_rem_ip klogd_enable"; }
const char *syslog_proc(void) { return "syslogd"; }
const char *telnetd_deps(void) { return "telnetd_enable http_username http_passwd"; }
const char *telnetd_proc(void) { return "telnetd"; }
const char *tor_deps(void) {
  return "tor_enable lan_ipaddr tor_address tor_id tor_bwrate tor_bwburst tor_relay "
         "tor_relayonly tor_dir tor_bridge enable_jffs2 jffs_mounted";
}
const char *tor_proc(void) { return "tor"; }
const char *ttraff_deps(void) { return "ttraff_enable ttraff_iface wan_proto"; }
const char *ttraff_proc(void) { return "ttraff"; }
const char *vncrepeater_deps(void) { return "vncr_enable"; }
const char *vncrepeater_proc(void) { return "repeater"; }
const char *vpn_modules_deps(void) { return "pptp_pass"; }
const char *wol_deps(void) { return "wol_enable"; }
const char *wol_proc(void) { return "wol"; }

namespace {

// One table row. The rows use designated initializers, which C++ requires in declaration order, so
// reordering these members breaks the build. A row leaves out what it does not need: the defaults
// mean no file removed, no snapshot dropped and the plain description "daemon". The process has no
// useful default, and every row sets it.
struct simple_stop {
  std::string_view service;
  const char *process;
  const char *description = "daemon";
  const char *removed_first = nullptr;
  std::span<const char *const> removed_after = {};
  const char *(*deps)(void) = nullptr;  // its snapshot is dropped
};

// These lists live at namespace scope because a row holds only a span, a pointer and a length,
// into them; the array must last as long as the table.
constexpr const char *chilli_files[] = {"/tmp/chilli/chilli.conf", "/tmp/chilli/hotss.conf", "/tmp/chilli/ip-up.sh",
                                        "/tmp/chilli/ip-down.sh", "/var/run/chilli1"};
constexpr const char *ppp_link[] = {"/tmp/ppp/link"};
constexpr const char *httpd_pid[] = {"/var/run/httpd.pid"};
constexpr const char *radvd_pid[] = {"/var/run/radvd.pid"};
constexpr const char *upnp_pid[] = {"/tmp/bcmupnp.pid"};

// Row order has no effect on behaviour, since rows are looked up by service name. With two rows of
// the same name the first would win and the second would be unreachable.
constexpr simple_stop simple_stops[] = {
    {.service = "3g", .process = "pppd", .description = "3g/umts/lte process", .removed_first = "/tmp/ppp/link"},
    {.service = "chilli", .process = "chilli", .removed_after = chilli_files},
    {.service = "cron", .process = "cron"},
    {.service = "dhcp6c", .process = "dhcp6c"},
    {.service = "dhcp6s", .process = "dhcp6s"},
    {.service = "dhcpfwd", .process = "dhcpfwd", .description = "dhcp forwarder"},
    {.service = "dlna", .process = "minidlna", .description = "DLNA Media Server", .deps = dlna_deps},
    {.service = "freeradius", .process = "radiusd"},
    {.service = "heartbeat", .process = "bpalogin", .description = "bpalogin", .removed_after = ppp_link},
    {.service = "httpd", .process = "httpd", .removed_after = httpd_pid},
    {.service = "igmprt", .process = "igmprt", .description = "multicast daemon"},
    {.service = "iptqueue", .process = "iptqueue"},
    {.service = "ipvs", .process = "ipvsadm", .description = "ipvs daemon"},
    {.service = "lighttpd", .process = "lighttpd"},
    {.service = "lltd", .process = "lld2d"},
    {.service = "mactelnetd", .process = "mactelnetd", .deps = mactelnetd_deps},
    {.service = "notifier", .process = "notifier", .description = "conntrack notifier"},
    {.service = "nstxd", .process = "nstxd"},
    {.service = "ntpc", .process = "ntpclient", .description = "Network Time Protocol client"},
    {.service = "olsrd", .process = "olsrd"},
    {.service = "pppoe_dual", .process = "pppd", .description = "pppoe daemon", .removed_first = "/tmp/ppp/link"},
    {.service = "pppoerelay", .process = "pppoe-relay"},
    {.service = "printer", .process = "p910nd", .description = "printer daemon"},
    {.service = "process_monitor", .process = "process_monitor"},
    {.service = "radio_timer", .process = "radio_timer"},
    {.service = "radvd", .process = "radvd", .removed_after = radvd_pid},
    {.service = "redial", .process = "redial", .description = "ppp redial daemon"},
    {.service = "resetbutton", .process = "resetbutton"},
    {.service = "smartdns", .process = "smartdns"},
    {.service = "snmp", .process = "snmpd", .deps = snmp_deps},
    {.service = "splashd", .process = "nodogsplash", .description = "nodogsplash daemon"},
    {.service = "sshd", .process = "dropbear", .description = "ssh daemon", .deps = sshd_deps},
    {.service = "stabridge", .process = "relayd", .description = "Client Bridge Relay Daemon"},
    {.service = "telnetd", .process = "telnetd", .deps = telnetd_deps},
    {.service = "tor", .process = "tor", .deps = tor_deps},
    {.service = "ttraff", .process = "ttraff", .description = "traffic counter daemon", .deps = ttraff_deps},
    {.service = "ubus", .process = "ubusd"},
    {.service = "unbound", .process = "unbound"},
    {.service = "upnp", .process = "upnp", .removed_after = upnp_pid},
    {.service = "usteer", .process = "usteerd"},
    {.service = "watchdog", .process = "watchdog", .description = "watchdog timer"},
    {.service = "wifidog", .process = "wifidog"},
    {.service = "wland", .process = "wland"},
    {.service = "wol", .process = "wol", .description = "Wake On LAN Daemon", .deps = wol_deps},
};

// Linear search by service name, comparing text rather than pointers because the field is a
// string_view. Being constexpr, it can supply the template argument of stop_row.
constexpr size_t row_of(std::string_view service) {
  size_t i = 0;
  while (i < std::size(simple_stops) && simple_stops[i].service != service) i++;
  // A name that is not found gives the table size, one past the last row. With the present 44 rows
  // "3g" gives 0, "cron" gives 2, and a misspelt name gives 44.
  return i;
}

// Carries out one row in a fixed order: first file, process, remaining files, snapshot. A file
// that is already gone does no harm, as the results of unlink are ignored.
int run_stop(const simple_stop &s) {
  if (s.removed_first) unlink(s.removed_first);
  stop_process(s.process, s.description);
  // Runs after the process has been stopped; for a row without a list the span is empty and the
  // loop does nothing.
  for (const char *f : s.removed_after) unlink(f);
  // The row stores the function, not the string, so the dispatcher's list and the one dropped here
  // cannot drift apart. Null skips the step.
  if (s.deps) nvram_delstates(s.deps());
  return 0;
}

// The row is found when the program is built: a name without a row does
// not compile.
template <size_t row>
int stop_row() {
  // Turns row_of's "not found" value into a readable build error.
  static_assert(row < std::size(simple_stops), "no such simple stop");
  return run_stop(simple_stops[row]);
}

}  // namespace

// From here on, each wrapper gives a table row a plain function of its own. The row number is
// computed during the build, so no search happens at run time. A new simple stop needs a row and a
// wrapper using the same service name.
int stop_3g(void) { return stop_row<row_of("3g")>(); }
int stop_chilli(void) { return stop_row<row_of("chilli")>(); }
int stop_cron(void) { return stop_row<row_of("cron")>(); }
int stop_dhcp6c(void) { return stop_row<row_of("dhcp6c")>(); }
int stop_dhcp6s(void) { return stop_row<row_of("dhcp6s")>(); }
int stop_dhcpfwd(void) { return stop_row<row_of("dhcpfwd")>(); }
int stop_dlna(void) { return stop_row<row_of("dlna")>(); }
int stop_freeradius(void) { return stop_row<row_of("freeradius")>(); }
int stop_heartbeat(void) { return stop_row<row_of("heartbeat")>(); }
int stop_httpd(void) { return stop_row<row_of("httpd")>(); }
int stop_igmprt(void) { return stop_row<row_of("igmprt")>(); }
int stop_iptqueue(void) { return stop_row<row_of("iptqueue")>(); }
int stop_ipvs(void) { return stop_row<row_of("ipvs")>(); }
int stop_lighttpd(void) { return stop_row<row_of("lighttpd")>(); }
int stop_lltd(void) { return stop_row<row_of("lltd")>(); }
int stop_mactelnetd(void) { return stop_row<row_of("mactelnetd")>(); }
int stop_notifier(void) { return stop_row<row_of("notifier")>(); }
int stop_nstxd(void) { return stop_row<row_of("nstxd")>(); }
int stop_ntpc(void) { return stop_row<row_of("ntpc")>(); }
int stop_olsrd(void) { return stop_row<row_of("olsrd")>(); }
// Shares the process name pppd and the file /tmp/ppp/link with the 3g row; the two differ only in
// the description passed on.
int stop_pppoe_dual(void) { return stop_row<row_of("pppoe_dual")>(); }
int stop_pppoerelay(void) { return stop_row<row_of("pppoerelay")>(); }
int stop_printer(void) { return stop_row<row_of("printer")>(); }
int stop_process_monitor(void) { return stop_row<row_of("process_monitor")>(); }
int stop_radio_timer(void) { return stop_row<row_of("radio_timer")>(); }
int stop_radvd(void) { return stop_row<row_of("radvd")>(); }
int stop_redial(void) { return stop_row<row_of("redial")>(); }
int stop_resetbutton(void) { return stop_row<row_of("resetbutton")>(); }
int stop_smartdns(void) { return stop_row<row_of("smartdns")>(); }
int stop_snmp(void) { return stop_row<row_of("snmp")>(); }
int stop_splashd(void) { return stop_row<row_of("splashd")>(); }
int stop_sshd(void) { return stop_row<row_of("sshd")>(); }
int stop_stabridge(void) { return stop_row<row_of("stabridge")>(); }
int stop_telnetd(void) { return stop_row<row_of("telnetd")>(); }
int stop_tor(void) { return stop_row<row_of("tor")>(); }
int stop_ttraff(void) { return stop_row<row_of("ttraff")>(); }
int stop_ubus(void) { return stop_row<row_of("ubus")>(); }
int stop_unbound(void) { return stop_row<row_of("unbound")>(); }
int stop_upnp(void) { return stop_row<row_of("upnp")>(); }
int stop_usteer(void) { return stop_row<row_of("usteer")>(); }
int stop_watchdog(void) { return stop_row<row_of("watchdog")>(); }
int stop_wifidog(void) { return stop_row<row_of("wifidog")>(); }
int stop_wland(void) { return stop_row<row_of("wland")>(); }
int stop_wol(void) { return stop_row<row_of("wol")>(); }

int stop_dnsmasq(void) {
  // Stopping dnsmasq also takes smartdns down, through its own table row, before dnsmasq itself
  // goes.
  stop_smartdns();
  stop_process("dnsmasq", "daemon");
  unlink("/tmp/resolv.dnsmasq");
  return 0;
}

// Removes the daemon's files, stops it, detaches the shares, then drops the snapshot. The daemon
// goes before the mounts so that it is no longer serving from them.
int stop_ftpsrv(void) {
  unlink("/tmp/proftpd/etc/passwd");
  unlink("/tmp/proftpd/etc/proftpd.conf");
  unlink("/tmp/proftpd/etc/proftpd.scoreboard");
  stop_process("proftpd", "FTP Server");
  // The shares bound under the FTP users' homes, innermost first.
  std::vector<std::string> points;
  // The mount points are collected first and unmounted after the file is closed, because
  // unmounting changes the very list being read. If the file cannot be opened the list stays empty
  // and the stop carries on.
  if (FILE *f = fopen("/proc/mounts", "re")) {
    char src[256], point[256];
    // Reads the device and mount point and discards the rest of the line; the discarded part is
    // not counted, so a full line gives 2. The width 255 leaves room for the ending zero in 256
    // bytes. The prefix compared is 19 characters including its last slash, so
    // "/tmp/proftpd/users/u1/share" matches and "/tmp/proftpd/users" itself does not.
    while (fscanf(f, "%255s %255s %*[^\n]", src, point) == 2)
      if (!strncmp(point, "/tmp/proftpd/users/", 19)) points.emplace_back(point);
    fclose(f);
  }
  // A mount placed inside another is listed after it, so walking backwards reaches the inner one
  // first. MNT_DETACH takes the mount out of the tree at once and finishes when its last user is
  // gone, so an open file does not make the call fail as busy.
  for (auto p = points.rbegin(); p != points.rend(); ++p) umount2(p->c_str(), MNT_DETACH);
  nvram_delstates(ftpsrv_deps());
  return 0;
}

int stop_syslog(void) {
  // klogd feeds kernel messages to syslogd, so the sender is stopped before the receiver.
  stop_process("klogd", "kernel log daemon");
  stop_process("syslogd", "syslog daemon");
  nvram_delstates(syslog_deps());
  return 0;
}

int stop_zebra(void) {
  // watchfrr comes first because it supervises the routing daemons and restarts those that die;
  // left running, it could bring back the ones stopped after it.
  for (const char *d : {"watchfrr", "zebra", "ripd", "ospfd", "ospf6d", "bgpd"}) stop_process(d, "daemon");
  return 0;
}
