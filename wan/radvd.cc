// Router advertisements on the LAN: the prefix, the flags that send clients
// to the DHCPv6 server, the link MTU and the DNS servers.
// Reads: ipv6_enable, radvd_enable, radvd_custom, radvd_conf, lan_ifname,
// dhcp6s_enable, dhcp6s_seq_ips, dhcp6s_hosts, ipv6_typ, ipv6_mtu,
// wan_mtu, ipv6_prefix, wan_proto, wan_ifname, wan_dns, ipv6_get_dns.
// Writes: /proc/sys/net/ipv6/conf/all/forwarding, /tmp/radvd.conf. Runs
// radvd, or reloads the running one.
#include <net/if.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "wan/ipv6_conf.h"
#include "wan/wan.h"

namespace {

constexpr char conf_path[] = "/tmp/radvd.conf";
// radvd takes no more in one RDNSS line.
constexpr size_t max_rdnss = 3;

// The interface's own MTU, else its setting.
int lan_mtu(const std::string &lan) {
  std::string v = file_to_string(("/sys/class/net/" + lan + "/mtu").c_str());
  while (!v.empty() && v.back() == '\n') v.pop_back();
  auto mtu = parse_int(v, 1280, 65535);
  return mtu ? static_cast<int>(*mtu) : getMTU(lan.c_str());
}

// `ipv6_mtu`, else the WAN's, less the 6in4 header except on a native
// link. radvd drops an interface whose AdvLinkMTU is below 1280 or above
// the link's own, and `wan_mtu` may be as low as 576.
int advertised_mtu(const std::string &lan, bool native) {
  std::string_view v6 = nvram_safe_get("ipv6_mtu");
  std::optional<long long> mtu;
  if (!v6.empty()) mtu = checked_int("radvd", "ipv6_mtu", v6, 0, 65535);
  if (!mtu) {
    std::string_view wan = nvram_safe_get("wan_mtu");
    mtu = wan.empty() ? 1500 : checked_int("radvd", "wan_mtu", wan, 0, 65535).value_or(1500);
    if (!native) *mtu -= 20;
  }
  const int high = std::max(lan_mtu(lan), 1280);
  const int m = static_cast<int>(*mtu);
  const int clamped = m < 1280 ? 1280 : m > high ? high : m;
  if (clamped != m) ost_loginfo("radvd", "link MTU %d outside 1280-%d, advertising %d\n", m, high, clamped);
  return clamped;
}

}  // namespace

std::optional<std::string> build_radvd_config(void) {
  auto lan = checked_ifname("radvd", "lan_ifname", nvram_safe_get("lan_ifname"));
  if (!lan) return std::nullopt;
  const std::string typ = nvram_safe_get("ipv6_typ");
  const bool to4 = typ == "ipv6to4";
  char face[IFNAMSIZ + 16] = "";
  if (to4) {
    safe_get_wan_face(face, sizeof face);
    if (!checked_ifname("radvd", "wan_ifname", face)) return std::nullopt;
  }
  const bool managed =
      nvram_matchi("dhcp6s_enable", 1) && (nvram_matchi("dhcp6s_seq_ips", 1) || *nvram_safe_get("dhcp6s_hosts"));
  std::string prefix = "::";
  if (to4) {
    prefix = "0:0:0:1::";
  } else if (auto p = ipv6_prefix_addr("radvd")) {
    prefix = ipv6_text(*p);
  }

  config_lines c("radvd");
  c.addf("lan_ifname", "interface %s", lan->c_str());
  c.fixed(
      "{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n MaxRtrAdvInterval 10;\n"
      " AdvHomeAgentFlag off;");
  c.addf("dhcp6s_enable", " AdvManagedFlag %s;", managed ? "on" : "off");
  c.fixed(" AdvOtherConfigFlag on;");
  c.addf("ipv6_mtu", " AdvLinkMTU %d;", advertised_mtu(*lan, typ == "ipv6native"));
  c.addf("ipv6_prefix", " prefix %s/64 ", prefix.c_str());
  c.fixed(" {\n  AdvOnLink on;");
  c.addf("dhcp6s_enable", "  AdvAutonomous %s;", managed ? "off" : "on");
  c.fixed("  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;");
  if (to4) c.addf("wan_ifname", "  Base6to4Interface %s;", face);
  c.fixed(" };");
  std::vector<std::string> dns = ipv6_dns_servers();
  if (dns.size() > max_rdnss) dns.resize(max_rdnss);
  if (!dns.empty()) {
    std::string line = " RDNSS";
    for (const std::string &s : dns) line += " " + s;
    c.add("ipv6_get_dns", line + "{};");
  }
  c.fixed("};");
  return c.text();
}

int start_radvd(void) {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("radvd_enable", 1)) return stop_radvd();
  // Advertising a router that does not forward would strand the LAN.
  writeprocsysnet("ipv6/conf/all/forwarding", "1");
  std::optional<std::string> conf =
      nvram_matchi("radvd_custom", 1) ? std::optional<std::string>(nvram_safe_get("radvd_conf")) : build_radvd_config();
  if (!conf) {
    ost_loginfo("radvd", "no configuration, not started\n");
    return -1;
  }
  if (write_file_atomic(conf_path, *conf, 0644)) {
    perror(conf_path);
    return -1;
  }
  if (reload_process("radvd") == 0) return 0;
  int r = argv_builder("radvd").add("-C", conf_path).log_run("/dev/null");
  ost_logstart("radvd", r);
  return r;
}
