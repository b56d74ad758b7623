// drivers_net and jffs2: what this kernel lacks (USB controllers, flash) is
// checked at the level of the commands recorded and the settings left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace storagetest {
namespace {

using Argvs = std::vector<std::vector<std::string>>;

// Runs the storage services in a sandbox where module, LED, unmount and flash commands are
// replaced by recorders, then compares the recorded argument vectors and the settings with exact
// expectations. SetUp has to install the recorders before a test starts a service. The
// startservice and stopservice recorders append to one shared log, so the order between stops and
// starts can be checked as well. The USB tests run the service directly, while the jffs2 tests go
// through with_mtd to give it a partition table.
class Drivers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *c : {"insmod", "rmmod", "ledtool", "umount", "usbipd", "mtd", "flash_erase"}) box.recorder(c);
    box.recorder("startservice", {.side_effect = "echo \"start $1\" >> /sbx/order.log\n"});
    box.recorder("stopservice", {.side_effect = "echo \"stop $1\" >> /sbx/order.log\n"});
  }
  // Second words of each recorded vector of cmd.
  std::vector<std::string> firsts(const std::string &cmd) {
    std::vector<std::string> out;
    // Element 0 is the command's own name, so {"rmmod", "usblp"} yields "usblp". A call without
    // arguments yields an empty string, which keeps count and positions equal to the calls.
    for (auto &v : box.recorded(cmd)) out.push_back(v.size() > 1 ? v[1] : "");
    return out;
  }
  // The service with /proc/mtd, which this kernel has not and a fixture
  // cannot add under /proc: in a mount namespace of its own, /proc is a
  // tmpfs of links to the real entries plus that file.
  sbx::Result with_mtd(const std::string &mtd, const std::string &service) {
    box.write_file("/sbx/mtd", mtd);
    // The real /proc is bound elsewhere first, because the links made after the tmpfs covers it
    // must still lead somewhere. The service text is pasted inside single quotes, so it must not
    // contain one itself.
    return box.run("unshare -m sh -c 'mkdir -p /sbx/realproc && /usr/bin/mount --rbind /proc /sbx/realproc && "
                   "/usr/bin/mount -t tmpfs fakeproc /proc && for e in /sbx/realproc/*; do ln -s \"$e\" /proc/; "
                   "done && cp /sbx/mtd /proc/mtd && ASAN_OPTIONS=detect_leaks=0 exec /sbin/service " +
                   service + "'");
  }
  sbx::Sandbox box;
};

TEST_F(Drivers, UsbSwitchedOffUnmountsUnloadsInOrderAndRestarts) {
  box.set("usb_enable", "0");
  ASSERT_EQ(box.service({"drivers_net", "start"}).status, 0);
  EXPECT_EQ(box.recorded("ledtool"),
            (Argvs{{"ledtool", "19", "1"}, {"ledtool", "20", "1"}, {"ledtool", "14", "1"}, {"ledtool", "15", "1"}}));
  EXPECT_EQ(box.recorded("umount"), (Argvs{{"umount", "/mnt"}}));
  std::vector<std::string> rm = firsts("rmmod");
  // This has to stop the test on a mismatch: the iterator ranges below would run outside a shorter
  // vector.
  ASSERT_EQ(rm.size(), 54u);
  EXPECT_EQ(rm.front(), "phy-qcom-hsusb");
  // The range is half open: offsets 9 to 12, four modules.
  EXPECT_EQ(std::vector<std::string>(rm.begin() + 9, rm.begin() + 13),
            (std::vector<std::string>{"usblp", "printer", "uas", "usb-storage"}));
  EXPECT_EQ(std::vector<std::string>(rm.end() - 4, rm.end()),
            (std::vector<std::string>{"mbcache", "fuse", "antfs", "ntfs3"}));
  // Comparing the whole log also catches a service stopped twice or started before the last stop.
  EXPECT_EQ(box.read_file("/sbx/order.log"),
            "stop cron\nstop samba3\nstop nfs\nstop rsync\nstop dlna\nstop ftpsrv\nstop lighttpd\n"
            "start cron\nstart samba3\nstart nfs\nstart rsync\nstart dlna\nstart ftpsrv\nstart lighttpd\n");
  EXPECT_TRUE(box.recorded("insmod").empty());
}

TEST_F(Drivers, BootWithUsbOffOnlySetsTheLeds) {
  box.set("usb_enable", "0");
  ASSERT_EQ(box.service({"drivers", "start"}).status, 0);
  EXPECT_EQ(box.recorded("ledtool").size(), 4u);
  EXPECT_TRUE(box.recorded("rmmod").empty());
  // The log file comes into being with the first append, so an empty read means no service was
  // stopped or started.
  EXPECT_EQ(box.read_file("/sbx/order.log"), "");
}

TEST_F(Drivers, UsbOnLoadsTheStackPartByPart) {
  // The counts are sums: 37 modules with all three options off, 37 + 22 + 15 = 74 with storage, 37
  // + 2 + 5 = 44 with printer and usb_ip together.
  struct {
    const char *storage, *printer, *ip;
    size_t modules;
    bool usbipd;
  } cases[] = {{"0", "0", "0", 37, false}, {"1", "0", "0", 37 + 22 + 15, false}, {"0", "1", "1", 37 + 2 + 5, true}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.storage) + c.printer + c.ip);
    // One sandbox serves all cases and the logs accumulate; without this the second case would
    // count 37 + 74 = 111 modules.
    box.run("rm -f /sbx/log/insmod.log /sbx/log/usbipd.log");
    box.set("usb_enable", "1");
    box.set("usb_storage", c.storage);
    box.set("usb_printer", c.printer);
    box.set("usb_ip", c.ip);
    ASSERT_EQ(box.service({"drivers", "start"}).status, 0);
    std::vector<std::string> ins = firsts("insmod");
    EXPECT_EQ(ins.size(), c.modules);
    ASSERT_FALSE(ins.empty());
    EXPECT_EQ(ins.front(), "nls_base");
    EXPECT_EQ(box.recorded("usbipd"), (c.usbipd ? Argvs{{"usbipd", "-D"}} : Argvs{}));
  }
}

TEST_F(Drivers, Jffs2ThatWillNotMountIsErasedOnce) {
  box.set("enable_jffs2", "1");
  box.set("clean_jffs2", "0");
  // The table lists two partitions, so the service has to pick "ostrel" by name and carry its
  // number, 3, over to /dev/mtd3. With clean_jffs2 at 0, the erase can't come from that setting.
  auto r = with_mtd("dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n"
                    "mtd3: 00f00000 00020000 \"ostrel\"\n",
                    "jffs2 start");
  ASSERT_EQ(r.status, 0) << r.err;
  // Exact equality is what proves "once": a second attempt would add another vector.
  EXPECT_EQ(box.recorded("mtd"), (Argvs{{"mtd", "unlock", "ostrel"}, {"mtd", "erase", "ostrel"}}));
  EXPECT_EQ(box.recorded("flash_erase"), (Argvs{{"flash_erase", "/dev/mtd3", "0", "0"}}));
  EXPECT_EQ(box.get("jffs_mounted"), "0");
  EXPECT_EQ(box.get("clean_jffs2"), "0");
}

TEST_F(Drivers, Jffs2OffOrWithoutPartitionTouchesNoFlash) {
  box.set("enable_jffs2", "0");
  ASSERT_EQ(with_mtd("dev:    size   erasesize  name\nmtd3: 00f00000 00020000 \"ostrel\"\n", "jffs2 start").status, 0);
  box.set("enable_jffs2", "1");
  ASSERT_EQ(with_mtd("dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n", "jffs2 start").status, 0);
  // Nothing clears the logs between the two runs, so these checks cover both.
  EXPECT_TRUE(box.recorded("mtd").empty());
  EXPECT_TRUE(box.recorded("flash_erase").empty());
  EXPECT_TRUE(box.recorded("insmod").empty());
  EXPECT_EQ(box.get("jffs_mounted"), "0");
}

}  // namespace
}  // namespace storagetest
