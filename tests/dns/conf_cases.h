// Settings whose whole configuration file is kept as a golden text: the
// same table drives the start in the sandbox and the builders in process,
// so both must give the very same bytes.
#pragma once
#include <string>
#include <vector>

namespace dnstest {

// Pairs lists of settings with the service that turns them into a file, the path of that file and
// the golden text it must equal. A list is made by putting a case's own settings behind a shared
// base, with_lan for dnsmasq and smartdns and with_ddns for inadyn, so a case states just what it
// adds or changes. conf_cases builds the table on its first call and returns the same object from
// then on.
struct ConfCase {
  const char *name;
  const char *service;  // what `service <name> start` writes it
  // Several cases share a path, so the file has to be read before the next case with that path is
  // started.
  const char *path;     // where it lands
  const char *golden;   // under the suite's folder
  // One key=value per entry, kept whole: values may hold blanks, newlines and further equal signs,
  // so the key ends at the first one.
  std::vector<std::string> settings;
};

// Built on the first call and shared by reference afterwards, so it is ready even when a caller
// runs during static initialisation.
inline const std::vector<std::string> &lan_settings() {
  static const std::vector<std::string> kv = {
      "lan_ifname=br0",        "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0",
      "lan_proto=dhcp",        "dhcpfwd_enable=0",       "dnsmasq_enable=1",
      "dhcp_start=192.168.1.100", "dhcp_num=50",         "dhcp_lease=1440",
      "dns_dnsmasq=1",         "auth_dnsmasq=1",         "wan_proto=dhcp",
      "wan_ifname=eth1",       "static_leasenum=1",
      "static_leases=00:11:22:33:44:55=printer=192.168.1.20=",
  };
  return kv;
}

// Later entries do not replace earlier ones: with dhcp_num=200 added, the list holds dhcp_num=50
// and then dhcp_num=200. Settings must therefore be applied from front to back, so that the case's
// value is the one that stays.
inline std::vector<std::string> with_lan(std::vector<std::string> more) {
  std::vector<std::string> kv = lan_settings();
  kv.insert(kv.end(), more.begin(), more.end());
  return kv;
}

// A const object at namespace scope has internal linkage, so each source file that includes this
// header gets a copy of its own.
const std::vector<std::string> ddns_base = {"OST_BOARD=Gateworks Avila GW2348-4", "os_version=3.0.1",
                                            "ddns_once=0", "ddns_force=30"};

// Works like with_lan, but on a base whose keys none of the cases below repeats, so the order
// matters less here. In those cases the number in ddns_enable goes with the key suffix: 5 comes
// with ddns_username_5, while 1 comes with the plain ddns_username.
inline std::vector<std::string> with_ddns(std::vector<std::string> more) {
  std::vector<std::string> kv = ddns_base;
  kv.insert(kv.end(), more.begin(), more.end());
  return kv;
}

// The static vector lives until the program ends, so references to its cases stay valid. A new
// case needs its golden text as well, and a name that no other case uses if tests are to be told
// apart by it.
inline const std::vector<ConfCase> &conf_cases() {
  static const std::vector<ConfCase> cases = {
      {"DnsmasqFactoryLan", "dnsmasq", "/tmp/dnsmasq.conf", "golden/dnsmasq_lan.conf", lan_settings()},
      {"DnsmasqEveryBranch", "dnsmasq", "/tmp/dnsmasq.conf", "golden/dnsmasq_full.conf",
       with_lan({"dhcp_num=200", "lan_netmask=255.255.252.0", "recursive_dns=1", "tor_enable=1",
                 "dnsmasq_strict=1", "ipv6_enable=1", "dnsipv6_enable=1", "dnsipv6_interfaces=br0 eth2",
                 "dnsipv6_range_start=1000", "dnsipv6_range_end=2000", "dnsipv6_rastate=0",
                 "dnsipv6_leasetime=60", "dnsipv6_ralifetime=600", "lan_domain=home.lan",
                 "wan_wins=192.168.1.5", "mdhcpd_count=2", "mdhcpd=eth2>On>50>20>120 eth3>Listen>10>10",
                 "eth2_ipaddr=10.8.0.1", "eth2_netmask=255.255.255.0", "eth3_ipaddr=10.9.0.1",
                 "eth3_netmask=255.255.255.0", "static_leasenum=2",
                 "static_leases=00:11:22:33:44:55=printer=192.168.1.20= aa:bb:cc:dd:ee:ff=nas=192.168.1.21=60",
                 "dnssec=1", "dnssec_cu=1", "dnssec_proxy=1", "dnsmasq_rc=1", "dnsmasq_no_dns_rebind=1",
                 "dnsmasq_add_mac=1", "dnsmasq_ubnt_telemetry=1", "dns_redirectdot=1", "privoxy_enable=1",
                 "dnsmasq_cachesize=800", "dnsmasq_options=log-queries\nlocal-ttl=60"})},
      {"DnsmasqNoDnsUpstreams", "dnsmasq", "/tmp/dnsmasq.conf", "golden/dnsmasq_nodns.conf",
       with_lan({"dns_dnsmasq=0", "wan_dns=198.51.100.1 2001:db8::53", "wan_get_dns=198.51.100.2",
                 "ipv6_enable=1", "dnsipv6_enable=1", "dhcpd_usenvram=1", "dhcp_domain=wan",
                 "wan_get_domain=isp.example", "dnsmasq_ms_telemetry=1", "privoxy_enable=1",
                 "privoxy_transp_enable=1", "dnsmasq_options=dns-forward-max=40"})},
      {"DnsmasqHotspot", "dnsmasq", "/tmp/dnsmasq.conf", "golden/dnsmasq_hotspot.conf",
       with_lan({"chilli_enable=1", "chilli_interface=wlan0", "smartdns=1", "dns_crypt=1"})},
      {"SmartdnsBehindDnsmasq", "smartdns", "/tmp/smartdns.conf", "golden/smartdns.conf",
       with_lan({"smartdns=1", "wan_hostname=router", "smartdns_use_dns=0", "wan_dns=198.51.100.1 2001:db8::53",
                 "smartdns_dualstack_ip_selection=1", "smartdns_prefetch_domain=1", "smartdns_serve_expired=1"})},
      {"SmartdnsAnsweringTheLan", "smartdns", "/tmp/smartdns.conf", "golden/smartdns_lan.conf",
       with_lan({"smartdns=1", "dns_dnsmasq=0", "ipv6_enable=1", "smartdns_tcp=1", "tor_enable=1",
                 "smartdns_use_dns=0", "wan_dns=198.51.100.1", "smartdns_options=speed-check-mode none"})},
      {"InadynProviderOne", "ddns", "/tmp/ddns/inadyn.conf", "golden/inadyn_1.conf",
       with_ddns({"ddns_enable=1", "ddns_username=alice", "ddns_passwd=s3cret#=;$x",
                  "ddns_hostname=home.example.org nas.example.org", "ddns_wildcard=1", "ddns_ssl=1",
                  "ddns_wan_ip=1"})},
      {"InadynBothFamilies", "ddns", "/tmp/ddns/inadyn.conf", "golden/inadyn_3_ipv6.conf",
       with_ddns({"ddns_enable=3", "ipv6_enable=1", "ddns_ipv6=1", "ddns_username_3=bob", "ddns_passwd_3=pw",
                  "ddns_hostname_3=bob.dynv6.net"})},
      {"InadynCustomServer", "ddns", "/tmp/ddns/inadyn.conf", "golden/inadyn_5.conf",
       with_ddns({"ddns_enable=5", "ddns_custom_5=dynamicdns.park-your-domain.com",
                  "ddns_path_5=/update?domain=%h", "ddns_username_5=u5", "ddns_passwd_5=p5",
                  "ddns_hostname_5=h5.example.org"})},
      {"InadynPlaceholderPassword", "ddns", "/tmp/ddns/inadyn.conf", "golden/inadyn_27.conf",
       with_ddns({"ddns_enable=27", "ddns_username_27=tok27", "ddns_passwd_27=ignored",
                  "ddns_hostname_27=h27.duckdns.org", "ddns_ssl=1"})},
  };
  return cases;
}

}  // namespace dnstest
