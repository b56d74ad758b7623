// cron: the router's own jobs and the user's, one file each in /tmp/cron.d.
// Reads cron_enable, reconnect_enable, reconnect_minutes, reconnect_hours,
// schedule_enable, schedule_hour_time, schedule_minutes, schedule_hours,
// schedule_weekdays, pppoeserver_enabled, pptpd_enable,
// cron_jobs. Writes /tmp/cron.d/{check_ps,pppoe_reconnect,check_schedules,
// ppp_peer_backup,cron_jobs}, copies the users' own cron folders in, starts
// cron.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"

namespace {

constexpr const char *cron_dir = "/tmp/cron.d";

// A time field of a job line must be a number in range: a newline in one
// would add a root job of its own.
bool cron_number(const char *setting, long long hi) {
  return checked_int("cron", setting, nvram_safe_get(setting), 0, hi).has_value();
}

// The week days: "*" or numbers 0-7 joined by ',' and '-'.
bool cron_weekdays(const char *setting) {
  std::string_view v = nvram_safe_get(setting);
  bool ok = !v.empty(), digit_last = false;
  if (v == "*") return true;
  for (char c : v) {
    if (c >= '0' && c <= '7')
      digit_last = true;
    else if ((c == ',' || c == '-') && digit_last)
      digit_last = false;
    else
      ok = false;
  }
  if (ok && digit_last) return true;
  log_refused("cron", setting, v, "not a list of week days");
  return false;
}

struct cron_file {
  const char *name;
  std::string text;  // empty: the file is left out
};

std::string reconnect_job(void) {
  if (!nvram_matchi("reconnect_enable", 1)) return {};
  if (!cron_number("reconnect_minutes", 59) || !cron_number("reconnect_hours", 23)) return {};
  config_lines l("cron");
  l.addf("reconnect_minutes", "%s %s * * * root /sbin/service wan_redial start", nvram_safe_get("reconnect_minutes"),
         nvram_safe_get("reconnect_hours"));
  return l.text();
}

std::string schedule_job(void) {
  if (!nvram_matchi("schedule_enable", 1) || !nvram_matchi("schedule_hour_time", 2)) return {};
  if (!cron_number("schedule_minutes", 59) || !cron_number("schedule_hours", 23) ||
      !cron_weekdays("schedule_weekdays"))
    return {};
  config_lines l("cron");
  l.addf("schedule_minutes", "%s %s * * %s root /sbin/service run_rc_shutdown start; /sbin/reboot",
         nvram_safe_get("schedule_minutes"), nvram_safe_get("schedule_hours"), nvram_safe_get("schedule_weekdays"));
  return l.text();
}

std::string peer_backup_job(void) {
  if (!jffs_mounted()) return {};
  std::string t;
  if (nvram_matchi("pppoeserver_enabled", 1)) t += "1 0,12 * * * root /bin/cp /tmp/pppoe_peer.db /jffs/etc/freeradius/\n";
  if (nvram_matchi("pptpd_enable", 1)) t += "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n";
  return t;
}

// The user's own jobs, written as given: the text is theirs by design.
std::string user_jobs(void) {
  const char *jobs = nvram_safe_get("cron_jobs");
  if (!*jobs) return {};
  return std::string(jobs) + "\n";
}

void add_crontabs_user(void) {
  if (("\n" + file_to_string("/etc/passwd")).find("\ncrontabs:") != std::string::npos) return;
  if (FILE *f = fopen("/etc/passwd", "ae")) {
    fputs("crontabs:*:0:0:Contab User,,,:/var:/bin/false\n", f);
    fclose(f);
  }
}

}  // namespace

int start_cron(void) {
  stop_cron();
  if (nvram_matchi("cron_enable", 0)) return 0;
  mkdir("/var/spool", 0700);
  mkdir("/var/spool/cron", 0700);
  mkdir(cron_dir, 0700);
  add_crontabs_user();

  const cron_file files[] = {
      {"check_ps", "*/2 * * * * root /sbin/check_ps\n"},
      {"pppoe_reconnect", reconnect_job()},
      {"check_schedules", schedule_job()},
      {"ppp_peer_backup", peer_backup_job()},
      {"cron_jobs", user_jobs()},
  };
  for (const cron_file &f : files) {
    std::string path = std::string(cron_dir) + "/" + f.name;
    unlink(path.c_str());
    if (f.text.empty()) continue;
    if (write_file_atomic(path.c_str(), f.text, 0600)) {
      ost_loginfo("cron", "cannot write %s: %s; cron not started\n", path.c_str(), strerror(errno));
      return -1;
    }
  }
  // The globs need the shell; no value of a setting is in the line.
  ost_system("for d in /tmp/mycron.d /jffs/mycron.d /mmc/mycron.d; do "
             "[ -d \"$d\" ] && cp -af \"$d\"/* /tmp/cron.d/ 2>/dev/null; done; true");
  int ret = log_eval_va("cron", nullptr);
  ost_logstart("cron", ret);
  return ret;
}
