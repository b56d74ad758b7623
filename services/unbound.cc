// unbound: the recursive resolver that dnsmasq forwards to on port 7053.
// Reads recursive_dns, ipv6_enable, radvd_enable, ipv6_prefix, lan_ipaddr,
// lan_netmask, the other interfaces' <if>_ipaddr and <if>_netmask,
// static_leases and /etc/hosts. Writes /tmp/unbound.conf; a running unbound
// re-reads it on SIGHUP.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Turns settings into a resolver configuration, then reloads the running daemon or starts a new
// one. start_unbound passes the processor count to build_unbound_config, which collects the text
// in one config_lines object: listening sockets, sizes per thread, networks allowed to query, then
// local names from the hosts file and the static leases. access_control and local_data check what
// they are given; a bad entry is logged and left out, and the rest is still built. The text must
// be on disk before the reload or start, since the daemon reads it there.
constexpr const char *tag = "unbound";
constexpr const char *conf = "/tmp/unbound.conf";
constexpr int port = 7053;

// The cache and the hardening, the same on every router.
constexpr const char *fixed_block =
    "username: \"\"\n"
    "chroot: \"\"\n"
    "directory: \"/etc/unbound\"\n"
    "pidfile: \"/var/run/unbound.pid\"\n"
    "use-syslog: yes\n"
    "do-ip4: yes\n"
    "do-udp: yes\n"
    "do-tcp: yes\n"
    "so-reuseport: yes\n"
    "edns-buffer-size: 1232\n"
    "msg-cache-size: 4m\n"
    "rrset-cache-size: 8m\n"
    "key-cache-size: 1m\n"
    "neg-cache-size: 1m\n"
    "cache-min-ttl: 0\n"
    "cache-max-ttl: 86400\n"
    "prefetch: yes\n"
    "hide-identity: yes\n"
    "hide-version: yes\n"
    "harden-glue: yes\n"
    "harden-dnssec-stripped: yes\n"
    "harden-below-nxdomain: yes\n"
    "harden-referral-path: no\n"
    "use-caps-for-id: no\n"
    "qname-minimisation: yes\n"
    "unwanted-reply-threshold: 10000\n"
    "do-not-query-localhost: yes\n"
    "val-clean-additional: yes\n"
    "module-config: \"iterator\"\n";

// A power of two near the thread count, as unbound wants its slabs.
int slabs_for(int threads) {
  // Doubles until the thread count is reached: 3 threads give 4 slabs, 4 give 4, and 1 or less
  // gives 1.
  int s = 1;
  while (s < threads) s <<= 1;
  return s;
}

void access_control(config_lines &l, const char *setting, const char *ip, const char *mask) {
  auto a = parse_ipv4(ip);
  auto bits = parse_netmask(mask);
  if (!a || !bits) {
    log_refused(tag, setting, ip, "not an address with a mask");
    return;
  }
  l.addf(setting, "access-control: %s/%d allow", ip, *bits);
}

void local_data(config_lines &l, const char *setting, std::string_view name, std::string_view ip) {
  auto addr = parse_ip(ip);
  if (!addr || !parse_domain(name)) {
    log_refused(tag, setting, name, "not a host name with an address");
    return;
  }
  const std::string n(name), i(ip);
  l.addf(setting, "local-data: \"%s %s %s\"", n.c_str(), addr->family == AF_INET ? "A" : "AAAA", i.c_str());
}

// /etc/hosts: "address name [aliases]", '#' to the end of a line.
void hosts_data(config_lines &l) {
  std::string hosts = file_to_string("/etc/hosts");
  for (std::string_view line : words(hosts, "\n")) {
    // Without a '#', find returns npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::string_view ip;
    bool first = true;
    for (std::string_view w : words(line, " \t")) {
      if (first) {
        ip = w, first = false;
        continue;
      }
      // Loopback entries are skipped: handed to another host, such an address would point that
      // host at itself.
      if (w == "localhost" || w.starts_with("ip6-") || ip.starts_with("127.") || ip == "::1") continue;
      local_data(l, "/etc/hosts", w, ip);
    }
  }
}

}  // namespace

std::string build_unbound_config(int cpus) {
  // At least one thread, as the count is a divisor below and sysconf returns -1 on failure.
  const int threads = std::max(1, cpus);
  config_lines l(tag);
  l.fixed("server:\nverbosity: 1");
  l.addf("port", "interface: 0.0.0.0@%d", port);
  if (nvram_matchi("ipv6_enable", 1)) l.addf("port", "interface: ::0@%d", port);
  // The block's last newline is cut off, as the other calls to fixed pass text without one.
  l.fixed(std::string_view(fixed_block, strlen(fixed_block) - 1));
  const int slabs = slabs_for(threads);
  l.addf("num-threads", "num-threads: %d", threads);
  for (const char *s : {"msg", "rrset", "infra", "key"}) l.addf("slabs", "%s-cache-slabs: %d", s, slabs);
  // The range counts per thread, so the total stays near 1024: 4 threads get 256 each, 3 get 341.
  l.addf("outgoing-range", "outgoing-range: %d", 1024 / threads);

  l.fixed("access-control: 127.0.0.0/8 allow");
  access_control(l, "lan_ipaddr", nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask"));
  if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("radvd_enable", 1) && !nvram_empty("ipv6_prefix")) {
    const char *prefix = nvram_safe_get("ipv6_prefix");
    if (parse_ipv6(prefix))
      l.addf("ipv6_prefix", "access-control: %s/64 allow", prefix);
    else
      log_refused(tag, "ipv6_prefix", prefix, "not an IPv6 prefix");
  }
  char wan[32];
  safe_get_wan_face(wan, sizeof wan);
  std::string_view lan = nvram_safe_get("lan_ifname");
  std::string all = getIfLists();
  for (std::string_view w : words(all, " ")) {
    // The LAN has its line already, and the WAN is kept out so that outside hosts get no access
    // through this loop.
    if (w == wan || w == lan || !parse_ifname(w)) continue;
    const std::string name(w);
    const char *ip = nvram_nget("%s_ipaddr", name.c_str());
    // A bridged interface or one without a real address has no network of its own to allow.
    if (!*ip || !strcmp(ip, "0.0.0.0") || nvram_nmatch("1", "%s_bridged", name.c_str())) continue;
    const std::string key = name + "_ipaddr";
    access_control(l, key.c_str(), ip, nvram_nget("%s_netmask", name.c_str()));
  }

  hosts_data(l);
  // static_leases: "mac=name=address=minutes" entries.
  for (std::string_view e : words(nvram_safe_get("static_leases"), " ")) {
    auto name = entry_field(e, 1, '='), ip = entry_field(e, 2, '=');
    if (name && ip && !name->empty()) local_data(l, "static_leases", *name, *ip);
  }
  // These open new sections and so must come last: a server option added after them would fall
  // outside "server:".
  l.fixed("python:\nremote-control:");
  return l.text();
}

int start_unbound(void) {
  if (!nvram_matchi("recursive_dns", 1)) return stop_unbound();
  if (write_file_atomic(conf, build_unbound_config(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))), 0644)) {
    ost_loginfo(tag, "cannot write %s: %s; not started\n", conf, strerror(errno));
    return -1;
  }
  // A successful reload ends the work here; going on would start a second daemon.
  if (reload_process("unbound") == 0) return 0;
  // unbound's own files (the root hints, keys) where it may write them;
  // once: a second bind would stack over the first.
  if (!mounted_at(file_to_string("/proc/mounts").c_str(), "/etc/unbound")) {
    // The directory must exist before the copy, so that cp creates /tmp/etc/unbound inside it, the
    // path the bind mount uses. The copy comes before the mount, which then hides the original
    // files.
    mkdir("/tmp/etc", 0755);
    eval_va("cp", "-R", "/etc/unbound", "/tmp/etc", nullptr);
    eval_va("mount", "--bind", "/tmp/etc/unbound", "/etc/unbound", nullptr);
  }
  int ret = log_eval_va("unbound", "-c", conf, nullptr);
  ost_logstart(tag, ret);
  return ret;
}
