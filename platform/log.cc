// System log and debug output. Both run on every invocation of the
// program, so neither touches the settings store.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"

namespace {

// A file rather than a setting: the dispatcher traces every run, and
// opening the store for that would cost each run what the trace is for.
int debug_level() {
  static int level = -1;
  if (level < 0) {
    level = 0;
    int fd = open("/tmp/.debug_level", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buf[16];
      ssize_t n = read(fd, buf, sizeof buf - 1);
      close(fd);
      if (n > 0) {
        buf[n] = '\0';
        level = atoi(buf) > 0 ? atoi(buf) : 0;
      }
    }
  }
  return level;
}

}  // namespace

void ost_loginfo(const char *tag, const char *fmt, ...) {
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  openlog(tag, LOG_PID, LOG_DAEMON);
  syslog(LOG_INFO, "%s", msg);
  closelog();
}

void ost_debug(int level, const char *fmt, ...) {
  int shown = debug_level();
  if (!shown || level > shown) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void ost_logstart(const char *service, int result) {
  if (result)
    ost_loginfo(service, "failed to start (status %d)\n", result);
  else
    ost_loginfo(service, "successfully started\n");
}
