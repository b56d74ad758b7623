// Early initialisation: devinit's mounts, nodes and directories, sysinit's
// drivers and MAC addresses from fixture EEPROM and RedBoot images, the
// kernel network settings and the stored /proc/sys overrides.
#include "platform/kernel.h"
#include "platform/store.h"
#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

// SetUp puts recorders in place of the board's commands, so mount, insmod, tar and the like leave
// a line in the journal and do nothing else. A test then fills the store and the fixture files,
// starts a service, and compares the journal, the store and what the sandbox's /sys and /proc
// show.
class Early : public BootBox {
 protected:
  void SetUp() override { board_recorders(); }
  // "major minor mode" of a node, as stat prints them (hex numbers).
  std::string node(const std::string &path) { return box.run("stat -c '%t %T %a %F' " + path).out; }
  // A veth pair stands for the two Ethernet ports, so that sysinit finds interfaces whose address
  // it can really set. A failing ASSERT leaves only this helper; the calling test goes on.
  void ports() { ASSERT_EQ(box.run("ip link add ixp0 type veth peer name ixp1").status, 0); }
  // sysfs prints the address in lower case with a newline at the end, while the store holds it in
  // upper case, so the two are compared with different strings.
  std::string mac_of(const std::string &ifname) {
    return box.read_file("/sys/class/net/" + ifname + "/address");
  }
};

TEST_F(Early, DevinitMountsMakesNodesAndDirectories) {
  // A leftover lock file, which devinit has to remove; checked near the end of the test.
  box.write_file("/etc/nvram/.lock", "");
  // The script writes to the same journal as the recorders, so its place among the mounts can be
  // compared.
  box.write_file("/etc/hotplug2.startup", "#!/bin/sh\necho hotplug >>/sbx/journal\n", 0755);
  auto r = box.service({"devinit", "start"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "starting hotplug\nstart MSTP Daemon\ndone\n");
  // The +1 asks for hotplug directly after the last mount. A missing hotplug line gives -1, which
  // can't equal a position plus one, so absence fails too.
  EXPECT_EQ(journal_at("hotplug"), journal_at("mount -t usbfs devpts /proc/bus/usb") + 1);
  EXPECT_EQ(journal_of("mount"), (std::vector<std::string>{
                                     "mount -t proc proc /proc",
                                     "mount -t sysfs sysfs /sys",
                                     "mount -t debugfs debugfs /sys/kernel/debug",
                                     "mount -t ramfs ramfs /tmp",
                                     "mount -t tmpfs -o size=512K none /dev",
                                     "mount -t devpts devpts /dev/pts",
                                     "mount -t usbfs devpts /proc/bus/usb",
                                 }));
  // /dev/console and /dev/null are the sandbox's own (the tmpfs for /dev
  // was recorded, not mounted), so mknod finds them there already.
  EXPECT_EQ(node("/dev/nvram"), "e5 0 644 character special file\n");
  // stat prints the numbers in hex: a 82 is major 10, minor 130.
  EXPECT_EQ(node("/dev/watchdog"), "a 82 644 character special file\n");
  EXPECT_EQ(box.mode_of("/tmp/www"), 0700u);
  EXPECT_EQ(box.mode_of("/tmp/nvram"), 0700u);
  // The full 0777 shows that no umask has cut the mode; one of 022 would leave 0755.
  for (const char *d : {"/tmp/var", "/tmp/services", "/tmp/eap_identities", "/var/lock/subsys"})
    EXPECT_EQ(box.mode_of(d), 0777u) << d;
  EXPECT_FALSE(box.exists("/etc/nvram/.lock"));
  EXPECT_EQ(journal_of("mstpd").size(), 1u);
  // Nothing is stored in svqos_aqd here, so this is also the default choice of the queueing
  // module.
  EXPECT_EQ(journal_of("insmod"), (std::vector<std::string>{"insmod sch_sfq"}));
}

TEST_F(Early, DevinitQdiscModuleAndCrashLog) {
  struct Case {
    const char *aqd, *cc, *mtd, *mtdoops;
    std::vector<std::string> insmod;
  };
  // The oops partition is mtd1, which is where mtddev=1 in the cake case comes from. The string
  // has to outlive the table below, which keeps only its c_str() pointer.
  const std::string with_oops = "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n"
                                "mtd1: 00020000 00020000 \"oops\"\n";
  // An unknown queueing name falls back to sfq, and bbr adds no insmod of its own. The crash log
  // module loads in two ways: a partition named oops is passed by its number even with mtdoops at
  // 0, and without one mtdoops at 1 passes the stored device.
  const Case cases[] = {
      {"codel", "", "", "0", {"insmod sch_codel"}},
      {"fq_codel", "bbr", "", "0", {"insmod sch_fq_codel"}},
      {"cake", "", with_oops.c_str(), "0", {"insmod sch_cake", "insmod mtdoops mtddev=1"}},
      {"bogus", "", "", "1", {"insmod sch_sfq", "insmod mtdoops mtddev=/dev/mtd9"}},
  };
  for (const Case &c : cases) {
    nvset("svqos_aqd", c.aqd);
    nvset("tcp_congestion_control", c.cc);
    nvset("mtdoops", c.mtdoops);
    // Set in each case, so the first two also show that a stored device alone loads nothing.
    nvset("mtdoops_dev", "/dev/mtd9");
    // The cases share one sandbox; without this the insmod lines of the earlier cases would be
    // counted again.
    box.run("rm -f /sbx/journal");
    service_with_proc("mtd", c.mtd, {"devinit", "start"});
    EXPECT_EQ(journal_of("insmod"), c.insmod) << c.aqd;
  }
}

TEST_F(Early, SysinitReadsEepromMacsAtTheFallbackPath) {
  ports();
  // The length is given because the bytes begin with a zero, at which a plain C string would end.
  // Two addresses of six bytes lie back to back, followed by four bytes of 0xff.
  std::string eeprom("\x00\x11\x22\xaa\xbb\xcc\x00\x11\x22\xaa\xbb\xcd\xff\xff\xff\xff", 16);
  box.fixture("/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom", eeprom);
  auto r = box.service({"sysinit", "start"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(nvget("et0macaddr"), "00:11:22:AA:BB:CC");
  EXPECT_EQ(nvget("et0macaddr_safe"), "00:11:22:AA:BB:CC");
  EXPECT_EQ(mac_of("ixp0"), "00:11:22:aa:bb:cc\n");
  EXPECT_EQ(mac_of("ixp1"), "00:11:22:aa:bb:cd\n");
  // The comma picks the UP flag out of the flag list, as in MULTICAST,UP; neither LOWER_UP nor
  // "state UP" contains it.
  EXPECT_NE(box.run("ip link show ixp0").out.find(",UP"), std::string::npos);
  EXPECT_EQ(nvget("wl0_ifname"), "wlan0");
  EXPECT_EQ(nvget("use_crypto"), "0");
  EXPECT_EQ(nvget("gpio26"), "0");
  // The progress messages are compared whole, so a step that is added, dropped or moved shows up
  // here.
  EXPECT_EQ(r.err,
            "set console loglevel\ntry modules for ethernet adapters\nload IXP helper\nload IXP Core Driver\n"
            "load IXP Ethernet Driver\ninitialize Ethernet\nLoad OCF Drivers\nLoad Sensor Driver\n"
            "Read MAC Addresses from EEPROM\nDetect additional Device capabilities\nLoad Hardware Watchdog\n"
            "blink led\nEnable Watchdog\n");
}

// With a stored address and no EEPROM, sysinit must neither replace the address nor copy it to
// et0macaddr_safe.
TEST_F(Early, NoEepromLeavesTheMacAlone) {
  ports();
  nvset("et0macaddr", "02:00:00:00:00:01");
  box.service({"sysinit", "start"});
  EXPECT_EQ(nvget("et0macaddr"), "02:00:00:00:00:01");
  EXPECT_FALSE(nvhas("et0macaddr_safe"));
}

// RedBoot is mtd0 in this table, which is why the tests put the image at /dev/mtdblock/0.
const char mtd_table[] = "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n";

// The RedBoot image: the magic word big-endian at 0x1F800, the two MACs at
// 0x1F810 and 0x1F818.
std::string redboot(const std::string &magic) {
  // The filler is 0xff and the size just covers the second address, which ends at 0x1F81E.
  std::string img(0x1F820, '\xff');
  // magic must be four bytes long, since replace would otherwise change the length of the image.
  img.replace(0x1F800, 4, magic);
  // Both addresses start with a zero byte, hence the explicit length of 6.
  img.replace(0x1F810, 6, std::string("\x00\x80\x48\x01\x02\x03", 6));
  img.replace(0x1F818, 6, std::string("\x00\x80\x48\x01\x02\x04", 6));
  return img;
}

TEST_F(Early, CompexMacsFromRedBoot) {
  ports();
  box.write_file("/dev/mtdblock/0", redboot(std::string("\x20\x02\x11\x03", 4)));
  auto r = service_with_proc("mtd", mtd_table, {"sysinit", "start"});
  // Only this stretch of the messages is searched for; being one string, it also fixes the order
  // of the lines.
  EXPECT_NE(r.err.find("Detect additional Device capabilities\nCompex WP188 detected\n"
                       "configure IXP0 to 00:80:48:01:02:03\nconfigure IXP1 to 00:80:48:01:02:04\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(nvget("et0macaddr"), "00:80:48:01:02:03");
  EXPECT_EQ(mac_of("ixp1"), "00:80:48:01:02:04\n");
}

TEST_F(Early, RedBootWithoutTheMagicWordChangesNothing) {
  ports();
  // The kernel gives a new veth an address of its own, so the value to compare with is read before
  // the service runs.
  std::string before = mac_of("ixp0");
  // The word in little-endian order is not the magic.
  box.write_file("/dev/mtdblock/0", redboot(std::string("\x03\x11\x02\x20", 4)));
  auto r = service_with_proc("mtd", mtd_table, {"sysinit", "start"});
  EXPECT_EQ(r.err.find("Compex"), std::string::npos);
  EXPECT_FALSE(nvhas("et0macaddr"));
  EXPECT_EQ(mac_of("ixp0"), before);
}

TEST_F(Early, SysinitBoardCommandsInOrder) {
  nvset("OST_BOARD", "Gateworks Avila GW2355");
  // An old store file is in place for this run; the expected list ends with convertnvram and the
  // erasing of the nvram partition.
  box.write_file("/tmp/nvram/nvram.db", "old");
  box.service({"sysinit", "start"});
  std::vector<std::string> got;
  // rfind with position 0 returns 0 when the line begins with the prefix and npos otherwise, so a
  // line is kept only if it begins with none of the four. "insmod usbcore" gives 0 and is dropped,
  // "insmod ocf" passes. This takes out the driver probing, which has tests of its own.
  for (const std::string &l : journal())
    if (l.rfind("modprobe", 0) && l.rfind("insmod usb", 0) && l.rfind("insmod nls", 0) && l.rfind("insmod cdc", 0))
      got.push_back(l);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "mount -o remount,rw /",
                     "insmod ixp400th",
                     "insmod ixp400",
                     "insmod ixp400_eth",
                     "insmod ocf",
                     "insmod cryptodev",
                     "insmod ad7418",
                     "insmod spi-algo-bit",
                     "insmod spi-ixp4xx-gw2355",
                     "insmod ks8995m",
                     "insmod scsi_common",
                     "insmod bsg",
                     "insmod scsi_mod",
                     "insmod scsi_wait_scan",
                     "insmod crct10dif_common",
                     "insmod crct10dif_generic",
                     "insmod crct10dif-arm-ce",
                     "insmod crc-t10dif",
                     "insmod crc64",
                     "insmod crc64-rocksoft",
                     "insmod crc64-rocksoft_generic",
                     "insmod crct-t10dif",
                     "insmod t10-pi",
                     "insmod sd_mod",
                     "insmod libata",
                     "insmod pata_ixp4xx_cf",
                     "insmod ixp4xx_wdt",
                     "ledtool 4 1",
                     "hwclock -s -u",
                     "tar -xzf /dev/mtdblock/4 -C /",
                     "convertnvram",
                     "mtd erase nvram",
                 }));
}

TEST_F(Early, FlashArchiveUnpacksOverTheRoot) {
  // busybox's tar in place of the recorder
  box.run("rm -f /bin/tar /sbx/rec/tar && ln -s /usr/bin/busybox /bin/tar");
  // The archive holds etc/config/x.startup without a leading /a, so unpacking it with -C / puts
  // the file under /etc/config.
  box.run("mkdir -p /a/etc/config && echo hi >/a/etc/config/x.startup && "
          "mkdir -p /dev/mtdblock && busybox tar -czf /dev/mtdblock/4 -C /a etc");
  box.service({"sysinit", "start"});
  EXPECT_EQ(box.read_file("/etc/config/x.startup"), "hi\n");
}

TEST_F(Early, CongestionControlOnAKernelThatListsIt) {
  ASSERT_TRUE(box.exists("/proc/sys/net/ipv4/tcp_available_congestion_control"));
  nvset("router_name", "r1");  // no full restore of the defaults
  nvset("tcp_congestion_control", "reno");
  box.service({"post_sysinit", "start"});
  // reno is built into Linux TCP, so the setting can take effect without loading a module.
  EXPECT_EQ(box.read_file("/proc/sys/net/ipv4/tcp_congestion_control"), "reno\n");
  EXPECT_EQ(journal_of("preinit").size(), 1u);
}

TEST_F(Early, ConntrackLimits) {
  const std::string tcp = "/proc/sys/net/netfilter/nf_conntrack_tcp_timeout_established";
  const std::string udp = "/proc/sys/net/netfilter/nf_conntrack_udp_timeout";
  // These entries exist only while connection tracking is present in the running kernel, which the
  // test can't arrange.
  if (!box.exists(tcp)) GTEST_SKIP() << "no conntrack in this kernel";
  nvset("ip_conntrack_tcp_timeouts", "1234");
  nvset("ip_conntrack_udp_timeouts", "77");
  ASSERT_EQ(box.service({"conntrack", "start"}).status, 0);
  EXPECT_EQ(box.read_file(tcp), "1234\n");
  EXPECT_EQ(box.read_file(udp), "77\n");
}

TEST_F(Early, StoredSysctlOverridesAndTheirCleanup) {
  // An interface with a dot in its name, which would clash with the dots that separate the parts
  // of a sysctl key.
  ASSERT_EQ(box.run("ip link add v0.1 type veth peer name v0p").status, 0);
  nvset("vm.swappiness", "33");
  // A slash in the key stands for a dot in the name: v0/1 becomes the directory v0.1 in the path
  // read below.
  nvset("net.ipv4.conf.v0/1.forwarding", "1");
  nvset("net.ipv4.ip_forward", "");  // empty: left as it is
  // An ordinary setting with no dot in its name, which the cleanup must leave.
  nvset("lan_ipaddr", "10.0.0.1");
  // Read before the service runs, since the sandbox's starting value isn't known.
  std::string forward = box.read_file("/proc/sys/net/ipv4/ip_forward");
  ASSERT_EQ(box.service({"sysctl_config", "start"}).status, 0);
  EXPECT_EQ(box.read_file("/proc/sys/vm/swappiness"), "33\n");
  EXPECT_EQ(box.read_file("/proc/sys/net/ipv4/conf/v0.1/forwarding"), "1\n");
  EXPECT_EQ(box.read_file("/proc/sys/net/ipv4/ip_forward"), forward);
  ASSERT_EQ(box.service({"sysctl_cleanup", "start"}).status, 0);
  EXPECT_FALSE(nvhas("vm.swappiness"));
  EXPECT_FALSE(nvhas("net.ipv4.conf.v0/1.forwarding"));
  // The cleanup removes the key although its empty value was never applied.
  EXPECT_FALSE(nvhas("net.ipv4.ip_forward"));
  EXPECT_EQ(nvget("lan_ipaddr"), "10.0.0.1");
}

}  // namespace
}  // namespace boot_test
