// sysinit: the board's drivers and MAC addresses.
// Reads console_loglevel, OST_BOARD and the board code; the MAC addresses
// from the I2C EEPROM and, on the Compex WP188, from the RedBoot partition.
// Sets intel_eth, et0macaddr, et0macaddr_safe, gpio26, gpio27, wl0_ifname,
// use_crypto. Makes /dev/gpio, rtc, crypto; runs insmod, ifconfig (ixp0,
// ixp1), setmac, ledtool, hwclock, tar of flash partition 4 over /, the old
// store's conversion and the LED triggers.
#include <fcntl.h>
#include <sys/klog.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot/boot.h"
#include "boot/boot_steps.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

// Brings the hardware up in one pass: device nodes first, then drivers, port addresses, board
// extras, clock, flash archive and LEDs. MAC sources are tried in turn, the EEPROM, then the
// RedBoot partition, then setmac on one board. Each source that succeeds replaces et0macaddr and
// et0macaddr_safe, so the last one wins and a source that can't be read leaves the earlier values.
// Board tests compare OST_BOARD in the store, so none may run before start_sysinit has called
// getRouterBrand.
constexpr unsigned compex_magic = 0x20021103;

// Two sysfs paths to the same EEPROM, bus 0 address 0x51; the first that opens is used.
constexpr const char *eeproms[] = {
    "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom",
    "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom",
};

void say(const char *text) { fprintf(stderr, "%s\n", text); }

bool board_is(const char *name) { return nvram_match("OST_BOARD", name); }

void ports(int flags) {
  ifconfig("ixp0", flags, "0.0.0.0", nullptr);
  ifconfig("ixp1", flags, "0.0.0.0", nullptr);
}

// Needs six readable bytes at b and 18 bytes at out: 17 characters and the terminator. Bytes 00 0a
// ff 01 02 03 give "00:0A:FF:01:02:03".
void mac_text(const unsigned char *b, char *out, size_t size) {
  snprintf(out, size, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

// The board's own MAC: the LAN port's, and what later steps derive others from.
void store_first_mac(const char *mac) {
  nvram_set("et0macaddr_safe", mac);
  nvram_set("et0macaddr", mac);
}

// Read in whole, so that a short file cannot leave stale bytes in a MAC.
bool read_at(int fd, off_t offset, unsigned char *buf, size_t n) {
  // An error returns -1 and fails the same comparison as a short read.
  return pread(fd, buf, n, offset) == static_cast<ssize_t>(n);
}

void macs_from_eeprom(void) {
  int fd = -1;
  for (const char *path : eeproms)
    if ((fd = open(path, O_RDONLY | O_CLOEXEC)) >= 0) break;
  if (fd < 0) return;
  unsigned char b[16];
  ssize_t n = read(fd, b, sizeof b);
  close(fd);
  // Bytes 0 to 5 are ixp0's MAC and 6 to 11 are ixp1's, so fewer than 12 leaves both ports and the
  // store untouched.
  if (n < 12) return;
  char mac[18];
  mac_text(b, mac, sizeof mac);
  store_first_mac(mac);
  set_hwaddr("ixp0", mac);
  mac_text(b + 6, mac, sizeof mac);
  set_hwaddr("ixp1", mac);
}

void compex_macs(void) {
  char dev[32];
  snprintf(dev, sizeof dev, "/dev/mtdblock/%d", getMTD("RedBoot"));
  int fd = open(dev, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  unsigned char w[4], m0[6], m1[6];
  // The word is stored big-endian whatever the CPU's byte order.
  unsigned magic = 0;
  // Bytes 20 02 11 03 make 0x20021103. The casts keep a top byte of 0x80 or more from overflowing
  // a signed int. A failed read leaves magic at 0, which can't match.
  if (read_at(fd, 0x1F800, w, sizeof w))
    magic = static_cast<unsigned>(w[0]) << 24 | static_cast<unsigned>(w[1]) << 16 |
            static_cast<unsigned>(w[2]) << 8 | w[3];
  // Both MACs are read before the ports go down, so a failed read changes nothing.
  if (magic == compex_magic && read_at(fd, 0x1F810, m0, sizeof m0) && read_at(fd, 0x1F818, m1, sizeof m1)) {
    say("Compex WP188 detected");
    ports(0);
    char mac[18];
    mac_text(m0, mac, sizeof mac);
    fprintf(stderr, "configure IXP0 to %s\n", mac);
    store_first_mac(mac);
    set_hwaddr("ixp0", mac);
    mac_text(m1, mac, sizeof mac);
    fprintf(stderr, "configure IXP1 to %s\n", mac);
    set_hwaddr("ixp1", mac);
    ports(IFUP);
  }
  close(fd);
}

void pronghorn_metro(void) {
  say("Pronghorn Metro detected");
  eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "0", "-r", "npe_eth0_esa", nullptr);
  eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "1", "-r", "npe_eth1_esa", nullptr);
  char mac[18];
  // Zero means mac was filled in. The store takes the address the port really has after setmac; on
  // failure it keeps the earlier one.
  if (!get_hwaddr("ixp0", mac, sizeof mac)) {
    nvram_set("et0macaddr", mac);
    nvram_set("et0macaddr_safe", mac);
  }
}

void kendin_switch(void) {
  say("Load SPI Kendin Switch Driver");
  insmod("spi-algo-bit");
  insmod(board_is(board_name::avila_gw2355) ? "spi-ixp4xx-gw2355" : "spi-ixp4xx");
  insmod("ks8995m");
  // The next write goes to the switch driver's /proc entry, so the driver just loaded gets a
  // second first.
  sleep(1);
  writeproc("/proc/driver/KS8995M", "R01=01");
}

void cambria_leds(void) {
  insmod("8250_gw2358");
  // Radio i uses LED pin i, and the pin is chosen before software control is switched on: wifi2
  // gets ledpin 2, then softled 1.
  for (int i = 0; i < 4; i++) {
    char v[4];
    snprintf(v, sizeof v, "%d", i);
    writevaproc(v, "/proc/sys/dev/wifi%d/ledpin", i);
    writevaproc("1", "/proc/sys/dev/wifi%d/softled", i);
  }
}

bool has_cf_slot(void) {
  for (const char *b : {board_name::avila_gw2348, board_name::cambria_gw2358, board_name::avila_gw2355,
                        board_name::avila_gw2345})
    if (board_is(b)) return true;
  return false;
}

void cf_card(void) {
  say("Load CF Card Driver");
  // Order matters: the SCSI core and disk modules load before libata and the CF driver that builds
  // on it. One entry names several modules in a single string and relies on insmod to split it.
  for (const char *m : {"scsi_common", "bsg", "scsi_mod", "scsi_wait_scan",
                        "crct10dif_common crct10dif_generic crct10dif-arm-ce crc-t10dif crc64 crc64-rocksoft "
                        "crc64-rocksoft_generic crct-t10dif t10-pi",
                        "sd_mod", "libata", "pata_ixp4xx_cf"})
    insmod(m);
}

void node(const char *path, unsigned major_no, unsigned minor_no) {
  // The result is ignored: a node that already exists stays as it is. The umask can narrow the
  // 0644.
  mknod(path, S_IFCHR | 0644, makedev(major_no, minor_no));
}

}  // namespace

int start_sysinit(void) {
  int brand = getRouterBrand();  // also stores OST_BOARD, which the board tests read
  node("/dev/gpio", 127, 0);
  node("/dev/rtc", 254, 0);
  node("/dev/crypto", 10, 70);
  // The archive unpacked over / further down needs a writable root.
  eval_va("mount", "-o", "remount,rw", "/", nullptr);

  say("set console loglevel");
  // Action 8 sets the console log level; it takes no buffer, and the level travels in the length
  // argument.
  klogctl(8, nullptr, nvram_geti("console_loglevel"));

  say("try modules for ethernet adapters");
  nvram_set("intel_eth", "0");
  // Both probes run before the test, so a PCI adapter found doesn't skip the USB drivers.
  int pci = detect_pci_drivers();
  int usb = detect_usb_drivers();
  if (pci || usb) nvram_set("intel_eth", "1");

  say("load IXP helper");
  insmod("ixp400th");
  say("load IXP Core Driver");
  insmod("ixp400");
  say("load IXP Ethernet Driver");
  insmod("ixp400_eth");
  say("initialize Ethernet");
  ports(IFUP);

  say("Load OCF Drivers");
  insmod("ocf");
  insmod("cryptodev");
  say("Load Sensor Driver");
  insmod("ad7418");

  say("Read MAC Addresses from EEPROM");
  macs_from_eeprom();
  ports(IFUP);

  if (brand == BOARD_KENDIN_SWITCH) kendin_switch();

  say("Detect additional Device capabilities");
  // Runs on every board; the magic word in flash decides, not OST_BOARD.
  compex_macs();
  if (board_is(board_name::pronghorn_metro)) pronghorn_metro();
  if (board_is(board_name::cambria_gw2358)) cambria_leds();
  if (board_is(board_name::cambria_gw2350)) insmod("8250_gw2350");

  set_gpio(26, 0);
  set_gpio(27, 0);
  nvram_set("gpio26", "0");
  nvram_set("gpio27", "0");

  if (has_cf_slot()) cf_card();

  say("Load Hardware Watchdog");
  insmod("ixp4xx_wdt");
  say("blink led");
  eval_va("ledtool", "4", "1", nullptr);
  say("Enable Watchdog");

  // The reset must precede hwclock, which loads the time from the RTC as UTC; afterwards it would
  // wipe that time out. If hwclock fails, the clock counts from 1970.
  struct timeval epoch = {0, 0};
  settimeofday(&epoch, nullptr);
  nvram_set("wl0_ifname", "wlan0");
  eval_va("hwclock", "-s", "-u", nullptr);
  nvram_set("use_crypto", "0");

  eval_va("/bin/tar", "-xzf", "/dev/mtdblock/4", "-C", "/", nullptr);

  if (f_exists("/tmp/nvram/nvram.db")) {
    // Conversion runs before the erase, and the commit after it, so that the store is written to
    // an emptied partition.
    eval_va("/usr/sbin/convertnvram", nullptr);
    eval_va("/sbin/mtd", "erase", "nvram", nullptr);
    nvram_commit();
  }

  // LED generic_4 follows radio 0's throughput, generic_5 radio 1, ...
  for (int radio = 0; radio < 4; radio++) {
    char trigger[16];
    snprintf(trigger, sizeof trigger, "phy%dtpt", radio);
    writevaproc(trigger, "/sys/devices/platform/leds-gpio/leds/generic_%d/trigger", radio + 4);
  }
  return 0;
}
