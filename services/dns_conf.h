// The whole configuration texts of the DNS, DHCP and dynamic-DNS daemons,
// each built from the settings as one string (so a test can compare it with
// a golden file) and written by the atomic writer; and the checks that keep
// a setting's value inside its own field.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// What a value must look like to go into a field of a daemon's file.
enum value_kind {
  VK_IFNAME,    // an interface name
  VK_IPV4,      // a dotted IPv4 address
  VK_IPV6,      // an IPv6 address
  VK_IP,        // either
  VK_MAC,       // aa:bb:cc:dd:ee:ff
  VK_DOMAIN,    // a domain name (parse_domain)
  VK_NUMBER,    // a decimal number from 0 to 2^31-1
  VK_IPV6_HOST, // hex digits and ":" (an IPv6 host part)
  VK_QUOTED,    // any printable text that stays inside a double-quoted string
};

// value when it is empty or of that kind; otherwise nullptr, with a log
// line under tag naming the key.
const char *conf_check(const char *tag, const char *key, const char *value, value_kind kind);
// The same on the stored value of key.
const char *conf_get(const char *tag, const char *key, value_kind kind);

// Whether the DHCP leases are kept on the flash file system: mounted, asked
// for, and the file can be opened for appending.
bool leases_on_jffs(void);
const char *lease_file(bool jffs);

// text written atomically as path; on failure the cause is logged under tag
// and -1 returned, so the start can fail without starting the daemon.
int write_daemon_conf(const char *tag, const char *path, const std::string &text, mode_t mode);

// A static lease going into dnsmasq's file and the hosts file.
struct static_lease {
  std::string mac, name, ip, lease;
};

struct dnsmasq_config {
  std::string text;
  std::vector<static_lease> leases;  // those written, for the hosts file
};
// /tmp/dnsmasq.conf from the settings; jffs: the lease file's place.
dnsmasq_config build_dnsmasq_config(bool jffs);
// /tmp/smartdns.conf from the settings.
std::string build_smartdns_config(bool jffs);
// /tmp/ddns/inadyn.conf for provider n (1 to 65).
std::string build_inadyn_config(int n);
