// The wpa_supplicant file of a client, ad-hoc or mesh interface.
#pragma once

#include <string>

#include "platform/file.h"

enum class supplicant_conf { written, refused, none };

// The network of ifname into out (its whole file): written; refused when a
// value was refused (logged; the caller writes no file rather than a weaker
// network); none when its AKM set names no variant built here.
supplicant_conf build_supplicant_conf(config_lines &out, const std::string &ifname, bool adhoc);

// Writes ifname's file at path (mode 0600 from the first byte: it holds the
// key), or removes it when there is nothing to write. 0, or -1 (logged).
int write_supplicant_file(const char *path, const std::string &ifname, bool adhoc);
// "/tmp/<ifname>_wpa_supplicant.conf".
int write_supplicant_conf(const char *ifname, int adhoc);
