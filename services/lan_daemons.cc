// Small daemons for the LAN side: the VNC repeater, the USB printer server,
// the multicast proxy and the hardware monitor's limits.
// Reads vncr_enable; usb_enable, usb_printer; wan_proto, lan_ifname,
// block_multicast, dtag_vlan8, wan_vdsl, dtag_bng, tvnicfrom and each
// interface's <if>_bridged and <if>_multicast; hwmon_temp_max,
// hwmon_temp_hyst. Writes /tmp/vncrepeater.ini, /tmp/igmpproxy.conf, the
// printer's device nodes and the sensor's limit files.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Starts four unrelated LAN helpers, each from its own settings and with no state shared between
// them. A helper that is switched off or has nothing to serve returns 0, and -1 means its
// configuration file could not be written. The VNC repeater pairs its firewall rules with its stop
// function, and the multicast proxy's start depends on a count that its config builder hands back.
constexpr const char *vnc_ports[] = {"5900", "5500"};

// The operation is the sole difference between adding and removing, so -D names exactly the rules
// that -I put in. Without a valid WAN interface nothing is changed.
void vnc_rules(const char *op) {
  char wan[32];
  auto face = parse_ifname(safe_get_wan_face(wan, sizeof wan));
  if (!face) return;
  for (const char *port : vnc_ports)
    eval_va_silence("iptables", op, "INPUT", "-i", face->c_str(), "-p", "tcp", "--dport", port, "-j", "ACCEPT",
                    nullptr);
}

// Tells whether multicast comes in over a separate TV interface. The order matters: the dtag_bng
// case with VDSL and pppoe has to answer false before the dtag_vlan8 test, which would otherwise
// answer true for the same settings.
bool iptv_setup(void) {
  if (nvram_matchi("dtag_bng", 1) && nvram_matchi("wan_vdsl", 1) && nvram_match("wan_proto", "pppoe")) return false;
  if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1)) return true;
  if (nvram_empty("tvnicfrom")) return false;
  for (const char *p : {"pptp", "l2tp", "pppoe_dual", "dhcp_auth"})
    if (nvram_match("wan_proto", p)) return true;
  return false;
}

}  // namespace

int start_vncrepeater(void) {
  // Stopping first removes the rules of an earlier start, so a restart does not stack duplicates
  // in INPUT, and a repeater that has since been disabled loses its open ports.
  stop_vncrepeater();
  if (!nvram_matchi("vncr_enable", 1)) return 0;
  vnc_rules("-I");
  constexpr const char *ini =
      "[general]\nviewerport=5900\nserverport=5500\nownipaddress=0.0.0.0\nmaxsessions=100\nrunasuser=root\n"
      "allowedmodes=3\nlogginglevel=1\n[mode1]\nallowedmode1serverport=0\nrequirelistedserver=0\n"
      "srvListAllow0=0.0.0.0\n[mode2]\nrequirelistedid=0\n[eventinterface]\nuseeventinterface=false\n";
  if (write_file_atomic("/tmp/vncrepeater.ini", ini, 0644)) {
    ost_loginfo("vncrepeater", "cannot write /tmp/vncrepeater.ini: %s; not started\n", strerror(errno));
    return -1;
  }
  pid_t pid;
  int ret = argv_builder("repeater").add("/tmp/vncrepeater.ini").run_bg(&pid);
  if (ret == 0)
    ost_loginfo("vncrepeater", "daemon successfully started\n");
  else
    ost_loginfo("vncrepeater", "cannot start repeater: status %d\n", ret);
  return ret;
}

int stop_vncrepeater(void) {
  stop_process("repeater", "daemon");
  vnc_rules("-D");
  nvram_delstates(vncrepeater_deps());
  return 0;
}

int start_printer(void) {
  if (!nvram_matchi("usb_enable", 1) || !nvram_matchi("usb_printer", 1)) return 0;
  const char *device = "/dev/usb/lp0";
  if (!f_exists(device)) {
    // Without the usual node, three are made with major 180 and the loop number as minor, so n = 1
    // gives /dev/lp1 as 180,1. A node left by an earlier start counts as success.
    for (int n = 0; n < 3; n++) {
      const std::string node = "/dev/lp" + std::to_string(n);
      if (mknod(node.c_str(), S_IFCHR | 0660, makedev(180, n)) && errno != EEXIST)
        ost_loginfo("printer", "cannot make %s: %s\n", node.c_str(), strerror(errno));
    }
    device = "/dev/lp0";
  }
  int ret = log_eval_va("p910nd", "-f", device, "0", nullptr);
  ost_logstart("p910nd", ret);
  return ret;
}

// The multicast proxy's file; *downstream counts the interfaces that get
// multicast.
std::string build_igmpproxy_config(const char *wan, int *downstream) {
  // Each branch below writes one upstream line: the TV interface if IPTV is in use, with the WAN
  // disabled, or else the WAN itself.
  config_lines l("igmprt");
  *downstream = 0;
  const std::string_view lan = nvram_safe_get("lan_ifname");
  const char *tv = nvram_safe_get("tvnicfrom");
  const bool iptv = iptv_setup() && *tv && parse_ifname(tv);
  if (iptv) {
    l.fixed("quickleave");
    l.addf("tvnicfrom", "phyint %s upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0", tv);
    l.addf("wan", "phyint %s disabled", wan);
  } else {
    l.fixed("quickleave");
    l.addf("wan", "phyint %s upstream  ratelimit 0  threshold 1", wan);
  }
  if (parse_ifname(lan)) {
    const std::string lan_if(lan);
    if (nvram_matchi("block_multicast", 0)) {
      l.addf("lan_ifname", "phyint %s downstream  ratelimit 0  threshold 1", lan_if.c_str());
      ++*downstream;
    } else {
      // The :0 alias is named only when LAN multicast is blocked, so that it is disabled together
      // with its parent interface.
      l.addf("lan_ifname", "phyint %s disabled", lan_if.c_str());
      l.addf("lan_ifname", "phyint %s:0 disabled", lan_if.c_str());
    }
  }
  const std::string all = getIfLists();
  for (std::string_view w : words(all, " ")) {
    // The WAN, LAN and TV interfaces were dealt with above; a second line here could contradict
    // the first.
    if (w == wan || w == lan || w == tv || !parse_ifname(w)) continue;
    const std::string name(w);
    const bool unbridged = nvram_nmatch("0", "%s_bridged", name.c_str());
    const bool bridge = name.rfind("br", 0) == 0;
    // An interface needs its own _multicast at 1 and must be unbridged or a bridge itself. With
    // vlan7_bridged=0 and vlan7_multicast=1, vlan7 becomes downstream; a bridge port stays
    // disabled whatever its multicast setting, since its bridge speaks for it.
    if ((unbridged || bridge) && nvram_nmatch("1", "%s_multicast", name.c_str())) {
      l.addf("interface list", "phyint %s downstream  ratelimit 0  threshold 1", name.c_str());
      ++*downstream;
    } else {
      l.addf("interface list", "phyint %s disabled", name.c_str());
    }
  }
  l.fixed("phyint lo disabled");
  return l.text();
}

int start_igmprt(void) {
  if (nvram_match("wan_proto", "disabled")) return 0;
  char buf[32];
  auto wan = parse_ifname(safe_get_wan_face(buf, sizeof buf));
  if (!wan) return 0;
  int downstream = 0;
  // Building the text also fills in downstream, so the test of it has to come after this call.
  if (write_file_atomic("/tmp/igmpproxy.conf", build_igmpproxy_config(wan->c_str(), &downstream), 0644)) {
    ost_loginfo("igmprt", "cannot write /tmp/igmpproxy.conf: %s; not started\n", strerror(errno));
    return -1;
  }
  // With no downstream interface there is nobody to forward to, and a running proxy is left alone.
  // Both count as success, though the file has been rewritten by then.
  if (!downstream || pidof("igmprt") > 0) return 0;
  int ret = log_eval_va("igmprt", "/tmp/igmpproxy.conf", nullptr);
  ost_logstart("igmprt", ret);
  return ret;
}

int start_hwmon(void) {
  struct sensor {
    const char *dir, *prefix;
  };
  // The same sensor can appear under either path and file prefix; a path whose _max file does not
  // exist is passed over.
  constexpr sensor sensors[] = {
      {"/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028", "temp"},
      {"/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028", "temp1"},
  };
  const char *max = nvram_safe_get("hwmon_temp_max"), *hyst = nvram_safe_get("hwmon_temp_hyst");
  // An empty setting gives nullopt, and that limit is then left as the driver has it.
  auto max_c = *max ? checked_int("hwmon", "hwmon_temp_max", max, -55, 125) : std::nullopt;
  auto hyst_c = *hyst ? checked_int("hwmon", "hwmon_temp_hyst", hyst, -55, 125) : std::nullopt;
  for (const sensor &s : sensors) {
    const std::string base = std::string(s.dir) + "/" + s.prefix;
    if (!f_exists((base + "_max").c_str())) continue;
    // The limits are written in hundredths of a degree: 60 becomes 6000, and the accepted range of
    // -55 to 125 becomes -5500 to 12500.
    if (max_c) writeint((base + "_max").c_str(), static_cast<int>(*max_c * 100));
    if (hyst_c) writeint((base + "_max_hyst").c_str(), static_cast<int>(*hyst_c * 100));
  }
  ost_loginfo("hwmon", "successfully started\n");
  return 0;
}
