// System log and debug output.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "nvram.h"
#include "shutils.h"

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
  if (level > nvram_geti("console_debug_level")) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void ost_logstart(const char *service, int result) {
  if (result)
    ost_loginfo(service, "failed to start\n");
  else
    ost_loginfo(service, "successfully started\n");
}
