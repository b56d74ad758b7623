// The standard stop of a daemon by process name, and the reload by SIGHUP.
#pragma once

// SIGTERM, up to 2 s for the process to go, then SIGKILL. 1 when a process
// was running (and is stopped now), 0 when none was.
int stop_process(const char *name, const char *desc);
// 0 when a running process was sent SIGHUP, -1 when none runs.
int reload_process(const char *name);
