// hotplug_block and hotplug_usb: disks that appear are examined with
// disktype and mounted, disks that go are unmounted, the sharing services
// stopped before and restarted after each change.
// Reads: usb_automnt, usb_mntpoint, drive_ra, usb_runonmount, custom_configs,
// backup_hash, vm.min_free_kbytes, vm.overcommit_memory, vm.overcommit_ratio;
// the hotplug environment (ACTION, DEVPATH, TYPE, INTERFACE).
// Writes: usb_reason, usb_dev, backup_hash; /tmp/disktype.dump (the report
// and a status line), /tmp/parttype.dump; device nodes and mount points.
// Runs: disktype, hdparm, blockdev, mount, umount, the sharing services,
// run_rc_usb, the user's usb_runonmount script, event.
#include <dirent.h>
#include <fcntl.h>
#include <nettle/md5.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "storage/hotplug.h"
#include "storage/services_run.h"
#include "storage/storage.h"

namespace {

// Takes a kernel event to mounted or unmounted disks. start_hotplug_block and start_hotplug_usb
// check the event's environment and call usb_add_ufd or usb_remove_ufd, the first with a device
// path, the second with an empty one. Adding waits for a device node, picks a disk and has
// examine_disk read disktype's report, which chooses the type and partitions handed to
// usb_add_ufd_mount. That function stops the sharing services around the mount, then runs the
// user's script, the settings restore and the custom restarts. The report file doubles as the
// status text, so it is appended to after reading.
constexpr char tag[] = "hotplug";
constexpr char dump_path[] = "/tmp/disktype.dump";
constexpr char part_dump_path[] = "/tmp/parttype.dump";

// disktype's words for a file system, first match wins. A current mke2fs
// makes ext2/3/4 that disktype calls "Ext4" unless made "-r 0".
struct fs_marker {
  // marker is searched for anywhere in the line. type serves both as mount's -t value and as the
  // key into fs_module_table; "ext4" has no row there, so no module is inserted for it.
  const char *marker, *type;
};
constexpr fs_marker fs_table[] = {
    {"FAT", "vfat"}, {"Ext2", "ext2"}, {"XFS", "xfs"},   {"UDF", "udf"},
    {"ISO9660", "iso9660"}, {"Ext3", "ext2"}, {"Ext4", "ext4"}, {"NTFS", "ntfs"},
};

struct fs_modules {
  std::string_view type;
  // Each string is one insmod call. Unfilled slots are null and are skipped by the loop in
  // usb_add_ufd_mount.
  const char *lists[4];
};
constexpr fs_modules fs_module_table[] = {
    {"ntfs", {"antfs", "ntfs3"}},
    {"ext2", {"mbcache ext2"}},
    {"vfat",
     {"nls_base nls_cp932 nls_cp936 nls_cp950 nls_cp437 nls_iso8859-1 nls_iso8859-2 nls_utf8", "fat", "vfat",
      "msdos"}},
    {"xfs", {"xfs"}},
    {"udf", {"crc-itu-t udf"}},
    {"iso9660", {"isofs"}},
};

constexpr char run_path[] =
    "/sbin:/bin:/usr/sbin:/usr/bin:/jffs/sbin:/jffs/bin:/jffs/usr/sbin:/jffs/usr/bin:/mmc/sbin:/mmc/bin:"
    "/mmc/usr/sbin:/mmc/usr/bin:/opt/bin:/opt/sbin:/opt/usr/bin:/opt/usr/sbin";
constexpr char run_ld_path[] = "/lib:/usr/lib:/jffs/lib:/jffs/usr/lib:/mmc/lib:/mmc/usr/lib:/opt/lib:/opt/usr/lib";

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A refused setting falls back to "mnt", so callers can join the result to "/" without a check of
// their own.
std::string mntpoint_setting() {
  const char *v = nvram_default_get("usb_mntpoint", "mnt");
  if (plain_name(v)) return v;
  log_refused(tag, "usb_mntpoint", v, "not one directory name");
  return "mnt";
}

std::string mount_point_for(const std::string &name) {
  std::string m = mntpoint_setting();
  // With the setting "mnt" each name has its own directory, sda1 going to /mnt/sda1. With a
  // setting such as "disk", /disk is the mount point whatever the name.
  return m == "mnt" ? "/mnt/" + name : "/" + m;
}

void mkdir_p(const std::string &path) {
  // Starts at 1 to pass over the leading slash, then makes each parent before its child. Errors
  // are ignored, since most parents exist already.
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// A kernel without the SCSI proc interface (current ones) shows the USB
// storage interfaces bound to their driver in sysfs instead.
bool usb_storage_in_sysfs() {
  bool found = false;
  if (DIR *d = opendir("/sys/bus/usb/drivers/usb-storage")) {
    // Bound interfaces have names such as "1-1:1.0"; the driver's own entries, such as "bind" and
    // "module", start with a letter.
    while (dirent *e = readdir(d))
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') found = true;
    closedir(d);
  }
  return found;
}

// n matters only for the first path, where the file must also say the device is attached. After
// that a file for one of the hosts 0 to 15 is enough.
bool is_usb_storage(int n) {
  if (!f_exists("/proc/scsi")) return usb_storage_in_sysfs();
  char path[64];
  snprintf(path, sizeof path, "/proc/scsi/usb-storage-%d/%d", n, n);
  if (file_to_string(path).find("Attached: Yes") != std::string::npos) return true;
  for (int i = 0; i < 16; i++) {
    snprintf(path, sizeof path, "/proc/scsi/usb-storage/%d", i);
    if (f_exists(path)) return true;
  }
  return false;
}

bool whole_disk(std::string_view n) {
  // The length tells a disk from its partitions: "sda" has 3 characters and "sda1" has 4, while
  // "mmcblk0" and "nvme0n1" both have 7.
  if (starts(n, "sd") || starts(n, "sr")) return n.size() == 3;
  if (starts(n, "mmcblk") || starts(n, "nvme")) return n.size() == 7;
  return false;
}

// The file-system type a disktype line names, or nullptr.
const char *fs_of_line(const char *line) {
  // Without this test a partition-type line that merely mentions FAT32 would pass for a file
  // system.
  if (!strstr(line, "file system")) return nullptr;
  fprintf(stderr, "[USB Device] file system: %s\n", line);
  for (const fs_marker &f : fs_table)
    if (strstr(line, f.marker)) return f.type;
  return nullptr;
}

void disktype(const std::string &dev, const char *out) {
  argv_builder("/usr/sbin/disktype").add(dev).run(out);
}

void run_on_mount(const std::string &device) {
  const char *script = nvram_safe_get("usb_runonmount");
  if (!*script || !f_exists(script)) return;
  // The script's environment is the board's, for this child only.
  std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  // old_path is a copy because setenv may invalidate the pointer getenv returned.
  setenv("PATH", run_path, 1);
  setenv("LD_LIBRARY_PATH", run_ld_path, 1);
  argv_builder(script).add(device).run();
  // The changes were made to this process itself, so commands started later would inherit them if
  // they were left in place.
  setenv("PATH", old_path.c_str(), 1);
  unsetenv("LD_LIBRARY_PATH");
}

// Only a plain file of a store image's size: the disk is not trusted, and
// a link to an endless device would never end the hash.
std::string md5_file_hex(const std::string &path) {
  // O_NOFOLLOW refuses a link as the last part of the path. The checks below use the open
  // descriptor, so the file checked is the file read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  struct stat st;
  // The limit is 8 << 20 = 8388608 bytes; a file of exactly that size still passes.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (8 << 20)) {
    close(fd);
    return "";
  }
  md5_ctx ctx;
  md5_init(&ctx);
  char buf[8192];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) md5_update(&ctx, static_cast<size_t>(n), reinterpret_cast<uint8_t *>(buf));
  close(fd);
  // A read error gives the empty string, never the hash of half a file.
  if (n < 0) return "";
  uint8_t d[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof d, d);
  std::string hex;
  for (uint8_t b : d) {
    // Two digits and the terminator; the padding turns 10 into "0a", which keeps the text at 32
    // characters.
    char h[3];
    snprintf(h, sizeof h, "%02x", b);
    hex += h;
  }
  return hex;
}

// A settings backup at the top of the disk, once per distinct file; only a
// well-formed store image is taken (nvram_restore refuses anything else).
void restore_backup(const std::string &point) {
  std::string path = point + "/nvrambak.bin";
  if (!f_exists(path.c_str())) return;
  std::string hash = md5_file_hex(path);
  if (hash.empty()) {
    ost_loginfo(tag, "%s is not a plain file of a settings backup's size: not restored", path.c_str());
    return;
  }
  // Without this the same file would be restored again at each mount of the disk.
  if (nvram_match("backup_hash", hash.c_str())) return;
  if (nvram_restore(path.c_str(), 0) != 0) {
    ost_loginfo(tag, "%s is not a settings backup: not restored", path.c_str());
    return;
  }
  // Recorded only after a successful restore, so a file that failed is tried again at the next
  // mount.
  nvram_set("backup_hash", hash.c_str());
  nvram_commit();
  eval_va("event", "3", "1", "15", nullptr);
}

void custom_restarts() {
  const char *list = nvram_safe_get("custom_configs");
  for (std::string_view w : words(list, " ")) {
    // A refused word is skipped and the rest of the list is still restarted.
    if (!plain_name(w)) {
      log_refused(tag, "custom_configs", w, "not a service name");
      continue;
    }
    std::string s(w);
    eval_va("service", s.c_str(), "stop", nullptr);
    eval_va("service", s.c_str(), "start", nullptr);
  }
}

void vm_setting(const char *key, const char *def) {
  const char *v = nvram_default_get(key, def);
  // Accepts 0 to 1073741824. A refused value is replaced by the default for this write only; the
  // store keeps what it had.
  if (!parse_int(v, 0, 1 << 30)) {
    log_refused(tag, key, v, "not a number");
    v = def;
  }
  writeprocsys(key + 3, v);
}

}  // namespace

bool plain_name(std::string_view name) {
  // front() needs a non-empty view, so the component check has to stay first. Refusing a leading
  // dot rules out "..", and hidden names with it.
  if (!parse_path_component(name) || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

bool kernel_block_name(std::string_view name) {
  for (std::string_view p : {"disc", "sd", "sr", "mmcblk", "nvme"}) {
    if (!starts(name, p)) continue;
    std::string_view rest = name.substr(p.size());
    // The first prefix that fits decides. "sda1" leaves "a1" and passes; "sd" alone leaves nothing
    // and is refused, as is "sda/1" for its slash.
    return !rest.empty() && name.size() < 32 && std::all_of(rest.begin(), rest.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
  }
  return false;
}

int usb_add_ufd_mount(const std::string &device, const char *type, const std::string &name) {
  // Stopped before the mount and started again after it whether or not it worked, so a failed
  // mount does not leave the shares down.
  storage_stopservices({"dlna", "samba3", "nfs", "rsync", "ftpsrv"});
  std::string point = mount_point_for(name);
  for (const fs_modules &m : fs_module_table)
    if (m.type == type)
      for (const char *l : m.lists)
        if (l) insmod(l);
  mkdir_p("/tmp/mnt/" + name);
  mkdir_p(point);
  auto first = argv_builder("/bin/mount");
  // Only ntfs and vfat get options, both to have file names shown as UTF-8; "ntfs" from the table
  // is mounted with the ntfs3 driver.
  if (!strcmp(type, "ntfs"))
    first.add("-t", "ntfs3", "-o", "nls=utf8,noatime");
  else if (!strcmp(type, "vfat"))
    first.add("-t", "vfat", "-o", "iocharset=utf8");
  else
    first.add("-t", type);
  first.add(device, point);
  int ret = first.run();
  // A failed ntfs mount is tried once more unchanged. Other types are retried without -t, which
  // leaves the choice to mount when the type taken from the report does not fit this partition.
  if (ret != 0) ret = (!strcmp(type, "ntfs") ? first : argv_builder("/bin/mount").add(device, point)).run();
  vm_setting("vm.min_free_kbytes", "4096");
  vm_setting("vm.overcommit_memory", "2");
  vm_setting("vm.overcommit_ratio", "80");
  storage_startservices({"samba3", "nfs", "rsync", "ftpsrv", "dlna"});
  // Both values are set before run_rc_usb starts and also after a failed mount; usb_dev holds the
  // mount point, not the device.
  nvram_set("usb_reason", "blockdev_add");
  nvram_set("usb_dev", point.c_str());
  eval_va("startservice", "run_rc_usb", "-f", nullptr);
  // The script, the restore and the custom restarts need the disk's files, so a failed mount ends
  // here.
  if (ret != 0) return ret;
  run_on_mount(device);
  restore_backup(point);
  custom_restarts();
  return 0;
}

namespace {

struct layout {
  bool legacy;
  std::string dir;  // "/dev" or "/dev/discs"
};

// Whether dev (a "/dev/..." path or a legacy disc) has a file system that
// got mounted; writes the report and its status line.
bool examine_disk(const layout &l, const std::string &name) {
  std::string disk = l.legacy ? "/dev/discs/" + name + "/disc" : "/dev/" + name;
  disktype(disk, dump_path);
  argv_builder("hdparm").add("-S", "242", disk).run();
  const char *ra = nvram_safe_get("drive_ra");
  // An empty drive_ra leaves the read-ahead alone without a log line; other text outside 0 to
  // 65536 is logged.
  if (parse_int(ra, 0, 65536))
    argv_builder("blockdev").add("--setra", ra, disk).run();
  else if (*ra)
    log_refused(tag, "drive_ra", ra, "not a number of sectors");

  const char *fs = nullptr;
  bool partitioned = false, gpt = false, mounted = false;
  if (FILE *f = fopen(dump_path, "re")) {
    char line[256];
    while (fgets(line, sizeof line, f)) {
      chomp(line);
      fprintf(stderr, "[USB Device] partition: %s\n", line);
      // The report can mention "EFI GPT" on more than one line; the flag keeps the partitions from
      // being walked and mounted twice.
      if (strstr(line, "EFI GPT") && !gpt) {
        gpt = true;
        for (int i = 1; i <= 6; i++) {
          std::string part = disk + std::to_string(i);
          if (!f_exists(part.c_str())) continue;
          // Goes to a second file because dump_path is still being read by the outer loop.
          disktype(part, part_dump_path);
          FILE *p = fopen(part_dump_path, "re");
          if (!p) continue;
          char pl[256];
          const char *pfs = nullptr;
          // Looks at no more than five lines and stops at the first that names a known file
          // system.
          for (int k = 0; k < 5 && !pfs && fgets(pl, sizeof pl, p); k++) pfs = fs_of_line(chomp(pl));
          fclose(p);
          // The underscore is part of the mount name: partition 1 of sda becomes sda_1 here, but
          // sda1 in the walk further down.
          if (pfs && usb_add_ufd_mount(part, pfs, name + "_" + std::to_string(i)) == 0) mounted = true;
        }
      }
      if (strstr(line, "Partition")) partitioned = true;
      // A later match replaces an earlier one, so with several file systems in the report the last
      // one's type is used for the whole walk below.
      if (const char *t = fs_of_line(line)) fs = t;
    }
    fclose(f);
  }
  // A GPT disk's partitions were mounted by their walk above; mounting them
  // again under the MBR names would show one file system twice.
  bool step_mounted = false;
  if (fs && !gpt) {
    if (partitioned) {
      // Ends at the first partition that mounts. For sda, /dev/sda1 is tried as sda1, then
      // /dev/sda2 as sda2, up to 6.
      for (int i = 1; i <= 6 && !step_mounted; i++) {
        std::string part = l.legacy ? "/dev/discs/" + name + "/part" + std::to_string(i) : disk + std::to_string(i);
        if (f_exists(part.c_str()))
          step_mounted = usb_add_ufd_mount(part, fs, name + std::to_string(i)) == 0;
      }
      // The call stands left of the || so that the whole disc is tried even when a partition has
      // mounted.
      if (l.legacy) step_mounted = usb_add_ufd_mount(disk, fs, name) == 0 || step_mounted;
    } else {
      // A file system without a partition table is mounted from the disk itself, sda under the
      // name discsda.
      step_mounted = usb_add_ufd_mount(disk, fs, l.legacy ? name : "disc" + name) == 0;
    }
  }
  mounted = mounted || step_mounted;
  std::string status;
  if (mounted)
    status = "Status: <b>Mounted on /" + mntpoint_setting() + "</b>\n";
  else if (fs)
    status = "Status: <b>Not mounted</b>\n";
  else
    status = "Status: <b>Not mounted - Unsupported file system or disk not formated</b>\n";
  // Opened for appending, so the status line follows disktype's report.
  if (FILE *f = fopen(dump_path, "ae")) {
    fputs(status.c_str(), f);
    fclose(f);
  }
  return mounted;
}

bool wait_for_device(const std::string &device, layout *l) {
  if (!device.empty()) {
    // Eleven tries with a second before each but the first: a node that never appears costs ten
    // seconds plus the opens.
    for (int i = 0; i < 11; i++) {
      if (i) sleep(1);
      // O_NONBLOCK lets an optical drive without a disc open too; only the node's presence matters
      // here.
      int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd >= 0) {
        close(fd);
        *l = {false, "/dev"};
        return true;
      }
    }
    return false;
  }
  // With no device named, either the old /dev/discs tree or one of the usual nodes settles the
  // layout, within about 14 seconds.
  for (int i = 0; i < 15; i++) {
    if (i) sleep(1);
    struct stat st;
    if (stat("/dev/discs", &st) == 0 && S_ISDIR(st.st_mode)) {
      *l = {true, "/dev/discs"};
      return true;
    }
    for (const char *d : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sr0", "/dev/sr1", "/dev/sdd"})
      if (f_exists(d)) {
        *l = {false, "/dev"};
        return true;
      }
  }
  return false;
}

// The directory's names in order, so that a disk comes before its
// partitions whatever order the file system lists them in.
std::vector<std::string> sorted_entries(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void usb_add_ufd(const std::string &device) {
  layout l;
  // The layout is filled in only on success, so it must not be read after a false return.
  if (!wait_for_device(device, &l)) return;
  std::vector<std::string> legacy_names;
  if (l.legacy) legacy_names = sorted_entries(l.dir);
  for (int pass = 1; pass <= 15; pass++) {
    std::vector<std::string> names = l.legacy ? std::move(legacy_names) : sorted_entries(l.dir);
    legacy_names.clear();
    bool mounted = false;
    for (const std::string &n : names) {
      // A named device limits the search to its own entry; an empty one lets the candidate test
      // decide.
      if (!device.empty() && device != "/dev/" + n) continue;
      bool candidate = l.legacy ? starts(n, "disc")
                                : starts(n, "sd") || starts(n, "sr") || starts(n, "mmcblk") || starts(n, "nvme");
      if (!candidate) continue;
      // In the /dev layout an mmcblk disk needs no USB storage present, but like the others it
      // must be a whole disk and not a partition.
      bool ok;
      if (l.legacy)
        // "disc<N>": the N-th disc the old device tree lists.
        ok = is_usb_storage(static_cast<int>(parse_int(std::string_view(n).substr(4), 0, 1 << 20).value_or(0)));
      else
        ok = (starts(n, "mmcblk") || is_usb_storage(0)) && whole_disk(n);
      if (ok) mounted = examine_disk(l, n);
      break;
    }
    if (mounted) break;
    if (pass <= 3) sleep(1);
  }
}

namespace {

// A mount source is the disk or one of its partitions ("/dev/sda1",
// "/dev/mmcblk0p1").
bool from_disk(std::string_view source, std::string_view disk) {
  // For /dev/sda the rest of "/dev/sda1" is "1" and passes, while "/dev/sdab" leaves "b" and does
  // not. "p1" passes for /dev/mmcblk0p1.
  if (!starts(source, disk)) return false;
  std::string_view rest = source.substr(disk.size());
  if (rest.empty() || all_digits(rest)) return true;
  return rest[0] == 'p' && all_digits(rest.substr(1));
}

void unmount_disk(const std::string &disk) {
  std::vector<std::string> points;
  // The table is read once up front, so the unmounts below do not disturb the walk.
  std::string mounts = file_to_string("/proc/mounts");
  for (std::string_view line : words(mounts, "\n")) {
    auto src = entry_field(line, 0, ' '), point = entry_field(line, 1, ' ');
    if (src && point && from_disk(*src, disk)) points.emplace_back(*point);
  }
  // Innermost first: a later mount may sit on an earlier one.
  for (auto it = points.rbegin(); it != points.rend(); ++it) argv_builder("/bin/umount").add(*it).run();
}

}  // namespace

void usb_remove_ufd(const std::string &device) {
  // The services go first, since files they hold open would keep the disk busy.
  storage_stopservices({"run_rc_usb", "dlna", "samba3", "nfs", "rsync", "ftpsrv"});
  writeprocsys("vm/drop_caches", "3");
  std::string target = device.empty() ? "/" + mntpoint_setting() : device.substr(0, 31);
  // Stored before run_rc_usb is started, which happens while the disk is still mounted.
  nvram_set("usb_reason", "blockdev_remove");
  nvram_set("usb_dev", target.c_str());
  eval_va("startservice", "run_rc_usb", "-f", nullptr);
  if (device.empty())
    argv_builder("/bin/umount").add(target).run();
  else
    unmount_disk(target);
  // The report described a disk that is now gone.
  unlink(dump_path);
  storage_startservices({"samba3", "ftpsrv", "nfs", "rsync", "dlna"});
  eval_va("stopservice", "run_rc_usb", nullptr);
}

int start_hotplug_block(void) {
  if (!nvram_matchi("usb_automnt", 1)) return 0;
  const char *action = getenv("ACTION"), *devpath = getenv("DEVPATH");
  if (!action || !devpath) return 0;
  std::string_view dp = devpath, name = dp.substr(dp.rfind('/') + 1);
  // DEVPATH is joined to "/sys" below, so it must be absolute and each of its parts a valid path
  // component.
  bool path_ok = !dp.empty() && dp.front() == '/';
  for (std::string_view c : words(dp, "/")) path_ok = path_ok && parse_path_component(c);
  if (!path_ok || !kernel_block_name(name)) {
    log_refused(tag, "DEVPATH", dp, "not a kernel block device");
    return 0;
  }
  std::string n(name);
  writevaproc("1024", "/sys/block/%.3s/queue/read_ahead_kb", n.c_str());
  std::string sys = std::string("/sys") + devpath;
  // A partition's own event ends here; partitions are mounted from the event of their whole disk.
  if (f_exists((sys + "/partition").c_str())) return 0;
  unsigned maj, min;
  std::string dev = file_to_string((sys + "/dev").c_str());
  // A dev file holding "8:0" gives major 8 and minor 0. If it cannot be read no node is made, and
  // a node that exists already just makes mknod fail.
  if (sscanf(dev.c_str(), "%u:%u", &maj, &min) == 2) mknod(("/dev/" + n).c_str(), S_IFBLK | 0660, makedev(maj, min));
  if (!strcmp(action, "add"))
    usb_add_ufd("/dev/" + n);
  else if (!strcmp(action, "remove"))
    usb_remove_ufd("/dev/" + n);
  return 0;
}

int start_hotplug_usb(void) {
  if (!nvram_matchi("usb_automnt", 1)) return 0;
  const char *action = getenv("ACTION"), *type = getenv("TYPE");
  if (!action || !type) return 0;
  // Fields that sscanf does not fill stay at -1, which matches neither accepted pair.
  int cls = -1, sub = -1, proto = -1;
  sscanf(type, "%d/%d/%d", &cls, &sub, &proto);
  // Device class 0 means the class is given per interface. TYPE "0/0/0" with INTERFACE "8/6/80" is
  // then taken as storage, while "3/1/1" is left alone.
  if (cls == 0) {
    const char *iface = getenv("INTERFACE");
    cls = sub = proto = -1;
    if (iface) sscanf(iface, "%d/%d/%d", &cls, &sub, &proto);
  }
  if (!((cls == 8 && sub == 6) || (cls == 0 && sub == 0))) return 0;
  // This event names a USB interface and no block device, so the empty string leaves the search to
  // usb_add_ufd.
  if (!strcmp(action, "add"))
    usb_add_ufd("");
  else if (!strcmp(action, "remove"))
    usb_remove_ufd("");
  return 0;
}
