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
  static bool has(const std::vector<std::string> &v, const std::string &s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  }
};

TEST_F(Drivers, PciProbeKeepsOnlyTheModuleThatMadeAnInterface) {
  box.fixture("/proc/bus/pci/devices", pci_devices);
  loader("modprobe", "e1000e");
  ASSERT_EQ(box.service({"detectdrivers", "start"}).status, 0);
  EXPECT_EQ(nvget("pcidrivers"), "e1000e");
  // Vendor and device numbers only, each as " %x ".
  EXPECT_EQ(nvget("pci_detected"), sha1(" 8086100e  10ec8139 "));
  auto m = calls("modprobe");
  EXPECT_EQ(m.front(), "modprobe hv_netvsc");
  EXPECT_TRUE(has(m, "modprobe -r hv_netvsc"));
  EXPECT_TRUE(has(m, "modprobe -r yellowfin"));
  EXPECT_FALSE(has(m, "modprobe -r e1000e"));
  // Load then unload for each candidate, except the one kept.
  EXPECT_EQ(m.size(), 145u * 2 - 1);
}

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
  nvset("pci_detected", sha1(" 8086100e  10ec8139 "));
  nvset("pcidrivers", "e1000e");
  board_recorders();
  loader("modprobe", "none", 1);  // every load fails
  box.service({"sysinit", "start"});
  auto m = calls("modprobe");
  EXPECT_EQ(m.size(), 145u * 2);
  EXPECT_TRUE(has(m, "modprobe -r e1000e"));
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
