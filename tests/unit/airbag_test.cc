// The crash breadcrumb, in children that crash on purpose.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/crash.h"

namespace {

// Each test has its own directory, and the forked child inherits the path of the crash file in it.
class Airbag : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/rc_airbag_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    crashfile = dir + "/crash.log";
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }

  // Returns the signal the child died of; pid receives the child's pid.
  int crash(const std::string &crumb, int sig, pid_t *pid) {
    *pid = fork();
    // The child sets two steps so the log can show that the later one replaces the earlier. It
    // reaches _exit only if the signal did not kill it, and crash() then returns -1.
    if (*pid == 0) {
      airbag_set_crashfile(crashfile.c_str());
      airbag_init();
      airbag_setpostinfo("earlier step");
      airbag_setpostinfo(crumb.c_str());
      if (sig == SIGABRT)
        abort();
      else
        raise(sig);
      _exit(0);
    }
    int st;
    if (waitpid(*pid, &st, 0) != *pid || !WIFSIGNALED(st)) return -1;
    return WTERMSIG(st);
  }

  std::string log() {
    std::ifstream f(crashfile);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  std::string dir, crashfile;
};

// Both children write to one file, so this also checks appending; crash() waits for the first
// before the second starts.
TEST_F(Airbag, RecordsTheLastStepAndDiesOfTheSignal) {
  pid_t a, b;
  EXPECT_EQ(crash("start_firewall", SIGSEGV, &a), SIGSEGV);
  EXPECT_EQ(crash("start_lan", SIGABRT, &b), SIGABRT);
  EXPECT_EQ(log(), "rc[" + std::to_string(a) + "]: signal 11 in start_firewall\n" + "rc[" + std::to_string(b) +
                       "]: signal 6 in start_lan\n");
}

// Of the 300 characters, 127 must survive, and the line must still end in a newline.
TEST_F(Airbag, KeepsALongBreadcrumbBounded) {
  pid_t pid;
  ASSERT_EQ(crash(std::string(300, 'x'), SIGBUS, &pid), SIGBUS);
  EXPECT_EQ(log(), "rc[" + std::to_string(pid) + "]: signal 7 in " + std::string(127, 'x') + "\n");
}

}  // namespace
