// hotplug_block and hotplug_usb on real file systems in loop devices: what
// disktype reports decides the type, the real mount mounts it, and remove
// takes every mount of the disk away again.
#include <gtest/gtest.h>

#include "tests/storage/disk_box.h"

namespace storagetest {
namespace {

// Attaches a prepared disk image, sends the service an add or remove event, and reads the outcome
// from the mount table, the disktype dump, the settings and the service log. Every test plugs its
// disk before the event, since the event handler looks at the device. Two parameterised suites
// push tables of disk layouts and of unusable backup files through that same path. The status
// strings are compared byte for byte with the end of the dump, newline included.
constexpr char mounted_status[] = "Status: <b>Mounted on /mnt</b>\n";
constexpr char unsupported_status[] = "Status: <b>Not mounted - Unsupported file system or disk not formated</b>\n";

// The size test must come first: for a shorter s the unsigned subtraction would wrap and compare
// would throw. With 10 and 4 characters, the comparison starts at offset 6.
bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class Hotplug : public DiskBox {};

TEST_F(Hotplug, Ext4PartitionMountsAndRemoveTakesItAway) {
  box.set("drive_ra", "512");
  // Starting from 128 makes the later 1024 proof of a write by the service.
  box.fixture("/sys/block/sda/queue/read_ahead_kb", "128\n");
  sh("mkdir -p /tmp/files && echo hello > /tmp/files/hello.txt");
  plug_partitioned("dos", "ext4", 48, "/tmp/files");

  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  EXPECT_EQ(mounts_of("/dev/sd"), "/dev/sda1 /mnt/sda1 ext4\n");
  EXPECT_EQ(box.read_file("/mnt/sda1/hello.txt"), "hello\n");
  std::string dump = box.read_file("/tmp/disktype.dump");
  EXPECT_NE(dump.find("Ext4 file system"), std::string::npos) << dump;
  EXPECT_TRUE(ends_with(dump, mounted_status)) << dump;
  // blockdev counts in 512-byte sectors, and the expected number is drive_ra unchanged.
  EXPECT_EQ(box.run("blockdev --getra /dev/sda").out, "512\n");
  // This value does not follow drive_ra: the partition event test leaves that setting alone and
  // expects 1024 too.
  EXPECT_EQ(box.read_file("/sys/block/sda/queue/read_ahead_kb"), "1024");
  EXPECT_EQ(box.get("usb_reason"), "blockdev_add");
  EXPECT_EQ(box.get("usb_dev"), "/mnt/sda1");
  EXPECT_EQ(service_order(),
            "stop dlna\nstop samba3\nstop nfs\nstop rsync\nstop ftpsrv\n"
            "start samba3\nstart nfs\nstart rsync\nstart ftpsrv\nstart dlna\nstart run_rc_usb\n");
  auto hd = box.recorded("hdparm");
  ASSERT_EQ(hd.size(), 1u);
  EXPECT_EQ(hd[0], (std::vector<std::string>{"hdparm", "-S", "242", "/dev/sda"}));

  // Dropping the log lets the remove sequence be compared without the lines from the add.
  box.run("rm -f /sbx/order.log");
  ASSERT_EQ(block_event("remove", "/block/sda").status, 0);
  EXPECT_EQ(mounts_of("/dev/sd"), "");
  EXPECT_FALSE(box.exists("/tmp/disktype.dump"));
  EXPECT_EQ(box.get("usb_reason"), "blockdev_remove");
  // After an add usb_dev holds the mount point; after a remove it holds the device node.
  EXPECT_EQ(box.get("usb_dev"), "/dev/sda");
  EXPECT_EQ(service_order(),
            "stop run_rc_usb\nstop dlna\nstop samba3\nstop nfs\nstop rsync\nstop ftpsrv\nstart run_rc_usb\n"
            "start samba3\nstart ftpsrv\nstart nfs\nstart rsync\nstart dlna\nstop run_rc_usb\n");
}

// One row of the layout table. An empty mounts string is a real expectation, that nothing of the
// disk is mounted, and name becomes part of the test's name.
struct DiskCase {
  const char *name;
  const char *layout;  // "whole", "dos" or "gpt"
  const char *fs;
  int mib;
  const char *mntpoint;  // usb_mntpoint
  const char *mounts;    // what /proc/mounts then shows of /dev/sd*
  const char *status;    // the dump's last line
};

// Whole disks land on /mnt/discsda, while the first partition lands on /mnt/sda1 under dos and
// /mnt/sda_1 under gpt. The blank disk and the vfat one both stay unmounted but end in different
// status lines. Current mkfs.xfs refuses very small file systems, which is why the XFS image is so
// much larger.
const DiskCase disk_cases[] = {
    {"Ext2Whole", "whole", "ext2", 16, "mnt", "/dev/sda /mnt/discsda ext2\n", mounted_status},
    {"XfsWhole", "whole", "xfs", 300, "mnt", "/dev/sda /mnt/discsda xfs\n", mounted_status},
    {"Blank", "whole", "blank", 16, "mnt", "", unsupported_status},
    {"GptExt4", "gpt", "ext4", 40, "mnt", "/dev/sda1 /mnt/sda_1 ext4\n", mounted_status},
    {"JffsMountPoint", "dos", "ext4", 40, "jffs", "/dev/sda1 /jffs ext4\n", "Status: <b>Mounted on /jffs</b>\n"},
    {"VfatLacksItsDriver", "dos", "vfat", 40, "mnt", "", "Status: <b>Not mounted</b>\n"},
};

class Disks : public DiskBox, public ::testing::WithParamInterface<DiskCase> {};

TEST_P(Disks, MountAsDisktypeSays) {
  const DiskCase &c = GetParam();
  box.set("usb_mntpoint", c.mntpoint);
  // The conversion to std::string makes this compare text; two const char pointers would be
  // compared by address.
  if (std::string(c.layout) == "whole")
    plug_whole(c.fs, c.mib);
  else
    plug_partitioned(c.layout, c.fs, c.mib);
  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  EXPECT_EQ(mounts_of("/dev/sd"), c.mounts);
  std::string dump = box.read_file("/tmp/disktype.dump");
  EXPECT_TRUE(ends_with(dump, c.status)) << dump;
  // Rows that mounted nothing go through the remove too, so it must also succeed with nothing to
  // unmount.
  ASSERT_EQ(block_event("remove", "/block/sda").status, 0);
  EXPECT_EQ(mounts_of("/dev/sd"), "");
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which binds the name column of the table.
INSTANTIATE_TEST_SUITE_P(Layouts, Disks, ::testing::ValuesIn(disk_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Hotplug, VfatMountsWithUtf8) {
  plug_partitioned("dos", "vfat", 40);
  // With mount recorded nothing is really mounted, so the test can check the options for vfat
  // although this kernel lacks the driver.
  box.recorder("mount", {}, {"/bin/mount", "/usr/bin/mount"});
  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  auto m = box.recorded("mount");
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m[0], (std::vector<std::string>{"/bin/mount", "-t", "vfat", "-o", "iocharset=utf8", "/dev/sda1",
                                            "/mnt/sda1"}));
  EXPECT_EQ(box.recorded("insmod").size(), 11u);
}

// The event names the partition sda1, yet the value is written under its parent disk sda; mounting
// is left to the event for the whole disk.
TEST_F(Hotplug, PartitionEventOnlySetsReadAhead) {
  box.fixture("/sys/block/sda/queue/read_ahead_kb", "128\n");
  plug_partitioned("dos", "ext4", 40);
  ASSERT_EQ(block_event("add", "/block/sda/sda1").status, 0);
  EXPECT_EQ(box.read_file("/sys/block/sda/queue/read_ahead_kb"), "1024");
  EXPECT_EQ(mounts_of("/dev/sd"), "");
  EXPECT_FALSE(box.exists("/tmp/disktype.dump"));
  EXPECT_EQ(service_order(), "");
}

TEST_F(Hotplug, HostileDevpathIsIgnoredAndLogged) {
  // A real sda is present, so a name wrongly cut down to "sda" would mount it and show up below.
  plug_whole("ext4", 16);
  // The list mixes shell syntax, path climbing and a space with /block/loop0, which is well formed
  // but a kind of device the service does not take.
  const char *hostile[] = {"/block/sda;reboot", "/block/../../../etc/sda", "/block/sda$(id)", "/block/mmc blk0",
                           "/block/loop0", "/block/sda/../sda"};
  for (const char *dp : hostile) {
    SCOPED_TRACE(dp);
    ASSERT_EQ(block_event("add", dp).status, 0);
    // Checked inside the loop so that a failure is tied to the one string that caused it.
    EXPECT_FALSE(box.exists("/tmp/disktype.dump"));
  }
  EXPECT_EQ(mounts_of("/dev/sd"), "");
  EXPECT_EQ(service_order(), "");
  std::string log = box.syslog();
  for (const char *dp : hostile)
    EXPECT_NE(log.find(std::string("]: DEVPATH \"") + dp + "\" refused: not a kernel block device"),
              std::string::npos)
        << log;
}

TEST_F(Hotplug, UsbStorageEventMountsTheDisk) {
  plug_whole("ext4", 16);
  ASSERT_EQ(box.exec({"/sbin/service", "hotplug_usb", "start"}, {{"ACTION", "add"}, {"TYPE", "8/6/80"}}).status, 0);
  EXPECT_EQ(mounts_of("/dev/sd"), "/dev/sda /mnt/discsda ext4\n");
  // TYPE carries the USB class first: 8 is mass storage, 3 is human interface. The second event
  // must succeed and leave usb_dev as the first one set it.
  ASSERT_EQ(box.exec({"/sbin/service", "hotplug_usb", "start"}, {{"ACTION", "add"}, {"TYPE", "3/1/1"}}).status, 0);
  EXPECT_EQ(box.get("usb_dev"), "/mnt/discsda");
}

TEST_F(Hotplug, RunOnMountGetsTheDeviceAndTheBoardPath) {
  box.write_file("/tmp/onmount.sh", "#!/bin/sh\necho \"$1 $PATH\" >> /tmp/onmount.out\n", 0755);
  box.set("usb_runonmount", "/tmp/onmount.sh");
  plug_partitioned("dos", "ext4", 40);
  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  std::string out = box.read_file("/tmp/onmount.out");
  // rfind with position 0 is a prefix test. Only the beginning and the end of PATH are pinned, so
  // directories may be added in between.
  EXPECT_EQ(out.rfind("/dev/sda1 /sbin:/bin:/usr/sbin:/usr/bin:/jffs/sbin:", 0), 0u) << out;
  EXPECT_NE(out.find(":/opt/usr/sbin\n"), std::string::npos) << out;
}

// A settings backup on the disk: restored at its first mount, not again at
// the next, and never when it is not a store image.
TEST_F(Hotplug, SettingsBackupIsRestoredOnceAndOnlyWhenWellFormed) {
  box.set("backup_marker", "from_disk");
  sh("mkdir -p /tmp/files && nvram backup /tmp/files/nvrambak.bin");
  // The marker now exists only in the backup file, so finding it later proves a restore.
  box.unset("backup_marker");
  plug_partitioned("dos", "ext4", 40, "/tmp/files");

  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  EXPECT_EQ(box.get("backup_marker"), "from_disk");
  // md5sum prints 32 hex digits; substr drops the newline that cut adds.
  EXPECT_EQ(box.get("backup_hash"), box.run("md5sum < /mnt/sda1/nvrambak.bin | cut -c1-32").out.substr(0, 32));
  EXPECT_EQ(box.recorded("event").size(), 1u);
  ASSERT_EQ(block_event("remove", "/block/sda").status, 0);

  // The marker is removed again while backup_hash stays, so a second restore would bring the
  // marker back and record a second event.
  box.unset("backup_marker");
  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  EXPECT_FALSE(box.has("backup_marker"));
  EXPECT_EQ(box.recorded("event").size(), 1u);
}

// The make field is a shell line that must leave nvrambak.bin in /tmp/files; log is a fragment of
// the expected message.
struct BadBackup {
  const char *name, *make, *log;
};

class BadBackups : public DiskBox, public ::testing::WithParamInterface<BadBackup> {};

TEST_P(BadBackups, AreRefused) {
  // The file has to exist before the disk is plugged, because the partition is filled from this
  // directory.
  sh(std::string("mkdir -p /tmp/files && ") + GetParam().make);
  // This setting is a witness: it must read the same after the refusal, showing that the store was
  // not replaced.
  box.set("usb_automnt", "1");
  plug_partitioned("dos", "ext4", 40, "/tmp/files");
  ASSERT_EQ(block_event("add", "/block/sda").status, 0);
  // A refused backup does not keep the disk from being mounted.
  EXPECT_EQ(mounts_of("/dev/sd"), "/dev/sda1 /mnt/sda1 ext4\n");
  EXPECT_EQ(box.get("usb_automnt"), "1");
  EXPECT_FALSE(box.has("backup_hash"));
  EXPECT_TRUE(box.recorded("event").empty());
  std::string log = box.syslog();
  EXPECT_NE(log.find(GetParam().log), std::string::npos) << log;
}

// Random bytes; a link to an endless device, which would never end the hash.
const BadBackup bad_backups[] = {
    {"Corrupt", "head -c 4096 /dev/urandom > /tmp/files/nvrambak.bin", "nvrambak.bin is not a settings backup"},
    {"LinkToDevice", "ln -s /dev/zero /tmp/files/nvrambak.bin", "nvrambak.bin is not a plain file"},
};

INSTANTIATE_TEST_SUITE_P(Backups, BadBackups, ::testing::ValuesIn(bad_backups),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace storagetest
