// Network services: the operations the service table and other subsystems call.
#pragma once
#include <string>
#include <string_view>

int addpppoeconnected_main(int argc, char **argv);
int addpppoetime_main(int argc, char **argv);
int start_chilli(void);
// The whole of /tmp/chilli/chilli.conf (own RADIUS) and of hotss.conf (the
// hosted service).
std::string build_chilli_config(void);
std::string build_hotss_config(void);
int start_cron(void);
int ddns_success_main(int argc, char **argv);
int start_ddns(void);
int stop_ddns(void);
int delpppoeconnected_main(int argc, char **argv);
int start_dhcpfwd(void);
// The whole of /tmp/dhcp-fwd/dhcp-fwd.conf.
std::string build_dhcpfwd_config(void);
int start_dns_clear_resolv(void);
int restart_dns_main(int argc, char **argv);
int start_dnsmasq(void);
int restart_dnsmasq(void);
int start_freeradius(void);
int start_gen_radius_cert(void);
// The RADIUS server's files: clients.conf, the users (authorize) file, and
// the OpenSSL configuration of the CA (ca) or the server certificate.
std::string build_radius_clients(void);
std::string build_radius_users(void);
std::string gen_cert(bool ca);
int start_httpd(void);
int start_hwmon(void);
int start_igmprt(void);
// The whole of /tmp/igmpproxy.conf for the WAN interface wan; *downstream:
// how many interfaces get multicast.
std::string build_igmpproxy_config(const char *wan, int *downstream);
int start_iptqueue(void);
int start_ipvs(void);
int start_lighttpd(void);
// The whole of /tmp/lighttpd.conf.
std::string build_lighttpd_config(void);
int start_lltd(void);
int start_mactelnetd(void);
int start_notifier(void);
int start_nstxd(void);
int start_olsrd(void);
// The whole of /tmp/olsrd.conf.
std::string build_olsrd_config(void);
int start_openvpn(void);
int stop_openvpn(void);
int start_openvpnserver(void);
int stop_openvpnserver(void);
int start_openvpnserversys(void);
int stop_openvpnserversys(void);
int start_openvpnserverwan(void);
int stop_openvpnserverwan(void);
int stop_openvpn_wandone(void);
int start_pppoerelay(void);
int start_pppoeserver(void);
int stop_pppoeserver(void);
int start_pptpd(void);
int stop_pptpd(void);
int pptpd_main(int argc, char **argv);
int start_printer(void);
int start_privoxy(void);
int stop_privoxy(void);
// The whole of /tmp/privoxy.conf; whitelist: /tmp/user.action is written.
std::string build_privoxy_config(bool whitelist);
int start_process_monitor(void);
int start_quagga_writememory(void);
int start_resetbutton(void);
int start_smartdns(void);
int start_snmp(void);
// The whole of snmpd's file.
std::string build_snmpd_config(void);
int start_splashd(void);
// The whole of /tmp/nodogsplash.conf.
std::string build_nodogsplash_config(void);
int start_sshd(void);
int start_syslog(void);
int start_telnetd(void);
int start_tor(void);
// The whole of /tmp/torrc.
std::string build_torrc(const char *lan_ip, const char *wan_ip, const char *data_dir);
int start_ttraff(void);
int start_unbound(void);
// The whole of /tmp/unbound.conf for a router with cpus processors.
std::string build_unbound_config(int cpus);
int start_upnp(void);
int start_vncrepeater(void);
int stop_vncrepeater(void);
int start_vpn_modules(void);
int stop_vpn_modules(void);
int start_watchdog(void);
int start_wifidog(void);
// The whole of /tmp/wifidog/wifidog.conf.
std::string build_wifidog_config(void);
int start_wol(void);
int start_zebra(void);
// The whole file of one routing daemon ("zebra", "ripd", "ospfd", "ospf6d", "bgpd").
std::string build_routing_config(std::string_view daemon);
