// Platform pieces the WAN code needs beyond the utility layer: the DNS list
// and resolver file, host and domain name, name lookup, interface MTU and
// queue length, wireless client interfaces, MACs, bridge STP, VLAN and link
// tests, the "service action in progress" test, and the checks applied to
// values that come from a DHCP server or pppd. Implemented in
// platform/wan_*.cc.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// --- DNS ------------------------------------------------------------------
// The router's upstream servers: the user's `wan_dns` first, then the
// ISP's `wan_get_dns`, each address once. Words that are no IPv4 or IPv6
// address are dropped with a log line, so nothing else reaches a file.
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
// The first IPv4 address of name (a dotted address stays as it is) into buf;
// "0.0.0.0" when it does not resolve. 0 on success, -1 otherwise.
int getIPFromName(const char *name, char *buf, size_t size);

// --- interfaces -------------------------------------------------------------
// `<ifname>_mtu` when it is a number from 576 to 9000, else 1500.
int getMTU(const char *ifname);
// `<ifname>_txq` when numeric, else the interface's current queue length,
// else "1000"; as text for the ifconfig command line.
const char *getTXQ(const char *ifname, char *buf, size_t size);
// The radio interface run as wireless client ("sta" mode of `wlan%d_mode`)
// or as client bridge ("wet"); nullptr when there is none.
const char *getSTA(void);
const char *getWET(void);
// 1 when ifname is an 802.1Q VLAN interface (by /proc/net/vlan or the
// "<dev>.<id>" / "vlan<id>" naming).
int isvlan(const char *ifname);
// The global address of ifname for family AF_INET or AF_INET6 (from
// getifaddrs) into buf; nullptr when it has none.
const char *getifaddr(const char *ifname, int family, char *buf, size_t size);
// Link 0 is the WAN, 1 the second WAN link (`wan_ifname_1`): non-zero when
// that link is up and carries an address.
int check_wan_link(int num);

// --- MAC addresses ------------------------------------------------------------
// The board's base MAC: `et0macaddr`, else the hardware address of the first
// Ethernet port. Written into buf (18 bytes); "" when unknown.
const char *getSystemMac(char *buf, size_t size);
// Adds one to the address in text form, carrying across bytes; text that is
// no MAC is left as it is.
char *MAC_ADD(char *mac);

// --- bridges ---------------------------------------------------------------
// `<bridge>_stp` (default "0"): 1 when STP is to run on the bridge.
int getBridgeSTP(const char *bridge);
// Through /sys/class/net/<bridge>/bridge/stp_state. 0, or -1.
int br_set_stp_state(const char *bridge, int on);

// --- service actions ---------------------------------------------------------
// The web interface (or any caller) marks an action in progress by writing
// its process id into ACTION_FILE and removing the file when done. Busy
// means the file names a live process other than the caller; a stale file
// (its process gone) does not count, so a crashed action cannot wedge the
// WAN callbacks.
#define ACTION_FILE "/tmp/.service_action"
int check_action(void);

// --- values from DHCP servers and pppd ------------------------------------------
bool valid_ipv4(const char *text);
bool valid_ip_any(const char *text);  // IPv4 or IPv6
// Host and domain names: letters, digits, '-', '.', '_' (label rules kept
// loose), 1 to 253 characters.
bool valid_domain(const char *text);
// A kernel interface name of safe characters.
bool valid_ifname_text(const char *text);
// A decimal number from 0 to 2^31-1.
bool valid_uint(const char *text);
// The addresses of a blank-separated list that are valid (IPv4 only, or any
// when v6), at most max of them, joined by blanks; *dropped counts the rest.
std::string clean_address_list(const char *list, bool v6, int max, int *dropped);
