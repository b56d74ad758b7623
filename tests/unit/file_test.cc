// The atomic writer and the line writer, in a directory of each test's own.
#include "platform/file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tests the atomic writer, the removal of dead temporaries and the line writer against a real file
// system. Each test on this fixture gets a fresh directory with path as its target, and judges the
// result by listing names, reading modes and reading the text back. Failures that need fewer
// rights or smaller limits happen in a forked child, so the parent can inspect what is left with
// its own rights intact. The umask belongs to the whole process: it is set when the fixture is
// built, and TearDown puts the old one back.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/rc_file_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    path = dir + "/conf";
  }
  void TearDown() override {
    umask(saved_umask);
    // A test may leave a directory without write permission, such as locked at 0555, whose entries
    // an ordinary user could not delete; chmod gives that permission back before rm runs.
    ASSERT_EQ(system(("chmod -R u+w '" + dir + "' && rm -rf '" + dir + "'").c_str()), 0);
  }
  std::set<std::string> entries(const std::string &d) {
    std::set<std::string> names;
    DIR *h = opendir(d.c_str());
    while (struct dirent *e = h ? readdir(h) : nullptr)
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.insert(e->d_name);
    if (h) closedir(h);
    return names;
  }
  // The mask drops the file type bits. A failed stat gives all bits set, which equals no mode a
  // test expects.
  static mode_t mode_of(const std::string &p) {
    struct stat st;
    return stat(p.c_str(), &st) ? static_cast<mode_t>(-1) : st.st_mode & 07777;
  }
  // fn in a child process: its result is the child's exit status.
  static int in_child(const std::function<int()> &fn) {
    pid_t pid = fork();
    // _exit skips exit handlers and stdio flushing, so the child does not repeat the parent's end
    // of program. Only the low 8 bits of the result reach the parent.
    if (pid == 0) _exit(fn());
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string dir, path;
  mode_t saved_umask = umask(022);
};

TEST_F(Files, FinalModeFromTheFirstByteWhateverTheUmask) {
  // The masks pull both ways: 0 lets a too wide creation mode through, 077 would cut 0644 to 0600,
  // and 0777 would cut 0755 to nothing. The mode must come out exact each time, so creation under
  // the umask alone is not enough.
  struct {
    mode_t mode, mask;
    bool existing;  // replaces a file readable by all
  } cases[] = {{0600, 0, false}, {0600, 0, true}, {0644, 077, false}, {0640, 0, true}, {0755, 0777, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << "mode " << c.mode << " umask " << c.mask);
    unlink(path.c_str());
    if (c.existing) {
      ASSERT_EQ(write_file_atomic(path.c_str(), "old\n", 0666), 0);
    }
    umask(c.mask);
    atomic_file f(path, c.mode);
    ASSERT_GE(f.fd(), 0) << strerror(errno);
    // Beside the path, so that the rename cannot cross file systems.
    EXPECT_EQ(f.temp_path().rfind(path + ".", 0), 0u) << f.temp_path();
    EXPECT_EQ(mode_of(f.temp_path()), c.mode) << "before the first byte";
    ASSERT_TRUE(f.write("secret\n"));
    EXPECT_EQ(mode_of(f.temp_path()), c.mode);
    if (c.existing) {
      EXPECT_EQ(file_to_string(path.c_str()), "old\n") << "replaced before the commit";
    }
    ASSERT_EQ(f.commit(), 0);
    EXPECT_EQ(mode_of(path), c.mode);
    EXPECT_EQ(file_to_string(path.c_str()), "secret\n");
    // f is still alive here, so the temporary is gone because of commit and not because of the
    // destructor.
    EXPECT_EQ(entries(dir), std::set<std::string>{"conf"});
  }
}

TEST_F(Files, FailureLeavesTheOldFileAndNoTemporary) {
  std::string big(1 << 16, 'x'), locked = dir + "/locked", sub = dir + "/sub";
  // mkdtemp creates the directory 0700. The child that becomes an ordinary user must be able to
  // pass through it, or EACCES would come from here and not from locked.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  ASSERT_EQ(write_file_atomic((locked + "/conf").c_str(), "old\n", 0644), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  ASSERT_EQ(write_file_atomic(path.c_str(), "old\n", 0644), 0);
  // Each returns whether the write failed as it should (in a child process,
  // which may change its user and limits).
  struct {
    const char *what;
    std::function<bool()> fails;
  } cases[] = {
      {"no directory",
       [&] { return write_file_atomic((dir + "/no/such").c_str(), "x", 0644) == -1 && errno == ENOENT; }},
      {"a directory at the path",
       [&] { return write_file_atomic(sub.c_str(), "x", 0644) == -1 && errno == EISDIR; }},
      {"unwritable directory",
       [&] {
         // Root writes anywhere: the check needs an ordinary user.
         if (geteuid() == 0 && (setgid(65534) || setuid(65534))) return false;
         return write_file_atomic((locked + "/conf").c_str(), "x", 0644) == -1 && errno == EACCES;
       }},
      {"write error (file system full)",
       [&] {
         // Passing the file size limit raises SIGXFSZ, which kills the process by default. With it
         // ignored the write fails with EFBIG instead, as big has 65536 bytes and the limit is
         // 4096.
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = {4096, 4096};
         return !setrlimit(RLIMIT_FSIZE, &small) && write_file_atomic(path.c_str(), big, 0644, true) == -1 &&
                errno == EFBIG;
       }},
      {"not committed",
       [&] {
         // f is local to the lambda, so its destructor runs on return, before in_child calls
         // _exit; the half written temporary must be gone by then.
         atomic_file f(path, 0644);
         return f.write("half\n");
       }},
  };
  std::set<std::string> before = entries(dir), locked_before = entries(locked);
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(in_child([&] { return c.fails() ? 0 : 1; }), 0);
    EXPECT_EQ(entries(dir), before);
    EXPECT_EQ(entries(locked), locked_before);
    EXPECT_TRUE(entries(sub).empty());
    EXPECT_EQ(file_to_string(path.c_str()), "old\n");
    EXPECT_EQ(file_to_string((locked + "/conf").c_str()), "old\n");
  }
}

// Many processes of many threads write one path while a reader reads it:
// every write succeeds, every read and the end result is one whole text.
TEST_F(Files, ConcurrentWritersAllSucceedWithWholeTexts) {
  constexpr int procs = 6, threads = 4, rounds = 30;
  // The letter depends on the writer and the length on writer and round, so a cut or mixed text
  // does not match the one rebuilt from its header. Writer 5 in round 2 has 20657 times the letter
  // f.
  auto text_of = [](int writer, int round) {
    return "writer " + std::to_string(writer) + " round " + std::to_string(round) + "\n" +
           std::string(20000 + writer * 131 + round, static_cast<char>('a' + writer % 26)) + "\nend\n";
  };
  auto whole = [&](const std::string &t) {
    int writer, round;
    return sscanf(t.c_str(), "writer %d round %d", &writer, &round) == 2 && t == text_of(writer, round);
  };
  // Gives the reader a whole text to find from its first read; the children's rounds start at 1.
  ASSERT_EQ(write_file_atomic(path.c_str(), text_of(0, 0), 0644), 0);

  // The writers are forked before the reader thread exists and wait for the
  // start: a fork beside a running thread may inherit a held lock.
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < procs; p++) {
    pid_t pid = fork();
    if (pid == 0) {
      // The read below ends only when no process holds the write end any more, so a child that
      // kept its own copy would wait for ever.
      close(start[1]);
      char c;
      while (read(start[0], &c, 1) < 0 && errno == EINTR) {
      }
      std::atomic<int> failed{0};
      std::vector<std::thread> ts;
      for (int t = 0; t < threads; t++)
        ts.emplace_back([&, t] {
          for (int r = 1; r <= rounds; r++)
            if (write_file_atomic(path.c_str(), text_of(p * threads + t, r), 0644)) failed++;
        });
      for (auto &t : ts) t.join();
      // An exit status holds 8 bits: 256 failures would otherwise read as 0.
      _exit(failed > 255 ? 255 : failed.load());
    }
    // After a failed fork the children already started are still released and reaped; their number
    // is checked at the end.
    if (pid < 0) break;
    children.push_back(pid);
  }
  close(start[0]);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      std::string t = file_to_string(path.c_str());
      if (!whole(t)) torn++;
      reads++;
    }
  });
  // This is the last write end, so closing it gives the waiting children end of file and starts
  // them together.
  close(start[1]);
  for (pid_t pid : children) {
    int status = -1;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed writes: " << WEXITSTATUS(status);
  }
  done = true;
  reader.join();
  EXPECT_EQ(children.size(), static_cast<size_t>(procs));
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_TRUE(whole(file_to_string(path.c_str())));
  EXPECT_EQ(entries(dir), std::set<std::string>{"conf"});
}

TEST_F(Files, DeadTemporariesOfOnePathOnly) {
  // A temporary is the path, a dot and six letters or digits. Only conf.Ab9xYz and conf.000000 fit
  // that for conf; the others differ in length, by a dash, by the missing dot or by the path.
  for (const char *name : {"conf", "conf.Ab9xYz", "conf.000000", "conf.new", "conf.Ab9xY", "conf.Ab9xY-",
                           "conf.Ab9xYz0", "other.Ab9xYz", "confAAb9xYz"})
    ASSERT_EQ(write_file_atomic((dir + "/" + name).c_str(), "x", 0644), 0);
  remove_dead_temps(path.c_str());
  EXPECT_EQ(entries(dir), (std::set<std::string>{"conf", "conf.new", "conf.Ab9xY", "conf.Ab9xY-",
                                                 "conf.Ab9xYz0", "other.Ab9xYz", "confAAb9xYz"}));
}

TEST(ConfigLines, RefusesControlBytesNamingTheSetting) {
  struct {
    std::string value, refusal;
  } cases[] = {
      {"lan\n", "lan_domain \"domain=lan\\x0a\" refused: it holds a newline"},
      {"lan\naddress=/#/6.6.6.6",
       "lan_domain \"domain=lan\\x0aaddress=/#/6.6.6.6\" refused: it holds a newline"},
      {"lan\r", "lan_domain \"domain=lan\\x0d\" refused: it holds a carriage return"},
      {"l\x01n", "lan_domain \"domain=l\\x01n\" refused: it holds a control byte"},
      {"l\x7fn", "lan_domain \"domain=l\\x7fn\" refused: it holds a control byte"},
      {std::string("l\0n", 3), "lan_domain \"domain=l\\x00n\" refused: it holds a control byte"},
      {"\"\\\x1b", "lan_domain \"domain=\\x22\\x5c\\x1b\" refused: it holds a control byte"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.refusal);
    config_lines conf("dnsmasq");
    conf.fixed("# generated");
    EXPECT_FALSE(conf.add("lan_domain", "domain=" + c.value));
    // What a C string can carry is refused through the formatter too.
    if (c.value.find('\0') == std::string::npos) {
      // %s stops at a NUL, so addf would see only the l before it; that case is left to add.
      EXPECT_FALSE(conf.addf("lan_domain", "local=/%s/", c.value.c_str()));
    }
    EXPECT_TRUE(conf.addf("wan_dns", "server=%s", "1.1.1.1"));
    // Refused lines leave nothing in the text, and a good line after them is still taken, while ok
    // goes on reporting the refusal.
    EXPECT_EQ(conf.text(), "# generated\nserver=1.1.1.1\n");
    EXPECT_FALSE(conf.ok());
    ASSERT_GE(conf.refused(), 1u);
    EXPECT_EQ(conf.refusals()[0], c.refusal);
  }
}

TEST(ConfigLines, KeepsTabsUtf8AndLongLines) {
  std::string longname(3000, 'n');
  config_lines conf("smartdns");
  conf.fixed("# a\n# b");
  EXPECT_TRUE(conf.add("dns_list", "server\t1.1.1.1"));
  EXPECT_TRUE(conf.addf("router_name", "name %s", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"));
  EXPECT_TRUE(conf.addf("lan_domain", "domain %s end", longname.c_str()));
  EXPECT_TRUE(conf.add("empty", ""));
  EXPECT_TRUE(conf.ok());
  EXPECT_EQ(conf.refused(), 0u);
  EXPECT_EQ(conf.text(), "# a\n# b\nserver\t1.1.1.1\nname caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\ndomain " +
                             longname + " end\n\n");
}

}  // namespace
