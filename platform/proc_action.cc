// "Another service action is in progress": the marker file ACTION_FILE
// holds the process id of whoever is applying a change. Reads only.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/proc.h"

int check_action(void) {
  FILE *f = fopen(ACTION_FILE, "re");
  if (!f) return 0;
  long pid = 0;
  int n = fscanf(f, "%ld", &pid);
  fclose(f);
  if (n != 1 || pid <= 0 || pid == getpid()) return 0;
  // EPERM still means the process exists.
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}
