// WAN connections: the operations the service table and other subsystems call.
#pragma once

int start_heartbeat(int redial);
int start_l2tp(int redial);
int start_wan(int redial);
int start_check_qmi(void);
int start_check_sierradirectip(void);
int start_check_sierrappp(void);
int checkwanip_main(int argc, char **argv);
int dhcp6c_state_main(int argc, char **argv);
int start_dhcp6c(void);
int start_dhcp6s(void);
int stop_dhcpc(void);
int dhcpc_main(int argc, char **argv);
int start_force_to_dial(void);
int hb_connect_main(int argc, char **argv);
int hb_disconnect_main(int argc, char **argv);
int ipdown_main(int argc, char **argv);
int ipup_main(int argc, char **argv);
int start_ipv6(void);
int stop_ipv6(void);
int stop_l2tp(void);
int start_pppmodules(void);
int stop_pppmodules(void);
int stop_pppoe(void);
int stop_pptp(void);
int start_radvd(void);
int start_redial(void);
int start_wan_service(void);
int stop_wan(void);

// The single completion of every WAN method, with the interface that
// carries the WAN address.
void wan_done(const char *ifname);
// The DHCP client on ifname; pidfile and script may be null or "" for the
// WAN client ("/var/run/udhcpc.pid", "/tmp/dhcpc", with the WAN-only
// options), or name another client's (the IPTV one's).
int start_udhcpc(const char *ifname, const char *pidfile, const char *script);
