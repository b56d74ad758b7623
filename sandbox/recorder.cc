// sbx-recorder: stands in for a board or daemon command inside a sandbox.
// Installed as /sbx/rec/NAME (and wherever else the test asks); NAME is the
// basename of the path it was run by, so comm and argv[0] match the command.
//
// Each run appends its argument vector as one line to /sbx/log/NAME.log:
// every argument in double quotes, separated by one space, with \\ \" \n \t
// \r and \xHH (other control bytes) escaped, so any vector round-trips.
//
// /sbx/rec/NAME.conf, lines of KEY=VALUE, all optional:
//   exit=N          exit status (default 0)
//   stay_alive=1    fork a daemon (setsid, stdio on /dev/null) that stays
//                   until killed; HUP, USR1 and USR2 do not end it, and every
//                   signal it gets is appended to /sbx/log/NAME.signals
//   ignore_term=1   the daemon survives SIGTERM too (needs SIGKILL)
//   pass_through=PATH  after logging, run the real tool at PATH in place of
//                   the recorder, with the same arguments (the other keys
//                   are then ignored)
//   side_effect_status=1  exit with the side effect's status instead (a
//                   module that fails to load for some arguments only)
//   side_effect=... the rest of the file: a shell line run by
//                   /bin/sh -c LINE NAME ARGS... before exiting; with
//                   stay_alive, $SBX_DAEMON_PID is the daemon's pid
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Conf {
  int exit_status = 0;
  bool stay_alive = false;
  bool ignore_term = false;
  bool side_effect_status = false;
  std::string side_effect;
  std::string pass_through;
};

std::string slurp(const std::string &path) {
  std::string s;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

void append_locked(const std::string &path, const std::string &text) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "sbx-recorder: %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  flock(fd, LOCK_EX);
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

std::string own_name(const char *argv0) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string path = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string(argv0);
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string escape(const std::string &a) {
  std::string o = "\"";
  for (unsigned char c : a) {
    switch (c) {
      case '\\': o += "\\\\"; break;
      case '"': o += "\\\""; break;
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      case '\r': o += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char h[5];
          std::snprintf(h, sizeof h, "\\x%02x", c);
          o += h;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  return o + "\"";
}

Conf read_conf(const std::string &name) {
  Conf c;
  std::string text = slurp("/sbx/rec/" + name + ".conf");
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    if (line.starts_with("side_effect=")) {
      c.side_effect = text.substr(pos + 12);
      break;
    }
    if (line.starts_with("exit=")) c.exit_status = std::atoi(line.c_str() + 5);
    if (line == "stay_alive=1") c.stay_alive = true;
    if (line.starts_with("pass_through=")) c.pass_through = line.substr(13);
    if (line == "ignore_term=1") c.ignore_term = true;
    if (line == "side_effect_status=1") c.side_effect_status = true;
    pos = eol + 1;
  }
  return c;
}

[[noreturn]] void be_daemon(const std::string &name, const Conf &c) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  if (chdir("/") != 0) _exit(1);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  int sfd = signalfd(-1, &all, SFD_CLOEXEC);
  if (sfd < 0) _exit(1);
  const std::string log = "/sbx/log/" + name + ".signals";
  for (;;) {
    signalfd_siginfo si;
    if (read(sfd, &si, sizeof si) != static_cast<ssize_t>(sizeof si)) continue;
    int sig = static_cast<int>(si.ssi_signo);
    append_locked(log, std::to_string(sig) + "\n");
    bool stays = sig == SIGHUP || sig == SIGUSR1 || sig == SIGUSR2 || sig == SIGCHLD ||
                 sig == SIGWINCH || sig == SIGCONT || sig == SIGURG ||
                 (sig == SIGTERM && c.ignore_term);
    if (stays) continue;
    // Die of the signal itself, as the real daemon would.
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const std::string name = own_name(argc > 0 ? argv[0] : "sbx-recorder");
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += ' ';
    line += escape(argv[i]);
  }
  line += '\n';
  mkdir("/sbx/log", 0755);
  append_locked("/sbx/log/" + name + ".log", line);

  const Conf c = read_conf(name);
  if (!c.pass_through.empty()) {
    execv(c.pass_through.c_str(), argv);
    std::fprintf(stderr, "sbx-recorder: %s: %s\n", c.pass_through.c_str(), std::strerror(errno));
    return 127;
  }
  pid_t daemon = 0;
  if (c.stay_alive) {
    daemon = fork();
    if (daemon == 0) be_daemon(name, c);
  }
  if (!c.side_effect.empty()) {
    if (daemon > 0) setenv("SBX_DAEMON_PID", std::to_string(daemon).c_str(), 1);
    std::vector<char *> sh = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                              const_cast<char *>(c.side_effect.c_str()),
                              const_cast<char *>(name.c_str())};
    for (int i = 1; i < argc; ++i) sh.push_back(argv[i]);
    sh.push_back(nullptr);
    pid_t p = fork();
    if (p == 0) {
      execv("/bin/sh", sh.data());
      _exit(127);
    }
    int ws = 0;
    if (p > 0 && waitpid(p, &ws, 0) == p && c.side_effect_status)
      return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  }
  return c.exit_status;
}
