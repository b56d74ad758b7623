// The qos service: the shaper's devices, modules and class trees, then the
// classification rules; its stop takes every root qdisc away.
// Reads: wshaper_enable, wshaper_dev, wshaper_uplink, wshaper_downlink,
// qos_type, svqos_aqd, tcp_congestion_control, wan_proto, ipv6_enable,
// "<if>_mode", "<if>_bridged". Writes qos_done, core/default_qdisc,
// /sys/fast_classifier/skip_to_bridge_ingress and bridge-nf-call under
// /proc/sys/net; runs insmod/rmmod, ip, tc and the .firewall scripts.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/boot.h"
#include "firewall/firewall.h"
#include "lan/lan.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/qos.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "qos/qos.h"
#include "qos/qos_internal.h"

// Starts the shaper in a fixed order: settings are checked, modules loaded, the IMQ devices
// brought up, the class trees built by init_qos, and only then the rules that refer to those
// classes. In WAN mode imq0 serves alone; in any other mode imq1 joins it. The rule build adds
// bridged devices it takes down to this list, and start_qos brings them up and empties it.
// Stopping deletes the root qdiscs before unloading modules.
std::vector<std::string> downed_interfaces;

namespace {

// Pairs a value of svqos_aqd with the kernel module to load for it; a value not in the table loads
// none.
struct aqd_module {
  const char *aqd, *module;
};
constexpr aqd_module aqd_modules[] = {{"codel", "sch_codel"},
                                      {"fq_codel", "sch_fq_codel"},
                                      {"fq_codel_fast", "sch_fq_codel_fast"},
                                      {"pie", "sch_pie"},
                                      {"cake", "sch_cake"}};

constexpr const char *stop_prefixes[] = {"ixp", "eth", "imq", "ppp", "tun", "tap", "vlan", "wlan", "wl", "ra", "rb"};

// The link is taken down first so that its MTU and queue length are set before it carries packets.
void imq_up(const char *dev) {
  argv_builder("ip").add("link", "set", "dev", dev, "down").run("/dev/null");
  argv_builder("ip").add("link", "set", "dev", dev, "mtu", "1500").run("/dev/null");
  argv_builder("ip").add("link", "set", "dev", dev, "txqueuelen", "30").run("/dev/null");
  argv_builder("ip").add("link", "set", "dev", dev, "up").run("/dev/null");
}

// Zero is outside the range, so a rate of 0 makes start_qos return before it builds anything.
std::optional<int> rate(const char *key) {
  auto v = checked_int("qos", key, nvram_safe_get(key), 1, 10000000);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

bool ipv6_on(void) { return nvram_match("ipv6_enable", "1"); }

std::optional<std::string> qos_wan_device(void) {
  char buf[64];
  std::string face = safe_get_wan_face(buf, sizeof buf);
  if (face.empty() || face == "br0") return std::nullopt;
  if (!parse_ifname(face)) {
    log_refused("qos", "wan_ifname", face, "not an interface name");
    return std::nullopt;
  }
  return face;
}

int count_wet_interfaces(void) {
  int n = 0;
  // Kept in a named string because words hands out views into it, which a temporary would leave
  // dangling.
  const std::string list = getIfList("");
  for (std::string_view w : words(list, " "))
    n += nvram_nmatch("wet", "%.*s_mode", static_cast<int>(w.size()), w.data()) != 0;
  return n;
}

// The kernel puts a phy80211 entry in sysfs under wireless devices that have a registered wiphy,
// so its presence is the whole test.
bool is_mac80211(const std::string &ifname) {
  struct stat st;
  return stat(("/sys/class/net/" + ifname + "/phy80211").c_str(), &st) == 0;
}

void restore_downed_interfaces(void) {
  if (downed_interfaces.empty()) return;
  for (const std::string &dev : downed_interfaces)
    if (!is_mac80211(dev)) argv_builder("ip").add("link", "set", "dev", dev, "up").run("/dev/null");
  // Taking a link down makes the kernel drop the routes through it, so they are set again once the
  // links are up.
  start_set_routes();
}

int start_qos(void) {
  // "xx" stands in when there is no usable WAN device, so that LAN mode can go on and still pass a
  // name.
  const std::string dev = qos_wan_device().value_or("xx");
  if (!nvram_match("tcp_congestion_control", "bbr") && writeprocsysnet("core/default_qdisc", "sfq"))
    ost_loginfo("qos", "cannot set core/default_qdisc: %s", strerror(errno));
  if (!nvram_matchi("wshaper_enable", 1)) {
    start_sfe();
    return 0;
  }
  stop_sfe();
  const bool wan_mode = nvram_match("wshaper_dev", "WAN");
  if (wan_mode && (nvram_match("wan_proto", "disabled") || count_wet_interfaces())) return 0;
  writestr("/sys/fast_classifier/skip_to_bridge_ingress", "1");
  // Unset rates end the start here, before rate() is asked to check them.
  if (nvram_empty("wshaper_downlink") || nvram_empty("wshaper_uplink")) return 0;
  auto down = rate("wshaper_downlink"), up = rate("wshaper_uplink");
  if (!down || !up) return 0;
  const int mtu = getMTU(dev.c_str());
  const std::string aqd = nvram_safe_get("svqos_aqd");

  insmod("imq ipt_IMQ xt_IMQ sch_red sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq");
  for (const aqd_module &m : aqd_modules)
    if (aqd == m.aqd) insmod(m.module);

  imq_up("imq0");
  // Stays null in WAN mode, which tells init_qos that there is no second IMQ device.
  const char *second = nullptr;
  if (!wan_mode) {
    imq_up("imq1");
    second = "imq1";
  } else {
    argv_builder("ip").add("link", "set", "dev", "imq1", "down").run("/dev/null");
  }
  init_qos(nvram_matchi("qos_type", 0) ? "htb" : "hfsc", *up, *down, dev.c_str(), mtu, "imq0", aqd.c_str(),
           second);
  // Must follow init_qos, since the filters point at its classes, and precede the restore, which
  // works on the devices taken down here. Clearing the list afterwards keeps the next start from
  // handling them again.
  build_qos_rules();
  restore_downed_interfaces();
  downed_interfaces.clear();
  nvram_seti("qos_done", 1);

  // User firewall scripts run last, so their rules are not flushed by the chain rebuild above.
  run_user_scripts(".firewall");
  write_script_text("rc_firewall");
  if (f_exists("/tmp/.rc_firewall")) {
    setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin", 1);
    eval_va("/tmp/.rc_firewall", nullptr);
  }
  return 0;
}

int stop_qos(void) {
  const std::string dev = qos_wan_device().value_or("xx");
  nvram_seti("qos_done", 0);
  deinit_qos(dev.c_str(), "imq0", "imq1");
  std::string list;
  for (const char *p : stop_prefixes) {
    const std::string found = getIfList(p);
    for (std::string_view w : words(found, " "))
      if (list.size() + w.size() + 1 < 512) {
        if (!list.empty()) list += ' ';
        list += w;
      }
  }
  for (std::string_view w : words(list, " ")) {
    // The copy gives ifexists a terminated string, which a view into the list is not.
    const std::string name(w.substr(0, 79));
    if (ifexists(name.c_str())) argv_builder("tc").add("qdisc", "del", "dev", name, "root").run("/dev/null");
  }
  for (const char *k : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
                        "bridge/bridge-nf-call-iptables"})
    writeprocsysnet(k, "0");
  // Comes after the qdisc deletions because the kernel refuses to unload a scheduler module that
  // is in use.
  rmmod("xt_IMQ ipt_IMQ imq sch_codel sch_fq_codel sch_fq_codel_fast sch_cake sch_red sch_hfsc sch_htb sch_sfq "
        "sch_tbf sch_cbq");
  return 0;
}
