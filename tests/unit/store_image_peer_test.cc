// The store image is the same file on every build: an image committed by
// the development host's program loads in the board's (32-bit ARM, under
// qemu-arm) and the reverse. Each side runs the other build's unit tests as
// the peer, which does the half of the exchange its environment names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store.h"
#include "platform/store_paths.h"

namespace {

// Lengths past 16 bits and bytes past 7, so that a width or sign slip in
// the header or the walk over the pairs shows.
std::vector<std::pair<std::string, std::string>> shared_pairs() {
  std::vector<std::pair<std::string, std::string>> v = {
      {"empty", ""},
      {"lan_ipaddr", "192.168.1.1"},
      {"wl0_ssid", "caf\xc3\xa9 \xff\x80"},
      {"wan_lease", "4294967295"},
  };
  std::string big;
  for (int i = 0; big.size() < 70000; i++) big += std::to_string(i * 7919) + ' ';
  v.emplace_back("big", big);
  for (int i = 0; i < 300; i++) v.emplace_back("key" + std::to_string(i), std::string(i % 37, 'a' + i % 26));
  return v;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class StoreDir {
 public:
  StoreDir() {
    char t[] = "/tmp/rc_peer_XXXXXX";
    if (mkdtemp(t)) path = t;
  }
  ~StoreDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  StoreDir(const StoreDir &) = delete;
  StoreDir &operator=(const StoreDir &) = delete;
  std::string path;
};

// The shared pairs set and committed to image.
::testing::AssertionResult write_image(const std::string &dir, const std::string &image) {
  nvram_use_paths((dir + "/live.w").c_str(), image.c_str());
  for (const auto &[k, v] : shared_pairs())
    if (nvram_set(k.c_str(), v.c_str()) < 0) return ::testing::AssertionFailure() << "cannot set " << k;
  if (nvram_commit() < 0) return ::testing::AssertionFailure() << "commit failed";
  return ::testing::AssertionSuccess();
}

// The image loaded as at boot (no live store yet) holds exactly the shared
// pairs.
::testing::AssertionResult read_image(const std::string &dir, const std::string &image) {
  nvram_use_paths((dir + "/live.r").c_str(), image.c_str());
  size_t used = 0;
  nvram_usage(&used, nullptr);
  size_t expected = 0;
  for (const auto &[k, v] : shared_pairs()) {
    const char *got = nvram_get(k.c_str());
    if (!got || got != v) return ::testing::AssertionFailure() << k << " not loaded as written";
    expected += k.size() + v.size() + 2;
  }
  if (used != expected) return ::testing::AssertionFailure() << "holds " << used << " bytes, not " << expected;
  return ::testing::AssertionSuccess();
}

// Runs one half in the peer build, which then does only that half; success
// only if that one test ran and passed (a filter that matches nothing also
// exits 0).
::testing::AssertionResult run_peer(const std::string &half, const std::string &image, const std::string &dir) {
  std::string out = dir + "/peer.out";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    setenv("RC_PEER_HALF", half.c_str(), 1);
    setenv("RC_PEER_IMAGE", image.c_str(), 1);
    std::vector<const char *> argv;
    if (*RC_PEER_EMULATOR) argv.push_back(RC_PEER_EMULATOR);
    argv.insert(argv.end(), {RC_PEER_UNIT_TESTS, "--gtest_filter=StoreImagePeer.SameImageLoadsOnTheOtherBuild", nullptr});
    execv(argv[0], const_cast<char *const *>(argv.data()));
    _exit(127);
  }
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) != pid) return ::testing::AssertionFailure() << "cannot run the peer";
  std::string text = slurp(out);
  if (!WIFEXITED(st) || WEXITSTATUS(st) || text.find("[  PASSED  ] 1 test.") == std::string::npos)
    return ::testing::AssertionFailure() << "peer " << half << " failed:\n" << text;
  return ::testing::AssertionSuccess();
}

TEST(StoreImagePeer, SameImageLoadsOnTheOtherBuild) {
  const char *half = getenv("RC_PEER_HALF"), *image = getenv("RC_PEER_IMAGE");
  if (half && image) {
    StoreDir d;
    EXPECT_TRUE(std::string(half) == "Write" ? write_image(d.path, image) : read_image(d.path, image));
    return;
  }
  if (access(RC_PEER_UNIT_TESTS, X_OK) || (*RC_PEER_EMULATOR && access(RC_PEER_EMULATOR, X_OK)))
    GTEST_SKIP() << "no peer build at " RC_PEER_UNIT_TESTS;
  StoreDir d;
  ASSERT_FALSE(d.path.empty());
  std::string ours = d.path + "/ours.img", theirs = d.path + "/theirs.img";

  ASSERT_TRUE(write_image(d.path, ours));
  EXPECT_TRUE(run_peer("Read", ours, d.path));

  ASSERT_TRUE(run_peer("Write", theirs, d.path));
  EXPECT_TRUE(read_image(d.path, theirs));
  EXPECT_TRUE(slurp(ours) == slurp(theirs)) << "the two builds write different images of the same pairs";
}

}  // namespace
