// Calls between the WAN files, and into WAN steps whose bodies are built
// later (their stubs are in wan/not_built.cc).
#pragma once

void write_lease_expiry(long seconds);

// With the WAN disabled its face is the LAN bridge: the WAN start and stop
// must leave that up, or the LAN loses its DHCP and DNS.
bool wan_face_is_lan(const char *face);

// "/tmp/ppp", 0755 whoever made it; with the ip-up and ip-down links too.
void make_ppp_dir(void);
void link_ppp_callbacks(void);

// PPPoE: the options file "/tmp/ppp/options.pppoe" and the VDSL VLANs.
int write_pppoe_options(void);
// Dual-access PPPoE over the underlay (mode 0 boot, 1 redial).
int start_pppoe_dual(int mode);
// PPTP: the options file "/tmp/ppp/options.pptp" for that server.
int write_pptp_options(const char *server);
// "c <l2tp_server_name>" to xl2tpd's control pipe: dial the tunnel.
int l2tp_connect(void);
// Mobile broadband: the modem-specific dial after "/tmp/ppp" is prepared.
int start_3g_dial(int mode);
// The IPv6-in-IPv4 tunnel on the uplink ifname: set up (6in4), and torn
// down as `ipv6_typ` has it.
int start_6in4_tunnel(const char *ifname);
int stop_ipv6_tunnel(const char *ifname);
// The WAN VLAN's egress priority and marks, for its DHCP clients.
void wan_priority_rules(const char *ifname);
