// The managed switch behind /proc/switch/<sw>: VLAN port lists, port enable
// and media, and the CPU port's VLAN interfaces ("vlan<id>").
// setup_vlans reads portvlan_count, portvlanlist, port0vlans..port5vlans,
// vlans, wan_vdsl, fromvdsl, lan_ifnames, vlan0ports..vlan2ports,
// wan_ifname, <vlan>_hwaddr, <vlan>_bridged, <vlan>_ipaddr, <vlan>_netmask;
// writes vdsl_state. config_vlan reads vlan<i>ports, vlan<i>hwname and
// <hwname>macaddr. Writes /proc/switch/<sw>/{reset,enable_vlan,
// vlan/<id>/ports,port/<n>/enable,port/<n>/media}; runs vconfig, ifconfig.
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/value.h"
#include "lan/lan.h"
#include "lan/lan_internal.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

// Programs the switch through its /proc files and creates the matching VLAN interfaces. There are
// two separate entry points: start_setup_vlans turns the per-port settings into one member list
// per VLAN, while start_config_vlan resets the switch and writes stored lists unchanged. In a
// port's setting, a number below 16000 is a position in portvlanlist, not a VLAN id, and the
// values of this enum are options of the port. start_setup_vlans creates the CPU port's interfaces
// while it is still gathering members; the lists reach the switch at the end, after the old ones
// are blanked.
enum {
  TAGGED = 16000,
  FIXED_MEDIA = 17000,
  SLOW_CLASS = 18000,
  TEN_MBIT = 19000,
  HALF_DUPLEX = 20000,
  DISABLED = 21000,
};

// Takes the first candidate that has an enable file. With none it still answers "eth0", so callers
// need no check for a missing name.
const char *switch_name() {
  for (const char *sw : {"eth0", "eth1", "eth2"}) {
    char path[48];
    snprintf(path, sizeof path, "/proc/switch/%s/enable", sw);
    if (f_exists(path)) return sw;
  }
  return "eth0";
}

std::vector<std::string> words_of(const char *list) {
  std::vector<std::string> w;
  char word[64];
  for (const char *p = foreach_first(list, word, " ", sizeof word); *word; p = foreach_last(p, word, " ", sizeof word))
    w.emplace_back(word);
  return w;
}

// Compares whole words: "vlan1" is not found in a list that holds only "vlan10".
bool has_word(const char *list, const char *w) {
  for (const std::string &x : words_of(list))
    if (x == w) return true;
  return false;
}

// The CPU port as the LAN VLAN's port list marks it, 0 when it does not.
int cpu_port_marker() {
  const char *lan = nvram_safe_get("lan_ifnames");
  bool v0 = has_word(lan, "vlan0"), v1 = has_word(lan, "vlan1"), v2 = has_word(lan, "vlan2");
  // vlan0ports is used unless lan_ifnames lacks vlan0 and names vlan1, or lacks both and names
  // vlan2. With lan_ifnames "vlan1 eth1" and vlan1ports "1 2 3 4 8*" the result is 8.
  const char *key = v1 && !v0 ? "vlan1ports" : v2 && !v1 && !v0 ? "vlan2ports" : "vlan0ports";
  const char *list = nvram_safe_get(key);
  if (has_word(list, "7u")) return 7;
  if (has_word(list, "8*")) return 8;
  if (has_word(list, "5*")) return 5;
  return 0;
}

// The CPU port's interface for one VLAN, configured like a LAN port.
void cpu_vlan_interface(const char *sw, int id) {
  char vid[12], vlan[IFNAMSIZ];
  snprintf(vid, sizeof vid, "%d", id);
  snprintf(vlan, sizeof vlan, "vlan%d", id);
  // Must come before the add: it makes vconfig name the interface "vlan5" and not "eth0.5", which
  // is the name the rest of this function uses.
  eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD", nullptr);
  eval_va("vconfig", "add", sw, vid, nullptr);
  // The WAN's VLAN is only created here; it gets no MAC, address or bridge.
  if (nvram_match("wan_ifname", vlan)) return;
  const char *hw = nvram_nget("%s_hwaddr", vlan);
  if (*hw) set_hwaddr(vlan, hw);
  // Only an explicit "0" keeps the interface out of a bridge. Without an address of its own it is
  // still brought up, with 0.0.0.0.
  if (nvram_nmatch("0", "%s_bridged", vlan)) {
    char akey[32], mkey[32];
    snprintf(akey, sizeof akey, "%s_ipaddr", vlan);
    snprintf(mkey, sizeof mkey, "%s_netmask", vlan);
    if (!nvram_empty(akey))
      ifup_with_address("vlan", vlan, akey, mkey);
    else
      eval_va("ifconfig", vlan, "0.0.0.0", "up", nullptr);
    return;
  }
  eval_va("ifconfig", vlan, "0.0.0.0", "up", nullptr);
  char br[32];
  br_add_interface(getBridge(vlan, br, sizeof br), vlan);
}

// Without the fixed flag the other three are ignored, and ten counts only together with slow.
// Fixed alone gives "1000FD"; fixed, slow and half give "100HD".
const char *media_of(bool fixed, bool slow, bool ten, bool half) {
  if (!fixed) return "AUTO";
  if (slow) return ten ? (half ? "10HD" : "10FD") : (half ? "100HD" : "100FD");
  return half ? "1000HD" : "1000FD";
}

}  // namespace

int start_setup_vlans(void) {
  int count = nvram_geti("portvlan_count");
  // Nothing is programmed unless the CPU port's setting exists, even if the other ports have
  // theirs.
  if (!nvram_exists("port5vlans") || nvram_match("vlans", "0")) return 0;
  if (nvram_matchi("wan_vdsl", 1) && !nvram_matchi("fromvdsl", 1)) {
    nvram_set("vdsl_state", "0");
    return 0;
  }
  if (count < 0) count = 0;
  // Keeps positions at 0 to 15999, so no position can be mistaken for an option value, which
  // starts at TAGGED.
  if (count > 16000) count = 16000;
  std::vector<std::string> members(static_cast<size_t>(count));
  const char *sw = switch_name();
  // ids and members share one index, and -1 marks a position without a valid VLAN id, which the
  // later loops skip. With portvlan_count 3 and portvlanlist "1 2", ids becomes 1, 2, -1.
  std::vector<int> ids(static_cast<size_t>(count), -1);
  std::vector<std::string> idwords = words_of(nvram_safe_get("portvlanlist"));
  for (size_t i = 0; i < ids.size() && i < idwords.size(); i++)
    if (auto id = checked_int("vlan", "portvlanlist id", idwords[i], 0, 4095)) ids[i] = static_cast<int>(*id);

  int map[6];
  getPortMapping(map);
  int marker = cpu_port_marker();

  for (int h = 0; h < 6; h++) {
    char key[16];
    snprintf(key, sizeof key, "port%dvlans", h);
    if (!nvram_exists(key)) continue;
    // h is the number in the setting's name and p the switch's own port number; only p goes into
    // lists and paths.
    int p = map[h];
    std::vector<std::string> w = words_of(nvram_safe_get(key));
    // Found in a pass of its own, because TAGGED may stand after the VLAN words and applies to all
    // of them. "0 1 16000" on port 5 adds " 5t" to both VLANs.
    bool tagged = false;
    for (const std::string &x : w)
      if (parse_int(x, 0, 1000000) == TAGGED) tagged = true;
    bool fixed = false, slow = false, ten = false, half = false, off = false;
    for (const std::string &x : w) {
      // A word that is no number is no VLAN (not VLAN 0).
      int v = static_cast<int>(parse_int(x, 0, 1000000).value_or(-1));
      if (v >= TAGGED) {
        fixed |= v == FIXED_MEDIA;
        slow |= v == SLOW_CLASS;
        ten |= v == TEN_MBIT;
        half |= v == HALF_DUPLEX;
        off |= v == DISABLED;
        continue;
      }
      if (v < 0 || v >= count || ids[static_cast<size_t>(v)] < 0) continue;
      if (h == 5) cpu_vlan_interface(sw, ids[static_cast<size_t>(v)]);
      char add[16];
      snprintf(add, sizeof add, " %d%s", p, tagged ? "t" : "");
      members[static_cast<size_t>(v)] += add;
    }
    // DISABLED works only for switch ports 0 to 4; a higher port is written as enabled whatever
    // its words say.
    writevaproc(p <= 4 && off ? "0" : "1", "/proc/switch/%s/port/%d/enable", sw, p);
    if (p > 4) continue;
    char path[64];
    snprintf(path, sizeof path, "/proc/switch/%s/port/%d/media", sw, p);
    // "r+" does not create the file, so a port without a media entry is passed over.
    if (FILE *f = fopen(path, "r+")) {
      if (!fixed) fprintf(stderr, "set port %d to AUTO\n", p);
      fputs(media_of(fixed, slow, ten, half), f);
      fclose(f);
    }
  }

  std::vector<std::string> lists;
  for (const std::string &m : members) {
    std::string out;
    for (const std::string &x : words_of(m.c_str())) {
      if (!out.empty()) out += ' ';
      // With a marker, a member starting with 5, 7 or 8 is reduced to that digit and "*": marker 5
      // turns "1 2 5t" into "1 2 5*". Without one the member stays as gathered.
      if (marker && (x[0] == '5' || x[0] == '7' || x[0] == '8'))
        out += std::string(1, x[0]) + "*";
      else
        out += x;
    }
    lists.push_back(out);
  }
  // Every list is blanked before the first new one is written, so a port that changes VLAN is not
  // still in its old list when the new one takes it.
  for (int id : ids)
    if (id >= 0) writevaproc(" ", "/proc/switch/%s/vlan/%d/ports", sw, id);
  for (size_t i = 0; i < lists.size(); i++) {
    if (ids[i] < 0) continue;
    fprintf(stderr, "configure vlan ports to %s\n", lists[i].c_str());
    writevaproc(lists[i].c_str(), "/proc/switch/%s/vlan/%d/ports", sw, ids[i]);
  }
  return 0;
}

int start_config_vlan(void) {
  const char *sw = switch_name();
  // The reset comes before VLAN mode and the lists, so these are written to a freshly reset
  // switch.
  writevaproc("1", "/proc/switch/%s/reset", sw);
  writevaproc("1", "/proc/switch/%s/enable_vlan", sw);
  for (int i = 0; i < 16; i++) {
    const char *ports = nvram_nget("vlan%dports", i);
    if (*ports) writevaproc(ports, "/proc/switch/%s/vlan/%d/ports", sw, i);
  }
  eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD", nullptr);
  int s = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  if (s < 0) return 0;
  for (int i = 0; i < 16; i++) {
    // vlan<i>hwname is the prefix of a MAC setting, not an interface name. With vlan1hwname "et0",
    // the interface whose MAC equals et0macaddr becomes the parent of VLAN 1.
    const char *hwname = nvram_nget("vlan%dhwname", i);
    if (!*hwname) continue;
    const char *mac = nvram_nget("%smacaddr", hwname);
    unsigned char want[6];
    if (!*mac || ether_atoe(mac, want)) continue;
    // Only interface indexes 1 to 16 are searched, and unused ones are skipped.
    for (unsigned idx = 1; idx <= 16; idx++) {
      struct ifreq ifr = {};
      char name[IF_NAMESIZE];
      if (!if_indextoname(idx, name)) continue;
      // The structure starts zeroed, so the name is terminated although its null byte is not
      // copied.
      memcpy(ifr.ifr_name, name, strlen(name));
      if (ioctl(s, SIOCGIFHWADDR, &ifr) || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER ||
          memcmp(ifr.ifr_hwaddr.sa_data, want, 6))
        continue;
      // Flags and MAC share storage in ifreq, so this call overwrites the address; the comparison
      // has to come first.
      if (ioctl(s, SIOCGIFFLAGS, &ifr)) break;
      if (!(ifr.ifr_flags & IFF_UP)) eval_va("ifconfig", name, "0.0.0.0", "up", nullptr);
      char vid[8];
      snprintf(vid, sizeof vid, "%d", i);
      eval_va("vconfig", "add", name, vid, nullptr);
      // The lowest matching index wins. A VLAN interface normally carries its parent's MAC, so
      // searching on could stack one VLAN on another.
      break;
    }
  }
  close(s);
  return 0;
}
