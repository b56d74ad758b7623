// Ethernet driver detection: probing candidates against fixture bus files,
// keeping the modules that made an interface, and loading only those while
// the bus is unchanged.
#include <algorithm>

#include "platform/store.h"
#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

const char pci_devices[] =
    "0008\t8086100e\t0\tfebc0000\t0\n"
    "0010\t10ec8139\t0\tc001\t0\t8139too\n";

// The module tree's alias list, as depmod writes it.
const char alias_list[] =
    "# Aliases extracted from modules themselves.\n"
    "alias pci:v00008086d0000100Esv*sd*bc*sc*i* e1000\n"
    "alias pci:v00008086d000010D3sv*sd*bc*sc*i* e1000e\n"
    "alias pci:v000010ECd00008139sv*sd*bc*sc*i* 8139cp\n"
    "alias pci:v000010ECd00008139sv*sd*bc*sc*i* 8139too\n"
    "alias pci:v000010ECd00008168sv*sd*bc*sc*i* r8169\n"
    "alias pci:v00001106d00003065sv*sd*bc*sc*i* via_rhine\n"
    "alias pci:v00008086d00001234sv*sd*bc*sc*i* igb\n"
    "alias usb:v0B95p772Bd*dc*dsc*dp*ic*isc*ip*in* asix\n"
    "alias virtio:d00000001v* virtio_net\n";

struct PciDevice {
  const char *slot, *cls, *modalias;
};
// The two devices of pci_devices as sysfs shows them.
const PciDevice intel_nic = {"0000:00:01.0", "0x020000", "pci:v00008086d0000100Esv00008086sd00001376bc02sc00i00"};
const PciDevice realtek_nic = {"0000:00:02.0", "0x020000", "pci:v000010ECd00008139sv000010ECsd00008139bc02sc00i00"};

class Drivers : public BootBox {
 protected:
  // modprobe (or insmod) that makes an "eth" pair for the given module.
  void loader(const std::string &tool, const std::string &creates, int exit_status = 0) {
    rec(tool, exit_status,
        "[ \"$1\" = " + creates + " ] && ip link add eth0 type veth peer name eth1; exit 0");
  }
  std::string sha1(const std::string &text) {
    std::string out = box.exec({"sha1sum"}, {}, text).out;
    return out.substr(0, 40);
  }
  std::vector<std::string> calls(const std::string &tool) { return journal_of(tool); }
  // PCI devices in sysfs and, unless without_aliases, the alias list of
  // the running kernel's module tree.
  void pci_tree(const std::vector<PciDevice> &devices, bool with_aliases = true) {
    for (const PciDevice &d : devices) {
      box.fixture(std::string("/sys/bus/pci/devices/") + d.slot + "/class", std::string(d.cls) + "\n");
      box.fixture(std::string("/sys/bus/pci/devices/") + d.slot + "/modalias", std::string(d.modalias) + "\n");
    }
    if (!with_aliases) return;
    std::string release = box.run("uname -r").out;
    release.erase(release.find_last_not_of('\n') + 1);
    box.write_file("/lib/modules/" + release + "/modules.alias", alias_list);
  }
  static bool has(const std::vector<std::string> &v, const std::string &s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

struct PciCase {
  const char *name;
  std::vector<PciDevice> devices;
  bool aliases;
  const char *creates;  // the module whose load makes an interface
  int load_status;
  std::vector<std::string> modprobe;
  const char *kept;  // pcidrivers, nullptr: unset
};

// The candidates tried are those of the network controllers present, in
// the candidates' order; the one that made an interface is kept, the
// others unloaded, as a probe of every candidate would end.
const PciCase pci_cases[] = {
    {"NetworkDevicesPresent", {intel_nic, realtek_nic}, true, "e1000", 0,
     {"modprobe 8139cp", "modprobe -r 8139cp", "modprobe 8139too", "modprobe -r 8139too", "modprobe e1000"}, "e1000"},
    {"OtherClassesAreNotProbed",
     {{"0000:00:03.0", "0x0c0330", "pci:v00008086d000010D3sv00008086sd0000A01Fbc0Csc03i30"},
      {"0000:00:04.0", "0x020000", "pci:v00001106d00003065sv00001186sd00001400bc02sc00i00"}},
     true, "via-rhine", 0, {"modprobe via-rhine"}, "via-rhine"},
    {"FailedLoadsAreUndone", {intel_nic, realtek_nic}, true, "none", 1,
     {"modprobe 8139cp", "modprobe -r 8139cp", "modprobe 8139too", "modprobe -r 8139too", "modprobe e1000",
      "modprobe -r e1000"},
     nullptr},
    {"NoModuleTreeNothingToLoad", {intel_nic, realtek_nic}, false, "e1000", 0, {}, nullptr},
};

class PciProbe : public Drivers, public ::testing::WithParamInterface<PciCase> {};

TEST_P(PciProbe, TriesTheDriversOfTheNetworkDevicesPresent) {
  const PciCase &c = GetParam();
  box.fixture("/proc/bus/pci/devices", pci_devices);
  pci_tree(c.devices, c.aliases);
  loader("modprobe", c.creates, c.load_status);
  ASSERT_EQ(box.service({"detectdrivers", "start"}).status, 0);
  EXPECT_EQ(calls("modprobe"), c.modprobe);
  EXPECT_EQ(nvhas("pcidrivers"), c.kept != nullptr);
  if (c.kept) {
    EXPECT_EQ(nvget("pcidrivers"), c.kept);
  }
  // Vendor and device numbers only, each as " %x ".
  EXPECT_EQ(nvget("pci_detected"), sha1(" 8086100e  10ec8139 "));
}

INSTANTIATE_TEST_SUITE_P(Cases, PciProbe, ::testing::ValuesIn(pci_cases),
                         [](const ::testing::TestParamInfo<PciCase> &i) { return std::string(i.param.name); });

TEST_F(Drivers, UnchangedPciBusLoadsTheRememberedModulesOnly) {
  box.fixture("/proc/bus/pci/devices", pci_devices);
  nvset("pci_detected", sha1(" 8086100e  10ec8139 "));
  nvset("pcidrivers", "e1000e r8169");
  board_recorders();
  loader("modprobe", "none");
  box.service({"sysinit", "start"});
  EXPECT_EQ(calls("modprobe"), (std::vector<std::string>{"modprobe e1000e", "modprobe r8169"}));
  EXPECT_EQ(nvget("pcidrivers"), "e1000e r8169");
}

TEST_F(Drivers, ChangedBusProbesAgainAndFailedLoadsAreUndone) {
  box.fixture("/proc/bus/pci/devices", "0008\t80861234\t0\n");
  pci_tree({{"0000:00:01.0", "0x020000", "pci:v00008086d00001234sv00008086sd00000001bc02sc00i00"}});
  nvset("pci_detected", sha1(" 8086100e  10ec8139 "));
  nvset("pcidrivers", "e1000e");
  board_recorders();
  loader("modprobe", "none", 1);  // every load fails
  box.service({"sysinit", "start"});
  EXPECT_EQ(calls("modprobe"), (std::vector<std::string>{"modprobe igb", "modprobe -r igb"}));
  EXPECT_FALSE(nvhas("pcidrivers"));
  EXPECT_EQ(nvget("pci_detected"), sha1(" 80861234 "));
  EXPECT_EQ(nvget("intel_eth"), "0");
}

TEST_F(Drivers, UsbProbeAfterTheBaseModules) {
  const std::string usb = "T:  Bus=01 Lev=00 Prnt=00 Port=00 Cnt=00 Dev#=  1 Spd=480 MxCh= 2\n"
                          "P:  Vendor=0b95 ProdID=772b Rev= 0.01\n";
  box.fixture("/proc/bus/usb/devices", usb);
  loader("insmod", "asix");
  rec("rmmod");
  ASSERT_EQ(box.service({"detectdrivers", "start"}).status, 0);
  auto ins = calls("insmod");
  ASSERT_GE(ins.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(ins.begin(), ins.begin() + 8),
            (std::vector<std::string>{"insmod usb-common", "insmod nls_base", "insmod usbcore", "insmod usbnet",
                                      "insmod cdc_ether", "insmod cdc_ncm", "insmod cdc-wdm", "insmod aqc111"}));
  EXPECT_EQ(nvget("usbdrivers"), "asix");
  EXPECT_EQ(nvget("usb_detected"), sha1(usb));
  auto rm = calls("rmmod");
  EXPECT_TRUE(has(rm, "rmmod aqc111"));
  EXPECT_FALSE(has(rm, "rmmod asix"));
  EXPECT_EQ(rm.size(), 26u);
}

TEST_F(Drivers, NoBusFileNoProbe) {
  rec("insmod");
  nvset("usbdrivers", "asix");
  ASSERT_FALSE(box.exists("/proc/bus/usb/devices"));
  box.service({"detectdrivers", "start"});
  EXPECT_EQ(calls("insmod").size(), 7u);  // the base modules only
  EXPECT_EQ(nvget("usbdrivers"), "asix");
  EXPECT_EQ(nvget("usb_detected"), "0");
}

}  // namespace
}  // namespace boot_test
