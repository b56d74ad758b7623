// Bridge control and the interface facts the LAN needs, acting on the kernel
// (bridge ioctls and the bridge's sysfs files). Implemented in
// platform/lan_*.cc. Operations returning int give 0 or -1, except the
// get* facts.
#pragma once
#include <cstddef>

int br_add_bridge(const char *bridge);  // 0 also when it exists already
int br_del_bridge(const char *bridge);  // takes it down first
int br_add_interface(const char *bridge, const char *port);  // 0 when already a port of it
int br_del_interface(const char *bridge, const char *port);
int br_set_bridge_max_age(const char *bridge, int seconds);
int br_set_bridge_forward_delay(const char *bridge, int seconds);
int br_set_bridge_prio(const char *bridge, int prio);

// A bridge's spanning-tree settings: the bridges entry that names it, else
// "<bridge>_stp" (1 = "STP", as getBridgeSTP reads it). Mode "Off", "STP",
// "RSTP" or "MSTP". getBridgeSTP and br_set_stp_state: wan_platform.h.
const char *getBridgeSTPType(const char *bridge);
int getBridgeMaxAge(const char *bridge);        // seconds, default 20
int getBridgeForwardDelay(const char *bridge);  // seconds, default 15

const char *get_wdev(void);               // the wireless device ("wifi0")
int get_wl_instance(const char *ifname);  // N of "wlN"/"wlanN", -1 else

// Switch port numbers: logical 0..5 (5 the CPU port) to the board's.
void getPortMapping(int *ports);
// "a.b.c.d" broadcast of an address and mask into buf; "" for bad input.
char *get_broadcast(char *buf, size_t size, const char *ipaddr, const char *netmask);
// A MAC in text form minus one (with carry), in place; -1 for bad text.
int MAC_SUB(char *mac);

