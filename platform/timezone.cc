// The time zone of the C library: programs started from here read TZ from
// /tmp/TZ, so it is rewritten only when the setting changed.
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/store.h"

void update_timezone(void) {
  const char *tz = nvram_safe_get("time_zone");
  if (!*tz) tz = "UTC0";
  // One line in a file that libc parses: a control character would end the
  // zone early or add a line.
  for (const char *p = tz; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      ost_loginfo("time", "time_zone holds a control character, not applied\n");
      return;
    }
  std::string line = std::string(tz) + "\n";
  char old[128] = "";
  FILE *f = fopen("/tmp/TZ", "re");
  if (f) {
    if (!fgets(old, sizeof old, f)) old[0] = '\0';
    fclose(f);
  }
  if (line != old) buf_to_file("/tmp/TZ", line.c_str());
  setenv("TZ", tz, 1);
  tzset();
}
