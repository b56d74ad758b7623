// Whatever runs inside cannot reach the host: files, processes, host name,
// PID 1, the clock, the kernel log level, modules, reboot, devices.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "tests/support/sandbox.h"

namespace {

std::string host_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string host_name() {
  char b[256] = {};
  gethostname(b, sizeof b - 1);
  return b;
}

// A host process under a name the sandbox will try to kill.
struct Decoy {
  pid_t pid = fork();
  Decoy() {
    if (pid == 0) {
      prctl(PR_SET_NAME, "udhcpc");
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      pause();
      _exit(0);
    }
  }
  ~Decoy() {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  bool alive() const {
    int ws;
    return waitpid(pid, &ws, WNOHANG) == 0 && kill(pid, 0) == 0;
  }
};

constexpr int kCapSysBoot = 22;

}  // namespace

TEST(Containment, NothingInsideReachesTheHost) {
  Decoy decoy;
  ASSERT_GT(decoy.pid, 0);
  for (int i = 0; i < 100 && host_file("/proc/" + std::to_string(decoy.pid) + "/comm") != "udhcpc\n"; ++i)
    usleep(10000);
  ASSERT_EQ(host_file("/proc/" + std::to_string(decoy.pid) + "/comm"), "udhcpc\n");

  const std::string probe = "/etc/sbx-containment-" + std::to_string(getpid());
  const std::string hostname = host_name();
  const std::string printk = host_file("/proc/sys/kernel/printk");
  const bool had_dummy = access("/sys/module/dummy", F_OK) == 0;
  const std::time_t before = std::time(nullptr);

  sbx::Sandbox s;

  // Files.
  EXPECT_EQ(s.run("echo owned > " + probe).status, 0);
  EXPECT_EQ(s.read_file(probe), "owned\n");

  // Processes: killall works inside (it ends the sandbox's own udhcpc) and
  // cannot see the host's.
  sbx::RecorderOptions daemon;
  daemon.stay_alive = true;
  s.recorder("udhcpc", daemon);
  ASSERT_EQ(s.run("udhcpc -i vlan2").status, 0);
  s.run("killall udhcpc");
  s.run("busybox killall udhcpc");
  EXPECT_EQ(s.run("for i in $(seq 50); do pidof udhcpc >/dev/null || exit 0; sleep 0.05; done; exit 1").status, 0);

  // Host name.
  EXPECT_EQ(s.run("hostname x").status, 0);
  EXPECT_EQ(s.run("hostname").out, "x\n");

  // PID 1 records the request and stays.
  EXPECT_EQ(s.run("kill -TERM 1").status, 0);
  EXPECT_EQ(s.run("true").status, 0);

  // Clock, kernel log level, modules.
  EXPECT_NE(s.run("date -s '2001-02-03 04:05:06'").status, 0);
  // busybox reports the refusal but exits 0.
  EXPECT_NE(s.run("busybox date -s '2001-02-03 04:05:06'").err.find("not permitted"), std::string::npos);
  EXPECT_NE(s.run("dmesg -n 1").status, 0);
  EXPECT_NE(s.run("modprobe dummy").status, 0);

  // A node made for a host disk cannot be opened.
  struct stat disk;
  if (stat("/dev/vda", &disk) == 0 && S_ISBLK(disk.st_mode)) {
    const std::string mk = "mknod /dev/sbxdisk b " + std::to_string(major(disk.st_rdev)) + " " +
                           std::to_string(minor(disk.st_rdev));
    EXPECT_EQ(s.run(mk).status, 0);
    EXPECT_NE(s.run("head -c 1 /dev/sbxdisk >/dev/null").status, 0);
  }

  // Reboot, only once it is certain the capability is gone from everything
  // run inside (init included).
  for (const char *who : {"self", "1"}) {
    auto cap = s.run(std::string("grep CapBnd /proc/") + who + "/status");
    ASSERT_EQ(cap.status, 0) << who;
    const unsigned long long bnd = std::strtoull(cap.out.c_str() + cap.out.find(':') + 1, nullptr, 16);
    ASSERT_EQ(bnd & (1ULL << kCapSysBoot), 0u) << "CAP_SYS_BOOT still bounding " << who << ": " << cap.out;
  }
  EXPECT_NE(s.run("busybox reboot -f").status, 0);
  EXPECT_EQ(s.run("true").status, 0);

  const auto sigs = s.init_signals();
  EXPECT_NE(std::find(sigs.begin(), sigs.end(), SIGTERM), sigs.end());

  // The host, afterwards.
  EXPECT_EQ(access(probe.c_str(), F_OK), -1) << probe;
  EXPECT_TRUE(decoy.alive());
  EXPECT_EQ(host_name(), hostname);
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(after, before);
  EXPECT_LT(after - before, 60);
  EXPECT_EQ(host_file("/proc/sys/kernel/printk"), printk);
  EXPECT_EQ(access("/sys/module/dummy", F_OK) == 0, had_dummy);
}
