// The service table: every service the command knows, in the order of the
// usage listing. Lookup takes the first entry whose name matches.
#include <iterator>
#include <span>
#include <string_view>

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

// Fills an operation that must succeed without doing anything. The dispatcher takes a null pointer
// as an operation the service lacks and returns -1, while this one gives 0. As the stop of a row
// with a start it also makes restart available, because the emulated restart needs both:
// restarting conntrack calls this, then start_conntrack. In wlconf it is both start and stop, so
// start, stop and restart all succeed with no effect. devinit_arch, hostapdwan and overclocking
// have it as start only, so stopping or restarting them still returns -1.
int op_nothing(void) { return 0; }

// Entries that share one operation, told apart by a fixed argument.
int start_radio_off(void) { return radio_off(-1); }
// A row's start takes no arguments and the dispatcher passes none, so each radio number needs a
// function of its own; the name without a number passes -1 instead.
int start_radio_off_0(void) { return radio_off(0); }
int start_radio_off_1(void) { return radio_off(1); }
// The highest number with a row. Another one needs its wrapper here, a row, a word at the same
// place in the listing and a new entry count.
int start_radio_off_2(void) { return radio_off(2); }
// Passes the same -1 as start_radio_off, but to radio_on. Its row stops with op_nothing, so a
// restart of radio_on calls radio_on(-1) with no radio_off before it.
int start_radio_on(void) { return radio_on(-1); }
// Stopping radio_on_0 returns 0 and leaves the radio alone; radio_off(0) is reached by starting
// radio_off_0.
int start_radio_on_0(void) { return radio_on(0); }
int start_radio_on_1(void) { return radio_on(1); }
int start_radio_on_2(void) { return radio_on(2); }
// drivers_net has no stop in its row, so only start works for it; stop and restart return -1.
int start_drivers_net(void) { return start_usb_drivers(0); }
// Same operation as start_drivers_net with 1 for 0. The drivers row adds op_nothing as its stop,
// so a restart is accepted and amounts to this start alone.
int start_drivers(void) { return start_usb_drivers(1); }
// The start of heartbeat_boot, whose row stops through stop_heartbeat: a restart stops first and
// then passes 0 again.
int start_heartbeat_boot(void) { return start_heartbeat(0); }
// heartbeat_redial shares stop_heartbeat with heartbeat_boot and heartbeat, so whichever of the
// three names is stopped, the same function runs. The plain heartbeat row has no start; the
// argument is chosen by picking one of the two longer names.
int start_heartbeat_redial(void) { return start_heartbeat(1); }
// Unlike heartbeat_boot, the l2tp_boot row has no stop. Stopping goes through the separate name
// l2tp, which in turn has no start, so none of the l2tp names accepts a restart.
int start_l2tp_boot(void) { return start_l2tp(0); }
int start_l2tp_redial(void) { return start_l2tp(1); }
// Starting uses the names wan_boot and wan_redial, stopping the name wan. A full cycle therefore
// takes two commands, a stop of wan and then a start of one of the other two.
int start_wan_boot(void) { return start_wan(0); }
// The wan_redial row has no dependency list, so a repeated redial is never skipped for unchanged
// keys.
int start_wan_redial(void) { return start_wan(1); }
// First of three values passed to check_hostapd, 0, 1 and 2, each under a service name of its own.
// Nothing at build time checks that number and name belong together.
int start_checkhostapd(void) { return check_hostapd(0); }
// Despite its name this fills the start of its row. restarthostapd has neither stop nor restart,
// so the command to give is a start of restarthostapd.
int start_restarthostapd(void) { return check_hostapd(1); }
// The value 2 sets this apart from start_restarthostapd. Whether anything is done is left to
// check_hostapd, as the row names no dependency keys or process.
int start_restarthostapd_ifneeded(void) { return check_hostapd(2); }

}  // namespace

// The names of the usage listing, in its order: the table must follow it
// word for word, so a row moved, lost or added fails the build.
constexpr std::string_view listing =
    "3g addpppoeconnected addpppoetime beep bonding bridgesif bridging check_bootfails check_qmi "
    "check_sierradirectip check_sierrappp checkhostapd checkwanip chilli config_vlan configurewifi "
    "conntrack crashtest cron ddns_success ddns deconfigurewifi defaults delpppoeconnected "
    "detectdrivers devinit devinit_arch dhcp6c_state dhcp6c dhcp6s dhcpc dhcpc_tv dhcpfwd "
    "disconnected_pppoe dlna dlna_rescan dns_clear_resolv restart_dns dnsmasq drivers drivers_net "
    "duallink filter filtersync firewall force_to_dial freeradius ftpsrv gen_radius_cert get_nfmark "
    "get_wanface get_wanip getbridge getipmask getmask gpio hb_connect hb_disconnect heartbeat_boot "
    "heartbeat_redial heartbeat hostapdwan hostname hotplug_block hotplug_net hotplug_usb httpd "
    "hwmon igmprt init_restart init_start init_stop ipdown ipfmt iptqueue ipup ipv6 ipvs jffs2 "
    "l2tp_boot l2tp_redial l2tp lan ledtracking lighttpd lltd loadfwmodules mactelnetd mesh_params "
    "mkfiles modules modules_wait notifier nstxd ntpc nvram olsrd openvpn openvpnserver "
    "openvpnserversys openvpnserverwan openvpn_wandone overclocking post_sysinit pppmodules "
    "pppoerelay pppoeserver pppoe pppoe_dual pptpd pptp printer privoxy process_monitor qos "
    "quagga_writememory radio_off radio_off_0 radio_off_1 radio_off_2 radio_on radio_on_0 radio_on_1 "
    "radio_on_2 radio_timer radvd redial reset_bootfails resetbutton restarthostapd "
    "restarthostapd_ifneeded restore_defaults run_rc_shutdown run_rc_startup run_rc_usb samba3 "
    "ses_led_control set_routes setpasswd setportprio setup_vlans setuserpasswd sfe site_survey "
    "smartdns snmp splashd sshd stabridge supplicant sysctl_cleanup sysctl_config sysinit syslog "
    "telnetd test_ndpi tor ttraff ubus unbound upnp usteer vhtcaps vifs vlantagging vncrepeater "
    "vpn_modules wan_boot wan_redial wan_service wanup wan watchdog wifi_drivers wifidog wland "
    "wlconf wol zebra";

// Designated initializers must keep the member order of service_entry; operations left out stay
// null and are refused by the dispatcher. A row with deps has an unforced start skipped while its
// keys are unchanged and, where proc is given, the daemon runs; vpn_modules has deps without proc.
// Rows without deps are started each time they are asked for. Where restart names the start
// function, as for samba3 or tor, a restart calls that function without the row's stop before it.
constexpr service_entry service_table[] = {
    {.name = "3g", .stop = stop_3g},
    {.name = "addpppoeconnected", .main = addpppoeconnected_main},
    {.name = "addpppoetime", .main = addpppoetime_main},
    {.name = "beep", .main = beep_main},
    {.name = "bonding", .start = start_bonding, .stop = stop_bonding},
    {.name = "bridgesif", .start = start_bridgesif, .stop = stop_bridgesif},
    {.name = "bridging", .start = start_bridging, .stop = stop_bridging},
    {.name = "check_bootfails", .start = start_check_bootfails},
    {.name = "check_qmi", .start = start_check_qmi},
    {.name = "check_sierradirectip", .start = start_check_sierradirectip},
    {.name = "check_sierrappp", .start = start_check_sierrappp},
    {.name = "checkhostapd", .start = start_checkhostapd},
    {.name = "checkwanip", .main = checkwanip_main},
    {.name = "chilli", .start = start_chilli, .stop = stop_chilli, .restart = start_chilli},
    {.name = "config_vlan", .start = start_config_vlan},
    {.name = "configurewifi", .start = start_configurewifi},
    {.name = "conntrack", .start = start_conntrack, .stop = op_nothing},
    {.name = "crashtest", .start = start_crashtest},
    {.name = "cron", .start = start_cron, .stop = stop_cron},
    {.name = "ddns_success", .main = ddns_success_main},
    {.name = "ddns", .start = start_ddns, .stop = stop_ddns},
    {.name = "deconfigurewifi", .start = start_deconfigurewifi},
    {.name = "defaults", .start = start_defaults},
    {.name = "delpppoeconnected", .main = delpppoeconnected_main},
    {.name = "detectdrivers", .start = start_detectdrivers},
    {.name = "devinit", .start = start_devinit},
    {.name = "devinit_arch", .start = op_nothing},
    {.name = "dhcp6c_state", .main = dhcp6c_state_main},
    {.name = "dhcp6c", .start = start_dhcp6c, .stop = stop_dhcp6c},
    {.name = "dhcp6s", .start = start_dhcp6s, .stop = stop_dhcp6s},
    {.name = "dhcpc", .stop = stop_dhcpc, .main = dhcpc_main},
    {.name = "dhcpc_tv", .main = dhcpc_tv_main},
    {.name = "dhcpfwd", .start = start_dhcpfwd, .stop = stop_dhcpfwd},
    {.name = "disconnected_pppoe", .main = disconnected_pppoe_main},
    {.name = "dlna", .start = start_dlna, .deps = dlna_deps, .proc = dlna_proc, .stop = stop_dlna},
    {.name = "dlna_rescan", .start = start_dlna_rescan},
    {.name = "dns_clear_resolv", .start = start_dns_clear_resolv, .stop = op_nothing},
    {.name = "restart_dns", .main = restart_dns_main},
    {.name = "dnsmasq", .start = start_dnsmasq, .stop = stop_dnsmasq, .restart = restart_dnsmasq},
    {.name = "drivers", .start = start_drivers, .stop = op_nothing},
    {.name = "drivers_net", .start = start_drivers_net},
    {.name = "duallink", .start = start_duallink},
    {.name = "filter", .main = filter_main},
    {.name = "filtersync", .main = filtersync_main},
    {.name = "firewall", .start = start_firewall, .stop = stop_firewall, .restart = restart_firewall},
    {.name = "force_to_dial", .start = start_force_to_dial, .stop = op_nothing},
    {.name = "freeradius", .start = start_freeradius, .stop = stop_freeradius, .restart = start_freeradius},
    {.name = "ftpsrv", .start = start_ftpsrv, .deps = ftpsrv_deps, .proc = ftpsrv_proc, .stop = stop_ftpsrv, .restart = start_ftpsrv},
    {.name = "gen_radius_cert", .start = start_gen_radius_cert, .stop = op_nothing},
    {.name = "get_nfmark", .main = get_nfmark_main},
    {.name = "get_wanface", .main = get_wanface_main},
    {.name = "get_wanip", .main = get_wanip_main},
    {.name = "getbridge", .main = getbridge_main},
    {.name = "getipmask", .main = getipmask_main},
    {.name = "getmask", .main = getmask_main},
    {.name = "gpio", .main = gpio_main},
    {.name = "hb_connect", .main = hb_connect_main},
    {.name = "hb_disconnect", .main = hb_disconnect_main},
    {.name = "heartbeat_boot", .start = start_heartbeat_boot, .stop = stop_heartbeat},
    {.name = "heartbeat_redial", .start = start_heartbeat_redial, .stop = stop_heartbeat},
    {.name = "heartbeat", .stop = stop_heartbeat},
    {.name = "hostapdwan", .start = op_nothing},
    {.name = "hostname", .start = start_hostname},
    {.name = "hotplug_block", .start = start_hotplug_block},
    {.name = "hotplug_net", .start = start_hotplug_net, .stop = op_nothing},
    {.name = "hotplug_usb", .start = start_hotplug_usb, .stop = op_nothing},
    {.name = "httpd", .start = start_httpd, .stop = stop_httpd},
    {.name = "hwmon", .start = start_hwmon, .stop = op_nothing},
    {.name = "igmprt", .start = start_igmprt, .stop = stop_igmprt},
    {.name = "init_restart", .start = start_init_restart},
    {.name = "init_start", .start = start_init_start},
    {.name = "init_stop", .start = start_init_stop},
    {.name = "ipdown", .main = ipdown_main},
    {.name = "ipfmt", .main = ipfmt_main},
    {.name = "iptqueue", .start = start_iptqueue, .stop = stop_iptqueue},
    {.name = "ipup", .main = ipup_main},
    {.name = "ipv6", .start = start_ipv6, .stop = stop_ipv6},
    {.name = "ipvs", .start = start_ipvs, .stop = stop_ipvs},
    {.name = "jffs2", .start = start_jffs2, .stop = stop_jffs2},
    {.name = "l2tp_boot", .start = start_l2tp_boot},
    {.name = "l2tp_redial", .start = start_l2tp_redial},
    {.name = "l2tp", .stop = stop_l2tp},
    {.name = "lan", .start = start_lan, .stop = stop_lan},
    {.name = "ledtracking", .main = ledtracking_main},
    {.name = "lighttpd", .start = start_lighttpd, .stop = stop_lighttpd},
    {.name = "lltd", .start = start_lltd, .stop = stop_lltd},
    {.name = "loadfwmodules", .start = start_loadfwmodules},
    {.name = "mactelnetd", .start = start_mactelnetd, .deps = mactelnetd_deps, .proc = mactelnetd_proc, .stop = stop_mactelnetd},
    {.name = "mesh_params", .main = mesh_params_main},
    {.name = "mkfiles", .start = start_mkfiles},
    {.name = "modules", .start = start_modules, .stop = op_nothing},
    {.name = "modules_wait", .start = start_modules_wait},
    {.name = "notifier", .start = start_notifier, .deps = notifier_deps, .proc = notifier_proc, .stop = stop_notifier},
    {.name = "nstxd", .start = start_nstxd, .stop = stop_nstxd},
    {.name = "ntpc", .stop = stop_ntpc},
    {.name = "nvram", .start = start_nvram},
    {.name = "olsrd", .start = start_olsrd, .stop = stop_olsrd},
    {.name = "openvpn", .start = start_openvpn, .stop = stop_openvpn},
    {.name = "openvpnserver", .start = start_openvpnserver, .stop = stop_openvpnserver},
    {.name = "openvpnserversys", .start = start_openvpnserversys, .stop = stop_openvpnserversys},
    {.name = "openvpnserverwan", .start = start_openvpnserverwan, .stop = stop_openvpnserverwan},
    {.name = "openvpn_wandone", .stop = stop_openvpn_wandone},
    {.name = "overclocking", .start = op_nothing},
    {.name = "post_sysinit", .start = start_post_sysinit},
    {.name = "pppmodules", .start = start_pppmodules, .stop = stop_pppmodules},
    {.name = "pppoerelay", .start = start_pppoerelay, .stop = stop_pppoerelay},
    {.name = "pppoeserver", .start = start_pppoeserver, .stop = stop_pppoeserver},
    {.name = "pppoe", .stop = stop_pppoe},
    {.name = "pppoe_dual", .stop = stop_pppoe_dual},
    {.name = "pptpd", .start = start_pptpd, .stop = stop_pptpd, .main = pptpd_main},
    {.name = "pptp", .stop = stop_pptp},
    {.name = "printer", .start = start_printer, .stop = stop_printer},
    {.name = "privoxy", .start = start_privoxy, .stop = stop_privoxy},
    {.name = "process_monitor", .start = start_process_monitor, .stop = stop_process_monitor},
    {.name = "qos", .start = start_qos, .stop = stop_qos},
    {.name = "quagga_writememory", .start = start_quagga_writememory},
    {.name = "radio_off", .start = start_radio_off, .stop = op_nothing},
    {.name = "radio_off_0", .start = start_radio_off_0, .stop = op_nothing},
    {.name = "radio_off_1", .start = start_radio_off_1, .stop = op_nothing},
    {.name = "radio_off_2", .start = start_radio_off_2, .stop = op_nothing},
    {.name = "radio_on", .start = start_radio_on, .stop = op_nothing},
    {.name = "radio_on_0", .start = start_radio_on_0, .stop = op_nothing},
    {.name = "radio_on_1", .start = start_radio_on_1, .stop = op_nothing},
    {.name = "radio_on_2", .start = start_radio_on_2, .stop = op_nothing},
    {.name = "radio_timer", .start = start_radio_timer, .stop = stop_radio_timer},
    {.name = "radvd", .start = start_radvd, .stop = stop_radvd, .restart = start_radvd},
    {.name = "redial", .start = start_redial, .stop = stop_redial},
    {.name = "reset_bootfails", .start = start_reset_bootfails},
    {.name = "resetbutton", .start = start_resetbutton, .stop = stop_resetbutton},
    {.name = "restarthostapd", .start = start_restarthostapd},
    {.name = "restarthostapd_ifneeded", .start = start_restarthostapd_ifneeded},
    {.name = "restore_defaults", .start = start_restore_defaults},
    {.name = "run_rc_shutdown", .start = start_run_rc_shutdown, .stop = op_nothing},
    {.name = "run_rc_startup", .start = start_run_rc_startup, .stop = op_nothing},
    {.name = "run_rc_usb", .start = start_run_rc_usb, .stop = op_nothing},
    {.name = "samba3", .start = start_samba3, .stop = stop_samba3, .restart = start_samba3},
    {.name = "ses_led_control", .start = start_ses_led_control},
    {.name = "set_routes", .start = start_set_routes},
    {.name = "setpasswd", .main = setpasswd_main},
    {.name = "setportprio", .main = setportprio_main},
    {.name = "setup_vlans", .start = start_setup_vlans},
    {.name = "setuserpasswd", .main = setuserpasswd_main},
    {.name = "sfe", .start = start_sfe, .stop = stop_sfe},
    {.name = "site_survey", .main = site_survey_main},
    {.name = "smartdns", .start = start_smartdns, .stop = stop_smartdns},
    {.name = "snmp", .start = start_snmp, .deps = snmp_deps, .proc = snmp_proc, .stop = stop_snmp, .restart = start_snmp},
    {.name = "splashd", .start = start_splashd, .stop = stop_splashd},
    {.name = "sshd", .start = start_sshd, .deps = sshd_deps, .proc = sshd_proc, .stop = stop_sshd},
    {.name = "stabridge", .start = start_stabridge, .stop = stop_stabridge},
    {.name = "supplicant", .main = supplicant_main},
    {.name = "sysctl_cleanup", .start = start_sysctl_cleanup},
    {.name = "sysctl_config", .start = start_sysctl_config},
    {.name = "sysinit", .start = start_sysinit},
    {.name = "syslog", .start = start_syslog, .deps = syslog_deps, .proc = syslog_proc, .stop = stop_syslog},
    {.name = "telnetd", .start = start_telnetd, .deps = telnetd_deps, .proc = telnetd_proc, .stop = stop_telnetd},
    {.name = "test_ndpi", .start = start_test_ndpi},
    {.name = "tor", .start = start_tor, .deps = tor_deps, .proc = tor_proc, .stop = stop_tor, .restart = start_tor},
    {.name = "ttraff", .start = start_ttraff, .deps = ttraff_deps, .proc = ttraff_proc, .stop = stop_ttraff},
    {.name = "ubus", .start = start_ubus, .stop = stop_ubus},
    {.name = "unbound", .start = start_unbound, .stop = stop_unbound, .restart = start_unbound},
    {.name = "upnp", .start = start_upnp, .stop = stop_upnp},
    {.name = "usteer", .start = start_usteer, .stop = stop_usteer},
    {.name = "vhtcaps", .main = vhtcaps_main},
    {.name = "vifs", .start = start_vifs, .stop = stop_vifs},
    {.name = "vlantagging", .start = start_vlantagging, .stop = stop_vlantagging},
    {.name = "vncrepeater", .start = start_vncrepeater, .deps = vncrepeater_deps, .proc = vncrepeater_proc, .stop = stop_vncrepeater},
    {.name = "vpn_modules", .start = start_vpn_modules, .deps = vpn_modules_deps, .stop = stop_vpn_modules},
    {.name = "wan_boot", .start = start_wan_boot},
    {.name = "wan_redial", .start = start_wan_redial},
    {.name = "wan_service", .start = start_wan_service},
    {.name = "wanup", .start = start_wanup},
    {.name = "wan", .stop = stop_wan},
    {.name = "watchdog", .start = start_watchdog, .stop = stop_watchdog},
    {.name = "wifi_drivers", .start = start_wifi_drivers},
    {.name = "wifidog", .start = start_wifidog, .stop = stop_wifidog},
    {.name = "wland", .start = start_wland, .stop = stop_wland},
    {.name = "wlconf", .start = op_nothing, .stop = op_nothing},
    {.name = "wol", .start = start_wol, .deps = wol_deps, .proc = wol_proc, .stop = stop_wol},
    {.name = "zebra", .start = start_zebra, .stop = stop_zebra},
};

// The array length comes from the rows themselves. Dropping a row together with its word in the
// listing would satisfy the next check, so the count is what catches it; it has to change with
// each service added or removed.
static_assert(std::size(service_table) == 179, "the service table has 179 entries");
// The walk starts at position 0, cuts out "3g" up to position 2, compares it with the first row,
// then skips the blank and goes on with the second. A moved row fails at its place, a row past the
// last word finds nothing to compare, and a row lost at the end leaves a word over. The literals
// of the listing are joined as they stand, so each line but the last must end in a blank, or two
// names would merge.
static_assert(names_follow(service_table, listing), "the service table follows the usage listing");
// The check above would accept a name that stands twice in both table and listing. find_service
// returns the first match, so the second row would be out of reach. Each pair is compared once,
// 179 * 178 / 2 = 15931 comparisons, at build time.
static_assert(names_unique(service_table), "service names are unique");

constinit const std::span<const service_entry> services{service_table};
