// LAN and interfaces: the operations the service table and other subsystems call.
#pragma once
#include <cstddef>

int start_bonding(void);
int stop_bonding(void);
int start_bridgesif(void);
int stop_bridgesif(void);
int start_bridging(void);
int stop_bridging(void);
int start_config_vlan(void);
int dhcpc_tv_main(int argc, char **argv);
int start_duallink(void);
int start_hotplug_net(void);
int start_lan(void);
int stop_lan(void);
int start_set_routes(void);
int start_setup_vlans(void);
int start_stabridge(void);
int start_vlantagging(void);
int stop_vlantagging(void);

// The hosts file /tmp/hosts. append_host_entry adds "address<TAB>name" unless
// the name (or, with with_domain, "name.lan_domain") is already listed; it
// does nothing when name or address is missing or unsafe for the file.
// rebuild_hosts starts the file afresh with localhost and the router's name.
void append_host_entry(const char *name, const char *ipaddr, int with_domain);
void rebuild_hosts(void);

// One LAN port: into its bridge, or alone with its own address.
void attach_lan_port(const char *port);
// Chooses the LAN MAC (lan_hwaddr) and sets it on ifname.
void set_lan_mac(const char *ifname);

// Spanning tree of a bridge: "Off", "STP", "RSTP" or "MSTP".
void set_bridge_stp(const char *bridge, const char *mode);
// The bridge bridgesif assigns to ifname, in buf; nullptr when none.
char *bridge_of_interface(const char *ifname, char *buf, size_t size);
// 1 when ifname is the slave of a bonding entry.
int is_wdsap_slave(const char *ifname);

// Default, static and policy routes; repeatable.
void set_routes(void);
// mode "add" or "del"; list in the pbr_rule format.
void apply_policy_rules(const char *mode, const char *list);
// Routing table 10 and its rules, for the VPN client.
void flush_vpn_policy_table(void);

// A bridge's spanning-tree settings: the mode of the bridges entry that
// names it (an unknown mode is "Off"), else "<bridge>_stp" (1 = "STP"); on
// exactly when getBridgeSTP says so. Mode "Off", "STP", "RSTP" or "MSTP".
// getBridgeSTP and br_set_stp_state: platform/iface.h.
const char *getBridgeSTPType(const char *bridge);
int getBridgeMaxAge(const char *bridge);        // seconds, default 20
int getBridgeForwardDelay(const char *bridge);  // seconds, default 15
