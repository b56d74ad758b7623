// IPv6 in the kernel (modules, router advertisements accepted on the
// uplink, the global switch) and the static 6in4 tunnel "ip6tun".
// Reads: ipv6_enable, wan_proto, wan_ifname, lan_ifname, ipv6_typ,
// ipv6_mtu, wan_mtu, ipv6_tun_end_ipv4, ipv6_tun_client_addr,
// ipv6_tun_client_addr_pref, ipv6_prefix, ipv6_pf_len, wan_ipaddr.
// Writes: /proc/sys/net/ipv6/conf/{all,<dev>}/*. Runs ip.
#include <net/if.h>

#include <string>

#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "wan/ipv6_conf.h"
#include "wan/wan.h"

namespace {

// The interface whose router advertisements count: the LAN's with the WAN
// off, else the uplink.
std::optional<std::string> ra_device() {
  if (nvram_match("wan_proto", "disabled")) return checked_ifname("ipv6", "lan_ifname", nvram_safe_get("lan_ifname"));
  char face[IFNAMSIZ + 16];
  return checked_ifname("ipv6", "wan_ifname", safe_get_wan_face(face, sizeof face));
}

// "2": accepted even while forwarding; "1": only while not.
void accept_ra(const char *value) {
  // The name becomes part of a path below /proc/sys/net, so a refused one writes nothing.
  if (auto dev = ra_device()) {
    std::string key = "ipv6/conf/" + *dev + "/accept_ra";
    writeprocsysnet(key.c_str(), value);
  }
}

}  // namespace

int start_ipv6(void) {
  if (nvram_default_matchi("ipv6_enable", 0, 0)) {
    writeprocsysnet("ipv6/conf/all/disable_ipv6", "1");
    return 0;
  }
  // The modules come first: where IPv6 is a module, the ipv6/conf entries written below exist only
  // once it is loaded.
  insmod(
      "ipv6 tunnel4 ip_tunnel sit xfrm_algo esp6 ah6 mip6 tunnel6 ip6_tunnel xfrm6_mode_beet xfrm6_mode_ro "
      "xfrm6_mode_transport xfrm6_mode_tunnel xfrm6_tunnel xfrm_ipcomp ipcomp6");
  // Set while IPv6 is still off on a first start, so the uplink already accepts advertisements
  // when the next line enables it.
  accept_ra("2");
  writeprocsysnet("ipv6/conf/all/disable_ipv6", "0");
  ost_loginfo("ipv6", "successfully started\n");
  return 0;
}

int stop_ipv6(void) {
  // A module in use cannot be unloaded, so ipv6 comes last, after those that build on it. Where it
  // stays in the kernel, the writes below still switch it off.
  rmmod(
      "ipcomp6 xfrm6_tunnel xfrm6_mode_tunnel xfrm6_mode_transport xfrm6_mode xfrm6_mode_beet ip6_tunnel "
      "tunnel6 mip6 ah6 esp6 ipv6");
  accept_ra("1");
  writeprocsysnet("ipv6/conf/all/disable_ipv6", "1");
  ost_loginfo("ipv6", "successfully stopped\n");
  return 0;
}

// For 6rd and 6to4 the caller names the tunnel; a null or malformed name skips only the deletion,
// and the LAN still loses its global addresses but keeps its link-local ones. The 6in4 tunnel has
// a fixed name, so ifname is not used for it.
int stop_ipv6_tunnel(const char *ifname) {
  const std::string typ = nvram_safe_get("ipv6_typ");
  if (typ == "ipv6rd" || typ == "ipv6to4") {
    if (ifname && parse_ifname(ifname)) eval_va("ip", "tunnel", "del", ifname, nullptr);
    if (auto lan = checked_ifname("ipv6", "lan_ifname", nvram_safe_get("lan_ifname")))
      eval_va("ip", "-6", "addr", "flush", "dev", lan->c_str(), "scope", "global", nullptr);
  } else if (typ == "ipv6in4") {
    eval_va("ip", "tunnel", "del", "ip6tun", nullptr);
  }
  return 0;
}

int start_6in4_tunnel(const char *ifname) {
  std::string_view v6 = nvram_safe_get("ipv6_mtu");
  std::optional<long long> mtu;
  if (!v6.empty()) mtu = checked_int("ipv6", "ipv6_mtu", v6, 1280, 65535);
  if (!mtu) {
    std::string_view wan = nvram_safe_get("wan_mtu");
    // The tunnel puts a 20-byte IPv4 header before each packet: a wan_mtu of 1492 gives 1472, and
    // an empty or refused one counts as 1500 and gives 1480.
    mtu = (wan.empty() ? 1500 : checked_int("ipv6", "wan_mtu", wan, 576, 65535).value_or(1500)) - 20;
  }
  // "ip tunnel add" fails on a name that exists, so an earlier ip6tun has to go first. A remote
  // address refused below therefore leaves no tunnel behind.
  stop_ipv6_tunnel(ifname);
  const char *remote = nvram_safe_get("ipv6_tun_end_ipv4");
  if (!checked_ipv4("ipv6", "ipv6_tun_end_ipv4", remote)) return -1;
  argv_builder("ip")
      .add("tunnel", "add", "ip6tun", "mode", "sit", "ttl", "64", "local", get_wan_ipaddr(), "remote", remote)
      .run();
  argv_builder("ip").add("link", "set", "ip6tun", "mtu").addf("%lld", *mtu).run();
  eval_va("ip", "link", "set", "ip6tun", "up", nullptr);

  std::string_view client = nvram_safe_get("ipv6_tun_client_addr");
  std::string_view pref = nvram_safe_get("ipv6_tun_client_addr_pref");
  // A bad address or length costs only the tunnel's own address; the LAN address and the route are
  // still set.
  if (!parse_ipv6(client))
    log_refused("ipv6", "ipv6_tun_client_addr", client, "not an IPv6 address");
  else if (!parse_prefix(pref, 128))
    log_refused("ipv6", "ipv6_tun_client_addr_pref", pref, "not a prefix length from 0 to 128");
  else
    argv_builder("ip").add("-6", "addr", "add", std::string(client) + "/" + std::string(pref), "dev", "ip6tun").run();

  auto lan = checked_ifname("ipv6", "lan_ifname", nvram_safe_get("lan_ifname"));
  // The LAN gets the prefix address itself: "2001:db8:0:100::" with ipv6_pf_len unset becomes
  // "2001:db8:0:100::/64".
  if (auto prefix = ipv6_prefix_addr("ipv6"); prefix && lan)
    argv_builder("ip")
        .add("-6", "addr", "add")
        .addf("%s/%d", ipv6_text(*prefix).c_str(), ipv6_prefix_len())
        .add("dev", *lan)
        .run();
  // 2000::/3 covers global unicast, 2000:: up to 3fff:..., so link-local and unique local
  // destinations do not match this route.
  eval_va("ip", "-6", "route", "add", "2000::/3", "dev", "ip6tun", nullptr);
  return 0;
}
