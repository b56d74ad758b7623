// The simple stops: each stops its daemons by process name, then removes
// the files its start wrote and drops its dependency snapshot. Also the
// dependency key lists and process names the dispatcher's skip rule uses.
#include <unistd.h>

#include <cstring>

#include "dispatch/stops.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"

const char *dlna_deps(void) {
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
  return "sshd_enable http_username http_passwd sshd_ed25519_host_key sshd_authorized_keys "
         "sshd_port sshd_rw sshd_passwd_auth sshd_forwarding";
}
const char *sshd_proc(void) { return "dropbear"; }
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

int stop_daemon(const char *name) {
  stop_process(name, "daemon");
  return 0;
}

}  // namespace

int stop_3g(void) {
  unlink("/tmp/ppp/link");
  stop_process("pppd", "3g/umts/lte process");
  return 0;
}

int stop_chilli(void) {
  stop_process("chilli", "daemon");
  unlink("/tmp/chilli/chilli.conf");
  unlink("/tmp/chilli/hotss.conf");
  unlink("/tmp/chilli/ip-up.sh");
  unlink("/tmp/chilli/ip-down.sh");
  unlink("/var/run/chilli1");
  return 0;
}

int stop_cron(void) { return stop_daemon("cron"); }
int stop_dhcp6c(void) { return stop_daemon("dhcp6c"); }
int stop_dhcp6s(void) { return stop_daemon("dhcp6s"); }

int stop_dhcpfwd(void) {
  stop_process("dhcpfwd", "dhcp forwarder");
  return 0;
}

int stop_dlna(void) {
  stop_process("minidlna", "DLNA Media Server");
  nvram_delstates(dlna_deps());
  return 0;
}

int stop_dnsmasq(void) {
  stop_smartdns();
  stop_process("dnsmasq", "daemon");
  unlink("/tmp/resolv.dnsmasq");
  return 0;
}

int stop_freeradius(void) {
  stop_process("radiusd", "daemon");
  return 0;
}

int stop_ftpsrv(void) {
  unlink("/tmp/proftpd/etc/passwd");
  unlink("/tmp/proftpd/etc/proftpd.conf");
  unlink("/tmp/proftpd/etc/proftpd.scoreboard");
  stop_process("proftpd", "FTP Server");
  // Shares bound under the FTP users' homes.
  if (FILE *f = fopen("/proc/mounts", "re")) {
    char line[256];
    while (fgets(line, sizeof line, f))
      if (strstr(line, "proftpd")) sysprintf("/bin/umount %s/*/*", "/tmp/proftpd/users");
    fclose(f);
  }
  nvram_delstates(ftpsrv_deps());
  return 0;
}

int stop_heartbeat(void) {
  stop_process("bpalogin", "bpalogin");
  unlink("/tmp/ppp/link");
  return 0;
}

int stop_httpd(void) {
  stop_process("httpd", "daemon");
  unlink("/var/run/httpd.pid");
  return 0;
}

int stop_igmprt(void) {
  stop_process("igmprt", "multicast daemon");
  return 0;
}

int stop_iptqueue(void) { return stop_daemon("iptqueue"); }

int stop_ipvs(void) {
  stop_process("ipvsadm", "ipvs daemon");
  return 0;
}

int stop_lighttpd(void) { return stop_daemon("lighttpd"); }
int stop_lltd(void) { return stop_daemon("lld2d"); }

int stop_mactelnetd(void) {
  stop_process("mactelnetd", "daemon");
  nvram_delstates(mactelnetd_deps());
  return 0;
}

int stop_notifier(void) {
  stop_process("notifier", "conntrack notifier");
  return 0;
}

int stop_nstxd(void) { return stop_daemon("nstxd"); }

int stop_ntpc(void) {
  stop_process("ntpclient", "Network Time Protocol client");
  return 0;
}

int stop_olsrd(void) { return stop_daemon("olsrd"); }

int stop_pppoe_dual(void) {
  unlink("/tmp/ppp/link");
  stop_process("pppd", "pppoe daemon");
  return 0;
}

int stop_pppoerelay(void) { return stop_daemon("pppoe-relay"); }

int stop_printer(void) {
  stop_process("p910nd", "printer daemon");
  return 0;
}

int stop_process_monitor(void) { return stop_daemon("process_monitor"); }
int stop_radio_timer(void) { return stop_daemon("radio_timer"); }

int stop_radvd(void) {
  stop_process("radvd", "daemon");
  unlink("/var/run/radvd.pid");
  return 0;
}

int stop_redial(void) {
  stop_process("redial", "ppp redial daemon");
  return 0;
}

int stop_resetbutton(void) { return stop_daemon("resetbutton"); }
int stop_smartdns(void) { return stop_daemon("smartdns"); }

int stop_snmp(void) {
  stop_process("snmpd", "daemon");
  nvram_delstates(snmp_deps());
  return 0;
}

int stop_splashd(void) {
  stop_process("nodogsplash", "nodogsplash daemon");
  return 0;
}

int stop_sshd(void) {
  stop_process("dropbear", "ssh daemon");
  nvram_delstates(sshd_deps());
  return 0;
}

int stop_stabridge(void) {
  stop_process("relayd", "Client Bridge Relay Daemon");
  return 0;
}

int stop_syslog(void) {
  stop_process("klogd", "kernel log daemon");
  stop_process("syslogd", "syslog daemon");
  nvram_delstates(syslog_deps());
  return 0;
}

int stop_telnetd(void) {
  stop_process("telnetd", "daemon");
  nvram_delstates(telnetd_deps());
  return 0;
}

int stop_tor(void) {
  stop_process("tor", "daemon");
  nvram_delstates(tor_deps());
  return 0;
}

int stop_ttraff(void) {
  stop_process("ttraff", "traffic counter daemon");
  nvram_delstates(ttraff_deps());
  return 0;
}

int stop_ubus(void) { return stop_daemon("ubusd"); }
int stop_unbound(void) { return stop_daemon("unbound"); }

int stop_upnp(void) {
  stop_process("upnp", "daemon");
  unlink("/tmp/bcmupnp.pid");
  return 0;
}

int stop_usteer(void) { return stop_daemon("usteerd"); }

int stop_watchdog(void) {
  stop_process("watchdog", "watchdog timer");
  return 0;
}

int stop_wifidog(void) { return stop_daemon("wifidog"); }
int stop_wland(void) { return stop_daemon("wland"); }

int stop_wol(void) {
  stop_process("wol", "Wake On LAN Daemon");
  nvram_delstates(wol_deps());
  return 0;
}

int stop_zebra(void) {
  for (const char *d : {"watchfrr", "zebra", "ripd", "ospfd", "ospf6d", "bgpd"}) stop_daemon(d);
  return 0;
}
