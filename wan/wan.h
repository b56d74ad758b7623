// WAN connections: the operations the service table and other subsystems call.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The secondary PPPoE client of link n (0, or 1 for the "_1" keys), and the
// callback it runs when a demand link went down.
int start_pppoecd(int n);
int disconnected_pppoe_main(int argc, char **argv);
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

// value as one word of a pppd options or secrets file: cut to 79 bytes,
// quoted, quote and backslash escaped; nullopt (logged under key) when it
// holds a control character.
std::optional<std::string> ppp_word(const char *key, std::string_view value);

// The single completion of every WAN method, with the interface that
// carries the WAN address.
void wan_done(const char *ifname);
// The DHCP client on ifname; pidfile and script may be null or "" for the
// WAN client ("/var/run/udhcpc.pid", "/tmp/dhcpc", with the WAN-only
// options), or name another client's (the IPTV one's).
int start_udhcpc(const char *ifname, const char *pidfile, const char *script);

// The resolver files.
// The router's upstream servers: the user's `wan_dns` first, then the
// ISP's `wan_get_dns`, each address once. Words that are no IPv4 or IPv6
// address, or no unicast server address (clean_address_list's rule), are
// dropped with a log line, so nothing else reaches a file.
struct dns_lists {
  std::vector<std::string> dns_server;
  int num_servers = 0;
};
// v6: 0 = IPv4 servers only, 1 = IPv4 and IPv6.
dns_lists *get_dns_list(int v6);
void free_dns_list(dns_lists *list);
// Writes "/tmp/resolv.conf" (search domain and servers) and
// "/tmp/resolv.dnsmasq" (the servers dnsmasq forwards to), each written
// aside and renamed. 0, or -1 when a file could not be written.
int dns_to_resolv(void);
// Kernel host and domain name from `wan_hostname` (else `router_name`) and
// `wan_domain` (else `wan_get_domain`); a value that is no valid name is
// left out with a log line.
void set_host_domain_name(void);
