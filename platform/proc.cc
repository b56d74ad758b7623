// Processes by name, as /proc shows them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/proc.h"

namespace {

// The kernel keeps at most this many characters of a process name.
constexpr size_t comm_max = 15;

ssize_t read_small(const char *path, char *buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, size - 1);
  close(fd);
  if (n < 0) return -1;
  buf[n] = '\0';
  return n;
}

// A process answers to name when its kernel name is the name cut like the
// kernel cuts it, or when the basename of its argv[0] is the name. Zombies
// are gone as far as callers care.
bool answers_to(const char *pid, std::string_view name) {
  char path[64], stat[512];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  if (read_small(path, stat, sizeof stat) <= 0) return false;
  char *open_paren = strchr(stat, '(');
  char *close_paren = strrchr(stat, ')');
  if (!open_paren || !close_paren || close_paren < open_paren || close_paren[1] != ' ') return false;
  if (close_paren[2] == 'Z') return false;
  std::string_view comm(open_paren + 1, static_cast<size_t>(close_paren - open_paren - 1));
  if (comm == name.substr(0, comm_max)) return true;
  char cmd[4096];
  snprintf(path, sizeof path, "/proc/%s/cmdline", pid);
  if (read_small(path, cmd, sizeof cmd) <= 0) return false;
  const char *slash = strrchr(cmd, '/');
  return name == (slash ? slash + 1 : cmd);
}

// Calls f with every other process that answers to name until f returns
// true.
template <typename F>
void each_process(const char *name, F f) {
  if (!name || !*name) return;
  DIR *d = opendir("/proc");
  if (!d) return;
  pid_t self = getpid();
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid == self || !answers_to(e->d_name, name)) continue;
    if (f(pid)) break;
  }
  closedir(d);
}

}  // namespace

pid_t pidof(const char *name) {
  pid_t found = -1;
  each_process(name, [&](pid_t pid) {
    found = pid;
    return true;
  });
  return found;
}

int killall(const char *name, int sig) {
  int r = -1;
  each_process(name, [&](pid_t pid) {
    if (!kill(pid, sig)) r = 0;
    return false;
  });
  return r;
}

bool pid_is(pid_t pid, const char *name) {
  if (pid <= 0 || !name || !*name) return false;
  char id[16];
  snprintf(id, sizeof id, "%d", static_cast<int>(pid));
  return answers_to(id, name);
}

pid_t pidfile_pid(const char *path, const char *name) {
  char buf[32];
  if (read_small(path, buf, sizeof buf) <= 0) return -1;
  char *end;
  long pid = strtol(buf, &end, 10);
  if (end == buf || pid <= 0 || pid > 0x3fffffff) return -1;
  return pid_is(static_cast<pid_t>(pid), name) ? static_cast<pid_t>(pid) : -1;
}
