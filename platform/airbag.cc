// Crash breadcrumb: the last step the program announced, reported when a
// fatal signal ends it. The handler runs in a broken process, so it uses
// only async-signal-safe calls and formats numbers by hand.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "platform/crash.h"

namespace {

char crumb[128];
char crashfile[108] = "/tmp/rc_crash.log";
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};

struct line {
  char text[256];
  size_t len = 0;
  void add(const char *s) {
    while (*s && len < sizeof text) text[len++] = *s++;
  }
  void add(long n) {
    char digits[24];
    int i = sizeof digits;
    digits[--i] = '\0';
    bool neg = n < 0;
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do digits[--i] = static_cast<char>('0' + u % 10);
    while (u /= 10);
    if (neg) digits[--i] = '-';
    add(digits + i);
  }
};

void tell_syslog(const line &l) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  memcpy(sa.sun_path, "/dev/log", sizeof "/dev/log");
  sendto(fd, l.text, l.len, MSG_DONTWAIT, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
  close(fd);
}

void on_fatal(int sig) {
  long pid = getpid();
  line f;
  f.add("rc[");
  f.add(pid);
  f.add("]: signal ");
  f.add(static_cast<long>(sig));
  f.add(" in ");
  f.add(crumb);
  f.add("\n");
  int fd = open(crashfile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) {
    (void)!write(fd, f.text, f.len);
    close(fd);
  }
  line s;
  s.add("<");
  s.add(static_cast<long>(LOG_DAEMON | LOG_CRIT));
  s.add(">rc[");
  s.add(pid);
  s.add("]: crash: signal ");
  s.add(static_cast<long>(sig));
  s.add(" in ");
  s.add(crumb);
  tell_syslog(s);
  // Die of the signal itself, so the parent sees what happened.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void airbag_init(void) {
  struct sigaction sa = {};
  sa.sa_handler = on_fatal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
}

void airbag_setpostinfo(const char *text) {
  // The last byte stays NUL, so a crash in the middle of a copy still finds
  // an ended string.
  strncpy(crumb, text ? text : "", sizeof crumb - 1);
}

void airbag_set_crashfile(const char *path) {
  if (path && strlen(path) < sizeof crashfile) memcpy(crashfile, path, strlen(path) + 1);
}
