// devinit: the virtual file systems, device nodes and run-time directories
// of an almost empty root, the hotplug and MSTP daemons, the default
// queueing discipline and the crash log to flash.
// Reads svqos_aqd, tcp_congestion_control, mtdoops, mtdoops_dev. Mounts
// proc, sysfs, debugfs, ramfs /tmp, tmpfs /dev, devpts, usbfs; makes
// /dev/console, null, nvram, watchdog; runs /etc/hotplug2.startup,
// /sbin/mstpd, insmod of the qdisc module and of mtdoops; writes
// core/default_qdisc.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "boot/boot.h"
#include "platform/board.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

// Through the mount command, like the shell line for /dev: where rc runs
// in a sandbox on a development host, that command is what stands in, and
// a fresh proc or sysfs would reach past the sandbox's namespaces.
void mount_fs(const char *source, const char *dir, const char *type) {
  eval_va("mount", "-t", type, source, dir, nullptr);
}

void node(const char *path, mode_t type, unsigned major_no, unsigned minor_no) {
  mknod(path, type | 0644, makedev(major_no, minor_no));
}

struct qdisc {
  const char *aqd;
  const char *module;
};

constexpr qdisc qdiscs[] = {
    {"codel", "sch_codel"}, {"fq_codel", "sch_fq_codel"}, {"fq_codel_fast", "sch_fq_codel_fast"},
    {"pie", "sch_pie"},     {"cake", "sch_cake"},
};

void default_qdisc(void) {
  const char *aqd = nvram_safe_get("svqos_aqd");
  const char *name = "sfq", *module = "sch_sfq";
  for (const qdisc &q : qdiscs)
    if (!strcmp(aqd, q.aqd)) name = q.aqd, module = q.module;
  insmod(module);
  writeprocsysnet("core/default_qdisc", name);
  if (nvram_match("tcp_congestion_control", "bbr")) writeprocsysnet("core/default_qdisc", "fq_codel");
}

void crash_log_to_flash(void) {
  int oops = getMTD("oops");
  char arg[64];
  if (oops > 0) {
    snprintf(arg, sizeof arg, "mtddev=%d", oops);
    eval_va("insmod", "mtdoops", arg, nullptr);
  } else if (nvram_match("mtdoops", "1")) {
    snprintf(arg, sizeof arg, "mtddev=%s", nvram_safe_get("mtdoops_dev"));
    eval_va("insmod", "mtdoops", arg, nullptr);
  }
}

}  // namespace

int start_devinit(void) {
  unlink("/etc/nvram/.lock");
  mount_fs("proc", "/proc", "proc");
  mount_fs("sysfs", "/sys", "sysfs");
  mount_fs("debugfs", "/sys/kernel/debug", "debugfs");
  mount_fs("ramfs", "/tmp", "ramfs");
  ost_system("echo >/proc/sys/kernel/hotplug");
  eval_va("mount", "-t", "tmpfs", "-o", "size=512K", "none", "/dev", nullptr);
  node("/dev/console", S_IFCHR, 5, 1);
  node("/dev/null", S_IFCHR, 1, 3);
  mkdir("/dev/pts", 0700);
  node("/dev/nvram", S_IFCHR, 229, 0);
  node("/dev/watchdog", S_IFCHR, 10, 130);
  mount_fs("devpts", "/dev/pts", "devpts");
  mount_fs("devpts", "/proc/bus/usb", "usbfs");

  mkdir("/tmp/www", 0700);
  unlink("/tmp/nvram/.lock");
  mkdir("/tmp/nvram", 0700);
  for (const char *d : {"/tmp/var", "/tmp/services", "/tmp/eap_identities", "/var/lock", "/var/lock/subsys",
                        "/var/log", "/var/run", "/var/tmp"}) {
    if (!mkdir(d, 0777)) chmod(d, 0777);  // past the umask
  }
  fprintf(stderr, "starting hotplug\n");
  eval_va("/etc/hotplug2.startup", nullptr);
  fprintf(stderr, "start MSTP Daemon\n");
  eval_va("/sbin/mstpd", nullptr);
  default_qdisc();
  crash_log_to_flash();
  fprintf(stderr, "done\n");
  return 0;
}
