// Settings whose whole IPv6 configuration file is kept as a golden text:
// the same table drives the start in the sandbox and the builders in
// process, so both must give the very same bytes.
#pragma once
#include <string>
#include <vector>

namespace ipv6test {

// Pairs lists of key=value settings with the golden file that a service's output must match. Each
// row starts from a copy of the shared base list and appends its own settings, so a row shows just
// what sets it apart. The table is built on the first call and handed out by const reference. A
// user of a row applies the settings in order, starts the row's service, and finds the written
// file through conf_path.
struct ConfCase {
  // Becomes the suffix of the generated test's name, so gtest needs it unique in the table and
  // made of letters, digits and underscores.
  const char *name;
  const char *service;  // dhcp6c, dhcp6s or radvd: what writes it
  const char *golden;   // under the suite's folder
  // Applied front to back, so a key named twice ends with its last value.
  std::vector<std::string> settings;
  // The text names the LAN's own address, which only the sandbox's br0 has.
  bool sandbox_only = false;
};

// Every name other than the two DHCPv6 services gets radvd's path, so a fourth service would need
// its own branch here.
inline const char *conf_path(const std::string &service) {
  return service == "dhcp6c" ? "/tmp/dhcp6c.conf" : service == "dhcp6s" ? "/tmp/dhcp6s.conf" : "/tmp/radvd.conf";
}

// The base comes by value, so the shared static list is copied and stays as it was. The additions
// go last because order decides: ClientRawOptions adds wan_proto=dhcp_auth after the base's
// wan_proto=dhcp, and the later one must win.
inline std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string> &more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// The server and dnsmasq are off here, so a row that needs them has to switch them on. ipv6_typ is
// left out, which leaves the mode to the row.
inline const std::vector<std::string> &base_settings() {
  static const std::vector<std::string> kv = {
      "ipv6_enable=1", "wan_proto=dhcp",  "wan_ifname=eth1", "lan_ifname=br0",   "et0macaddr=00:11:22:33:44:50",
      "wan_mtu=1500",  "dhcp6s_enable=0", "radvd_enable=1",  "dnsmasq_enable=0",
  };
  return kv;
}

// One reservation, used by both a server row and a radvd row. Its DUID is type 3 (link-layer) with
// hardware type 1 (Ethernet), followed by the MAC 02:00:00:00:00:10.
const std::string hosts_text =
    "host laptop {\n\tduid 00:03:00:01:02:00:00:00:00:10;\n\taddress 2001:db8:0:100::20 infinity;\n};";

// With a 64-bit interface id, sla-len is what lies between the prefix and 64: length 56 leaves 8
// and 48 leaves 16. Length 72 would go below zero, and its row expects zero instead.
inline const std::vector<ConfCase> &conf_cases() {
  // Rows are filled by position, so a new ConfCase field belongs at the end with a default. The
  // lone trailing true, on ServerBehindDnsmasq, sets sandbox_only.
  static const std::vector<ConfCase> cases = {
      // The client: prefix interfaces and sla-len by prefix length.
      {"ClientFactoryBr0Len56", "dhcp6c", "golden/dhcp6c_56.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "dhcp6c_custom=0", "ipv6_pf_len=56"})},
      {"ClientThreeInterfacesLen48", "dhcp6c", "golden/dhcp6c_48.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "dnsipv6_interfaces=br0 br1 wlan0", "ipv6_pf_len=48"})},
      {"ClientTwoInterfacesLen64", "dhcp6c", "golden/dhcp6c_64.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "dnsipv6_interfaces=br0 br1", "ipv6_pf_len=64"})},
      {"ClientLen72GivesSlaLenZero", "dhcp6c", "golden/dhcp6c_72.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "dnsipv6_interfaces=br0", "ipv6_pf_len=72"})},
      {"ClientLenZeroMeans64", "dhcp6c", "golden/dhcp6c_0.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "dhcp6c_custom=0", "ipv6_pf_len=0"})},
      {"ClientRawOptions", "dhcp6c", "golden/dhcp6c_raw.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "dhcp6c_custom=0", "ipv6_pf_len=56", "wan_proto=dhcp_auth",
                              "dhcp6c_authentication=0102abCD", "dhcp6c_clientid=000300010011223344ff",
                              "dhcp6c_vendorclass=MSFT 5.0", "dhcp6c_userclass=router"})},
      // The server.
      {"ServerPoolDomainServers", "dhcp6s", "golden/dhcp6s_pool.conf",
       with(base_settings(),
            {"dhcp6s_enable=1", "dhcp6s_seq_ips=1", "ipv6_prefix=2001:db8:0:100::", "wan_dns=192.0.2.1 2001:db8::53",
             "ipv6_get_dns=2001:db8::54 2001:db8::53", "ipv6_get_domain=example.org"})},
      {"ServerHostsNoPool", "dhcp6s", "golden/dhcp6s_hosts.conf",
       with(base_settings(), {"dhcp6s_enable=1", "dhcp6s_seq_ips=0", "ipv6_prefix=2001:db8:0:100::",
                              "ipv6_get_dns=2001:db8::54", "dhcp6s_hosts=" + hosts_text})},
      {"ServerNoPrefixNoPool", "dhcp6s", "golden/dhcp6s_noprefix.conf",
       with(base_settings(), {"dhcp6s_enable=1", "dhcp6s_seq_ips=1", "ipv6_get_domain=a.example b.example"})},
      {"ServerBehindDnsmasq", "dhcp6s", "golden/dhcp6s_dnsmasq.conf",
       with(base_settings(), {"dhcp6s_enable=1", "dhcp6s_seq_ips=1", "ipv6_prefix=2001:db8:0:100::", "dnsmasq_enable=1",
                              "ipv6_get_dns=2001:db8::54", "ipv6_get_domain=example.org"}),
       true},
      // The advertisement.
      {"RadvdNativeManagedOff", "radvd", "golden/radvd_native.conf",
       with(base_settings(), {"ipv6_typ=ipv6native", "ipv6_prefix=2001:db8:1:2::"})},
      {"RadvdDelegatedManagedRdnss", "radvd", "golden/radvd_pd.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "ipv6_prefix=2001:db8:0:100::", "dhcp6s_enable=1", "dhcp6s_seq_ips=1",
                              "ipv6_get_dns=2001:db8::53 2001:db8::54"})},
      {"RadvdHostsManaged", "radvd", "golden/radvd_hosts.conf",
       with(base_settings(), {"ipv6_typ=ipv6pd", "ipv6_prefix=2001:db8:0:100::", "dhcp6s_enable=1", "dhcp6s_seq_ips=0",
                              "dhcp6s_hosts=" + hosts_text, "ipv6_mtu=1400"})},
      {"Radvd6to4", "radvd", "golden/radvd_6to4.conf",
       with(base_settings(), {"ipv6_typ=ipv6to4", "ipv6_prefix=2001:db8:0:100::", "wan_dns=2001:db8::53"})},
      {"RadvdPrefixWithItsLength", "radvd", "golden/radvd_prefixlen.conf",
       with(base_settings(), {"ipv6_typ=ipv6native", "ipv6_prefix=2001:db8:1::/48", "ipv6_pf_len=48"})},
      {"RadvdNoPrefixLowMtu", "radvd", "golden/radvd_noprefix.conf",
       with(base_settings(),
            {"ipv6_typ=ipv6pd", "wan_mtu=576", "ipv6_get_dns=2001:db8::1 2001:db8::2 2001:db8::3 2001:db8::4"})},
  };
  return cases;
}

}  // namespace ipv6test
