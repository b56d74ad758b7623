// The time zone of the C library: programs started from here read TZ from
// /tmp/TZ, so it is rewritten only when the setting changed.
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/store.h"

void update_timezone(void) {
  const char *tz = nvram_safe_get("time_zone");
  if (!*tz) tz = "UTC0";
  // One line in a file that libc parses: the line writer refuses a zone
  // that would end early or add a line.
  config_lines tz_file("time");
  if (!tz_file.add("time_zone", tz)) return;
  if (tz_file.text() != file_to_string("/tmp/TZ")) buf_to_file("/tmp/TZ", tz_file.text().c_str());
  setenv("TZ", tz, 1);
  tzset();
}
