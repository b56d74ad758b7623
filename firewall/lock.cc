// The firewall lock and the build state beside it. /tmp/.fw_lock is held
// with flock by a build, a stop or the access-restriction switch, so the
// kernel releases it when its holder dies; it holds the holder's pid and is
// removed on release. /tmp/.fw_state ("<requested> <done> <accepted>")
// lets a build that waited skip its work when a build that began after its
// request has finished, and says whether a whole rule set was ever loaded.
// Temporary files of a build are "/tmp/.ipt.*"; under the lock any of them
// is a dead build's.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "firewall/fw_rules.h"
#include "platform/log.h"

namespace {

constexpr const char *lock_path = "/tmp/.fw_lock";
constexpr const char *state_path = "/tmp/.fw_state";
constexpr int lock_wait_seconds = 60;
constexpr int lock_wait_logged = 2;

int lock_fd = -1;

double now(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string holder(void) {
  char buf[32] = "";
  int fd = open(lock_path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    buf[n > 0 ? n : 0] = '\0';
    close(fd);
  }
  return *buf ? buf : "?";
}

// The lock on a file that is still the one at lock_path: a releaser removes
// the path before unlocking, so a lock taken on a removed file is no lock.
int try_lock(void) {
  int fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB)) {
    close(fd);
    return -1;
  }
  struct stat held, named;
  if (fstat(fd, &held) || stat(lock_path, &named) || held.st_ino != named.st_ino ||
      held.st_dev != named.st_dev) {
    close(fd);
    return -1;
  }
  return fd;
}

struct fw_state {
  unsigned long requested = 0, done = 0;
  int accepted = 0;
};

// Reads the state, lets change() alter it, writes it back, all under the
// state file's own short lock.
template <typename F>
fw_state update_state(F change) {
  fw_state s;
  int fd = open(state_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return s;
  flock(fd, LOCK_EX);
  char buf[96] = "";
  ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
  buf[n > 0 ? n : 0] = '\0';
  sscanf(buf, "%lu %lu %d", &s.requested, &s.done, &s.accepted);
  fw_state before = s;
  change(s);
  if (s.requested != before.requested || s.done != before.done || s.accepted != before.accepted) {
    int len = snprintf(buf, sizeof(buf), "%lu %lu %d\n", s.requested, s.done, s.accepted);
    if (ftruncate(fd, 0) == 0 && pwrite(fd, buf, len, 0) != len) {
      // The state only saves work; a lost write makes the next build run.
    }
  }
  close(fd);
  return s;
}

}  // namespace

bool take_firewall_lock(void) {
  if (lock_fd >= 0) return true;
  double start = now();
  bool logged = false;
  for (;;) {
    int fd = try_lock();
    if (fd >= 0) {
      std::string pid = std::to_string(getpid());
      if (ftruncate(fd, 0) || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The pid only names the holder in a waiter's log line.
      }
      lock_fd = fd;
      return true;
    }
    double waited = now() - start;
    if (!logged && waited >= lock_wait_logged) {
      ost_loginfo("firewall", "waiting for the firewall lock, held by pid %s", holder().c_str());
      logged = true;
    }
    if (waited >= lock_wait_seconds) {
      ost_loginfo("firewall", "error: firewall lock still held by pid %s after %d s, not run",
                  holder().c_str(), lock_wait_seconds);
      return false;
    }
    usleep(10000);
  }
}

void release_firewall_lock(void) {
  if (lock_fd < 0) return;
  unlink(lock_path);
  close(lock_fd);
  lock_fd = -1;
}

unsigned long firewall_request(void) {
  return update_state([](fw_state &s) { s.requested++; }).requested;
}

bool firewall_request_done(unsigned long request, unsigned long *build) {
  fw_state s = update_state([](fw_state &) {});
  *build = s.requested;
  return s.done >= request;
}

void firewall_build_done(unsigned long build, bool accepted) {
  update_state([&](fw_state &s) {
    if (build > s.done) s.done = build;
    if (accepted) s.accepted = 1;
  });
}

bool rule_set_ever_accepted(void) {
  return update_state([](fw_state &) {}).accepted != 0;
}

void remove_dead_build_files(void) {
  DIR *d = opendir("/tmp");
  if (!d) return;
  while (dirent *e = readdir(d))
    if (!strncmp(e->d_name, ".ipt.", 5)) unlinkat(dirfd(d), e->d_name, 0);
  closedir(d);
}
