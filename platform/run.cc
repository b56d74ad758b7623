// Running commands: argument vectors through fork and execvp, never a
// shell unless the caller asks for one with sysprintf / ost_system.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/run.h"

namespace {

std::vector<std::string> &secrets() {
  static std::vector<std::string> s;
  return s;
}

// In the child: point stdout and stderr at outfile. Only async-signal-safe
// calls, since the parent may have threads.
bool redirect(const char *outfile) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC;
  const char *path = outfile;
  if (!strncmp(path, ">>", 2)) {
    flags = O_WRONLY | O_CREAT | O_APPEND;
    path += 2;
  } else if (*path == '>') {
    path++;
  }
  int fd = open(path, flags, 0644);
  if (fd < 0) return false;
  bool ok = dup2(fd, 1) == 1 && dup2(fd, 2) == 2;
  if (fd > 2) close(fd);
  return ok;
}

int status_of(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

int reap(pid_t pid) {
  int st;
  while (waitpid(pid, &st, 0) < 0)
    if (errno != EINTR) return -1;
  return status_of(st);
}

long long monotonic_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Polls rather than waiting on SIGCHLD so that the caller's signal setup
// stays untouched; the step grows so a short command costs little. The
// deadline is in milliseconds: whole seconds would kill a child anywhere
// up to a second early.
int reap_within(pid_t pid, int timeout) {
  const long long deadline = monotonic_ms() + timeout * 1000LL;
  long long step_ms = 1;
  for (;;) {
    int st;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return status_of(st);
    if (r < 0 && errno != EINTR) return -1;
    long long left = deadline - monotonic_ms();
    if (left <= 0) {
      kill(pid, SIGKILL);
      int status = reap(pid);
      return status > 0 ? status : 128 + SIGKILL;
    }
    long long nap = step_ms < left ? step_ms : left;
    struct timespec d = {static_cast<time_t>(nap / 1000), static_cast<long>(nap % 1000) * 1000000};
    nanosleep(&d, nullptr);
    if (step_ms < 50) step_ms *= 2;
  }
}

bool needs_quotes(const char *w) {
  if (!*w) return true;
  for (const char *p = w; *p; p++)
    if (!strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./:=,+@%", *p))
      return true;
  return false;
}

bool is_secret(const char *w) {
  for (const std::string &s : secrets())
    if (strstr(w, s.c_str())) return true;
  return false;
}

}  // namespace

std::string loggable_command(char *const argv[]) {
  std::string line;
  for (int i = 0; argv[i]; i++) {
    if (i) line += ' ';
    if (is_secret(argv[i]))
      line += "***";
    else if (needs_quotes(argv[i]))
      line += shquote(argv[i]);
    else
      line += argv[i];
  }
  return line;
}

namespace {

bool vformat(std::string &s, const char *fmt, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, fmt, ap);
  if (n > 0) {
    s.resize(static_cast<size_t>(n));
    vsnprintf(s.data(), s.size() + 1, fmt, again);
  }
  va_end(again);
  return n >= 0;
}

argv_builder collect(const char *prog, va_list ap) {
  argv_builder a(prog);
  while (const char *w = va_arg(ap, const char *)) a.add(w);
  return a;
}

}  // namespace

argv_builder &argv_builder::addf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vformat(words_.emplace_back(), fmt, ap);
  va_end(ap);
  return *this;
}

char **argv_builder::argv() {
  ptrs_.clear();
  for (std::string &w : words_) ptrs_.push_back(w.data());
  ptrs_.push_back(nullptr);
  return ptrs_.data();
}

int _evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp) {
  if (!argv || !argv[0]) return -1;
  // The child reports a failed exec through this pipe; a successful exec
  // closes it, so the parent tells "not run" from "ran and failed".
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int err = 0;
    if (outfile && *outfile && !redirect(outfile))
      err = errno;
    else
      execvp(argv[0], argv);
    if (!err) err = errno;
    (void)!write(report[1], &err, sizeof err);
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  ssize_t n;
  while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) {
    reap(pid);
    errno = err;
    return -1;
  }
  if (pidp) {
    *pidp = pid;
    return 0;
  }
  return timeout > 0 ? reap_within(pid, timeout) : reap(pid);
}

int _log_evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp) {
  if (argv && argv[0]) {
    const char *slash = strrchr(argv[0], '/');
    ost_loginfo(slash ? slash + 1 : argv[0], "%s", loggable_command(argv).c_str());
  }
  return _evalpid(argv, outfile, timeout, pidp);
}

// va_start can only run in the variadic function itself: the one body of
// the three runners, which differ in how they run the words.
#define RUN_WORDS(prog, how)            \
  va_list ap;                           \
  va_start(ap, prog);                   \
  argv_builder a = collect(prog, ap);   \
  va_end(ap);                           \
  return a.how

int eval_va(const char *prog, ...) { RUN_WORDS(prog, run()); }
int log_eval_va(const char *prog, ...) { RUN_WORDS(prog, log_run()); }
int eval_va_silence(const char *prog, ...) { RUN_WORDS(prog, run("/dev/null")); }

#undef RUN_WORDS

void log_mask_secret(const char *value) {
  // An empty secret would match every word.
  if (!value || !*value) return;
  for (const std::string &s : secrets())
    if (s == value) return;
  secrets().emplace_back(value);
}

int ost_system(const char *line) {
  if (!line) return -1;
  return argv_builder("/bin/sh").add("-c", line).run();
}

int sysprintf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string line;
  bool ok = vformat(line, fmt, ap);
  va_end(ap);
  return ok ? ost_system(line.c_str()) : -1;
}

std::string shquote(std::string_view s) {
  std::string q;
  q.reserve(s.size() + 2);
  q += '\'';
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  q += '\'';
  return q;
}
