// Command runners: exit statuses, output files, timeouts, no shell between
// the caller and the program, and the quoting helper for the shell lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/run.h"

namespace {

// Runs small real programs through the command runners and checks the status, output file and pid
// that come back. The fixture makes a new temporary directory before a test and removes it
// afterwards; a test has a runner write to a file in it through path() and gets the text back
// through read(). The first tests drive _evalpid and its variadic wrappers, the next ones the
// helpers that go through a shell, and the last ones argv_builder, which collects words and hands
// them to the same kind of run. Background runs leave the child to the test, which has to kill and
// reap it.
class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array, not a
    // pointer to a literal.
    char t[] = "/tmp/rc_run_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  // A file that was not created reads as an empty string, so callers compare with the exact text
  // they expect.
  std::string read(const std::string &name) {
    std::ifstream f(dir + "/" + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string path(const std::string &name) { return dir + "/" + name; }
  std::string dir;
};

TEST_F(Run, ExitStatuses) {
  EXPECT_EQ(eval_va("/bin/true", nullptr), 0);
  EXPECT_EQ(eval_va("false", nullptr), 1);  // found on PATH
  EXPECT_EQ(eval_va("/bin/sh", "-c", "exit 42", nullptr), 42);
  // $$ is the shell's own pid, so the shell dies of the signal. Death by signal is reported as 128
  // plus its number, here 128 + 15 = 143.
  EXPECT_EQ(eval_va("/bin/sh", "-c", "kill -TERM $$", nullptr), 128 + SIGTERM);
  // A program that cannot be started gives -1, which no exit status can be, since those lie in 0
  // to 255.
  EXPECT_EQ(eval_va("/nonexistent/program", nullptr), -1);
  EXPECT_EQ(eval_va_silence("/nonexistent/program", nullptr), -1);
  char *none[] = {nullptr};
  EXPECT_EQ(_evalpid(none, nullptr, 0, nullptr), -1);
}

TEST_F(Run, OutputFiles) {
  std::string out = path("out");
  // One word goes to stdout and one to stderr. Both must appear in the file in the order written,
  // which needs the two streams to share one file offset.
  char *hello[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                   const_cast<char *>("echo out; echo err >&2"), nullptr};
  ASSERT_EQ(_evalpid(hello, (">" + out).c_str(), 0, nullptr), 0);
  EXPECT_EQ(read("out"), "out\nerr\n");
  // The prefix picks the mode: ">>" keeps the 8 bytes of the first run and adds 8 more, while ">"
  // and a bare path start the file afresh.
  ASSERT_EQ(_evalpid(hello, (">>" + out).c_str(), 0, nullptr), 0);
  EXPECT_EQ(read("out"), "out\nerr\nout\nerr\n");
  char *one[] = {const_cast<char *>("/bin/echo"), const_cast<char *>("x"), nullptr};
  ASSERT_EQ(_evalpid(one, out.c_str(), 0, nullptr), 0);
  EXPECT_EQ(read("out"), "x\n") << "a plain path truncates";
  // The parent directory does not exist, so the output file cannot be opened and the run as a
  // whole counts as failed.
  EXPECT_EQ(_evalpid(one, path("no/dir/file").c_str(), 0, nullptr), -1);
}

TEST_F(Run, NoShellBetweenCallerAndProgram) {
  std::string marker = path("touched");
  // A shell would create the marker from this text in three ways: the $( ) substitution, the
  // backticks and the redirection. Passed straight to exec it is a single argument, which echo
  // prints unchanged.
  std::string nasty = "$(touch " + marker + "); `touch " + marker + "` | > " + marker + " '\"*";
  char *argv[] = {const_cast<char *>("/bin/echo"), nasty.data(), nullptr};
  ASSERT_EQ(_evalpid(argv, path("out").c_str(), 0, nullptr), 0);
  EXPECT_EQ(read("out"), nasty + "\n");
  EXPECT_EQ(access(marker.c_str(), F_OK), -1) << "a metacharacter was interpreted";
}

TEST_F(Run, TimeoutKillsTheChild) {
  char *argv[] = {const_cast<char *>("/bin/sleep"), const_cast<char *>("30"), nullptr};
  time_t start = time(nullptr);
  // The limit is in seconds. SIGKILL is 9, so the expected status is 137, and the loose bound of
  // 10 seconds below still tells a kill from a sleep that ran its full 30.
  EXPECT_EQ(_evalpid(argv, nullptr, 1, nullptr), 128 + SIGKILL);
  EXPECT_LT(time(nullptr) - start, 10);
  char *quick[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>("exit 3"),
                   nullptr};
  EXPECT_EQ(_evalpid(quick, nullptr, 5, nullptr), 3);
}

// Milliseconds on a clock that setting the system time does not move. The LL suffix makes the
// product 64 bits wide even where time_t is 32.
long long monotonic_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// A timeout is a duration, not a count of clock ticks: each run starts in
// the middle of a second, where a whole-second clock would kill half a
// second early.
TEST_F(Run, TimeoutIsAtLeastItsMilliseconds) {
  // The timeout is in seconds, the lower bound in milliseconds. With exec, sleep takes over the
  // shell's pid, so the kill hits the sleeper itself and leaves no orphan; the last row ends by
  // itself inside its limit and must keep its own status.
  struct Case {
    const char *command;
    int timeout;
    int status;
    long long at_least_ms;
  } cases[] = {
      {"exec sleep 5", 1, 128 + SIGKILL, 1000},
      {"exec sleep 5", 2, 128 + SIGKILL, 2000},
      {"sleep 0.3; exit 4", 1, 4, 300},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command);
    long long now = monotonic_ms();
    // Brings the clock to 500 ms past a second: at 200 the wait is 1300 % 1000 = 300, at 700 it is
    // 800. The result stays below 1000, so tv_nsec stays in its legal range.
    long long wait = (1500 - now % 1000) % 1000;
    struct timespec d = {0, static_cast<long>(wait) * 1000000};
    nanosleep(&d, nullptr);
    char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"), const_cast<char *>(c.command),
                    nullptr};
    long long start = monotonic_ms();
    EXPECT_EQ(_evalpid(argv, nullptr, c.timeout, nullptr), c.status);
    EXPECT_GE(monotonic_ms() - start, c.at_least_ms);
  }
}

TEST_F(Run, BackgroundGivesThePid) {
  char *argv[] = {const_cast<char *>("/bin/sleep"), const_cast<char *>("30"), nullptr};
  pid_t pid = -1;
  // With a pid pointer the runner returns 0 once the child is started and stores its pid, instead
  // of waiting for the exit status.
  ASSERT_EQ(_evalpid(argv, nullptr, 0, &pid), 0);
  ASSERT_GT(pid, 0);
  // WNOHANG gives 0 only for a child that exists and has not ended; if the runner had already
  // reaped it, the call would give -1.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "still running";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int st;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(st));
}

// What the test runner itself passed down without close-on-exec is not the
// program's doing; anything else beyond 0-2 leaked from here.
TEST_F(Run, ChildInheritsNoDescriptorOfOurs) {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A second descriptor at 100 or above catches a leak that a check of the low numbers alone would
  // miss.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 100);
  ASSERT_GE(high, 100);
  char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                  const_cast<char *>("ls /proc/$$/fd"), nullptr};
  ASSERT_EQ(_evalpid(argv, path("fds").c_str(), 0, nullptr), 0);
  std::istringstream fds(read("fds"));
  for (int n; fds >> n;) {
    if (n <= 2) continue;
    // The number is looked up in this process. One opened here has FD_CLOEXEC set, so seeing it in
    // the child is a leak; a number not open here at all gives -1 and fails too.
    int flags = fcntl(n, F_GETFD);
    EXPECT_TRUE(flags >= 0 && !(flags & FD_CLOEXEC)) << "descriptor " << n << " leaked";
  }
  close(high);
  close(fd);
}

TEST_F(Run, ShellLines) {
  std::string out = path("sh");
  EXPECT_EQ(sysprintf("echo %d %s > %s", 7, "seven", shquote(out).c_str()), 0);
  EXPECT_EQ(read("sh"), "7 seven\n");
  // The result is the decoded exit status, not the raw wait status, which would be 5 << 8 = 1280.
  EXPECT_EQ(ost_system("exit 5"), 5);
}

TEST_F(Run, ShquoteSurvivesTheShell) {
  const char *nasty[] = {"plain",      "",          "it's",        "'",          "''",
                         "a b  c",     "$(id)",     "`id`",        "\"dq\" \\",  "semi;colon&amp|pipe",
                         "new\nline",  "*?[a]~",    "-n",          "trailing\\", "\t tab"};
  for (const char *s : nasty) {
    std::string out = path("q");
    // The doubled percent leaves a literal %s for the shell's printf, so the word is data and not
    // a format. No newline is added, which lets the file be compared byte for byte.
    ASSERT_EQ(sysprintf("printf %%s %s > %s", shquote(s).c_str(), shquote(out).c_str()), 0) << s;
    EXPECT_EQ(read("q"), s);
  }
  // A single quote cannot be escaped inside single quotes: the string is closed, \' is added, and
  // the string is opened again.
  EXPECT_EQ(shquote("it's"), "'it'\\''s'");
}

}  // namespace

namespace {

// A word that merely contains a registered secret is replaced whole, so psk=xs3cr3ty becomes ***
// and not even its key is shown. Other words are quoted only where a shell would need it.
TEST(LoggedLine, QuotesWordsAndHidesSecrets) {
  log_mask_secret("s3cr3t");
  log_mask_secret("");
  char *argv[] = {const_cast<char *>("/usr/sbin/pppd"), const_cast<char *>("user"), const_cast<char *>("bob"),
                  const_cast<char *>("password"), const_cast<char *>("s3cr3t"), const_cast<char *>("psk=xs3cr3ty"),
                  const_cast<char *>("two words"), const_cast<char *>(""), const_cast<char *>("it's"), nullptr};
  EXPECT_EQ(loggable_command(argv), "/usr/sbin/pppd user bob password *** *** 'two words' '' 'it'\\''s'");
}

}  // namespace

namespace {

class Builder : public Run {};

// What exec received, one bracketed word a line.
constexpr const char *print_words = "for w; do printf '[%s]\\n' \"$w\"; done";

TEST_F(Builder, ExecGetsExactlyTheWordsGiven) {
  std::string value = "it's \"quoted\"; rm -rf / | $(id) `id` *";
  argv_builder a("/bin/sh");
  // The word after the script becomes $0, which the loop does not visit. The program and these
  // three words are the 4 added to the size of the given list below.
  a.add("-c", print_words, "sh");
  a.add("plain", "two  words", value, std::string_view("view"));
  a.add("");
  a.add_if(true, "-kept", "both");
  a.add_if(false, "-dropped", "both");
  // The formatted text stays one word even though it contains a blank.
  a.addf("%d:%s", 7, "x y");
  const std::vector<std::string> given = {"plain", "two  words", value, "view", "", "-kept", "both", "7:x y"};
  ASSERT_EQ(a.words().size(), 4 + given.size());

  char **argv = a.argv();
  for (size_t i = 0; i < a.words().size(); i++) EXPECT_EQ(argv[i], a.words()[i]);
  EXPECT_EQ(argv[a.words().size()], nullptr) << "null-ended";

  ASSERT_EQ(a.run(path("out").c_str()), 0);
  std::string expected;
  for (const std::string &w : given) expected += "[" + w + "]\n";
  EXPECT_EQ(read("out"), expected);
}

TEST_F(Builder, RunnersPassOutfileTimeoutAndPid) {
  EXPECT_EQ(argv_builder("/bin/sh").add("-c", "exit 4").run(), 4);
  EXPECT_EQ(argv_builder("/nonexistent/program").log_run(), -1);
  EXPECT_EQ(argv_builder("/bin/echo").add("logged").log_run((">" + path("log")).c_str()), 0);
  EXPECT_EQ(read("log"), "logged\n");
  EXPECT_EQ(argv_builder("/bin/sleep").add("30").run(nullptr, 1), 128 + SIGKILL);

  pid_t pid = -1;
  ASSERT_EQ(argv_builder("/bin/sleep").add("30").run_bg(&pid), 0);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "not waited for";
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
}

TEST(BuilderLoggedLine, MasksSecretsAndQuotes) {
  log_mask_secret("pa55word");
  argv_builder a("/usr/sbin/pppd");
  // Index 0 is the program, so the password is word 4, which must still reach exec unmasked.
  a.add("user", "bob", "password", "pa55word").addf("key=%s", "xpa55wordx").add("a;b", "");
  EXPECT_EQ(a.loggable(), "/usr/sbin/pppd user bob password *** *** 'a;b' ''");
  EXPECT_EQ(a.words()[4], "pa55word") << "only the logged line is masked";
}

}  // namespace
