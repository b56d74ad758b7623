// The settings behind each golden file of the daemons' configurations, used
// both by the starts in the sandbox and by the builders in process.
#pragma once
#include <string>
#include <vector>

namespace daemontest {

// Holds the settings and golden file names for each daemon configuration, in one table that
// several tests share. A test looks a case up by name, applies its settings to the sandbox in
// order, starts the service and compares the written files with the goldens. Changing a setting
// here therefore changes what the golden files must contain. The types are plain data and nothing
// modifies the table after it is built.
struct ConfCase {
  std::string name;  // the builder's name, as the in-process test picks it
  // One name=value string each. A value may hold "=" itself, as in fon_userlist=guest=pw1, so the
  // name ends at the first one.
  std::vector<std::string> settings;
  std::vector<std::string> goldens;  // files under golden/, in the builder's order
};

// Puts the common LAN and WAN settings in front of the case's own. The list is applied in order,
// so a case that repeats one of these names comes later and has the last word. The argument is a
// copy, and the caller's list stays as it was.
inline std::vector<std::string> with_lan(std::vector<std::string> kv) {
  kv.insert(kv.begin(), {"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0", "wan_proto=dhcp",
                         "wan_ifname=eth1"});
  return kv;
}

// Finds a case by exact name. An unknown name is no error: it gives a case with empty lists, so a
// misspelt name shows up as a start without settings. The returned references point to static
// objects and stay valid until the program ends.
inline const ConfCase &conf_case(const std::string &name) {
  // Built once, on the first call. Several lists mix malformed items with good ones, such as "bad"
  // in fon_userlist, which the chilli test expects to be dropped. In radius_users the third field
  // is the expiry in Unix seconds: bob's 946684800 is the start of the year 2000, so the RADIUS
  // test expects his correct password to be rejected, while alice has 0 and is accepted. chilli
  // and hotss are two cases for the same service, which writes a different file for each.
  static const std::vector<ConfCase> cases = {
      {"snmpd",
       {"snmpd_enable=1", "snmpd_syslocation=Rack 4, Lab", "snmpd_syscontact=ops@example.net",
        "snmpd_sysname=edge-router", "snmpd_rocommunity=public", "snmpd_rwcommunity=private"},
       {"snmpd.conf"}},
      {"tor",
       with_lan({"tor_enable=1", "tor_address=tor.example.net", "tor_id=edgerelay", "tor_bwrate=100",
                 "tor_bwburst=200", "tor_relay=1", "tor_dir=1", "tor_strict=1", "tor_entry=DE fr", "tor_exit=ch",
                 "tor_transparent=1"}),
       {"torrc"}},
      {"privoxy",
       with_lan({"http_lanport=80", "privoxy_enable=1", "privoxy_transp_enable=1", "privoxy_maxclient=64",
                 "privoxy_transp_exclude=192.168.1.50 bad;rm 192.168.1.51",
                 "privoxy_whitel=.example.org {+block} /ok/"}),
       {"privoxy.conf"}},
      {"lighttpd",
       with_lan({"lighttpd_enable=1", "lighttpd_port=8000", "lighttpd_sslport=8443", "lighttpd_root=/tmp/www/site"}),
       {"lighttpd.conf"}},
      {"routing",
       with_lan({"wk_mode=router ospf ospf6 bgp", "dr_lan_tx=1 2", "dr_lan_rx=2", "dr_wan_tx=0", "dr_wan_rx=1",
                 "routing_bgp_as=64512", "routing_bgp_neighbor_ip=192.0.2.1", "routing_bgp_neighbor_as=64513"}),
       {"zebra.conf", "ripd.conf", "ospfd.conf", "ospf6d.conf", "bgpd.conf"}},
      {"dhcpfwd",
       {"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "wan_ifname=eth1", "dhcpfwd_ip=192.0.2.67", "dhcpfwd_enable=1",
        "wan_proto=dhcp", "mdhcpd_count=2", "mdhcpd=eth2>fwd>100>50>3600 eth3>On>1>2>3"},
       {"dhcp-fwd.conf"}},
      {"olsrd",
       with_lan({"wk_mode=olsr", "olsrd_pollsize=0.1", "olsrd_redundancy=2", "olsrd_coverage=7", "olsrd_lqfe=1",
                 "olsrd_lqag=0.1", "olsrd_lqlevel=2", "olsrd_hna=10.0.0.0>255.0.0.0 bad>mask",
                 "olsrd_interfaces=eth1>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0 x;y>1>1>1>1>1>1>1>1>1"}),
       {"olsrd.conf"}},
      {"wifidog",
       with_lan({"wd_enable=1", "wd_gwid=router1", "wd_iface=br0", "wd_gwport=2060", "wd_httpdcon=10",
                 "wd_httpdname=WiFiDog", "wd_interval=60", "wd_timeout=5", "wd_hostname=auth.example.net",
                 "wd_sslavailable=1", "wd_sslport=443", "wd_httpport=80", "wd_auth=1", "wd_realm=Portal Realm",
                 "wd_username=admin", "wd_password=s3cret pass", "wd_path=/wifidog/"}),
       {"wifidog.conf"}},
      {"nodogsplash",
       with_lan({"ND_enable=1", "ND_ExcludePorts=25 x 110", "ND_GatewayName=Cafe Hotspot",
                 "ND_GatewayAddr=192.168.1.1", "ND_GatewayIPRange=192.168.1.0", "ND_GatewayIPRange_mask=24",
                 "ND_DocumentRoot=/tmp/splash", "ND_ForcedRedirect=1", "ND_HomePage=http://example.net/",
                 "ND_LoginTimeout=60"}),
       {"nodogsplash.conf"}},
      {"radius",
       {"radius_enabled=1", "radius_port=1812", "wan_hostname=edge", "radius_clients=127.0.0.1>s3cret 10.0.0.1>\"x\"",
        "radius_users=alice>wonder>0>1000>500 bob>builder>946684800>0>0 eve\">x>0>0>0"},
       {"radius_clients.conf", "radius_authorize"}},
      {"chilli",
       {"chilli_enable=1", "chilli_def_enable=1", "chilli_radius=192.0.2.10", "chilli_backup=192.0.2.11",
        "chilli_pass=r4dius", "chilli_interface=wlan0", "chilli_url=https://portal.example.net/login",
        "chilli_uamsecret=uams", "chilli_uamallowed=portal.example.net,192.0.2.0/24",
        "chilli_uamdomain=.example.net bad;x", "chilli_net=192.168.182.0/24", "chilli_dns1=192.0.2.53",
        "chilli_macauth=1", "chilli_nasid=cafe", "fon_userlist=guest=pw1 bad other=pw2",
        "chilli_additional=lease 3600"},
       {"chilli.conf"}},
      {"hotss",
       {"hotss_enable=1", "hotss_preconfig=1", "hotss_operatorid=op7", "hotss_locationid=3", "hotss_interface=br1",
        "hotss_net=192.168.182.0/24", "hotss_remotekey=k3y"},
       {"hotss.conf"}},
  };
  for (const ConfCase &c : cases)
    if (c.name == name) return c;
  // Static as well, since a reference to a local object would dangle after the return.
  static const ConfCase none{};
  return none;
}

// Kept by hand in the order of the table above. A new case needs its name here too, or a caller
// that walks this list passes it by; a name without a case would yield the empty one.
inline std::vector<std::string> conf_case_names() {
  return {"snmpd", "tor", "privoxy", "lighttpd", "routing", "dhcpfwd", "olsrd",
          "wifidog", "nodogsplash", "radius", "chilli", "hotss"};
}

}  // namespace daemontest
