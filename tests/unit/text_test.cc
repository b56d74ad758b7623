// Bounded text helpers and whole-file writes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/file.h"
#include "platform/words.h"

namespace {

// Gives each test its own new directory, removed with all it holds when the test ends.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the Xs.
    char t[] = "/tmp/rc_text_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
  }
  void TearDown() override { ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0); }
  std::string read(const std::string &p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  int entries() {
    int n = 0;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
    return n;
  }
  std::string dir;
};

// The limit counts the whole buffer with its NUL: of 6 bytes "abc" uses 3 and the NUL 1, so only
// "de" fits. The Zs behind show any write past the limit.
TEST(Strncat, BoundedByTheWholeBuffer) {
  char buf[8] = "abc";
  memset(buf + 4, 'Z', 4);
  ost_strncat(buf, 6, "defgh");
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(buf[6], 'Z');
  ost_strncat(buf, 6, "x");
  EXPECT_STREQ(buf, "abcde");
  char unended[4] = {'a', 'b', 'c', 'd'};
  ost_strncat(unended, sizeof unended, "x");
  EXPECT_EQ(memcmp(unended, "abcd", 4), 0) << "must not write into a full, unended buffer";
}

// The result is the length the full text would have, 8 for "abc-1234", so a result not below the
// buffer's size means it was cut.
TEST(Snprintf, TruncatesAndReportsLength) {
  char buf[6];
  EXPECT_EQ(ost_snprintf(buf, sizeof buf, "%s-%d", "abc", 1234), 8);
  EXPECT_STREQ(buf, "abc-1");
}

TEST(Strspcattach, AppendsWholeWordsOnly) {
  char buf[12] = "";
  strspcattach(buf, sizeof buf, "eth0");
  EXPECT_STREQ(buf, "eth0");
  strspcattach(buf, sizeof buf, "eth1");
  EXPECT_STREQ(buf, "eth0 eth1");
  strspcattach(buf, sizeof buf, "wlan0");  // needs 6 more, 2 left
  EXPECT_STREQ(buf, "eth0 eth1");
  // Blank, "x" and NUL bring the 9 characters to exactly 12 bytes, the whole buffer.
  strspcattach(buf, sizeof buf, "x");
  EXPECT_STREQ(buf, "eth0 eth1 x");
  // An empty word adds no blank either.
  strspcattach(buf, sizeof buf, "");
  EXPECT_STREQ(buf, "eth0 eth1 x");
}

TEST(Chomp, StripsLineEndsAndBlanks) {
  struct {
    const char *in, *out;
  } cases[] = {{"eth0\n", "eth0"}, {"eth0\r\n", "eth0"}, {"a b \t\n\n", "a b"},
               {" lead", " lead"}, {"\n\n", ""},         {"", ""}};
  for (auto &c : cases) {
    char buf[32];
    // Copied first, because chomp shortens the text in place and a literal must not be written to.
    strcpy(buf, c.in);
    EXPECT_STREQ(chomp(buf), c.out);
  }
}

// The second text is shorter, so remains of the first would show.
TEST_F(TempDir, BufToFileReplacesWholeAndLeavesNoTemp) {
  std::string p = dir + "/conf";
  ASSERT_EQ(buf_to_file(p.c_str(), "first version, longer\n"), 0);
  ASSERT_EQ(buf_to_file(p.c_str(), "second\n"), 0);
  EXPECT_EQ(read(p), "second\n");
  EXPECT_EQ(entries(), 1);
  EXPECT_TRUE(f_exists(p.c_str()));
  EXPECT_FALSE(f_exists((dir + "/nothing").c_str()));
}

TEST_F(TempDir, BufToFileFailsWithoutDirectory) {
  EXPECT_EQ(buf_to_file((dir + "/no/such").c_str(), "x"), -1);
  EXPECT_EQ(entries(), 0);
}

// A request for 0 bytes still returns a pointer, so callers never have to take null for a failure.
TEST(Malloc, AbortsWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator reports the failure itself";
#endif
  // No object may span more than PTRDIFF_MAX bytes, whatever the word size;
  // half the address space is no such limit (a 32-bit process may get 2 GiB).
  EXPECT_DEATH(ost_malloc(static_cast<size_t>(PTRDIFF_MAX) + 1), "out of memory");
  void *p = ost_malloc(0);
  EXPECT_NE(p, nullptr);
  free(p);
}

}  // namespace
