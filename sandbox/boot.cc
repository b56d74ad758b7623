// `sbx-init --boot BUILD_DIR`: turns PID 1 of fresh namespaces (made by the
// launcher with private mount propagation, still on the host's root) into the
// sandbox's root, then becomes its init. Done here rather than in the shell
// because each mount(8) costs milliseconds and a boot needs dozens.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sandbox/boot.h"
#include "sandbox/caps.h"

namespace {

const std::string kStage = "/run/sbx";
const std::string R = kStage + "/root";
constexpr unsigned long kNoX = MS_NOSUID | MS_NODEV | MS_NOEXEC;

[[noreturn]] void fail(const std::string &what) {
  std::fprintf(stderr, "sbx-init: boot: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void do_mount(const std::string &src, const std::string &dst, const char *type,
              unsigned long flags, const char *data = nullptr) {
  if (mount(src.c_str(), dst.c_str(), type, flags, data) != 0) fail("mount " + dst);
}

void bind(const std::string &src, const std::string &dst, bool rec = false) {
  do_mount(src, dst, nullptr, MS_BIND | (rec ? MS_REC : 0));
}

void bind_ro(const std::string &path, unsigned long keep) {
  bind(path, path);
  do_mount("", path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | keep);
}

void mkdir_p(const std::string &path, mode_t mode = 0755) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/')
      if (mkdir(path.substr(0, i).c_str(), mode) != 0 && errno != EEXIST) fail("mkdir " + path);
}

bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

void touch(const std::string &p) {
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fail("create " + p);
  close(fd);
}

bool copy_file(const std::string &src, const std::string &dst, mode_t mode) {
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  close(in);
  if (n < 0) return false;
  int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) return false;
  bool ok = write(out, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  fchmod(out, mode);
  close(out);
  return ok;
}

// Writable copies of the readable sysctl files: writes land in the copy and
// read back; unreadable ones (write-only triggers) are left out.
void copy_tree(const std::string &src, const std::string &dst) {
  DIR *d = opendir(src.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string s = src + "/" + name, t = dst + "/" + name;
    struct stat st;
    if (lstat(s.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (mkdir(t.c_str(), st.st_mode & 07777) == 0 || errno == EEXIST) copy_tree(s, t);
    } else if (S_ISREG(st.st_mode)) {
      copy_file(s, t, st.st_mode & 07777);
    }
  }
  closedir(d);
}

void proc_and_sys() {
  do_mount("proc", R + "/proc", "proc", kNoX);
  // A write to these reaches the host's kernel.
  for (const char *p : {"/proc/sysrq-trigger", "/proc/irq", "/proc/bus"})
    if (exists(R + p)) bind_ro(R + p, kNoX);

  // /proc/sys: net is the sandbox's own; the host-wide rest becomes writable
  // copies; what the UTS, IPC and PID namespaces own stays the real file
  // (it answers for the reader's namespace).
  const std::string real = kStage + "/psys", sys = R + "/proc/sys";
  mkdir_p(real);
  bind(sys, real, true);
  do_mount("sysctl", sys, "tmpfs", 0, "mode=555");
  for (const char *part : {"abi", "debug", "dev", "fs", "kernel", "user", "vm"}) {
    std::string s = real + "/" + part;
    if (!exists(s)) continue;
    mkdir_p(sys + "/" + part, 0555);
    copy_tree(s, sys + "/" + part);
  }
  mkdir_p(sys + "/net", 0555);
  bind(real + "/net", sys + "/net", true);
  for (const char *p :
       {"kernel/hostname", "kernel/domainname", "kernel/ns_last_pid", "kernel/msgmax",
        "kernel/msgmnb", "kernel/msgmni", "kernel/msg_next_id", "kernel/sem",
        "kernel/sem_next_id", "kernel/shmall", "kernel/shmmax", "kernel/shmmni",
        "kernel/shm_next_id", "kernel/shm_rmid_forced", "kernel/auto_msgmni", "fs/mqueue"}) {
    std::string s = real + "/" + p, t = sys + "/" + p;
    if (!exists(s)) continue;
    struct stat st;
    if (stat(s.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      mkdir_p(t);
    else if (!exists(t))
      touch(t);
    bind(s, t);
  }
  if (umount2(real.c_str(), MNT_DETACH) != 0) fail("umount " + real);

  // sysfs of the new network namespace; only its network devices writable.
  do_mount("sysfs", R + "/sys", "sysfs", kNoX);
  bind(R + "/sys/devices/virtual/net", R + "/sys/devices/virtual/net");
  do_mount("", R + "/sys", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | kNoX);
}

// A private /dev: the harmless host nodes bound in; anything the program
// makes itself exists but, on a nodev mount, cannot reach a device.
void dev() {
  const std::string d = R + "/dev";
  do_mount("sbxdev", d, "tmpfs", MS_NOSUID | MS_NODEV, "mode=755");
  for (const char *n : {"null", "zero", "full", "random", "urandom", "tty"}) {
    touch(d + "/" + n);
    bind(std::string("/dev/") + n, d + "/" + n);
  }
  // The VPN daemons open the tun device; the interfaces it makes belong to
  // the sandbox's own network namespace.
  mkdir_p(d + "/net");
  touch(d + "/net/tun");
  bind("/dev/net/tun", d + "/net/tun");
  // The router writes progress to its console; here that is the null device.
  touch(d + "/console");
  bind("/dev/null", d + "/console");
  mkdir_p(d + "/pts");
  mkdir_p(d + "/shm");
  do_mount("devpts", d + "/pts", "devpts", MS_NOSUID | MS_NOEXEC,
           "newinstance,ptmxmode=0666,mode=0620");
  do_mount("shm", d + "/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
  const char *links[][2] = {{"pts/ptmx", "ptmx"},
                            {"/proc/self/fd", "fd"},
                            {"/proc/self/fd/0", "stdin"},
                            {"/proc/self/fd/1", "stdout"},
                            {"/proc/self/fd/2", "stderr"}};
  for (auto &l : links)
    if (symlink(l[0], (d + "/" + l[1]).c_str()) != 0) fail("symlink /dev/" + std::string(l[1]));
}

void loopback_up() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) fail("socket");
  ifreq ifr{};
  std::strcpy(ifr.ifr_name, "lo");
  if (ioctl(s, SIOCGIFFLAGS, &ifr) != 0) fail("SIOCGIFFLAGS lo");
  ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
  if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0) fail("SIOCSIFFLAGS lo");
  close(s);
}

void install(const std::string &build) {
  int log = open("/sbx/install.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) fail("/sbx/install.log");
  pid_t p = fork();
  if (p < 0) fail("fork");
  if (p == 0) {
    dup2(log, 1);
    dup2(log, 2);
    execlp("cmake", "cmake", "--install", build.c_str(), "--prefix", "/", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(p, &status, 0);
  close(log);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !exists("/sbin/rc")) {
    copy_file("/sbx/install.log", "/dev/stderr", 0644);
    errno = 0;
    fail("cmake --install " + build + " did not install /sbin/rc");
  }
}

}  // namespace

[[noreturn]] int sbx_boot(const std::string &build) {
  // /proc is still the host's: this is our pid as the host sees it.
  char self[32] = {};
  if (readlink("/proc/self", self, sizeof self - 1) <= 0) fail("readlink /proc/self");
  int ready = dup(1);
  dup2(2, 1);

  do_mount("sbx", "/run", "tmpfs", 0, "mode=755");
  mkdir_p(kStage + "/upper");
  mkdir_p(kStage + "/work");
  mkdir_p(R);
  do_mount("sbx", R, "overlay", MS_NODEV,
           ("lowerdir=/,upperdir=" + kStage + "/upper,workdir=" + kStage + "/work").c_str());
  proc_and_sys();
  dev();
  do_mount("sbxtmp", R + "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
  do_mount("sbxrun", R + "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=755");
  mkdir_p(R + "/run/lock");
  // A checkout under /tmp (CI may clone there) would be hidden by the fresh
  // /tmp: bring its top folder back so the install and the tests find it.
  if (build.rfind("/tmp/", 0) == 0) {
    std::string top = build.substr(0, build.find('/', 5));
    mkdir_p(R + top);
    bind(top, R + top, true);
  }

  for (const char *d : {"/sbx/bin", "/sbx/rec", "/sbx/log", "/sbx/fixtures"}) mkdir_p(R + d);
  for (const char *b : {"sbx-init", "sbx-recorder"})
    if (!copy_file(build + "/sandbox/" + b, R + "/sbx/bin/" + b, 0755)) fail(std::string("copy ") + b);

  if (chdir(R.c_str()) != 0) fail("chdir " + R);
  if (syscall(SYS_pivot_root, ".", ".") != 0) fail("pivot_root");
  if (umount2(".", MNT_DETACH) != 0) fail("umount old root");
  if (chdir("/") != 0) fail("chdir /");

  if (sethostname("sbx", 3) != 0) fail("sethostname");
  loopback_up();
  setenv("PATH", "/sbx/rec:/sbin:/usr/sbin:/bin:/usr/bin", 1);
  setenv("HOME", "/root", 1);
  install(build);

  int null = open("/dev/null", O_RDONLY);
  int log = open("/sbx/init.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (null < 0 || log < 0) fail("/sbx/init.log");
  dup2(null, 0);
  dup2(log, 1);
  dup2(log, 2);
  close(null);
  close(log);
  setenv("SBX_READY_FD", std::to_string(ready).c_str(), 1);
  setenv("SBX_HOST_PID", self, 1);
  drop_outreaching_caps();
  execl("/sbx/bin/sbx-init", "sbx-init", nullptr);
  fail("exec /sbx/bin/sbx-init");
}
