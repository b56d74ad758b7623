// Process lookup by name, on children this test forks and names itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/proc.h"

namespace {

// Names carry the test's pid: ctest runs several of these processes at once.
std::string unique(const char *stem) { return stem + std::to_string(getpid()); }

// A child that renames itself and waits to be killed; returns once the new
// name is visible.
pid_t named_child(const std::string &name) {
  int ready[2];
  if (pipe(ready)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    prctl(PR_SET_NAME, name.c_str());
    char c = 1;
    (void)!write(ready[1], &c, 1);
    for (;;) pause();
  }
  // Only the child holds the write end: a child that dies before it is
  // ready ends the read instead of hanging it.
  close(ready[1]);
  char c;
  bool named = pid > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (pid > 0 && !named) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

int reap(pid_t pid) {
  int st;
  if (waitpid(pid, &st, 0) != pid) return -1;
  return WIFSIGNALED(st) ? WTERMSIG(st) : -1;
}

TEST(Pidof, FindsByKernelName) {
  std::string name = unique("rcu");
  EXPECT_EQ(pidof(name.c_str()), -1);
  pid_t child = named_child(name);
  ASSERT_GT(child, 0);
  EXPECT_EQ(pidof(name.c_str()), child);
  EXPECT_EQ(pidof((name + "x").c_str()), -1);
  EXPECT_EQ(pidof(name.substr(1).c_str()), -1);
  kill(child, SIGKILL);
  reap(child);
  EXPECT_EQ(pidof(name.c_str()), -1);
}

TEST(Pidof, LongNamesMatchWhatTheKernelKeeps) {
  std::string name = unique("rc_unit_long_name_");  // longer than 15
  pid_t child = named_child(name);
  ASSERT_GT(child, 0);
  EXPECT_EQ(pidof(name.c_str()), child);
  kill(child, SIGKILL);
  reap(child);
}

TEST(Pidof, FindsByProgramPath) {
  std::string name = unique("rcdaemon");
  std::string argv0 = "/opt/router/bin/" + name;
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", argv0.c_str(), "30", static_cast<char *>(nullptr));
    _exit(127);
  }
  pid_t found = -1;
  for (int i = 0; i < 200 && found < 0; i++, usleep(10000)) found = pidof(name.c_str());
  EXPECT_EQ(found, child);
  kill(child, SIGKILL);
  reap(child);
}

TEST(Pidof, IgnoresZombiesAndItself) {
  std::string name = unique("rcz");
  pid_t child = named_child(name);
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
  siginfo_t info;
  ASSERT_EQ(waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);  // a zombie now
  EXPECT_EQ(pidof(name.c_str()), -1);
  reap(child);

  char old[16] = "";
  prctl(PR_GET_NAME, old);
  std::string self = unique("rcself");
  prctl(PR_SET_NAME, self.c_str());
  EXPECT_EQ(pidof(self.c_str()), -1);
  EXPECT_EQ(killall(self.c_str(), SIGTERM), -1);
  prctl(PR_SET_NAME, old);
}

TEST(Killall, SignalsEveryMatch) {
  std::string name = unique("rck");
  EXPECT_EQ(killall(name.c_str(), SIGTERM), -1);
  pid_t a = named_child(name), b = named_child(name), other = named_child(unique("rco"));
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(other, 0);
  EXPECT_EQ(killall(name.c_str(), SIGTERM), 0);
  EXPECT_EQ(reap(a), SIGTERM);
  EXPECT_EQ(reap(b), SIGTERM);
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "a process of another name was hit";
  kill(other, SIGKILL);
  reap(other);
  EXPECT_EQ(pidof(""), -1);
  EXPECT_EQ(pidof(nullptr), -1);
}

}  // namespace
