// Ethernet driver detection on the PCI and USB buses: try candidate modules,
// keep those that made an "eth" interface, and next time load only those
// while the bus holds the same devices. On PCI only the candidates whose
// aliases match a network-class device present are tried.
// Reads /proc/bus/pci/devices, /sys/bus/pci/devices/*/{class,modalias},
// /lib/modules/<release>/modules.alias, /proc/bus/usb/devices and
// pci_detected, pcidrivers, usb_detected, usbdrivers, which it rewrites
// after a probe. Runs modprobe [-r] (PCI), insmod and rmmod (USB).
#include <dirent.h>
#include <fnmatch.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "boot/boot_steps.h"
#include "platform/value.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

// The modules worth trying on the bus, as the module tree names them.
using module_names = std::vector<std::string>;

struct bus {
  const char *file;
  const char *fingerprint_key;
  const char *list_key;
  std::span<const char *const> candidates;
  int (*load)(const char *module);
  void (*unload)(const char *module);
  module_names (*present)();  // nullptr: every candidate is tried
};

constexpr const char *pci_candidates[] = {
    "hv_netvsc", "vmxnet3", "virtio_net", "3c574_cs", "3c589_cs", "3c59x", "8139cp", "8139too", "8390",
    "acenic", "altera_tse", "alx", "amd-xgbe", "amd8111e", "atl1", "atl1c", "atl1e", "atl2", "axnet_cs",
    "be2net", "bna", "bnx2x", "bnxt_en", "cassini", "cnic", "cpsw_ale", "cxgb4", "de2104x", "de4x5",
    "dl2k", "dmfe", "dnet", "dwc-xlgmac", "dwmac-intel", "dwmac-loongson", "e100", "e1000", "e1000e",
    "e1000gcu", "e1000gbe", "ec_bhf", "ena", "enc28j60", "encx24j600-regmap", "encx24j600", "enic",
    "epic100", "et131x", "ethoc", "fealnx", "fm10k", "fmvj18x_cs", "forcedeth", "genet", "hamachi",
    "hp100", "hinic", "i40e", "i40evf", "iavf", "ice", "igb", "igc", "ionic", "igbvf", "ipg", "ixgb",
    "ixgbe", "ixgbevf", "jme", "ks8842", "ks8851", "ks8851_mll", "ks8851_common", "ks8851_par",
    "ks8851_spi", "ksz884x", "lan743x", "libcxgb", "ll_temac", "macb", "mana", "mlx4_core", "mlx4_en",
    "mlx5_core", "mlxsw_i2c", "mlxsw_minimal", "mlxsw_pci", "mse102x", "myri10ge", "natsemi", "nb8800",
    "ne2k-pci", "netxen_nic", "nfp", "ngbe", "niu", "nmclan_cs", "ns83820", "pcnet32", "pcnet_cs", "qed",
    "qede", "qla3xxx", "qlcnic", "qlge", "r6040", "r8169", "r8125", "s2io", "rmnet", "samsung-sxgbe",
    "sc92031", "sfc", "sis190", "sis900", "skge", "sk98lin", "sky2", "smc91c92_cs", "smsc911x",
    "smsc9420", "starfire", "stmmac", "sundance", "sungem", "sunhme", "tehuti", "tg3", "tlan", "tulip",
    "txgbe", "typhoon", "uli526x", "via-rhine", "via-velocity", "vxge", "w5100", "w5300", "winbond-840",
    "xilinx_emac", "xilinx_emaclite", "xirc2ps_cs", "xircom_cb", "yellowfin",
};
static_assert(std::size(pci_candidates) == 145);

constexpr const char *usb_candidates[] = {
    "aqc111", "asix", "ax88179_178a", "catc", "ch9200", "cx82310_eth", "dm9601", "gl620a", "int51x1",
    "kalmia", "kaweth", "lan78xx", "lg-vl600", "mcs7830", "net1080", "pegasus", "plusb", "r8152",
    "r8153_ecm", "rtl8150", "sierra_net", "smsc75xx", "smsc95xx", "sr9700", "sr9800", "usbnet", "zaurus",
};
static_assert(std::size(usb_candidates) == 27);

// What the USB network drivers build on, loaded before any probe.
constexpr const char usb_base[] = "usb-common nls_base usbcore usbnet cdc_ether cdc_ncm cdc-wdm";

int pci_load(const char *m) { return modprobe(m); }
void pci_unload(const char *m) { eval_va_silence("modprobe", "-r", m, nullptr); }
int usb_load(const char *m) { return insmod(m); }
void usb_unload(const char *m) { rmmod(m); }

// The module tree writes module names with "_" where the module's file may
// have "-" ("via-rhine" is via_rhine).
std::string module_name(std::string_view m) {
  std::string n(m);
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

// The modaliases of the network controllers (PCI class 0x02) present.
std::vector<std::string> pci_network_modaliases() {
  constexpr char devices[] = "/sys/bus/pci/devices";
  std::vector<std::string> found;
  DIR *d = opendir(devices);
  if (!d) return found;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string dev = std::string(devices) + "/" + e->d_name;
    std::string cls_text = file_to_string((dev + "/class").c_str());
    cls_text.erase(cls_text.find_last_not_of("\n") + 1);
    auto cls = parse_hex_number(cls_text);
    if (!cls || *cls >> 16 != 0x02) continue;
    std::string alias = file_to_string((dev + "/modalias").c_str());
    alias.erase(alias.find_last_not_of("\n") + 1);
    if (!alias.empty()) found.push_back(alias);
  }
  closedir(d);
  return found;
}

// One pass over the module tree's alias list ("alias <pattern> <module>"):
// the modules whose PCI patterns match a network controller present. A
// tree without the list has nothing modprobe could load.
module_names pci_present() {
  module_names names;
  std::vector<std::string> devices = pci_network_modaliases();
  struct utsname u;
  if (devices.empty() || uname(&u) < 0) return names;
  std::string path = std::string("/lib/modules/") + u.release + "/modules.alias";
  FILE *f = fopen(path.c_str(), "re");
  if (!f) return names;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    char pattern[256], module[128];
    if (strncmp(line, "alias pci:", 10) || sscanf(line, "alias %255s %127s", pattern, module) != 2) continue;
    for (const std::string &dev : devices)
      if (fnmatch(pattern, dev.c_str(), 0) == 0) {
        names.push_back(module_name(module));
        break;
      }
  }
  fclose(f);
  return names;
}

constexpr bus pci_bus = {"/proc/bus/pci/devices", "pci_detected", "pcidrivers", pci_candidates, pci_load, pci_unload,
                         pci_present};
constexpr bus usb_bus = {"/proc/bus/usb/devices", "usb_detected", "usbdrivers", usb_candidates, usb_load, usb_unload,
                         nullptr};

// The PCI file changes with every resource and driver column, so only the
// vendor and device numbers make the fingerprint.
std::string fingerprint(const char *file) {
  if (std::string_view(file) != pci_bus.file) return hash_file_string(file);
  FILE *f = fopen(file, "re");
  if (!f) return "";
  std::string ids;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    unsigned slot, id;
    if (sscanf(line, "%x %x", &slot, &id) == 2) {
      char word[16];
      snprintf(word, sizeof word, " %x ", id);
      ids += word;
    }
  }
  fclose(f);
  return hash_string(ids);
}

int detect(const bus &b) {
  std::string print = fingerprint(b.file);
  if (print.empty()) return 0;
  const char *remembered = nvram_safe_get(b.list_key);
  if (nvram_match(b.fingerprint_key, print.c_str()) && *remembered) {
    std::string list = remembered;
    for (std::string_view w : words(list, " ")) b.load(std::string(w).c_str());
    return 1;
  }
  int found = 0;
  int count = getifcount("eth");
  std::string loaded;
  nvram_unset(b.list_key);
  module_names present;
  if (b.present) present = b.present();
  for (const char *m : b.candidates) {
    if (b.present && std::find(present.begin(), present.end(), module_name(m)) == present.end()) continue;
    if (b.load(m)) {
      b.unload(m);
      continue;
    }
    int now = getifcount("eth");
    if (now > count) {
      if (!loaded.empty()) loaded += ' ';
      loaded += m;
      nvram_set(b.list_key, loaded.c_str());
      count = now;
      found = 1;
    } else {
      b.unload(m);
    }
  }
  nvram_set(b.fingerprint_key, print.c_str());
  nvram_commit();
  return found;
}

}  // namespace

int detect_pci_drivers(void) { return detect(pci_bus); }

int detect_usb_drivers(void) {
  insmod(usb_base);
  return detect(usb_bus);
}

int start_detectdrivers(void) {
  nvram_set("usb_detected", "0");
  nvram_set("pci_detected", "0");
  detect_pci_drivers();
  detect_usb_drivers();
  return 0;
}
