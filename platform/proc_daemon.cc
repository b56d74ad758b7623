#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/log.h"
#include "platform/proc.h"
#include "platform/store.h"

int stop_process(const char *name, const char *desc) {
  if (nvram_matchi("console_debug", 1)) ost_loginfo(name, "%s trying to stop\n", desc);
  if (pidof(name) <= 0) return 0;
  killall(name, SIGTERM);
  // Up to 21 looks, 100 ms apart: at most 2 s, and no sleep once it is gone.
  for (int check = 1; check <= 21; check++) {
    if (pidof(name) <= 0) break;
    if (check < 21) usleep(100000);
  }
  if (pidof(name) > 0) {
    ost_loginfo(name, "%s hanging, send SIGKILL\n", desc);
    killall(name, SIGKILL);
    // A killed process still holds its sockets until it is gone: a new
    // daemon started before then fails to bind them. Up to 5 s more.
    int check = 0;
    while (pidof(name) > 0 && ++check <= 50) usleep(100000);
    if (check > 50) {
      ost_loginfo(name, "%s still running 5 s after SIGKILL\n", desc);
      return 1;
    }
  }
  ost_loginfo(name, "%s successfully stopped\n", desc);
  return 1;
}

int reload_process(const char *name) {
  pid_t pid = pidof(name);
  if (pid <= 0) return -1;
  kill(pid, SIGHUP);
  ost_loginfo(name, "config reloaded\n");
  return 0;
}
