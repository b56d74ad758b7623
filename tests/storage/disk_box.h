// A router in a sandbox with USB disks: images made inside the sandbox with
// the real mkfs tools and sfdisk, attached as loop devices, and named there
// as the board names them ("/dev/sda" the disk, "/dev/sda1" its first
// partition; this kernel reads no partition tables, so a partition is a
// second loop device at its offset). Loop devices belong to the host: every
// one is detached, and every mount of them in the sandbox undone, in
// TearDown, which runs after a failed assertion too.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace storagetest {

inline std::string host_output(const std::string &line) {
  std::string out;
  if (FILE *p = popen(line.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class DiskBox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *c : {"hdparm", "insmod", "rmmod", "event", "ledtool"}) box.recorder(c);
    // One log of both, so that the order between stops and starts shows.
    box.recorder("startservice", {.side_effect = "echo \"start $1\" >> /sbx/order.log\n"});
    box.recorder("stopservice", {.side_effect = "echo \"stop $1\" >> /sbx/order.log\n"});
    ASSERT_EQ(box.run("ln -sf /usr/bin/disktype /usr/sbin/disktype && mkdir -p /sbx/blk && "
                      "mount -t tmpfs -o mode=755 sbxblk /sbx/blk")
                  .status,
              0);
    box.set("usb_automnt", "1");
    // This kernel has no /proc/scsi: the USB storage interface shows in sysfs.
    box.fixture("/sys/bus/usb/drivers/usb-storage/1-1:1.0/bInterfaceClass", "08\n");
  }

  void TearDown() override {
    // Innermost first, so that a bind over a share comes off before it.
    box.run("awk '$1 ~ \"^/dev/sd\" || $1 ~ \"^/sbx/blk/\" {print $2}' /proc/mounts | sort -r | "
            "xargs -r -n1 umount; for n in /dev/sd*; do umount $n; done 2>/dev/null");
    for (const std::string &l : loops) host_output("losetup -d " + l + " 2>&1");
    // Another test may take a freed device at once: ask by our images.
    for (const std::string &img : images)
      EXPECT_EQ(host_output("losetup -j " + img + " 2>&1"), "") << img << " still attached";
  }

  // Runs a shell line in the sandbox that must succeed.
  void sh(const std::string &line) {
    sbx::Result r = box.run(line + " 2>&1");
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out;
  }

  // A file system image at path inside the sandbox: "ext2" (made -r 0),
  // "ext4", "xfs", "vfat" or "blank"; holding the files of dir when given.
  void make_fs(const std::string &path, const std::string &fs, int mib, const std::string &dir = "") {
    std::string d = dir.empty() ? "" : " -d " + dir;
    std::string mk = fs == "ext2"   ? "mkfs.ext2 -q -F -r 0" + d
                     : fs == "ext4" ? "mkfs.ext4 -q -F" + d
                     : fs == "xfs"  ? "mkfs.xfs -q -f"
                     : fs == "vfat" ? "mkfs.vfat"
                                    : "true";
    sh("truncate -s " + std::to_string(mib) + "M " + path + " && " + mk + " " + path + " >/dev/null");
  }

  // A disk image with one partition at 1 MiB holding the file system image
  // part (label "dos" or "gpt").
  void make_partitioned(const std::string &disk, const std::string &label, const std::string &part, int part_mib) {
    int sectors = part_mib * 2048;
    sh("truncate -s " + std::to_string(part_mib + 2) + "M " + disk + " && printf 'label: " + label +
       "\\nstart=2048, size=" + std::to_string(sectors) + "\\n' | sfdisk -q " + disk + " && dd if=" + part +
       " of=" + disk + " bs=1M seek=1 conv=notrunc status=none");
  }

  // Attaches the sandbox's image (a part of it from offset, of size bytes)
  // to a host loop device and names it /dev/<name> in the sandbox, with the
  // /sys fixture hotplug reads.
  void attach(const std::string &image, const std::string &name, long long offset = 0, long long size = 0) {
    std::string range = offset || size ? " -o " + std::to_string(offset) + " --sizelimit " + std::to_string(size) : "";
    std::string host_image = "/proc/" + std::to_string(box.host_pid()) + "/root" + image;
    std::string loop = host_output("losetup -f --show" + range + " " + host_image);
    ASSERT_EQ(loop.rfind("/dev/loop", 0), 0u) << "losetup: " << loop;
    loops.push_back(loop);
    images.push_back(host_image);
    struct stat st;
    ASSERT_EQ(stat(loop.c_str(), &st), 0);
    std::string mm = std::to_string(major(st.st_rdev)) + " " + std::to_string(minor(st.st_rdev));
    sh("mknod /sbx/blk/" + name + " b " + mm + " && touch /dev/" + name + " && mount --bind /sbx/blk/" + name +
       " /dev/" + name);
    std::string sys = name.size() > 3 ? "/sys/block/" + name.substr(0, 3) + "/" + name : "/sys/block/" + name;
    box.fixture(sys + "/dev", std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev)) + "\n");
    if (name.size() > 3) box.fixture(sys + "/partition", name.substr(3) + "\n");
  }

  // An unpartitioned disk sda of file system fs.
  void plug_whole(const std::string &fs, int mib, const std::string &dir = "") {
    make_fs("/tmp/sda.img", fs, mib, dir);
    attach("/tmp/sda.img", "sda");
  }

  // A disk sda with a partition table of label and partition sda1 of fs.
  void plug_partitioned(const std::string &label, const std::string &fs, int mib, const std::string &dir = "") {
    make_fs("/tmp/part.img", fs, mib, dir);
    make_partitioned("/tmp/sda.img", label, "/tmp/part.img", mib);
    attach("/tmp/sda.img", "sda");
    attach("/tmp/sda.img", "sda1", 1 << 20, static_cast<long long>(mib) << 20);
  }

  sbx::Result block_event(const std::string &action, const std::string &devpath) {
    return box.exec({"/sbin/service", "hotplug_block", "start"}, {{"ACTION", action}, {"DEVPATH", devpath}});
  }

  // The LAN: bridge br0 on 192.168.1.1/24 with client's eth0
  // (192.168.1.100) on one of its ports.
  void lan_client(sbx::Sandbox &client) {
    sh("ip link add br0 type bridge && ip addr add 192.168.1.1/24 dev br0 && ip link set br0 up");
    box.link("lan0", client, "eth0");
    sh("ip link set lan0 master br0 && ip link set lan0 up");
    auto r = client.run("ip addr add 192.168.1.100/24 dev eth0 && ip link set eth0 up 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
  }

  // The mounts in the sandbox as "source point type" lines of one source prefix.
  std::string mounts_of(const std::string &prefix) {
    return box.run("awk '$1 ~ \"^" + prefix + "\" {print $1, $2, $3}' /proc/mounts").out;
  }

  // The service commands run, as "start NAME" and "stop NAME" lines in order.
  std::string service_order() { return box.read_file("/sbx/order.log"); }

  sbx::Sandbox box;
  std::vector<std::string> loops, images;
};

}  // namespace storagetest
