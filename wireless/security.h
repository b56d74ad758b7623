// The security lines of one access point (BSS) of a hostapd file, the
// RADIUS client lines, and the cipher lists the station writers share.
#pragma once

#include <string>

#include "platform/file.h"

struct cipher_lists {
  std::string pairwise, group;  // space-separated; group only when asked
};

// From the BSS's cipher switches (and the Suite B AKMs); strong keeps TKIP
// out of the group list.
cipher_lists build_cipher_lists(const std::string &bss, bool want_group, bool strong);

// Appends the security lines of bss to out. False when a value was refused
// (logged with its key): the caller then leaves the whole BSS out, as it
// does when out itself refused a line.
bool write_security_conf(config_lines &out, const std::string &bss, bool first);
bool write_radius_lines(config_lines &out, const std::string &bss);

// The kernel crypto modules the BSS's security needs.
void load_crypto_modules(const std::string &bss);
