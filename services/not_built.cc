// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "services/services.h"

int addpppoeconnected_main(int, char **) { return not_built("addpppoeconnected_main"); }
int addpppoetime_main(int, char **) { return not_built("addpppoetime_main"); }
int start_chilli(void) { return not_built("start_chilli"); }
int start_cron(void) { return not_built("start_cron"); }
int delpppoeconnected_main(int, char **) { return not_built("delpppoeconnected_main"); }
int start_dhcpfwd(void) { return not_built("start_dhcpfwd"); }
int disconnected_pppoe_main(int, char **) { return not_built("disconnected_pppoe_main"); }
int start_freeradius(void) { return not_built("start_freeradius"); }
int start_gen_radius_cert(void) { return not_built("start_gen_radius_cert"); }
int start_httpd(void) { return not_built("start_httpd"); }
int start_hwmon(void) { return not_built("start_hwmon"); }
int start_igmprt(void) { return not_built("start_igmprt"); }
int start_iptqueue(void) { return not_built("start_iptqueue"); }
int start_ipvs(void) { return not_built("start_ipvs"); }
int start_lighttpd(void) { return not_built("start_lighttpd"); }
int start_lltd(void) { return not_built("start_lltd"); }
int start_mactelnetd(void) { return not_built("start_mactelnetd"); }
int start_notifier(void) { return not_built("start_notifier"); }
int start_nstxd(void) { return not_built("start_nstxd"); }
int start_olsrd(void) { return not_built("start_olsrd"); }
int start_pppoerelay(void) { return not_built("start_pppoerelay"); }
int start_pppoeserver(void) { return not_built("start_pppoeserver"); }
int stop_pppoeserver(void) { return not_built("stop_pppoeserver"); }
int start_pptpd(void) { return not_built("start_pptpd"); }
int stop_pptpd(void) { return not_built("stop_pptpd"); }
int pptpd_main(int, char **) { return not_built("pptpd_main"); }
int start_printer(void) { return not_built("start_printer"); }
int start_privoxy(void) { return not_built("start_privoxy"); }
int stop_privoxy(void) { return not_built("stop_privoxy"); }
int start_process_monitor(void) { return not_built("start_process_monitor"); }
int start_quagga_writememory(void) { return not_built("start_quagga_writememory"); }
int start_resetbutton(void) { return not_built("start_resetbutton"); }
int start_snmp(void) { return not_built("start_snmp"); }
int start_splashd(void) { return not_built("start_splashd"); }
int start_sshd(void) { return not_built("start_sshd"); }
int start_telnetd(void) { return not_built("start_telnetd"); }
int start_tor(void) { return not_built("start_tor"); }
int start_ttraff(void) { return not_built("start_ttraff"); }
int start_ubus(void) { return not_built("start_ubus"); }
int start_unbound(void) { return not_built("start_unbound"); }
int start_upnp(void) { return not_built("start_upnp"); }
int start_vncrepeater(void) { return not_built("start_vncrepeater"); }
int stop_vncrepeater(void) { return not_built("stop_vncrepeater"); }
int start_vpn_modules(void) { return not_built("start_vpn_modules"); }
int stop_vpn_modules(void) { return not_built("stop_vpn_modules"); }
int start_watchdog(void) { return not_built("start_watchdog"); }
int start_wifidog(void) { return not_built("start_wifidog"); }
int start_wol(void) { return not_built("start_wol"); }
int start_zebra(void) { return not_built("start_zebra"); }
