// Parsers of kernel tables and the small formatters: board detection,
// flash partitions, mounts, firewall marks, settings paths, MAC text.
#include <gtest/gtest.h>

#include <string>

#include "platform/board.h"
#include "platform/iface.h"
#include "platform/kernel.h"

namespace {

// The Hardware line goes on after the board's name, so the match has to accept a part of the line.
constexpr const char *avila_cpuinfo =
    "Processor\t: XScale-IXP42x Family rev 1 (v5l)\n"
    "BogoMIPS\t: 266.24\n"
    "Features\t: swp half fastmult edsp\n"
    "\n"
    "Hardware\t: Gateworks Avila Network Platform\n"
    "Revision\t: 0000\n";

// "Gateworks Avila" is also a prefix of the GW2355 and GW2345 names, so the longer names must win:
// 11023, not 11020. "Avila" on a line other than Hardware does not count, and with nothing known
// on either side the result is the generic 10500.
TEST(Board, FromCpuinfoThenStoredName) {
  struct {
    const char *cpuinfo, *stored, *name;
    int code;
  } cases[] = {
      {avila_cpuinfo, "", "Gateworks Avila", 11020},
      {"Hardware\t: Gateworks Avila GW2355\n", "", "Gateworks Avila GW2355", 11023},
      {"Hardware\t: Gateworks Avila GW2345\n", "", "Gateworks Avila GW2345", 11023},
      {"Hardware\t: Linksys NSLU2\n", "", "Linksys NSLU2", 10511},
      {"Hardware\t: ADI Engineering Pronghorn Metro\n", "", "ADI Engineering Pronghorn Metro", 10521},
      // The hardware decides over a stale stored name...
      {"Hardware\t: Linksys NSLU2\n", "Gateworks Avila GW2355", "Linksys NSLU2", 10511},
      // ...but a kernel that names nothing known leaves the stored board.
      {"Hardware\t: Generic x86\n", "Gateworks Cambria GW2358-4", "Gateworks Cambria GW2358-4", 11031},
      {"", "Gateworks Avila GW2355", "Gateworks Avila GW2355", 11023},
      {"model name : Avila\n", "", "Intel IXP4xx", 10500},
      {"", "no such board", "Intel IXP4xx", 10500},
  };
  for (auto &c : cases) {
    // Starts null so that a call which never sets the name fails the comparison below.
    const char *name = nullptr;
    EXPECT_EQ(router_brand_of(c.cpuinfo, c.stored, &name), c.code) << c.cpuinfo << "|" << c.stored;
    EXPECT_STREQ(name, c.name);
  }
}

// The index is the number after "mtd", not the line's position: "ostrel" is on the fifth partition
// line but gives 10. The whole quoted name must match, so "nvr" finds nothing and "nvram" is not
// confused with "nvram2". The last line has no newline and must still be read.
TEST(Board, FlashPartitionByQuotedName) {
  const char *mtd =
      "dev:    size   erasesize  name\n"
      "mtd0: 00040000 00020000 \"RedBoot\"\n"
      "mtd1: 00100000 00020000 \"linux\"\n"
      "mtd2: 00d00000 00020000 \"rootfs\"\n"
      "mtd3: 00020000 00020000 \"nvram\"\n"
      "mtd10: 00040000 00020000 \"ostrel\"\n"
      "mtd11: 00020000 00020000 \"nvram2\"";
  struct {
    const char *name;
    int index;
  } cases[] = {{"RedBoot", 0}, {"nvram", 3}, {"ostrel", 10}, {"nvram2", 11},
               {"nvr", -1},    {"oops", -1}, {"", -1},       {"rootfs\" x", -1}};
  for (auto &c : cases) EXPECT_EQ(mtd_index_of(mtd, c.name), c.index) << c.name;
  EXPECT_EQ(mtd_index_of("", "nvram"), -1);
  // A quoted name on a line without an mtd number is no partition.
  EXPECT_EQ(mtd_index_of("garbage \"nvram\"\n", "nvram"), -1);
}

// The mount point must match as a whole field: "/jffs" is not mounted just because "/jffs2" is,
// nor because the type field reads jffs2.
TEST(Board, MountPoints) {
  const char *mounts =
      "rootfs / rootfs rw 0 0\n"
      "/dev/mtdblock/4 /jffs2 jffs2 rw,noatime 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n";
  EXPECT_EQ(mounted_at(mounts, "/jffs"), 0);
  EXPECT_EQ(mounted_at(mounts, "/jffs2"), 1);
  EXPECT_EQ(mounted_at(mounts, "/tmp"), 1);
  EXPECT_EQ(mounted_at("/dev/mtdblock/4 /jffs jffs2 rw 0 0", "/jffs"), 1);
  EXPECT_EQ(mounted_at("", "/jffs"), 0);
}

// The mark is shifted into its class's bits and cut to the class's mask. QOS 10 is 0xa << 21 =
// 0x1400000; HOTSPOT 0x1f << 16 = 0x1f0000, cut to 0xf0000. A class with no bits of its own keeps
// the mark unshifted under a full mask.
TEST(Marks, EachClassInItsOwnBits) {
  struct {
    const char *service;
    unsigned long mark;
    const char *text;
  } cases[] = {
      {"QOS", 10, "0x1400000/0xffe00000"}, {"QOS", 0, "0x0/0xffe00000"}, {"FORWARD", 1, "0x100/0xff00"},
      {"HOTSPOT", 2, "0x20000/0xf0000"},    {"QOS", 0xfff, "0xffe00000/0xffe00000"},
      {"HOTSPOT", 0x1f, "0xf0000/0xf0000"}, {"OTHER", 7, "0x7/0xffffffff"},
  };
  for (auto &c : cases) {
    char buf[32];
    EXPECT_STREQ(get_NFServiceMark(buf, sizeof buf, c.service, c.mark), c.text) << c.service << c.mark;
  }
}

// Dots turn into slashes only in a key that has no slash. With slashes present a dot is part of a
// name, as in the interface wlan0.1.
TEST(ProcSys, KeysWithDotsOrSlashes) {
  struct {
    const char *key, *path;
  } cases[] = {
      {"net.ipv4.ip_forward", "/proc/sys/net/ipv4/ip_forward"},
      {"net/ipv4/ip_forward", "/proc/sys/net/ipv4/ip_forward"},
      {"net/ipv4/conf/wlan0.1/proxy_arp", "/proc/sys/net/ipv4/conf/wlan0.1/proxy_arp"},
      {"kernel.hotplug", "/proc/sys/kernel/hotplug"},
  };
  for (auto &c : cases) EXPECT_EQ(procsys_path(c.key), c.path);
}

// Parsing takes either case and formatting gives lower case. The buffer's 18 bytes are 17
// characters and the terminator. Each byte needs exactly two hex digits, and trailing text, even
// one blank, is refused.
TEST(Mac, TextAndBytes) {
  unsigned char e[6];
  ASSERT_EQ(ether_atoe("00:1A:2b:3C:4d:FF", e), 0);
  char a[18];
  EXPECT_STREQ(ether_etoa(e, a), "00:1a:2b:3c:4d:ff");
  const char *bad[] = {"00:1a:2b:3c:4d",   "00:1a:2b:3c:4d:ff:00", "001a2b3c4dff", "00-1a-2b-3c-4d-ff",
                       "0:1a:2b:3c:4d:ff", "00:1a:2b:3c:4d:fg",    "",             "00:1a:2b:3c:4d:ff "};
  for (const char *t : bad) EXPECT_EQ(ether_atoe(t, e), -1) << t;
}

}  // namespace
