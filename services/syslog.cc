// System log: syslogd (optionally to a log kept on the flash file system and
// to a remote host) and klogd.
// Reads syslogd_enable, syslogd_jffs2, flash_active, syslogd_rem_ip,
// klogd_enable. Writes /jffs/log/messages and rotates its two older copies.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "services/services.h"

namespace {

// The remote host goes on syslogd's command line as a word of its own; a
// value that starts with "-" would be taken as an option instead.
const char *remote_log_host(void) {
  const char *ip = nvram_safe_get("syslogd_rem_ip");
  if (!*ip) return nullptr;
  for (const char *p = ip; *p; p++)
    if (*p <= ' ' || *p == 0x7f) {
      ost_loginfo("syslog", "syslogd_rem_ip ignored: blank or control character\n");
      return nullptr;
    }
  if (*ip == '-') {
    ost_loginfo("syslog", "syslogd_rem_ip ignored: starts with '-'\n");
    return nullptr;
  }
  return ip;
}

bool start_jffs_log(void) {
  mkdir("/jffs/log", 0700);
  eval_va("cp", "-f", "/jffs/log/messages.old", "/jffs/log/messages.old.old", nullptr);
  eval_va("cp", "-f", "/jffs/log/messages", "/jffs/log/messages.old", nullptr);
  // A new, empty log by rename: the old copy above stays whole, and a reader
  // never sees a half-cut file.
  if (!write_file_atomic("/jffs/log/messages", "", 0600)) return true;
  ost_loginfo("syslog", "cannot start /jffs/log/messages: %s; logging to memory only\n", strerror(errno));
  return false;
}

}  // namespace

int start_syslog(void) {
  stop_syslog();
  if (nvram_matchi("syslogd_enable", 0)) return 0;
  update_timezone();

  argv_builder a("syslogd");
  a.add("-Z");
  bool to_flash = nvram_matchi("syslogd_jffs2", 1) && nvram_invmatchi("flash_active", 1) &&
                  start_jffs_log();
  a.add_if(to_flash, "-b", "5").add("-L");
  if (const char *remote = remote_log_host()) a.add("-R", remote);
  a.add_if(to_flash, "-O", "/jffs/log/messages");
  int ret = a.log_run();
  ost_logstart("syslogd", ret);

  if (nvram_invmatchi("klogd_enable", 0)) {
    ret = log_eval_va("klogd", nullptr);
    ost_logstart("klogd", ret);
  }
  return 0;
}
