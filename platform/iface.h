// Interfaces: links, addresses, routes, bridges and MACs, and the facts of
// the router's mode (gateway, WAN face, wireless client).
#pragma once
#include <cstddef>
#include <string>

// Those returning int give 0 on success and -1 on failure, except the
// yes/no tests ifexists and isbridge.
int ifexists(const char *ifname);
int getifcount(const char *prefix);
// Blank-separated interface names starting with prefix ("" for all).
std::string getIfList(const char *prefix);
std::string getIfLists(void);
// The bridge holding ifname; when it is in none yet, the bridge that
// bridgesif assigns it, else lan_ifname, except for the WAN port, bridges
// and interfaces whose "<ifname>_bridged" is 0, which get "". Written into
// buf and returned.
const char *getBridge(const char *ifname, char *buf, size_t size);
int isbridge(const char *ifname);
// flags as given (0 down, IFUP up); addr/mask null or "" are left as is.
constexpr int IFUP = 0x1043;  // up, broadcast, running, multicast
int ifconfig(const char *ifname, int flags, const char *addr, const char *mask);
// The address alias "<ifname>:<n>" with addr and mask, as "ifconfig alias
// addr netmask mask up"; addr null, "" or "0.0.0.0" removes it (0 also when
// it was not there).
int ifconfig_alias(const char *alias, const char *addr, const char *mask);
int get_hwaddr(const char *ifname, char *buf, size_t size);  // "aa:bb:...", size >= 18
int set_hwaddr(const char *ifname, const char *mac);  // takes it down meanwhile
// "aa:bb:cc:dd:ee:ff" (either case) to six bytes: 0, or -1 for other text.
int ether_atoe(const char *a, unsigned char *e);
char *ether_etoa(const unsigned char *e, char *a);  // a: 18 bytes, lower case
int route_add(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask);
int route_del(const char *ifname, int metric, const char *dst, const char *gateway, const char *genmask);
int br_set_port_prio(const char *bridge, const char *port, int prio);
int br_set_port_hairpin(const char *bridge, const char *port, int on);
// The kernel has no per-port STP switch: on asks for STP on the bridge,
// off changes nothing.
int br_set_port_stp(const char *bridge, const char *port, int on);
int br_set_path_cost(const char *bridge, const char *port, int cost);
// "192.168.1.1/24" for an interface's IPv4 address, "" when it has none.
std::string get_ipfrominterface(const char *ifname);

int br_add_bridge(const char *bridge);  // 0 also when it exists already
int br_del_bridge(const char *bridge);  // takes it down first
int br_add_interface(const char *bridge, const char *port);  // 0 when already a port of it
int br_del_interface(const char *bridge, const char *port);
int br_set_bridge_max_age(const char *bridge, int seconds);
int br_set_bridge_forward_delay(const char *bridge, int seconds);
int br_set_bridge_prio(const char *bridge, int prio);

// 1 when STP is to run on the bridge: the mode of its `bridges` entry
// ("STP", "RSTP", "MSTP"; any other is off), else `<bridge>_stp` (default "0").
int getBridgeSTP(const char *bridge);
// Through /sys/class/net/<bridge>/bridge/stp_state. 0, or -1.
int br_set_stp_state(const char *bridge, int on);

// The first IPv4 address of name (a dotted address stays as it is) into buf;
// "0.0.0.0" when it does not resolve. 0 on success, -1 otherwise.
int getIPFromName(const char *name, char *buf, size_t size);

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
// The WAN's own MAC when nothing is cloned: the system MAC, one up unless
// the board keeps it with its PCI port or the WAN is off, and on a board
// with swapped ports one past the second port's. Into buf (18 bytes).
const char *get_wan_default_hwaddr(char *buf, size_t size, const char *wan_proto);

// --- addresses ----------------------------------------------------------
// Addresses and masks in network byte order, as in struct in_addr.
// "a.b.c.d/n": 0, or -22 (-EINVAL) for text that is not that.
int inet_cidr_to_addr(const char *cidr, unsigned *addr, unsigned *mask);
unsigned inet_netaddr_of(unsigned addr, unsigned mask);
unsigned inet_bcastaddr_of(unsigned net, unsigned mask);
std::string inet_addr_to_cidr(unsigned addr, unsigned mask);  // "a.b.c.d/n"
// Prefix length of a dotted mask; the leading ones of a non-contiguous one,
// 0 for text that is no address.
int getmask(const char *netmask);
// "a.b.c.d" broadcast of an address and mask into buf; "" for bad input.
char *get_broadcast(char *buf, size_t size, const char *ipaddr, const char *netmask);
// Octet n (0-3) of a dotted address, 0 for text that is no address.
int get_single_ip(const char *addr, int n);
// The end of a range given either as a full address or as the last octet
// only, completed with the first three octets of from. "" when unusable.
std::string get_complete_ip(const char *from, const char *to);
// A MAC in text form minus one (with carry), in place; -1 for bad text.
int MAC_SUB(char *mac);

// --- the router's mode --------------------------------------------------
// The router routes between WAN and LAN (wk_mode "gateway").
int has_gateway(void);
// "ppp0" for PPP methods, "wwan0" for a QMI, direct-IP or MBIM modem,
// "br0" with the WAN disabled, else wan_ifname. Written into buf.
const char *safe_get_wan_face(char *buf, size_t size);
const char *get_wan_ipaddr(void);  // "0.0.0.0" when there is none
int wanactive(const char *addr);   // the WAN is on and addr is a real address
// The dotted IPv4 address of an interface, "" when it has none.
std::string osl_ifaddr(const char *ifname);
