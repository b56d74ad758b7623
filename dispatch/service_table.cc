// The service table: every service the command knows, in the order of the
// usage listing. Lookup takes the first entry whose name matches.
#include <cstring>
#include <iterator>

#include "boot/boot.h"
#include "commands/commands.h"
#include "dispatch/dispatcher.h"
#include "dispatch/stops.h"
#include "firewall/firewall.h"
#include "lan/lan.h"
#include "qos/qos.h"
#include "services/services.h"
#include "storage/storage.h"
#include "wan/wan.h"
#include "wireless/wireless.h"

namespace {

int op_nothing(void) { return 0; }

// Entries that share one operation, told apart by a fixed argument.
int start_radio_off(void) { return radio_off(-1); }
int start_radio_off_0(void) { return radio_off(0); }
int start_radio_off_1(void) { return radio_off(1); }
int start_radio_off_2(void) { return radio_off(2); }
int start_radio_on(void) { return radio_on(-1); }
int start_radio_on_0(void) { return radio_on(0); }
int start_radio_on_1(void) { return radio_on(1); }
int start_radio_on_2(void) { return radio_on(2); }
int start_drivers_net(void) { return start_usb_drivers(0); }
int start_drivers(void) { return start_usb_drivers(1); }
int start_heartbeat_boot(void) { return start_heartbeat(0); }
int start_heartbeat_redial(void) { return start_heartbeat(1); }
int start_l2tp_boot(void) { return start_l2tp(0); }
int start_l2tp_redial(void) { return start_l2tp(1); }
int start_wan_boot(void) { return start_wan(0); }
int start_wan_redial(void) { return start_wan(1); }
int start_checkhostapd(void) { return check_hostapd(0); }
int start_restarthostapd(void) { return check_hostapd(1); }
int start_restarthostapd_ifneeded(void) { return check_hostapd(2); }

}  // namespace

//   name, start, deps, proc, stop, main, restart
constexpr service_entry service_table[] = {
    {"3g", nullptr, nullptr, nullptr, stop_3g, nullptr, nullptr},
    {"addpppoeconnected", nullptr, nullptr, nullptr, nullptr, addpppoeconnected_main, nullptr},
    {"addpppoetime", nullptr, nullptr, nullptr, nullptr, addpppoetime_main, nullptr},
    {"beep", nullptr, nullptr, nullptr, nullptr, beep_main, nullptr},
    {"bonding", start_bonding, nullptr, nullptr, stop_bonding, nullptr, nullptr},
    {"bridgesif", start_bridgesif, nullptr, nullptr, stop_bridgesif, nullptr, nullptr},
    {"bridging", start_bridging, nullptr, nullptr, stop_bridging, nullptr, nullptr},
    {"check_bootfails", start_check_bootfails, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"check_qmi", start_check_qmi, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"check_sierradirectip", start_check_sierradirectip, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"check_sierrappp", start_check_sierrappp, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"checkhostapd", start_checkhostapd, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"checkwanip", nullptr, nullptr, nullptr, nullptr, checkwanip_main, nullptr},
    {"chilli", start_chilli, nullptr, nullptr, stop_chilli, nullptr, start_chilli},
    {"config_vlan", start_config_vlan, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"configurewifi", start_configurewifi, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"conntrack", start_conntrack, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"crashtest", start_crashtest, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"cron", start_cron, nullptr, nullptr, stop_cron, nullptr, nullptr},
    {"ddns_success", nullptr, nullptr, nullptr, nullptr, ddns_success_main, nullptr},
    {"ddns", start_ddns, nullptr, nullptr, stop_ddns, nullptr, nullptr},
    {"deconfigurewifi", start_deconfigurewifi, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"defaults", start_defaults, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"delpppoeconnected", nullptr, nullptr, nullptr, nullptr, delpppoeconnected_main, nullptr},
    {"detectdrivers", start_detectdrivers, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"devinit", start_devinit, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"devinit_arch", op_nothing, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"dhcp6c_state", nullptr, nullptr, nullptr, nullptr, dhcp6c_state_main, nullptr},
    {"dhcp6c", start_dhcp6c, nullptr, nullptr, stop_dhcp6c, nullptr, nullptr},
    {"dhcp6s", start_dhcp6s, nullptr, nullptr, stop_dhcp6s, nullptr, nullptr},
    {"dhcpc", nullptr, nullptr, nullptr, stop_dhcpc, dhcpc_main, nullptr},
    {"dhcpc_tv", nullptr, nullptr, nullptr, nullptr, dhcpc_tv_main, nullptr},
    {"dhcpfwd", start_dhcpfwd, nullptr, nullptr, stop_dhcpfwd, nullptr, nullptr},
    {"disconnected_pppoe", nullptr, nullptr, nullptr, nullptr, disconnected_pppoe_main, nullptr},
    {"dlna", start_dlna, dlna_deps, dlna_proc, stop_dlna, nullptr, nullptr},
    {"dlna_rescan", start_dlna_rescan, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"dns_clear_resolv", start_dns_clear_resolv, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"restart_dns", nullptr, nullptr, nullptr, nullptr, restart_dns_main, nullptr},
    {"dnsmasq", start_dnsmasq, nullptr, nullptr, stop_dnsmasq, nullptr, restart_dnsmasq},
    {"drivers", start_drivers, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"drivers_net", start_drivers_net, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"duallink", start_duallink, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"filter", nullptr, nullptr, nullptr, nullptr, filter_main, nullptr},
    {"filtersync", nullptr, nullptr, nullptr, nullptr, filtersync_main, nullptr},
    {"firewall", start_firewall, nullptr, nullptr, stop_firewall, nullptr, nullptr},
    {"force_to_dial", start_force_to_dial, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"freeradius", start_freeradius, nullptr, nullptr, stop_freeradius, nullptr, start_freeradius},
    {"ftpsrv", start_ftpsrv, ftpsrv_deps, ftpsrv_proc, stop_ftpsrv, nullptr, start_ftpsrv},
    {"gen_radius_cert", start_gen_radius_cert, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"get_nfmark", nullptr, nullptr, nullptr, nullptr, get_nfmark_main, nullptr},
    {"get_wanface", nullptr, nullptr, nullptr, nullptr, get_wanface_main, nullptr},
    {"get_wanip", nullptr, nullptr, nullptr, nullptr, get_wanip_main, nullptr},
    {"getbridge", nullptr, nullptr, nullptr, nullptr, getbridge_main, nullptr},
    {"getipmask", nullptr, nullptr, nullptr, nullptr, getipmask_main, nullptr},
    {"getmask", nullptr, nullptr, nullptr, nullptr, getmask_main, nullptr},
    {"gpio", nullptr, nullptr, nullptr, nullptr, gpio_main, nullptr},
    {"hb_connect", nullptr, nullptr, nullptr, nullptr, hb_connect_main, nullptr},
    {"hb_disconnect", nullptr, nullptr, nullptr, nullptr, hb_disconnect_main, nullptr},
    {"heartbeat_boot", start_heartbeat_boot, nullptr, nullptr, stop_heartbeat, nullptr, nullptr},
    {"heartbeat_redial", start_heartbeat_redial, nullptr, nullptr, stop_heartbeat, nullptr, nullptr},
    {"heartbeat", nullptr, nullptr, nullptr, stop_heartbeat, nullptr, nullptr},
    {"hostapdwan", op_nothing, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hostname", start_hostname, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hotplug_block", start_hotplug_block, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"hotplug_net", start_hotplug_net, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"hotplug_usb", start_hotplug_usb, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"httpd", start_httpd, nullptr, nullptr, stop_httpd, nullptr, nullptr},
    {"hwmon", start_hwmon, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"igmprt", start_igmprt, nullptr, nullptr, stop_igmprt, nullptr, nullptr},
    {"init_restart", start_init_restart, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"init_start", start_init_start, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"init_stop", start_init_stop, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ipdown", nullptr, nullptr, nullptr, nullptr, ipdown_main, nullptr},
    {"ipfmt", nullptr, nullptr, nullptr, nullptr, ipfmt_main, nullptr},
    {"iptqueue", start_iptqueue, nullptr, nullptr, stop_iptqueue, nullptr, nullptr},
    {"ipup", nullptr, nullptr, nullptr, nullptr, ipup_main, nullptr},
    {"ipv6", start_ipv6, nullptr, nullptr, stop_ipv6, nullptr, nullptr},
    {"ipvs", start_ipvs, nullptr, nullptr, stop_ipvs, nullptr, nullptr},
    {"jffs2", start_jffs2, nullptr, nullptr, stop_jffs2, nullptr, nullptr},
    {"l2tp_boot", start_l2tp_boot, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"l2tp_redial", start_l2tp_redial, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"l2tp", nullptr, nullptr, nullptr, stop_l2tp, nullptr, nullptr},
    {"lan", start_lan, nullptr, nullptr, stop_lan, nullptr, nullptr},
    {"ledtracking", nullptr, nullptr, nullptr, nullptr, ledtracking_main, nullptr},
    {"lighttpd", start_lighttpd, nullptr, nullptr, stop_lighttpd, nullptr, nullptr},
    {"lltd", start_lltd, nullptr, nullptr, stop_lltd, nullptr, nullptr},
    {"loadfwmodules", start_loadfwmodules, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"mactelnetd", start_mactelnetd, mactelnetd_deps, mactelnetd_proc, stop_mactelnetd, nullptr, nullptr},
    {"mesh_params", nullptr, nullptr, nullptr, nullptr, mesh_params_main, nullptr},
    {"mkfiles", start_mkfiles, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"modules", start_modules, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"modules_wait", start_modules_wait, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"notifier", start_notifier, notifier_deps, notifier_proc, stop_notifier, nullptr, nullptr},
    {"nstxd", start_nstxd, nullptr, nullptr, stop_nstxd, nullptr, nullptr},
    {"ntpc", nullptr, nullptr, nullptr, stop_ntpc, nullptr, nullptr},
    {"nvram", start_nvram, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"olsrd", start_olsrd, nullptr, nullptr, stop_olsrd, nullptr, nullptr},
    {"openvpn", start_openvpn, nullptr, nullptr, stop_openvpn, nullptr, nullptr},
    {"openvpnserver", start_openvpnserver, nullptr, nullptr, stop_openvpnserver, nullptr, nullptr},
    {"openvpnserversys", start_openvpnserversys, nullptr, nullptr, stop_openvpnserversys, nullptr, nullptr},
    {"openvpnserverwan", start_openvpnserverwan, nullptr, nullptr, stop_openvpnserverwan, nullptr, nullptr},
    {"openvpn_wandone", nullptr, nullptr, nullptr, stop_openvpn_wandone, nullptr, nullptr},
    {"overclocking", op_nothing, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"post_sysinit", start_post_sysinit, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"pppmodules", start_pppmodules, nullptr, nullptr, stop_pppmodules, nullptr, nullptr},
    {"pppoerelay", start_pppoerelay, nullptr, nullptr, stop_pppoerelay, nullptr, nullptr},
    {"pppoeserver", start_pppoeserver, nullptr, nullptr, stop_pppoeserver, nullptr, nullptr},
    {"pppoe", nullptr, nullptr, nullptr, stop_pppoe, nullptr, nullptr},
    {"pppoe_dual", nullptr, nullptr, nullptr, stop_pppoe_dual, nullptr, nullptr},
    {"pptpd", start_pptpd, nullptr, nullptr, stop_pptpd, pptpd_main, nullptr},
    {"pptp", nullptr, nullptr, nullptr, stop_pptp, nullptr, nullptr},
    {"printer", start_printer, nullptr, nullptr, stop_printer, nullptr, nullptr},
    {"privoxy", start_privoxy, nullptr, nullptr, stop_privoxy, nullptr, nullptr},
    {"process_monitor", start_process_monitor, nullptr, nullptr, stop_process_monitor, nullptr, nullptr},
    {"qos", start_qos, nullptr, nullptr, stop_qos, nullptr, nullptr},
    {"quagga_writememory", start_quagga_writememory, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"radio_off", start_radio_off, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_off_0", start_radio_off_0, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_off_1", start_radio_off_1, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_off_2", start_radio_off_2, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_on", start_radio_on, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_on_0", start_radio_on_0, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_on_1", start_radio_on_1, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_on_2", start_radio_on_2, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"radio_timer", start_radio_timer, nullptr, nullptr, stop_radio_timer, nullptr, nullptr},
    {"radvd", start_radvd, nullptr, nullptr, stop_radvd, nullptr, start_radvd},
    {"redial", start_redial, nullptr, nullptr, stop_redial, nullptr, nullptr},
    {"reset_bootfails", start_reset_bootfails, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"resetbutton", start_resetbutton, nullptr, nullptr, stop_resetbutton, nullptr, nullptr},
    {"restarthostapd", start_restarthostapd, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"restarthostapd_ifneeded", start_restarthostapd_ifneeded, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"restore_defaults", start_restore_defaults, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"run_rc_shutdown", start_run_rc_shutdown, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"run_rc_startup", start_run_rc_startup, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"run_rc_usb", start_run_rc_usb, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"samba3", start_samba3, nullptr, nullptr, stop_samba3, nullptr, start_samba3},
    {"ses_led_control", start_ses_led_control, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"set_routes", start_set_routes, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"setpasswd", nullptr, nullptr, nullptr, nullptr, setpasswd_main, nullptr},
    {"setportprio", nullptr, nullptr, nullptr, nullptr, setportprio_main, nullptr},
    {"setup_vlans", start_setup_vlans, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"setuserpasswd", nullptr, nullptr, nullptr, nullptr, setuserpasswd_main, nullptr},
    {"sfe", start_sfe, nullptr, nullptr, stop_sfe, nullptr, nullptr},
    {"site_survey", nullptr, nullptr, nullptr, nullptr, site_survey_main, nullptr},
    {"smartdns", start_smartdns, nullptr, nullptr, stop_smartdns, nullptr, nullptr},
    {"snmp", start_snmp, snmp_deps, snmp_proc, stop_snmp, nullptr, start_snmp},
    {"splashd", start_splashd, nullptr, nullptr, stop_splashd, nullptr, nullptr},
    {"sshd", start_sshd, sshd_deps, sshd_proc, stop_sshd, nullptr, nullptr},
    {"stabridge", start_stabridge, nullptr, nullptr, stop_stabridge, nullptr, nullptr},
    {"supplicant", nullptr, nullptr, nullptr, nullptr, supplicant_main, nullptr},
    {"sysctl_cleanup", start_sysctl_cleanup, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"sysctl_config", start_sysctl_config, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"sysinit", start_sysinit, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"syslog", start_syslog, syslog_deps, syslog_proc, stop_syslog, nullptr, nullptr},
    {"telnetd", start_telnetd, telnetd_deps, telnetd_proc, stop_telnetd, nullptr, nullptr},
    {"test_ndpi", start_test_ndpi, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"tor", start_tor, tor_deps, tor_proc, stop_tor, nullptr, start_tor},
    {"ttraff", start_ttraff, ttraff_deps, ttraff_proc, stop_ttraff, nullptr, nullptr},
    {"ubus", start_ubus, nullptr, nullptr, stop_ubus, nullptr, nullptr},
    {"unbound", start_unbound, nullptr, nullptr, stop_unbound, nullptr, start_unbound},
    {"upnp", start_upnp, nullptr, nullptr, stop_upnp, nullptr, nullptr},
    {"usteer", start_usteer, nullptr, nullptr, stop_usteer, nullptr, nullptr},
    {"vhtcaps", nullptr, nullptr, nullptr, nullptr, vhtcaps_main, nullptr},
    {"vifs", start_vifs, nullptr, nullptr, stop_vifs, nullptr, nullptr},
    {"vlantagging", start_vlantagging, nullptr, nullptr, stop_vlantagging, nullptr, nullptr},
    {"vncrepeater", start_vncrepeater, vncrepeater_deps, vncrepeater_proc, stop_vncrepeater, nullptr, nullptr},
    {"vpn_modules", start_vpn_modules, vpn_modules_deps, nullptr, stop_vpn_modules, nullptr, nullptr},
    {"wan_boot", start_wan_boot, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"wan_redial", start_wan_redial, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"wan_service", start_wan_service, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"wanup", start_wanup, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"wan", nullptr, nullptr, nullptr, stop_wan, nullptr, nullptr},
    {"watchdog", start_watchdog, nullptr, nullptr, stop_watchdog, nullptr, nullptr},
    {"wifi_drivers", start_wifi_drivers, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"wifidog", start_wifidog, nullptr, nullptr, stop_wifidog, nullptr, nullptr},
    {"wland", start_wland, nullptr, nullptr, stop_wland, nullptr, nullptr},
    {"wlconf", op_nothing, nullptr, nullptr, op_nothing, nullptr, nullptr},
    {"wol", start_wol, wol_deps, wol_proc, stop_wol, nullptr, nullptr},
    {"zebra", start_zebra, nullptr, nullptr, stop_zebra, nullptr, nullptr},
};

static_assert(std::size(service_table) == 179, "the service table has 179 entries");

constexpr bool names_unique() {
  for (size_t i = 0; i < std::size(service_table); i++)
    for (size_t j = i + 1; j < std::size(service_table); j++)
      if (std::string_view(service_table[i].name) == service_table[j].name) return false;
  return true;
}
static_assert(names_unique(), "service names are unique");

const service_entry *const services = service_table;
const int service_count = std::size(service_table);
