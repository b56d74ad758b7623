// The sandbox fixture itself: running commands, files, recorders, fixtures
// over kernel files, the captured log, linking sandboxes, and its lifetime.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/proc.h"
#include "tests/support/sandbox.h"

namespace {

// Opens path from the test process itself, so it sees the host's file even while a sandbox exists.
// A file that can't be opened gives an empty string, the same as an empty one. The stream is
// copied until end of file, which suits /proc, where files report a size of zero.
std::string host_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

sbx::RecorderOptions exiting(int status, const std::string &side_effect = "") {
  sbx::RecorderOptions o;
  o.exit_status = status;
  o.side_effect = side_effect;
  return o;
}

sbx::RecorderOptions daemon(bool ignore_term = false) {
  sbx::RecorderOptions o;
  o.stay_alive = true;
  o.ignore_term = ignore_term;
  return o;
}

// Signal 0 delivers nothing and only tests whether the pid can be signalled. A zombie still counts
// as alive, so a child must be reaped before this turns false. The pid must be positive: -1 would
// address every process the caller may signal, and 0 its own process group.
bool host_alive(pid_t pid) { return kill(pid, 0) == 0; }

// Polls every 20 ms on the steady clock, so a change of wall time can't stretch or cut the limit.
// The last check after the loop catches a process that ended during the final sleep.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!host_alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !host_alive(pid);
}

}  // namespace

TEST(Fixture, RunAndExecReportStatusOutputAndInput) {
  sbx::Sandbox s;
  auto r = s.run("echo out; echo err >&2; exit 3");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");

  // No shell between the vector and the command: each argument arrives whole.
  r = s.exec({"printf", "[%s]", "a b", "it's \"q\"", "x\ny", "$HOME", "*"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[a b][it's \"q\"][x\ny][$HOME][*]");

  // The C++ string leaves the variables for the inner sh to expand. Passing SBX_T1 adds to the
  // usual environment and doesn't replace it: PATH and HOME are still set. /sbx/rec comes first in
  // PATH, so a recorder there wins over a real program of the same name.
  r = s.exec({"sh", "-c", "echo \"$SBX_T1|$PATH|$HOME\""}, {{"SBX_T1", "v 1"}});
  EXPECT_EQ(r.out, "v 1|/sbx/rec:/sbin:/usr/sbin:/bin:/usr/bin|/root\n");

  // Larger than the 64 KiB a Linux pipe holds by default, so a transfer that counted on the pipe
  // to buffer it whole would stall.
  std::string big(300000, 'z');
  r = s.exec({"wc", "-c"}, {}, big);
  EXPECT_EQ(r.out, "300000\n");

  // The shell kills itself, and death by a signal is reported the way shells do it: 128 + 9 = 137.
  // A program that can't be found gives 127, also the shell's convention, though exec uses no
  // shell.
  EXPECT_EQ(s.run("kill -KILL $$").status, 128 + SIGKILL);
  EXPECT_EQ(s.exec({"/no/such/command"}).status, 127);
}

TEST(Fixture, CommandLeavingADaemonBehindDoesNotHang) {
  sbx::Sandbox s;
  // The background sleep inherits the shell's stdout and stderr and holds them open for 30
  // seconds. Run must therefore finish when the shell exits and not wait for end of file on its
  // output.
  auto r = s.run("sleep 30 & echo started");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "started\n");
}

TEST(Fixture, ProgramIsInstalledAtItsRealPaths) {
  sbx::Sandbox s;
  EXPECT_TRUE(s.exists("/sbin/rc"));
  // The mask keeps the three execute bits, and all must be set: 0755 & 0111 is 0111, but 0744 &
  // 0111 is only 0100.
  EXPECT_EQ(s.mode_of("/sbin/rc") & 0111, 0111u);
  for (const char *l : {"/sbin/service", "/sbin/nvram", "/sbin/startservice"}) {
    auto r = s.exec({"readlink", "-f", l});
    EXPECT_EQ(r.out, s.exec({"readlink", "-f", "/sbin/rc"}).out) << l;
  }
  EXPECT_EQ(s.run("command -v service").out, "/sbin/service\n");
}

TEST(Fixture, FilesRoundTripInsideTheSandboxOnly) {
  sbx::Sandbox s;
  s.write_file("/etc/sbx-fixture/deep/conf", "a=1\n", 0600);
  EXPECT_EQ(s.read_file("/etc/sbx-fixture/deep/conf"), "a=1\n");
  EXPECT_EQ(s.mode_of("/etc/sbx-fixture/deep/conf"), 0600u);
  EXPECT_EQ(s.run("cat /etc/sbx-fixture/deep/conf").out, "a=1\n");
  EXPECT_TRUE(s.exists("/etc/sbx-fixture"));
  EXPECT_FALSE(s.exists("/etc/sbx-fixture/none"));
  // A missing file reads as empty and has mode 0 instead of raising an error, so only exists can
  // tell it from an empty file.
  EXPECT_EQ(s.read_file("/etc/sbx-fixture/none"), "");
  EXPECT_EQ(s.mode_of("/etc/sbx-fixture/none"), 0u);
  EXPECT_EQ(access("/etc/sbx-fixture", F_OK), -1);

  // An absolute symlink resolves in the sandbox's root, not the host's.
  s.run("ln -s /etc/sbx-fixture/deep/conf /tmp/link; ln -s /etc/sbx-fixture/written /tmp/wlink");
  EXPECT_EQ(s.read_file("/tmp/link"), "a=1\n");
  // The link dangles at this point, so the write has to create its target, and do so under the
  // sandbox's root.
  s.write_file("/tmp/wlink", "through\n");
  EXPECT_EQ(s.read_file("/etc/sbx-fixture/written"), "through\n");
  EXPECT_EQ(access("/etc/sbx-fixture/written", F_OK), -1);

  // /proc paths are the sandbox's: its own pids and network namespace.
  EXPECT_EQ(s.read_file("/proc/1/comm"), "sbx-init\n");
  EXPECT_NE(s.read_file("/proc/net/dev").find("lo:"), std::string::npos);
}

TEST(Fixture, SandboxesAreSeparate) {
  sbx::Sandbox a, b;
  a.write_file("/etc/only-in-a", "a");
  EXPECT_TRUE(a.exists("/etc/only-in-a"));
  EXPECT_FALSE(b.exists("/etc/only-in-a"));
  ASSERT_EQ(a.run("ip link add sbxd0 type bridge").status, 0);
  EXPECT_NE(a.run("ip -br link").out.find("sbxd0"), std::string::npos);
  EXPECT_EQ(b.run("ip -br link").out.find("sbxd0"), std::string::npos);
}

TEST(Fixture, KernelSettingsAreTheSandboxsOwn) {
  sbx::Sandbox s;
  // Host-wide settings are writable copies that read back what was written.
  const std::string host_panic = host_file("/proc/sys/kernel/panic");
  const std::string host_swappiness = host_file("/proc/sys/vm/swappiness");
  EXPECT_EQ(s.run("echo 42 > /proc/sys/kernel/panic && echo 7 > /proc/sys/vm/swappiness").status, 0);
  EXPECT_EQ(s.read_file("/proc/sys/kernel/panic"), "42\n");
  EXPECT_EQ(s.run("cat /proc/sys/vm/swappiness").out, "7\n");
  EXPECT_EQ(host_file("/proc/sys/kernel/panic"), host_panic);
  EXPECT_EQ(host_file("/proc/sys/vm/swappiness"), host_swappiness);

  // The network part is the namespace's real one.
  const std::string host_fwd = host_file("/proc/sys/net/ipv4/ip_forward");
  // Picks the value the host does not have, so that neither check can pass by coincidence: a host
  // at 1 gets 0 written inside, anything else gets 1.
  const std::string flip = host_fwd == "1\n" ? "0" : "1";
  EXPECT_EQ(s.run("sysctl -qw net.ipv4.ip_forward=" + flip).status, 0);
  EXPECT_EQ(s.read_file("/proc/sys/net/ipv4/ip_forward"), flip + "\n");
  EXPECT_EQ(host_file("/proc/sys/net/ipv4/ip_forward"), host_fwd);

  // Namespaced ones answer for the sandbox.
  s.run("hostname gw1");
  EXPECT_EQ(s.read_file("/proc/sys/kernel/hostname"), "gw1\n");
}

TEST(Fixture, FixturesCoverKernelFiles) {
  sbx::Sandbox s;
  s.fixture("/proc/cpuinfo", "model name\t: Broadcom BCM4708\n");
  EXPECT_EQ(s.run("grep -c BCM4708 /proc/cpuinfo").out, "1\n");
  s.fixture("/sys/class/net/lo/address", "00:11:22:33:44:55\n");
  EXPECT_EQ(s.read_file("/sys/class/net/lo/address"), "00:11:22:33:44:55\n");

  // A file the kernel does not have here: its directory is shadowed, the
  // rest of the directory stays visible.
  s.fixture("/proc/sys/net/ipv4/conf/vlan1/rp_filter", "1\n");
  EXPECT_EQ(s.run("cat /proc/sys/net/ipv4/conf/vlan1/rp_filter").out, "1\n");
  auto lo = s.run("cat /proc/sys/net/ipv4/conf/lo/forwarding");
  EXPECT_EQ(lo.status, 0) << lo.err;
  // The vlan1 directory is already shadowed by the rp_filter fixture. A second file must join it
  // there without hiding the first.
  s.fixture("/proc/sys/net/ipv4/conf/vlan1/forwarding", "0\n");
  EXPECT_EQ(s.read_file("/proc/sys/net/ipv4/conf/vlan1/forwarding"), "0\n");
  EXPECT_EQ(s.read_file("/proc/sys/net/ipv4/conf/vlan1/rp_filter"), "1\n");

  s.fixture("/proc/sys/dev/wl0/board", "nvram\n");
  EXPECT_EQ(s.read_file("/proc/sys/dev/wl0/board"), "nvram\n");

  // Through /proc/net the file would exist for one process only: refused.
  EXPECT_THROW(s.fixture("/proc/net/arp", "IP address\n"), std::runtime_error);

  // Outside /proc and /sys the file is simply placed.
  s.fixture("/jffs/etc/config", "x\n");
  EXPECT_EQ(s.read_file("/jffs/etc/config"), "x\n");
}

TEST(Recorder, RecordsArgumentVectorsAndExitsAsTold) {
  sbx::Sandbox s;
  s.recorder("insmod", exiting(3));
  s.recorder("ledtool", {}, {"/usr/sbin/ledtool"});
  // The vector starts with argv[0], as the recorder reports it. The rest are bytes that a log
  // split on spaces, tabs or lines would garble, along with an empty argument that must not
  // vanish.
  const std::vector<std::string> awkward = {"insmod", "a b", "tab\there", "nl\nline", "q\"uote",
                                            "back\\slash", "", "ctl\x01\x7f", "ünï"};
  EXPECT_EQ(s.exec(awkward).status, 3);
  EXPECT_EQ(s.run("insmod second").status, 3);
  EXPECT_EQ(s.exec({"/usr/sbin/ledtool", "1", "on"}).status, 0);
  EXPECT_EQ(s.exec({"ledtool", "2"}).status, 0);

  auto calls = s.recorded("insmod");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], awkward);
  EXPECT_EQ(calls[1], (std::vector<std::string>{"insmod", "second"}));
  EXPECT_EQ(s.recorded("ledtool"),
            (std::vector<std::vector<std::string>>{{"/usr/sbin/ledtool", "1", "on"}, {"ledtool", "2"}}));
  EXPECT_TRUE(s.recorded("hotplug").empty());
}

TEST(Recorder, SideEffectRunsWithTheArguments) {
  sbx::Sandbox s;
  // The side effect is a shell script given the call's own arguments. For "vconfig add vlan2", $0
  // is vconfig, $1 is add and $2 is vlan2, so a bridge named vlan2 appears and /tmp/side holds the
  // whole command.
  s.recorder("vconfig", exiting(0, "ip link add \"$2\" type bridge; echo \"$0 $*\" > /tmp/side"));
  EXPECT_EQ(s.run("vconfig add vlan2").status, 0);
  EXPECT_EQ(s.read_file("/tmp/side"), "vconfig add vlan2\n");
  EXPECT_EQ(s.run("ip link show vlan2").status, 0);
}

TEST(Recorder, StayAliveIsFoundByNameAndKillable) {
  sbx::Sandbox s;
  s.recorder("udhcpc", daemon());
  s.recorder("hostapd", daemon(true));
  ASSERT_EQ(s.run("udhcpc -i vlan2").status, 0);
  ASSERT_EQ(s.run("hostapd /tmp/wl0.conf").status, 0);

  for (const char *pidof : {"pidof", "busybox pidof"}) {
    auto r = s.run(std::string(pidof) + " udhcpc");
    EXPECT_EQ(r.status, 0) << pidof;
    EXPECT_FALSE(r.out.empty()) << pidof;
  }
  const std::string pid = s.run("pidof udhcpc").out;
  EXPECT_EQ(s.read_file("/proc/" + pid.substr(0, pid.find('\n')) + "/comm"), "udhcpc\n");

  // A reload signal is recorded and survived; SIGTERM ends it.
  EXPECT_EQ(s.run("kill -HUP $(pidof udhcpc)").status, 0);
  EXPECT_EQ(s.run("sleep 0.1; pidof udhcpc >/dev/null").status, 0);
  EXPECT_EQ(s.run("killall udhcpc").status, 0);
  // Looks up to 50 times, 0.05 s apart, and exits 0 once pidof finds nothing, or 1 after about 2.5
  // s. Waiting for the end also means SIGTERM has been handled before the signal list is read
  // below, which is in order of arrival.
  EXPECT_EQ(s.run("for i in $(seq 50); do pidof udhcpc >/dev/null || exit 0; sleep 0.05; done; exit 1").status, 0);
  EXPECT_EQ(s.recorder_signals("udhcpc"), (std::vector<int>{SIGHUP, SIGTERM}));

  // One that ignores SIGTERM needs SIGKILL.
  s.run("kill -TERM $(pidof hostapd); sleep 0.2");
  EXPECT_EQ(s.run("pidof hostapd >/dev/null").status, 0);
  s.run("kill -KILL $(pidof hostapd)");
  EXPECT_EQ(s.run("for i in $(seq 50); do pidof hostapd >/dev/null || exit 0; sleep 0.05; done; exit 1").status, 0);
}

TEST(Fixture, SyslogIsCaptured) {
  sbx::Sandbox s;
  EXPECT_EQ(s.run("logger -t sbxtag 'syslogd successfully stopped'").status, 0);
  EXPECT_EQ(s.run("busybox logger -t bbtag -p daemon.err 'from busybox'").status, 0);
  std::string log;
  // Messages may show up after logger has returned, so this polls for up to a second. It waits for
  // the tag of the second message, since the first was sent earlier.
  for (int i = 0; i < 50 && log.find("bbtag") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log = s.syslog();
  }
  EXPECT_NE(log.find("sbxtag"), std::string::npos) << log;
  EXPECT_NE(log.find("syslogd successfully stopped"), std::string::npos) << log;
  // The number is facility times 8 plus severity: daemon is 3 and err is 3, so 3 * 8 + 3 = 27.
  EXPECT_NE(log.find("<27>"), std::string::npos) << log;  // daemon.err
  EXPECT_NE(log.find("from busybox"), std::string::npos) << log;
  // One message a line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(Fixture, LinkedSandboxesReachEachOther) {
  sbx::Sandbox router, client;
  router.link("eth1", client, "eth0");
  ASSERT_EQ(router.run("ip addr add 192.168.1.1/24 dev eth1 && ip link set eth1 up").status, 0);
  ASSERT_EQ(client.run("ip addr add 192.168.1.100/24 dev eth0 && ip link set eth0 up").status, 0);
  auto r = client.run("busybox ping -c 1 -W 3 192.168.1.1");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(router.run("busybox ping -c 1 -W 3 192.168.1.100").status, 0);
  EXPECT_EQ(access("/sys/class/net/eth1", F_OK), -1);
}

TEST(Fixture, EverythingEndsWithTheSandbox) {
  pid_t init, daemon_host_pid = -1;
  {
    sbx::Sandbox s;
    init = s.host_pid();
    s.recorder("pppd", daemon(true));
    s.run("pppd");
    // The daemon as the host sees it: the newest child of init's namespace.
    std::string host = host_file("/proc/" + std::to_string(init) + "/task/" + std::to_string(init) + "/children");
    std::istringstream in(host);
    pid_t p;
    while (in >> p)
      if (host_file("/proc/" + std::to_string(p) + "/comm") == "pppd\n") daemon_host_pid = p;
    // A failure here leaves the test, so the -1 that means not found never reaches host_alive.
    ASSERT_GT(daemon_host_pid, 0) << host;
    EXPECT_TRUE(host_alive(init));
  }
  // Checked at once, without polling: the destructor must have ended and reaped init by the time
  // the scope closes, as a zombie would still count as alive.
  EXPECT_FALSE(host_alive(init));
  EXPECT_FALSE(host_alive(daemon_host_pid));
}

TEST(Fixture, SandboxDiesWithTheProcessThatMadeIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    close(fds[0]);
    sbx::Sandbox s;
    pid_t p = s.host_pid();
    (void)!write(fds[1], &p, sizeof p);
    pause();
    _exit(0);
  }
  // With its own copy of the write end open, the parent's read would block forever if the owner
  // died before writing.
  close(fds[1]);
  pid_t init = -1;
  ASSERT_EQ(read(fds[0], &init, sizeof init), static_cast<ssize_t>(sizeof init));
  close(fds[0]);
  ASSERT_TRUE(host_alive(init));
  // SIGKILL runs no destructors, so the sandbox has to go without any help from its owner's code.
  // Its end is not tied to the waitpid below, which reaps only the owner, hence the wait of up to
  // 5 seconds.
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  EXPECT_TRUE(gone_within(init, std::chrono::seconds(5)));
}
