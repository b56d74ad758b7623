// cron: the router's own jobs and the user's, one file each in /tmp/cron.d.
// Reads cron_enable, reconnect_enable, reconnect_minutes, reconnect_hours,
// schedule_enable, schedule_hour_time, schedule_minutes, schedule_hours,
// schedule_weekdays, pppoeserver_enabled, pptpd_enable,
// cron_jobs, hotss_enable, hotss_statushost, hotss_operatorid,
// hotss_locationid, lan_hwaddr. Writes /tmp/cron.d/{check_ps,
// pppoe_reconnect,check_schedules,ppp_peer_backup,cron_jobs,hotss_checkalive}, copies the users' own cron folders in, starts
// cron.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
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
// The firmware's build, as the hosted hotspot's status page wants it.
constexpr const char *build_date = "ostrel-1";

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

// A word of the hosted hotspot's query: cron hands the job to the shell, and
// '%' ends a cron command line.
bool query_word(const char *setting, std::string_view v) {
  bool ok = !v.empty() && v.size() <= 64;
  for (char c : v) ok = ok && (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
  if (!ok) log_refused("cron", setting, v, "not letters, digits, '-' and '_'");
  return ok;
}

// The hosted hotspot service hears every hour that the box is up.
std::string hotspot_alive_job(void) {
  if (!nvram_matchi("hotss_enable", 1)) return {};
  const char *host = nvram_safe_get("hotss_statushost"), *mac = nvram_safe_get("lan_hwaddr");
  const char *op = nvram_safe_get("hotss_operatorid"), *loc = nvram_safe_get("hotss_locationid");
  if (!parse_domain(host)) {
    log_refused("cron", "hotss_statushost", host, "not a host name");
    return {};
  }
  if (!parse_mac(mac)) {
    log_refused("cron", "lan_hwaddr", mac, "not a MAC address");
    return {};
  }
  if (!query_word("hotss_operatorid", op) || !query_word("hotss_locationid", loc)) return {};
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  config_lines l("cron");
  l.addf("hotss_statushost",
         "%d * * * * root wget -q -O /tmp/lastup.html \"http://%s/up.php?mac=%s&nasid=%s_%s&os_date=%s&install=2"
         "&uptime=$(cut -d. -f1 /proc/uptime)\"",
         (tm.tm_min + 3) % 60, host, mac, op, loc, build_date);
  return l.text();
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
      {"hotss_checkalive", hotspot_alive_job()},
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
