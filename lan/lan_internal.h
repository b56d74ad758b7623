// Calls between the LAN files, and into routines of other subsystems that
// have no header entry yet (their stubs are in lan/not_built.cc).
#pragma once
#include <cstddef>
#include <string_view>

// Interface flags as the LAN code sets them.
enum { IFUP_ALLMULTI = 0x1243 };

// "ifconfig <ifname> <addr> netmask <mask> up" through the kernel, after the
// checks; refused values are logged under tag with their keys.
void ifup_with_address(const char *tag, const char *ifname, const char *addr_key, const char *mask_key);

// The port options of every bridgesif entry for parent, applied to port on
// that entry's bridge.
void apply_bridgesif_options(const char *parent, const char *port);

// The spanning-tree mode a `bridges` field names ("Off", "STP", "RSTP",
// "MSTP"), or nullptr for any other text.
const char *stp_mode_of(std::string_view field);
