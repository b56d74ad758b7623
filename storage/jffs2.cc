// jffs2: the router's flash file system on /jffs, erased once when it cannot
// be mounted.
// Reads: enable_jffs2, clean_jffs2; /proc/mtd (partition "ostrel", or
// "jffs2"). Writes: jffs_mounted, clean_jffs2. Runs: insmod, mtd,
// flash_erase, rmmod.
#include <stdio.h>
#include <sys/mount.h>

#include "platform/board.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"
#include "storage/storage.h"

namespace {

int jffs_partition() {
  int n = getMTD("ostrel");
  return n >= 0 ? n : getMTD("jffs2");
}

bool mount_jffs(int mtd) {
  char dev[48];
  snprintf(dev, sizeof dev, "/dev/mtdblock/%d", mtd);
  return mount(dev, "/jffs", "jffs2", MS_NOATIME, nullptr) == 0;
}

}  // namespace

int start_jffs2(void) {
  int mtd = jffs_partition();
  nvram_seti("jffs_mounted", 0);
  if (!nvram_matchi("enable_jffs2", 1) || nvram_matchi("clean_jffs2", 1)) umount2("/jffs2", MNT_DETACH);
  if (!nvram_matchi("enable_jffs2", 1) || mtd < 0) return 0;
  insmod("crc32 lzma_compress lzma_decompress lzo_compress lzo_decompress jffs2");
  if (nvram_matchi("clean_jffs2", 1)) {
    nvram_seti("clean_jffs2", 0);
    nvram_commit();
    eval_va("mtd", "erase", "ostrel", nullptr);
    char dev[32];
    snprintf(dev, sizeof dev, "/dev/mtd%d", mtd);
    eval_va("flash_erase", dev, "0", "0", nullptr);
    nvram_seti("jffs_mounted", mount_jffs(mtd) ? 1 : 0);
    return 0;
  }
  eval_va("mtd", "unlock", "ostrel", nullptr);
  if (mount_jffs(mtd)) {
    nvram_seti("jffs_mounted", 1);
    return 0;
  }
  // Unmountable: erased once, then mounted fresh.
  nvram_seti("clean_jffs2", 1);
  return start_jffs2();
}

int stop_jffs2(void) {
  if (getMTD("ostrel") < 0 && getMTD("jffs2") < 0) return 0;
  umount2("/jffs2", 0);
  rmmod("jffs2");
  nvram_seti("jffs_mounted", 0);
  return 0;
}
