// drivers (at boot) and drivers_net (after a change of usb_enable): the USB
// driver stack, and with it switched off the disks unmounted and the
// modules unloaded.
// Reads: usb_enable, usb_storage, usb_printer, usb_ip, usb_mntpoint.
// Runs: ledtool, insmod, rmmod, usbipd, umount, the dependent services.
#include <stdio.h>
#include <sys/mount.h>

#include "platform/board.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "storage/hotplug.h"
#include "storage/services_run.h"
#include "storage/storage.h"

namespace {

// Loads the USB module groups the settings ask for, or takes the stack down again. With usb_enable
// set, start_usb_drivers inserts the core modules first, then the storage, printer and USB/IP
// groups, each behind its own setting. With it off, a nonzero argument ends the work after the
// LEDs, while zero goes on to stop the services, unmount, remove the modules and start the
// services again. Each of those steps frees what the next one needs, so their order must hold.
constexpr int usb_leds[] = {19, 20, 14, 15};

// usb-common and usbcore stand ahead of the host controller drivers, which need their symbols.
constexpr char usb_modules[] =
    "nls_base usb-common usbcore ehci-hcd ehci-platform ehci-fsl ehci-pci usb-uhci uhci-hcd usb-ohci ohci-hcd "
    "ohci-pci xhci-hcd xhci-pci xhci-plat-hcd xhci-mtk dwc_otg usb-libusual fsl-mph-dr-of phy-mxs-usb extcon-core "
    "extcon ci_hdrc ci13xxx_imx usbmisc_imx ci_hdrc_imx phy-qcom-dwc3 dwc3-of-simple dwc3 dwc3-qcom phy-qcom-hsusb "
    "phy-qcom-ssusb phy-qcom-ipq806x-usb phy-qcom-ipq806x-sata phy-qcom-ipq4019-usb phy-qcom-m31 "
    "phy-qcom-usb-ss-22ull";
constexpr char storage_modules[] =
    "bsg scsi_common scsi_mod scsi_wait_scan crct10dif_common crct10dif_generic crct10dif-arm-ce crc-t10dif crc64 "
    "crc64-rocksoft crc64-rocksoft_generic crct-t10dif t10-pi sd_mod cdrom sr_mod usb-storage uas libata sata_mv "
    "ehci-orion ses";
constexpr char sata_mmc_modules[] =
    "libahci libahci_platform ahci ahci_platform ahci_platforms ahci_imx ahci_mvebu mmc_core pwrseq_emmc "
    "pwrseq_simple mmc_block sdhci sdhci-pltfm sdhci-esdhc-imx sdhci-pxav3";
constexpr char printer_modules[] = "printer usblp";
constexpr char usbip_modules[] = "usbip_common_mod usbip usbip-core usbip-host vhci-hcd";

// Unloaded one by one, users before what they use.
constexpr const char *unload_order[] = {
    "phy-qcom-hsusb", "phy-qcom-ssusb", "phy-qcom-ipq806x-sata", "phy-qcom-ipq806x-usb", "phy-qcom-ipq4019-usb",
    "dwc3-qcom", "dwc3", "dwc3-of-simple", "phy-qcom-dwc3", "usblp", "printer", "uas", "usb-storage", "sr_mod",
    "cdrom", "sd_mod", "t10-pi", "scsi_wait_scan", "ses", "scsi_mod", "scsi_common", "usbmisc_imx", "ci13xxx_imx",
    "ci_hdrc", "extcon", "phy-mxs-usb", "fsl-mph-dr-of", "ehci-fsl", "usb-libusual", "dwc_otg", "xhci-mtk",
    "xhci-pci", "xhci-plat-hcd", "xhci-hcd", "usb-ohci", "ohci-pci", "ohci-hcd", "uhci-hcd", "usb-uhci", "ehci-pci",
    "ehci-platform", "ehci-hcd", "fsl-mph-dr-of", "usbcore", "usb-common", "xfs", "msdos", "vfat", "fat", "ext2",
    "mbcache", "fuse", "antfs", "ntfs3",
};

void usb_leds_to(int action) {
  for (int led : usb_leds) led_control(led, action);
}

}  // namespace

int start_usb_drivers(int all) {
  fprintf(stderr, "[USB] checking...\n");
  if (nvram_matchi("usb_enable", 1)) {
    usb_leds_to(LED_ON);
    insmod(usb_modules);
    if (nvram_matchi("usb_storage", 1)) {
      insmod(storage_modules);
      insmod(sata_mmc_modules);
    }
    if (nvram_matchi("usb_printer", 1)) insmod(printer_modules);
    if (nvram_matchi("usb_ip", 1)) {
      insmod(usbip_modules);
      eval_va("usbipd", "-D", nullptr);
    }
    // The result is not checked, so a kernel without usbfs still ends in 0.
    mount("devpts", "/proc/bus/usb", "usbfs", MS_MGC_VAL, nullptr);
    return 0;
  }
  usb_leds_to(LED_OFF);
  if (all) return 0;
  // An open file on the disk makes umount fail as busy, so the services go down first.
  storage_stopservices({"cron", "samba3", "nfs", "rsync", "dlna", "ftpsrv", "lighttpd"});
  std::string point = nvram_default_get("usb_mntpoint", "mnt");
  // The value is appended to "/", so it has to be one plain name: "mnt" gives /mnt. A refused
  // value skips only the umount.
  if (plain_name(point))
    argv_builder("umount").add("/" + point).run();
  else
    log_refused("usb", "usb_mntpoint", point, "not one directory name");
  // The whole table is walked whatever usb_storage or usb_printer say now, since they may have
  // changed after the modules went in. The kernel keeps a module that is in use, such as a mounted
  // file system's, hence the umount before this.
  for (const char *m : unload_order) rmmod(m);
  storage_startservices({"cron", "samba3", "nfs", "rsync", "dlna", "ftpsrv", "lighttpd"});
  return 0;
}
