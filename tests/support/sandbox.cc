// The fixture boots its sandbox with the launcher (sandbox/sbx boot) and
// enters it directly: a forked child joins the sandbox's namespaces and root
// (setns, chroot) and forks once more so the grandchild is inside its PID
// namespace too. The grandchild either execs the command, with the
// capabilities that reach past the namespaces dropped as for every entry, or
// does a file operation right there, so paths resolve exactly as the program
// sees them (symlinks stay inside, /proc/self and /proc/sys/net are the
// sandbox's).
//
// Lifetime: init holds the read end of a pipe whose write end only this
// object holds; if the test dies, init sees the pipe close and exits, and the
// kernel ends everything in the sandbox.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "sandbox/caps.h"
#include "tests/support/sandbox.h"

namespace sbx {
namespace {

const char *const kPath = "/sbx/rec:/sbin:/usr/sbin:/bin:/usr/bin";

[[noreturn]] void fatal(const std::string &msg) { throw std::runtime_error("sandbox: " + msg); }

std::string errstr() { return std::strerror(errno); }

void set_nonblock(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int status_of(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return -1;
}

void write_all(int fd, const std::string &s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(120);
    off += static_cast<size_t>(n);
  }
}

bool read_whole(int fd, std::string &out) {
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return n == 0;
}

// Joins the sandbox of `init` (whose namespaces and root are opened before
// any is entered) and forks; returns in the grandchild, inside. The child
// relays the grandchild's exit status and holds nothing the test needs to
// see closed (stdio, the lifelines of this and other sandboxes).
void enter(pid_t init) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  close_range(3, ~0U, 0);
  const std::string proc = "/proc/" + std::to_string(init);
  const char *kinds[] = {"ipc", "uts", "net", "pid", "mnt"};
  int fds[5];
  for (int i = 0; i < 5; ++i) {
    fds[i] = open((proc + "/ns/" + kinds[i]).c_str(), O_RDONLY | O_CLOEXEC);
    if (fds[i] < 0) {
      std::fprintf(stderr, "sandbox: open ns/%s: %s\n", kinds[i], std::strerror(errno));
      _exit(125);
    }
  }
  int root = open((proc + "/root").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) _exit(125);
  for (int i = 0; i < 5; ++i)
    if (setns(fds[i], 0) != 0) {
      std::fprintf(stderr, "sandbox: setns %s: %s\n", kinds[i], std::strerror(errno));
      _exit(125);
    }
  if (fchdir(root) != 0 || chroot(".") != 0 || chdir("/") != 0) _exit(125);
  for (int fd : fds) close(fd);
  close(root);
  pid_t p = fork();
  if (p < 0) _exit(125);
  if (p == 0) return;
  close(0);
  close(1);
  close(2);
  int ws = 0;
  while (waitpid(p, &ws, 0) < 0 && errno == EINTR) {
  }
  _exit(status_of(ws));
}

// Runs `body` inside the sandbox with the given stdin text; collects its
// stdout and stderr until it has exited (a daemon it left behind holding the
// pipes does not keep this waiting).
Result inside(pid_t init, const std::string &input, const std::function<void()> &body) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) fatal("pipe: " + errstr());
  pid_t pid = fork();
  if (pid < 0) fatal("fork: " + errstr());
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    enter(init);
    body();
    _exit(0);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  int pfd = pidfd_open(pid);
  set_nonblock(in[1]);
  set_nonblock(out[0]);
  set_nonblock(err[0]);
  Result r;
  size_t off = 0;
  int win = in[1];
  if (input.empty()) {
    close(win);
    win = -1;
  }
  bool exited = false;
  int rout = out[0], rerr = err[0];
  auto drain = [](int &fd, std::string &to) {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        to.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fd);
        fd = -1;
      }
      return;
    }
  };
  while (!exited || rout >= 0 || rerr >= 0) {
    if (exited) {
      // The command is gone: take what is already there and stop.
      if (rout >= 0) drain(rout, r.out);
      if (rerr >= 0) drain(rerr, r.err);
      if (rout >= 0) close(rout), rout = -1;
      if (rerr >= 0) close(rerr), rerr = -1;
      break;
    }
    pollfd p[4] = {{rout, POLLIN, 0}, {rerr, POLLIN, 0}, {win, POLLOUT, 0}, {pfd, POLLIN, 0}};
    if (poll(p, 4, -1) < 0 && errno != EINTR) fatal("poll: " + errstr());
    if (p[0].revents) drain(rout, r.out);
    if (p[1].revents) drain(rerr, r.err);
    if (win >= 0 && p[2].revents) {
      ssize_t n = (p[2].revents & POLLOUT) ? write(win, input.data() + off, input.size() - off) : -1;
      if (n > 0) off += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN) off = input.size();
      if (off >= input.size()) {
        close(win);
        win = -1;
      }
    }
    if (p[3].revents) exited = true;
  }
  if (win >= 0) close(win);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  close(pfd);
  r.status = status_of(ws);
  return r;
}

// mkdir -p inside the sandbox (called in the grandchild).
bool make_dirs(const std::string &path) {
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/' && mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
  return true;
}

bool put(const std::string &path, const std::string &content, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t off = 0;
  while (off < content.size()) {
    ssize_t n = write(fd, content.data() + off, content.size() - off);
    if (n <= 0) {
      close(fd);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  bool ok = fchmod(fd, mode) == 0 || errno == EPERM || errno == EROFS;
  return close(fd) == 0 && ok;
}

[[noreturn]] void fail_inside(const std::string &what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
  _exit(1);
}

std::string dirname_of(const std::string &p) {
  size_t s = p.rfind('/');
  return s == 0 || s == std::string::npos ? "/" : p.substr(0, s);
}

std::string basename_of(const std::string &p) {
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Makes a writable copy of directory `dir` in place: a tmpfs over it whose
// entries are the originals bound back in, so everything stays visible and
// new names can be added. Entries that appear in the original later do not
// show through.
void shadow_dir(const std::string &dir, const std::string &stage) {
  const std::string orig = stage + ".orig", over = stage + ".over";
  if (mkdir(orig.c_str(), 0755) || mkdir(over.c_str(), 0755)) fail_inside("mkdir " + stage);
  if (mount(dir.c_str(), orig.c_str(), nullptr, MS_BIND | MS_REC, nullptr)) fail_inside("bind " + dir);
  if (mount("sbxfixture", over.c_str(), "tmpfs", 0, "mode=755")) fail_inside("tmpfs " + over);
  DIR *d = opendir(orig.c_str());
  if (!d) fail_inside("opendir " + dir);
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    std::string s = orig + "/" + n, t = over + "/" + n;
    struct stat st;
    if (lstat(s.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t len = readlink(s.c_str(), buf, sizeof buf - 1);
      if (len > 0 && symlink(std::string(buf, static_cast<size_t>(len)).c_str(), t.c_str()) != 0)
        fail_inside("symlink " + t);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (mkdir(t.c_str(), 0755) != 0) fail_inside("mkdir " + t);
    } else if (!put(t, "", 0644)) {
      fail_inside("create " + t);
    }
    if (mount(s.c_str(), t.c_str(), nullptr, MS_BIND | MS_REC, nullptr)) fail_inside("bind " + s);
  }
  closedir(d);
  if (mount(over.c_str(), dir.c_str(), nullptr, MS_MOVE, nullptr)) fail_inside("move onto " + dir);
  umount2(orig.c_str(), MNT_DETACH);
}

int fixture_serial = 0;

// True when `dir` resolves, through /proc/self or /proc/net, into the
// directory of whichever process looks it up.
bool in_own_proc_dir(const std::string &dir) {
  char real[PATH_MAX];
  if (!realpath(dir.c_str(), real)) return false;
  const std::string r = real;
  if (!r.starts_with("/proc/") || r.size() < 7 || !std::isdigit(static_cast<unsigned char>(r[6]))) return false;
  const std::string pid_dir = r.substr(0, r.find('/', 6));
  return !(dir == pid_dir || dir.starts_with(pid_dir + "/"));
}

std::vector<int> numbers(const std::string &lines) {
  std::vector<int> v;
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t eol = lines.find('\n', pos);
    if (eol == std::string::npos) eol = lines.size();
    if (eol > pos) v.push_back(std::atoi(lines.substr(pos, eol - pos).c_str()));
    pos = eol + 1;
  }
  return v;
}

std::string unescape_field(const std::string &line, size_t &i, bool &ok) {
  std::string a;
  ok = false;
  if (i >= line.size() || line[i] != '"') return a;
  for (++i; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      ++i;
      ok = true;
      return a;
    }
    if (c != '\\' || i + 1 >= line.size()) {
      a += c;
      continue;
    }
    char e = line[++i];
    switch (e) {
      case 'n': a += '\n'; break;
      case 't': a += '\t'; break;
      case 'r': a += '\r'; break;
      case 'x':
        if (i + 2 < line.size()) {
          a += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
          i += 2;
        }
        break;
      default: a += e;
    }
  }
  return a;
}

// Lines for a diff; a last line without its newline is marked, so that
// difference shows too.
std::vector<std::string> lines_for_diff(const std::string &text) {
  std::vector<std::string> v;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) {
      v.push_back(text.substr(pos) + "    <- no newline at end");
      break;
    }
    v.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return v;
}

// Lines of `a` (the golden) and `b` (the text), each kept, removed or added,
// with the line numbers where each sits.
struct diff_op {
  char kind;  // ' ' both, '-' golden only, '+' text only
  size_t ai, bi;
};

std::vector<diff_op> line_diff(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  std::vector<diff_op> ops;
  for (size_t k = 0; k < head; ++k) ops.push_back({' ', k, k});
  // Longest common subsequence of the middle; past a size where that gets
  // slow, the whole middle shows as removed and added.
  std::vector<std::vector<unsigned>> lcs;
  if (n * m <= 4000000) {
    lcs.assign(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        lcs[i][j] = a[head + i] == b[head + j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  }
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && !lcs.empty() && a[head + i] == b[head + j]) {
      ops.push_back({' ', head + i++, head + j++});
    } else if (i < n && (j == m || lcs.empty() || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.push_back({'-', head + i++, head + j});
    } else {
      ops.push_back({'+', head + i, head + j++});
    }
  }
  for (size_t k = 0; k < tail; ++k) ops.push_back({' ', head + n + k, head + m + k});
  return ops;
}

// The differing lines with two lines of context, in hunks headed by where
// they are; long diffs are cut.
std::string describe_diff(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  const std::vector<diff_op> ops = line_diff(a, b);
  const size_t context = 2, limit = 80;
  std::vector<bool> shown(ops.size(), false);
  for (size_t k = 0; k < ops.size(); ++k)
    if (ops[k].kind != ' ')
      for (size_t c = k > context ? k - context : 0; c <= k + context && c < ops.size(); ++c) shown[c] = true;
  std::string out;
  size_t printed = 0, cut = 0;
  for (size_t k = 0; k < ops.size(); ++k) {
    if (!shown[k]) continue;
    if (printed >= limit) {
      cut += ops[k].kind != ' ';
      continue;
    }
    if (k == 0 || !shown[k - 1])
      out += "@@ golden line " + std::to_string(ops[k].ai + 1) + ", text line " + std::to_string(ops[k].bi + 1) + " @@\n";
    const std::string &line = ops[k].kind == '+' ? b[ops[k].bi] : a[ops[k].ai];
    out += ops[k].kind;
    out += ' ';
    out += line;
    out += '\n';
    ++printed;
  }
  if (cut) out += "... and " + std::to_string(cut) + " more differing lines\n";
  return out;
}

bool read_host_file(const std::string &path, std::string &out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_host_file(const std::string &path, const std::string &content) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

::testing::AssertionResult matches_golden_file(const std::string &text, const std::string &path) {
  const char *update = std::getenv("RC_UPDATE_GOLDEN");
  if (update && *update && std::strcmp(update, "0") != 0) {
    if (!write_host_file(path, text))
      return ::testing::AssertionFailure() << "cannot rewrite golden file " << path << ": " << errstr();
    return ::testing::AssertionSuccess() << "rewrote golden file " << path;
  }
  std::string golden;
  if (!read_host_file(path, golden))
    return ::testing::AssertionFailure() << "golden file " << path << " cannot be read (" << errstr()
                                         << "); RC_UPDATE_GOLDEN=1 writes it from the text";
  if (golden == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "text differs from golden file " << path
                                       << " (- golden, + text; RC_UPDATE_GOLDEN=1 rewrites the file):\n"
                                       << describe_diff(lines_for_diff(golden), lines_for_diff(text));
}

Sandbox::Sandbox() {
  int life[2], out[2];
  if (pipe2(life, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) fatal("pipe: " + errstr());
  const std::string script = RC_SOURCE_DIR "/sandbox/sbx";
  pid_t p = fork();
  if (p < 0) fatal("fork: " + errstr());
  if (p == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // dup2 onto itself would keep close-on-exec.
    if (life[0] == 3) fcntl(3, F_SETFD, 0); else dup2(life[0], 3);
    close_range(4, ~0U, 0);
    execl("/bin/bash", "bash", script.c_str(), "boot", "--lifeline", "3", RC_BUILD_DIR, nullptr);
    _exit(127);
  }
  close(life[0]);
  close(out[1]);
  launcher_ = p;
  lifeline_ = life[1];

  // The launcher prints init's host pid once the sandbox is ready; anything
  // else it says is why it is not.
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    size_t start = 0, nl;
    while ((nl = said.find('\n', start)) != std::string::npos) {
      const std::string line = said.substr(start, nl - start);
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) pid_ = std::stoi(line);
      start = nl + 1;
    }
    if (pid_ > 0) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pf{out[0], POLLIN, 0};
    int n = left.count() > 0 ? poll(&pf, 1, static_cast<int>(left.count())) : 0;
    char buf[4096];
    ssize_t got = n > 0 ? read(out[0], buf, sizeof buf) : -1;
    if (got > 0) {
      said.append(buf, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && n > 0 && errno == EINTR) continue;
    close(out[0]);
    close(lifeline_);
    lifeline_ = -1;
    kill(launcher_, SIGKILL);
    waitpid(launcher_, nullptr, 0);
    launcher_ = -1;
    fatal(std::string(n == 0 ? "boot timed out" : "boot failed") + " (" + script + " boot " +
          RC_BUILD_DIR + "): " + said);
  }
  // The launcher keeps this pipe as its stderr; nothing more is read from it.
  close(out[0]);
  initfd_ = pidfd_open(pid_);
  if (initfd_ < 0) fatal("pidfd_open " + std::to_string(pid_) + ": " + errstr());
  dir_ = "/proc/" + std::to_string(pid_) + "/root";
}

Sandbox::~Sandbox() {
  if (lifeline_ >= 0) close(lifeline_);
  if (initfd_ >= 0) {
    syscall(SYS_pidfd_send_signal, initfd_, SIGKILL, nullptr, 0);
    close(initfd_);
  }
  // The launcher (unshare) returns once init, and with it every process of
  // the sandbox, is gone; its mounts and network namespace go with them.
  if (launcher_ > 0)
    while (waitpid(launcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

Result Sandbox::run(const std::string &line, const std::string &input) {
  return exec({"/bin/sh", "-c", line}, {}, input);
}

Result Sandbox::exec(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
                     const std::string &input) {
  if (argv.empty()) fatal("exec of an empty argument vector");
  return inside(pid_, input, [&] {
    drop_outreaching_caps();
    umask(022);
    clearenv();
    setenv("PATH", kPath, 1);
    setenv("HOME", "/root", 1);
    for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "%s: %s\n", args[0], std::strerror(errno));
    _exit(errno == ENOENT ? 127 : 126);
  });
}

Result Sandbox::service(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"/sbin/service"};
  argv.insert(argv.end(), args.begin(), args.end());
  return exec(argv);
}

void Sandbox::set(const std::string &key, const std::string &value) { set(key + "=" + value); }

void Sandbox::set(const std::string &key_value) {
  const Result r = exec({"nvram", "set", key_value});
  ASSERT_EQ(r.status, 0) << "nvram set " << key_value << ": " << r.err;
}

void Sandbox::unset(const std::string &key) {
  const Result r = exec({"nvram", "unset", key});
  ASSERT_EQ(r.status, 0) << "nvram unset " << key << ": " << r.err;
}

// `nvram get` prints the value and a newline for a set key, nothing for an
// unset one.
std::string Sandbox::get(const std::string &key) {
  std::string v = exec({"nvram", "get", key}).out;
  if (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

bool Sandbox::has(const std::string &key) { return !exec({"nvram", "get", key}).out.empty(); }

void Sandbox::write_file(const std::string &path, const std::string &content, mode_t mode) {
  Result r = inside(pid_, "", [&] {
    if (!make_dirs(path)) fail_inside("mkdir -p " + dirname_of(path));
    if (!put(path, content, mode)) fail_inside("write " + path);
  });
  if (r.status != 0) fatal("write_file: " + r.err);
}

std::string Sandbox::read_file(const std::string &path) {
  Result r = inside(pid_, "", [&] {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) _exit(1);
    std::string s;
    if (!read_whole(fd, s)) _exit(1);
    write_all(1, s);
  });
  return r.status == 0 ? r.out : "";
}

bool Sandbox::exists(const std::string &path) {
  return inside(pid_, "", [&] {
           struct stat st;
           _exit(stat(path.c_str(), &st) == 0 ? 0 : 1);
         }).status == 0;
}

mode_t Sandbox::mode_of(const std::string &path) {
  Result r = inside(pid_, "", [&] {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) _exit(1);
    write_all(1, std::to_string(st.st_mode & 07777));
  });
  return r.status == 0 ? static_cast<mode_t>(std::stoul(r.out)) : 0;
}

// Under /proc and /sys a file cannot simply be written: an existing one is
// covered by a bind mount of the fixture file; a missing one gets its nearest
// existing directory shadowed (shadow_dir) and is then created there. Elsewhere
// the file is written in place.
void Sandbox::fixture(const std::string &path, const std::string &content) {
  const bool kernel = path.starts_with("/proc/") || path.starts_with("/sys/");
  if (!kernel) return write_file(path, content, 0644);
  const std::string src = "/sbx/fixtures/" + std::to_string(++fixture_serial);
  Result r = inside(pid_, "", [&] {
    if (in_own_proc_dir(dirname_of(path))) {
      std::fprintf(stderr, "%s lies in the reading process's own /proc directory (/proc/net, "
                   "/proc/self): a file placed there would be seen by one process only\n", path.c_str());
      _exit(1);
    }
    if (!put(src, content, 0644)) fail_inside("write " + src);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      if (mount(src.c_str(), path.c_str(), nullptr, MS_BIND, nullptr)) fail_inside("bind over " + path);
      _exit(0);
    }
    std::string dir = dirname_of(path);
    while (stat(dir.c_str(), &st) != 0) dir = dirname_of(dir);
    // Already a shadow, or an ordinary directory: just create.
    if (make_dirs(path) && put(path, content, 0644)) _exit(0);
    if (dir == "/proc" || dir == "/sys") {
      std::fprintf(stderr, "cannot add %s: shadowing %s would hide what appears there later\n",
                   path.c_str(), dir.c_str());
      _exit(1);
    }
    shadow_dir(dir, src);
    if (!make_dirs(path) || !put(path, content, 0644)) fail_inside("create " + path);
  });
  if (r.status != 0) fatal("fixture " + path + ": " + r.err);
}

void Sandbox::recorder(const std::string &name, const RecorderOptions &opt,
                       const std::vector<std::string> &also_at) {
  std::string conf = "exit=" + std::to_string(opt.exit_status) + "\n";
  if (opt.stay_alive) conf += "stay_alive=1\n";
  if (opt.ignore_term) conf += "ignore_term=1\n";
  if (opt.side_effect_status) conf += "side_effect_status=1\n";
  if (!opt.pass_through.empty()) conf += "pass_through=" + opt.pass_through + "\n";
  if (!opt.side_effect.empty()) conf += "side_effect=" + opt.side_effect;
  std::vector<std::string> at = {"/sbx/rec/" + name};
  at.insert(at.end(), also_at.begin(), also_at.end());
  Result r = inside(pid_, "", [&] {
    for (const auto &p : at) {
      // The recorder finds its options by the name it was run as.
      if (!put("/sbx/rec/" + basename_of(p) + ".conf", conf, 0644)) fail_inside("write conf");
      if (!make_dirs(p)) fail_inside("mkdir -p " + dirname_of(p));
      if (unlink(p.c_str()) != 0 && errno != ENOENT) fail_inside("unlink " + p);
      if (::link("/sbx/bin/sbx-recorder", p.c_str()) == 0) continue;
      int in = open("/sbx/bin/sbx-recorder", O_RDONLY | O_CLOEXEC);
      std::string bin;
      if (in < 0 || !read_whole(in, bin) || !put(p, bin, 0755)) fail_inside("install recorder at " + p);
      close(in);
    }
  });
  if (r.status != 0) fatal("recorder " + name + ": " + r.err);
}

std::vector<std::vector<std::string>> Sandbox::recorded(const std::string &name) {
  std::vector<std::vector<std::string>> calls;
  const std::string log = read_file("/sbx/log/" + name + ".log");
  size_t pos = 0;
  while (pos < log.size()) {
    size_t eol = log.find('\n', pos);
    if (eol == std::string::npos) eol = log.size();
    const std::string line = log.substr(pos, eol - pos);
    pos = eol + 1;
    std::vector<std::string> argv;
    size_t i = 0;
    bool ok = true;
    while (i < line.size() && ok) {
      argv.push_back(unescape_field(line, i, ok));
      if (i < line.size() && line[i] == ' ') ++i;
    }
    if (!ok) fatal("recorded " + name + ": malformed line: " + line);
    calls.push_back(std::move(argv));
  }
  return calls;
}

std::vector<int> Sandbox::recorder_signals(const std::string &name) {
  return numbers(read_file("/sbx/log/" + name + ".signals"));
}

// The log reaches the file through init's socket a moment after it was
// sent, so a marker sent now, once it shows, vouches for every earlier line.
std::string Sandbox::syslog() {
  static int serial = 0;
  const std::string marker = "sbx-sync-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  exec({"logger", "-t", "sbx", marker});
  std::string log;
  for (int i = 0; i < 500; i++) {
    log = read_file("/sbx/syslog");
    if (log.find(marker) != std::string::npos) break;
    usleep(10000);
  }
  std::string out;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find('\n', pos);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.substr(pos, end - pos).find("sbx-sync-") == std::string::npos)
      out.append(log, pos, end - pos);
    pos = end;
  }
  return out;
}

std::vector<int> Sandbox::init_signals() { return numbers(read_file("/sbx/init.signals")); }

void Sandbox::link(const std::string &ifname, Sandbox &other, const std::string &peer_ifname) {
  // Each end is made directly in its sandbox's namespace, so no name is ever
  // taken on the host.
  const std::vector<std::string> argv = {"ip", "link", "add", ifname, "netns", std::to_string(pid_),
                                         "type", "veth", "peer", "name", peer_ifname,
                                         "netns", std::to_string(other.pid_)};
  int err[2];
  if (pipe2(err, O_CLOEXEC)) fatal("pipe: " + errstr());
  pid_t p = fork();
  if (p == 0) {
    dup2(err[1], 1);
    dup2(err[1], 2);
    std::vector<char *> a;
    for (const auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    execvp("ip", a.data());
    _exit(127);
  }
  close(err[1]);
  std::string said;
  read_whole(err[0], said);
  close(err[0]);
  int ws = 0;
  waitpid(p, &ws, 0);
  if (status_of(ws) != 0) fatal("link " + ifname + " <-> " + peer_ifname + ": " + said);
}

}  // namespace sbx
