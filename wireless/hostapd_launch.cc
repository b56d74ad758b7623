/*
 * Restarts hostapd for one interface: it signals the daemon named by an interface-specific pid
 * file, then starts another in the background on the given configuration, handing it the same pid
 * file so that the next call can find it.
 */
#include <signal.h>

#include <cstdio>

#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "wireless/radio.h"

int launch_hostapd(const char *conf, const char *ifname) {
  char pidfile[64], debuglog[64];
  snprintf(pidfile, sizeof pidfile, "/var/run/%s_hostapd.pid", ifname);
  snprintf(debuglog, sizeof debuglog, "/tmp/%s_debug", ifname);
  // A stale pid file may name a process that took the number since.
  pid_t old = pidfile_pid(pidfile, "hostapd");
  if (old > 0) kill(old, SIGTERM);
  argv_builder cmd("hostapd");
  cmd.add("-B", "-P", pidfile);
  const int level = nvram_ngeti("%s_wpa_debug", ifname);
  static const char *const flags[] = {"-d", "-dd", "-ddd"};
  // Level 2 picks flags[1], "-dd"; a level outside 1 to 3 adds neither a debug flag nor a log
  // file.
  if (level >= 1 && level <= 3) cmd.add(flags[level - 1], "-f", debuglog);
  cmd.add(conf);
  pid_t pid;
  return cmd.log_run_bg(&pid);
}
