// Processes: finding and signalling them, the standard daemon stop, and the
// "service action in progress" test.
#pragma once
#include <sys/types.h>

pid_t pidof(const char *name);  // -1 when none runs (zombies do not count)
int killall(const char *name, int sig);  // 0 when a process was signalled
// A pid file is trusted only as far as the process it names: true when pid
// is live (not a zombie) and answers to name as pidof sees it.
bool pid_is(pid_t pid, const char *name);
// The decimal pid in the file at path when that process answers to name,
// else -1 (no file, no number, or a pid reused by another process).
pid_t pidfile_pid(const char *path, const char *name);

// SIGTERM, up to 2 s for the process to go, then SIGKILL and up to 5 s more
// until it is gone (logged if it is not), so a new start never races the old
// daemon for its sockets. 1 when a process was running, 0 when none was.
int stop_process(const char *name, const char *desc);
// 0 when a running process was sent SIGHUP, -1 when none runs.
int reload_process(const char *name);

// The web interface (or any caller) marks an action in progress by writing
// its process id into ACTION_FILE and removing the file when done. Busy
// means the file names a live process other than the caller; a stale file
// (its process gone) does not count, so a crashed action cannot wedge the
// WAN callbacks.
#define ACTION_FILE "/tmp/.service_action"
int check_action(void);
