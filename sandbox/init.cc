// sbx-init: PID 1 of a sandbox. A router's reboot, halt and power-off
// requests arrive as signals to PID 1, so every signal is recorded (one
// number a line in /sbx/init.signals) and none ends it. It reaps every
// orphan, and stands in for syslogd: each datagram on /dev/log becomes one
// line of /sbx/syslog, verbatim with its "<pri>" prefix (newlines inside a
// message become spaces). It runs until killed, or until the lifeline pipe
// (fd $SBX_LIFELINE) loses its writer, which means the launching test died.
// Started as `sbx-init --boot BUILD_DIR`, it first builds the sandbox (boot.cc).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/boot.h"

namespace {

constexpr const char *kSignals = "/sbx/init.signals";
constexpr const char *kSyslog = "/sbx/syslog";
constexpr const char *kLogSocket = "/dev/log";

void append(const char *path, const std::string &line) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // One write per line keeps concurrent readers from seeing half a line.
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

void on_signal(int) {}

int open_log_socket() {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, kLogSocket, sizeof sa.sun_path - 1);
  unlink(kLogSocket);
  if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) < 0) {
    std::fprintf(stderr, "sbx-init: bind %s: %s\n", kLogSocket, std::strerror(errno));
    close(fd);
    return -1;
  }
  chmod(kLogSocket, 0666);
  int big = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
  return fd;
}

void drain_log(int fd) {
  static char buf[65536];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) return;
    std::string msg(buf, static_cast<size_t>(n));
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\0')) msg.pop_back();
    for (char &c : msg)
      if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    msg += '\n';
    append(kSyslog, msg);
  }
}

void reap() {
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

int env_fd(const char *name) {
  const char *v = std::getenv(name);
  if (!v || !*v) return -1;
  return std::atoi(v);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--boot") == 0) sbx_boot(argv[2]);

  // Blocked signals are queued even for a namespace's init; handlers make
  // sure none is dropped as "default action on init".
  sigset_t all;
  sigfillset(&all);
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigfillset(&sa.sa_mask);
  for (int s = 1; s < NSIG; ++s)
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &sa, nullptr);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  int sfd = signalfd(-1, &all, SFD_CLOEXEC | SFD_NONBLOCK);
  if (sfd < 0) {
    std::perror("sbx-init: signalfd");
    return 1;
  }

  append(kSignals, "");
  append(kSyslog, "");
  int logfd = open_log_socket();
  if (logfd < 0) return 1;

  int lifeline = env_fd("SBX_LIFELINE");
  unsetenv("SBX_LIFELINE");
  if (lifeline >= 0 && fcntl(lifeline, F_SETFD, FD_CLOEXEC) != 0) {
    std::fprintf(stderr, "sbx-init: lifeline fd %d: %s\n", lifeline, std::strerror(errno));
    return 1;
  }

  int ready = env_fd("SBX_READY_FD");
  if (ready >= 0) {
    const char *hp = std::getenv("SBX_HOST_PID");
    std::string line = std::string(hp ? hp : "0") + "\n";
    (void)!write(ready, line.data(), line.size());
    close(ready);
  }
  unsetenv("SBX_READY_FD");
  unsetenv("SBX_HOST_PID");

  for (;;) {
    pollfd p[3] = {{sfd, POLLIN, 0}, {logfd, POLLIN, 0}, {lifeline, POLLIN, 0}};
    int n = poll(p, lifeline >= 0 ? 3 : 2, -1);
    if (n < 0 && errno != EINTR) return 1;
    if (p[0].revents & POLLIN) {
      signalfd_siginfo si;
      while (read(sfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo == SIGCHLD) continue;
        append(kSignals, std::to_string(si.ssi_signo) + "\n");
      }
    }
    reap();
    if (p[1].revents & POLLIN) drain_log(logfd);
    if (lifeline >= 0 && p[2].revents) {
      char c[64];
      if ((p[2].revents & (POLLHUP | POLLERR)) || read(lifeline, c, sizeof c) <= 0) return 0;
    }
  }
}
