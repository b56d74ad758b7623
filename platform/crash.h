// The crash breadcrumb.
#pragma once

// A fatal signal appends "rc[PID]: signal N in TEXT" to the crash file
// (/tmp/rc_crash.log), logs "crash: signal N in TEXT" and the process dies
// of that signal.
void airbag_init(void);
void airbag_setpostinfo(const char *text);  // kept up to 127 bytes
void airbag_set_crashfile(const char *path);
