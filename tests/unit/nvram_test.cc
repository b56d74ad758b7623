// The settings store in process, in a directory of its own: the readers'
// semantics, the size limit, snapshots, the image and its corruption, and
// processes sharing the live store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store.h"
#include "platform/store_paths.h"

namespace {

// Messages caught from the store since the last clear. It is shared by all tests in this file, so
// SetUp empties it.
std::vector<std::string> logged;
void capture(const char *msg) { logged.emplace_back(msg); }

// Reads the file's bytes as they are. A file that cannot be opened gives an empty string.
std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void spit(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
}

// The whole store as one string for comparing before and after. nvram_getall writes each pair as
// "key=value" and a NUL, with an empty string after the last one; the result keeps the NULs
// between pairs but not that final one.
std::string all_pairs() {
  std::string buf(nvram_size(), '\0');
  if (nvram_getall(buf.data(), buf.size()) < 0) return "<getall failed>";
  size_t end = 0;
  while (buf[end]) end += strlen(buf.data() + end) + 1;
  return buf.substr(0, end);
}

// Gives each test an empty store of its own and catches what the store logs. Tests act as other
// processes through in_child and as later ones through new_process.
class Nvram : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvram_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    live = dir + "/live";
    // No test creates the etc directory, yet the commits below have to succeed.
    image = dir + "/etc/nvram.img";
    logged.clear();
    // Set before the paths, so that anything logged while the new store is opened is already
    // caught.
    nvram_use_logger(capture);
    nvram_use_paths(live.c_str(), image.c_str());
    size_t used;
    // With nothing stored, the free space is the whole limit; the size tests compute their values
    // from it.
    nvram_usage(&used, &space);
    ASSERT_EQ(used, 0u);
  }
  void TearDown() override {
    nvram_use_logger(nullptr);
    std::filesystem::remove_all(dir);
  }
  // As a process started later sees the store: a fresh view of the same
  // live store, or with the live store gone, of the image.
  void new_process(bool after_reboot) {
    if (after_reboot) std::filesystem::remove_all(live);
    nvram_use_paths(live.c_str(), image.c_str());
  }
  std::string log_text() {
    std::string s;
    for (auto &l : logged) s += l + "\n";
    return s;
  }

  std::string dir, live, image;
  size_t space = 0;  // the size limit, all of it free at first
};

// Runs fn in a child process; true when it exited 0.
bool in_child(const std::function<bool()> &fn) {
  pid_t pid = fork();
  // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent, which
  // could print test output twice.
  if (pid == 0) _exit(fn() ? 0 : 1);
  int status;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Values shared by the reader tests, each with one oddity: an empty value, mixed and outer
// whitespace, trailing letters, leading blanks, numbers beyond int either way, and a leading zero.
void fill_readers() {
  ASSERT_EQ(nvram_set("one", "1"), 0);
  ASSERT_EQ(nvram_set("blank", ""), 0);
  ASSERT_EQ(nvram_set("ifs", " eth0 eth1\twlan0.1 "), 0);
  ASSERT_EQ(nvram_set("junk", "12abc"), 0);
  ASSERT_EQ(nvram_set("neg", "  -7"), 0);
  ASSERT_EQ(nvram_set("huge", "99999999999"), 0);
  ASSERT_EQ(nvram_set("tiny", "-99999999999"), 0);
  ASSERT_EQ(nvram_set("word", "abc"), 0);
  ASSERT_EQ(nvram_set("zero1", "01"), 0);
}

// nvram_get tells the two apart, null for unset and "" for empty, while nvram_safe_get gives ""
// for both. Likewise nvram_empty is true for both, and only nvram_exists separates them.
TEST_F(Nvram, UnsetAndEmptyStayApart) {
  fill_readers();
  EXPECT_EQ(nvram_get("nosuch"), nullptr);
  EXPECT_STREQ(nvram_safe_get("nosuch"), "");
  ASSERT_NE(nvram_get("blank"), nullptr);
  EXPECT_STREQ(nvram_get("blank"), "");
  struct {
    const char *key;
    int exists, empty;
  } cases[] = {{"one", 1, 0}, {"blank", 1, 1}, {"nosuch", 0, 1}};
  for (auto &c : cases) {
    // The !! turns any nonzero answer into 1, since callers may rely only on zero or nonzero.
    EXPECT_EQ(!!nvram_exists(c.key), c.exists) << c.key;
    EXPECT_EQ(!!nvram_empty(c.key), c.empty) << c.key;
  }
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "12abc"
// is 12 and "abc" is 0. Unset and empty are 0 as well, and values out of range stop at INT_MAX or
// INT_MIN.
TEST_F(Nvram, Integers) {
  fill_readers();
  struct {
    const char *key;
    int value;
  } cases[] = {{"one", 1},          {"blank", 0},         {"nosuch", 0},  {"junk", 12},
               {"neg", -7},         {"huge", INT_MAX},    {"tiny", INT_MIN}, {"word", 0},
               {"zero1", 1}};
  for (auto &c : cases) EXPECT_EQ(nvram_geti(c.key), c.value) << c.key;
}

// A match compares the whole value. An unset key matches nothing, not even "", and a null value
// matches nothing either. The inverted forms are the exact opposite, so they are true for an unset
// key.
TEST_F(Nvram, Matches) {
  fill_readers();
  struct {
    const char *key, *value;
    int match;
  } text[] = {{"one", "1", 1},   {"one", "2", 0},       {"blank", "", 1},
              {"nosuch", "", 0}, {"nosuch", "x", 0},    {"one", nullptr, 0},
              {"word", "ab", 0}, {"word", "abcd", 0}};
  for (auto &c : text) {
    EXPECT_EQ(!!nvram_match(c.key, c.value), c.match) << c.key << " " << (c.value ? c.value : "null");
    EXPECT_EQ(!!nvram_invmatch(c.key, c.value), !c.match) << c.key;
  }
  // Integers are matched by their decimal text, not by the value nvram_geti would read: "01" does
  // not match 1, "  -7" does not match -7, and a blank or unset key does not match 0.
  struct {
    const char *key;
    int n, match;
  } ints[] = {{"one", 1, 1},   {"one", 0, 0},    {"zero1", 1, 0}, {"neg", -7, 0},
              {"word", 0, 0},  {"nosuch", 0, 0}, {"blank", 0, 0}};
  for (auto &c : ints) {
    EXPECT_EQ(!!nvram_matchi(c.key, c.n), c.match) << c.key << " " << c.n;
    EXPECT_EQ(!!nvram_invmatchi(c.key, c.n), !c.match) << c.key;
  }
}

// Words are split at spaces and tabs and compared whole, so "wlan0" is not found in "wlan0.1". An
// empty or blank word is never found.
TEST_F(Nvram, WordsInValues) {
  fill_readers();
  struct {
    const char *key, *word;
    int has;
  } cases[] = {{"ifs", "eth0", 1},  {"ifs", "eth1", 1}, {"ifs", "wlan0.1", 1},
               {"ifs", "wlan0", 0}, {"ifs", "eth", 0},  {"ifs", "", 0},
               {"ifs", " ", 0},     {"nosuch", "x", 0}, {"word", "abc", 1}};
  for (auto &c : cases) EXPECT_EQ(!!nvhas(c.key, c.word), c.has) << c.key << " '" << c.word << "'";
}

TEST_F(Nvram, DefaultsFillUnsetKeysOnly) {
  ASSERT_EQ(nvram_set("set", "mine"), 0);
  EXPECT_STREQ(nvram_default_get("set", "def"), "mine");
  EXPECT_STREQ(nvram_default_get("fresh", "def"), "def");
  EXPECT_STREQ(nvram_get("fresh"), "def");
  EXPECT_EQ(nvram_default_geti("count", 5), 5);
  EXPECT_STREQ(nvram_get("count"), "5");
  // The first call stored 5, so a different default given later no longer counts.
  EXPECT_EQ(nvram_default_geti("count", 9), 5);
  // An empty default stays unset, so a later reader's own default holds.
  EXPECT_STREQ(nvram_default_get("bridged", ""), "");
  EXPECT_EQ(nvram_get("bridged"), nullptr);
  EXPECT_STREQ(nvram_default_get("bridged", "1"), "1");

  // Matching against a default is a read: it leaves the key unset.
  EXPECT_TRUE(nvram_default_match("m", "on", "on"));
  EXPECT_FALSE(nvram_default_match("m", "off", "on"));
  EXPECT_TRUE(nvram_default_matchi("mi", 3, 3));
  EXPECT_FALSE(nvram_default_matchi("mi", 4, 3));
  EXPECT_EQ(nvram_get("m"), nullptr);
  EXPECT_EQ(nvram_get("mi"), nullptr);
  ASSERT_EQ(nvram_set("m", "off"), 0);
  EXPECT_TRUE(nvram_default_match("m", "off", "on"));

  // A default that cannot be stored is still the answer.
  EXPECT_STREQ(nvram_default_get("bad key", "def"), "def");
}

// The n-forms build the key from a format, and the value comes before the format. The prefix form
// joins prefix and name with an underscore, but an empty prefix adds none.
TEST_F(Nvram, FormattedAndPrefixedKeys) {
  ASSERT_EQ(nvram_nset("up", "wl%d_%s", 0, "radio"), 0);
  ASSERT_EQ(nvram_nseti(11, "wl%d_channel", 0), 0);
  EXPECT_STREQ(nvram_get("wl0_radio"), "up");
  EXPECT_STREQ(nvram_nget("wl%d_radio", 0), "up");
  EXPECT_STREQ(nvram_nget("wl%d_radio", 1), "");
  EXPECT_EQ(nvram_ngeti("wl%d_channel", 0), 11);
  EXPECT_TRUE(nvram_nmatch("up", "wl%d_radio", 0));
  EXPECT_FALSE(nvram_nmatch("down", "wl%d_radio", 0));
  EXPECT_EQ(nvram_default_ngeti(6, "wl%d_channel", 1), 6);
  // nvram_default_ngeti stored its default, just as the unformatted form does.
  EXPECT_STREQ(nvram_get("wl1_channel"), "6");
  EXPECT_STREQ(nvram_prefix_get("radio", "wl0"), "up");
  EXPECT_STREQ(nvram_prefix_get("wl0_radio", ""), "up");
  EXPECT_STREQ(nvram_prefix_get("radio", "wl9"), "");

  // A formatted key too long to be one is refused, not cut to a shorter key.
  std::string longer(140, 'k');
  // Stores something under the first 128 characters, the longest key allowed. If the 140-character
  // key were cut to fit, the read below would return "cut" instead of "".
  ASSERT_EQ(nvram_set(longer.substr(0, 128).c_str(), "cut"), 0);
  errno = 0;
  EXPECT_EQ(nvram_nset("x", "%s", longer.c_str()), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_STREQ(nvram_nget("%s", longer.c_str()), "");
}

TEST_F(Nvram, KeysAreCheckedValuesAreNot) {
  ASSERT_EQ(nvram_set("keep", "1"), 0);
  std::string before = all_pairs();
  // A key has 1 to 128 bytes and no '=', blank, tab, newline, control character or DEL. Each
  // refused set gives -1 with EINVAL and leaves the store as it was.
  for (std::string key : {std::string(), std::string("a=b"), std::string("a b"),
                          std::string("a\tb"), std::string("a\nb"), std::string("a\x01"),
                          std::string("a\x7f"), std::string(129, 'k')}) {
    errno = 0;
    EXPECT_EQ(nvram_set(key.c_str(), "v"), -1) << key;
    EXPECT_EQ(errno, EINVAL) << key;
  }
  EXPECT_EQ(nvram_set(nullptr, "v"), -1);
  EXPECT_EQ(all_pairs(), before);

  std::string bytes;
  // Every byte a C string can hold, which is all but NUL.
  for (int c = 1; c < 256; c++) bytes += static_cast<char>(c);
  std::string values[] = {"", "a=b=c", "line1\nline2\n", bytes, std::string(65536, 'v')};
  std::string key128(128, 'k');
  for (auto &v : values) {
    ASSERT_EQ(nvram_set(key128.c_str(), v.c_str()), 0);
    EXPECT_EQ(nvram_safe_get(key128.c_str()), v);
  }
  new_process(false);
  // A fresh view of the live store gives the last value written, the one of 65536 bytes.
  EXPECT_EQ(nvram_safe_get(key128.c_str()), values[4]);
}

TEST_F(Nvram, UnsetAndClear) {
  ASSERT_EQ(nvram_set("a", "1"), 0);
  ASSERT_EQ(nvram_set("b", "2"), 0);
  EXPECT_EQ(nvram_unset("a"), 0);
  EXPECT_EQ(nvram_get("a"), nullptr);
  // Unsetting a key that is already unset succeeds.
  EXPECT_EQ(nvram_unset("a"), 0);
  EXPECT_EQ(nvram_safe_unset("a"), 0);
  EXPECT_EQ(nvram_safe_unset("b"), 0);
  EXPECT_EQ(nvram_get("b"), nullptr);
  ASSERT_EQ(nvram_set("c", "3"), 0);
  ASSERT_EQ(nvram_clear(), 0);
  EXPECT_EQ(all_pairs(), "");
  new_process(false);
  EXPECT_EQ(nvram_get("c"), nullptr);
  size_t used = 1, left = 0;
  nvram_usage(&used, &left);
  // Clearing gives back all the space, including what overwritten and unset values took.
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(left, space);
}

TEST_F(Nvram, GetallListsEveryPairOnce) {
  ASSERT_EQ(nvram_set("b", "2"), 0);
  ASSERT_EQ(nvram_set("a", "x=y"), 0);
  ASSERT_EQ(nvram_set("c", ""), 0);
  ASSERT_EQ(nvram_set("b", "22"), 0);
  ASSERT_EQ(nvram_unset("c"), 0);
  ASSERT_EQ(nvram_set("d", "two\nlines"), 0);
  // The NULs inside need the explicit size: 6 bytes for a, 5 for b and 12 for d make 23. The
  // rewritten b appears once with its new value, and the unset c not at all. Here key order and
  // order of last write are the same.
  const std::string expect("a=x=y\0b=22\0d=two\nlines\0", 23);
  // Filled with X so that the closing NUL checked below must have been written by nvram_getall.
  std::string buf(nvram_size(), 'X');
  ASSERT_EQ(nvram_getall(buf.data(), buf.size()), 0);
  EXPECT_EQ(buf.substr(0, expect.size() + 1), expect + '\0');

  size_t used, left;
  nvram_usage(&used, &left);
  EXPECT_EQ(used, expect.size());
  EXPECT_EQ(used + left, space);

  char small[8];
  // Eight bytes cannot hold the 23 of the list, so the call fails instead of giving part of it.
  EXPECT_EQ(nvram_getall(small, sizeof small), -1);
}

TEST_F(Nvram, SizeLimitLeavesStoreUnchanged) {
  // "big=" + value + NUL fills the store to the byte, with "a=1\0" beside it.
  ASSERT_EQ(nvram_set("a", "1"), 0);
  // 4 bytes are taken by "a=1" with its NUL, and 5 by "big=" and the NUL after its value.
  std::string exact(space - 4 - 5, 'v');
  ASSERT_EQ(nvram_set("big", exact.c_str()), 0);
  size_t used, left;
  nvram_usage(&used, &left);
  EXPECT_EQ(left, 0u);
  std::string before = all_pairs();

  const std::string longer = exact + "v";
  // With no byte free, each fails: an empty "new" still needs 5 bytes for "new=" and its NUL, and
  // the other two grow by a single byte.
  struct {
    const char *key, *value;
  } too_much[] = {{"new", ""}, {"a", "12"}, {"big", longer.c_str()}};
  for (auto &c : too_much) {
    errno = 0;
    EXPECT_EQ(nvram_set(c.key, c.value), -1) << c.key;
    EXPECT_EQ(errno, ENOSPC) << c.key;
  }
  EXPECT_EQ(all_pairs(), before);
  new_process(false);
  EXPECT_EQ(all_pairs(), before);

  // Shrinking or replacing with the same size still works when full.
  EXPECT_EQ(nvram_set("a", "2"), 0);
  // This has to come before the next line, as it frees the room that "new" needs.
  EXPECT_EQ(nvram_set("big", "small"), 0);
  EXPECT_EQ(nvram_set("new", "fits now"), 0);
}

// Pointers from nvram_get must stay readable with their old text after the key is overwritten,
// after the log has been rewritten, and after another process clears the store.
TEST_F(Nvram, HandedOutStringsOutliveChanges) {
  ASSERT_EQ(nvram_set("k", "first"), 0);
  const char *first = nvram_get("k");
  ASSERT_EQ(nvram_set("k", "second"), 0);
  const char *second = nvram_get("k");
  // Enough rewriting of one key to wrap the log several times over.
  std::string filler(200000, 'f');
  for (int i = 0; i < 40; i++) {
    // Makes each value differ from the one before, so that no set can be passed over as unchanged.
    // The 40 rounds write about 8 MB.
    filler[0] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(nvram_set("filler", filler.c_str()), 0);
  }
  ASSERT_TRUE(in_child([] { return nvram_set("k", "from child") == 0 && nvram_clear() == 0 &&
                                   nvram_set("k", "third") == 0; }));
  EXPECT_STREQ(nvram_get("k"), "third");
  EXPECT_EQ(nvram_get("filler"), nullptr);
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(second, "second");
}

// nvram_states compares the listed keys with their snapshot and then records the present values,
// so a change is reported once and the next call is false. Having no snapshot counts as a change.
TEST_F(Nvram, StateSnapshots) {
  ASSERT_EQ(nvram_set("lan_ipaddr", "192.168.1.1"), 0);
  ASSERT_EQ(nvram_set("lan_netmask", "255.255.255.0"), 0);
  const char *list = "lan_ipaddr lan_netmask  lan_proto";
  EXPECT_TRUE(nvram_states(list));  // nothing recorded yet
  EXPECT_FALSE(nvram_states(list));
  ASSERT_EQ(nvram_set("lan_netmask", "255.255.0.0"), 0);
  EXPECT_TRUE(nvram_states(list));
  EXPECT_FALSE(nvram_states(list));
  // Unset and set-to-empty are changes too.
  ASSERT_EQ(nvram_set("lan_proto", ""), 0);
  EXPECT_TRUE(nvram_states(list));
  ASSERT_EQ(nvram_unset("lan_proto"), 0);
  EXPECT_TRUE(nvram_states(list));
  EXPECT_FALSE(nvram_states(list));

  // Each list and each key has its own snapshot.
  EXPECT_TRUE(nvram_states("lan_ipaddr"));
  EXPECT_TRUE(nvram_state_change("lan_ipaddr"));
  EXPECT_FALSE(nvram_state_change("lan_ipaddr"));
  EXPECT_FALSE(nvram_states("lan_ipaddr"));
  // All three snapshots that cover this key, the long list's, the short list's and the key's own,
  // report the change separately; reading one does not use up the others.
  ASSERT_EQ(nvram_set("lan_ipaddr", "10.0.0.1"), 0);
  EXPECT_TRUE(nvram_state_change("lan_ipaddr"));
  EXPECT_TRUE(nvram_states(list));
  EXPECT_TRUE(nvram_states("lan_ipaddr"));

  // Dropping a snapshot makes the next comparison report a change again. Dropping one that was
  // never recorded is no error.
  EXPECT_EQ(nvram_delstates(list), 0);
  EXPECT_TRUE(nvram_states(list));
  EXPECT_EQ(nvram_delstates("never recorded"), 0);

  // Kept beside the store, not in it, and seen by other processes.
  EXPECT_EQ(all_pairs().find("lan_proto"), std::string::npos);
  EXPECT_EQ(all_pairs().find("state"), std::string::npos);
  EXPECT_FALSE(std::filesystem::is_empty(live + "/states"));
  // The child finds no change because it compares with the snapshot the parent recorded.
  EXPECT_TRUE(in_child([list] { return !nvram_states(list); }));
}

// nvram_states_diff returns whether there is a snapshot to compare with, not whether something
// changed. Changes go into the vector, which is replaced on true and left alone on false.
TEST_F(Nvram, StatesDiffComparesWithoutRecording) {
  // wan_proto is listed twice on purpose, as the changes are expected in list order with repeats
  // kept. The double space matters further down.
  const char *list = "wan_proto lan_ipaddr  lan_proto wan_proto";
  // The stale entry shows both sides: it must survive the call that finds no snapshot and be gone
  // after the one that finds no changes.
  std::vector<nvram_key_change> changed{{"stale", "x", "y"}};
  EXPECT_FALSE(nvram_states_diff(list, &changed));  // nothing recorded yet
  EXPECT_EQ(changed.size(), 1u);                    // left alone when there is no snapshot
  ASSERT_EQ(nvram_set("wan_proto", "dhcp"), 0);
  ASSERT_EQ(nvram_set("lan_ipaddr", "192.168.1.1"), 0);
  ASSERT_TRUE(nvram_states(list));
  ASSERT_TRUE(nvram_states_diff(list, &changed));
  EXPECT_TRUE(changed.empty());

  ASSERT_EQ(nvram_set("wan_proto", "pppoe"), 0);
  ASSERT_EQ(nvram_unset("lan_ipaddr"), 0);
  ASSERT_EQ(nvram_set("lan_proto", ""), 0);
  std::string dir = live + "/states";
  // Paths and contents of all snapshot files, so that a changed, added or removed file would show.
  auto files = [&] {
    std::string all;
    for (auto &e : std::filesystem::directory_iterator(dir)) all += e.path().string() + "\n" + slurp(e.path());
    return all;
  };
  std::string recorded = files();
  // Asked again and again, it reads the same and records nothing.
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(nvram_states_diff(list, &changed));
    ASSERT_EQ(changed.size(), 4u);
    struct want {
      const char *key;
      // nullopt stands for unset. lan_proto goes from unset to set but empty, which has to be
      // reported as a change.
      std::optional<std::string> from, to;
    } const expected[] = {{"wan_proto", "dhcp", "pppoe"},
                          {"lan_ipaddr", "192.168.1.1", std::nullopt},
                          {"lan_proto", std::nullopt, ""},
                          {"wan_proto", "dhcp", "pppoe"}};
    for (size_t k = 0; k < changed.size(); k++) {
      EXPECT_EQ(changed[k].key, expected[k].key) << k;
      EXPECT_EQ(changed[k].old_value, expected[k].from) << k;
      EXPECT_EQ(changed[k].new_value, expected[k].to) << k;
    }
  }
  EXPECT_EQ(files(), recorded);
  // The change is still there for the dispatcher's own comparison.
  EXPECT_TRUE(nvram_states(list));
  ASSERT_TRUE(nvram_states_diff(list, &changed));
  EXPECT_TRUE(changed.empty());

  // Only this very list's snapshot counts; a dropped or damaged one is none.
  EXPECT_FALSE(nvram_states_diff("wan_proto lan_ipaddr lan_proto wan_proto", &changed));
  // Damages each snapshot in place. nvram_states then treats the damaged one like a missing one:
  // it reports a change and records anew, so the call after it is false.
  for (auto &e : std::filesystem::directory_iterator(dir)) spit(e.path(), slurp(e.path()) + "=extra");
  EXPECT_FALSE(nvram_states_diff(list, &changed));
  EXPECT_TRUE(nvram_states(list));
  EXPECT_FALSE(nvram_states(list));
  EXPECT_EQ(nvram_delstates(list), 0);
  EXPECT_FALSE(nvram_states_diff(list, &changed));
}

// Judges keys by name alone, so it needs no store. The telling word counts at the end, also before
// a number as in "ddns_passwd_2" or "wl0_key1", and in upper case. In "sshd_passwd_auth" it stands
// in the middle and does not count, and "" and "_2" hold no word at all.
TEST(NvramSecrets, KeysHoldingSecrets) {
  const std::pair<const char *, bool> cases[] = {
      {"http_passwd", true},         {"ddns_passwd", true},        {"ddns_passwd_2", true},
      {"ppp_passwd", true},          {"pppoe_passwd", true},       {"openvpn_password", true},
      {"wl0_wpa_psk", true},         {"wl0.1_wpa_psk", true},      {"wl0_key1", true},
      {"sshd_ed25519_host_key", true}, {"proftpd_sharedkey", true}, {"snmpd_rocommunity", true},
      {"wps_pin", true},             {"radius_secret", true},      {"wl_passphrase", true},
      {"openvpn_tlsauth", true},     {"MACTELNETD_PASSWD", true},
      {"sshd_passwd_auth", false},   {"pptp_pass", false},         {"http_username", false},
      {"sshd_authorized_keys", false}, {"lan_ipaddr", false},      {"ddns_enable", false},
      {"wan_proto", false},          {"", false},                  {"_2", false},
  };
  for (const auto &[key, secret] : cases) EXPECT_EQ(nvram_secret_key(key), secret) << key;
}

TEST_F(Nvram, CommitSurvivesReboot) {
  std::string bytes;
  for (int c = 1; c < 256; c++) bytes += static_cast<char>(c);
  ASSERT_EQ(nvram_set("wan_proto", "dhcp"), 0);
  ASSERT_EQ(nvram_set("rc_startup", "#!/bin/sh\necho a=b\n"), 0);
  ASSERT_EQ(nvram_set("bin", bytes.c_str()), 0);
  ASSERT_EQ(nvram_set("gone", "x"), 0);
  ASSERT_EQ(nvram_unset("gone"), 0);
  ASSERT_EQ(nvram_commit(), 0);
  // Taken between the commit and the next set, so it is what the image should bring back; "after"
  // must be lost.
  std::string saved = all_pairs();
  ASSERT_EQ(nvram_set("after", "not committed"), 0);

  new_process(true);
  EXPECT_EQ(all_pairs(), saved);
  EXPECT_EQ(nvram_safe_get("bin"), bytes);
  EXPECT_TRUE(logged.empty()) << log_text();
  // Only the owner may read or write the image, as settings include passwords.
  EXPECT_EQ(std::filesystem::status(image).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Lists the image's directory: a successful commit leaves nothing there but the image, so no
  // temporary file.
  std::vector<std::string> beside;
  for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(image).parent_path()))
    beside.push_back(e.path().string());
  EXPECT_EQ(beside, std::vector<std::string>{image});
}

TEST_F(Nvram, MissingImageStartsEmptySilently) {
  EXPECT_EQ(all_pairs(), "");
  // Reading was enough to create the live store, although there was no image to fill it from.
  EXPECT_TRUE(std::filesystem::exists(live));
  EXPECT_TRUE(logged.empty()) << log_text();
}

TEST_F(Nvram, CorruptImageIsNamedAndStartsEmpty) {
  ASSERT_EQ(nvram_set("wan_proto", "pppoe"), 0);
  ASSERT_EQ(nvram_set("ppp_passwd", "secret"), 0);
  ASSERT_EQ(nvram_commit(), 0);
  const std::string good = slurp(image);
  // Makes sure the offsets used below fall inside the file.
  ASSERT_GT(good.size(), 16u);

  // Each damage starts from the good image, passed by value. The offsets hit chosen places: byte 0
  // is in the magic, 4 in the version, 13 in the checksum, and the third from the end in the data.
  // A change to the header's layout has to be followed here.
  struct {
    const char *name;
    std::function<std::string(std::string)> damage;
    const char *cause;
  } cases[] = {
      {"flipped data byte", [](std::string s) { s[s.size() - 3] ^= 0x20; return s; },
       "checksum mismatch"},
      {"flipped checksum", [](std::string s) { s[13] ^= 1; return s; }, "checksum mismatch"},
      {"truncated data", [](std::string s) { return s.substr(0, s.size() - 5); },
       "length does not match"},
      {"appended junk", [](std::string s) { return s + "x"; }, "length does not match"},
      {"torn header", [](std::string s) { return s.substr(0, 10); }, "shorter than its header"},
      {"empty file", [](std::string) { return std::string(); }, "shorter than its header"},
      {"bad magic", [](std::string s) { s[0] = 'X'; return s; }, "bad magic"},
      {"newer version", [](std::string s) { s[4] = 9; return s; }, "unknown version"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    spit(image, c.damage(good));
    logged.clear();
    // The image is read only when the live store is gone, so it is removed for each case.
    new_process(true);
    EXPECT_EQ(all_pairs(), "");
    // Exactly one message for each damaged image, holding both the cause and the image's path.
    ASSERT_EQ(logged.size(), 1u) << log_text();
    EXPECT_NE(logged[0].find(c.cause), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find(image), std::string::npos) << logged[0];
  }
}

TEST_F(Nvram, BackupAndRestore) {
  ASSERT_EQ(nvram_set("a", "1"), 0);
  ASSERT_EQ(nvram_set("b", "x\ny"), 0);
  std::string backup = dir + "/cfg.bin";
  ASSERT_EQ(nvram_backup(backup.c_str()), 0);
  std::string saved = all_pairs();
  ASSERT_EQ(nvram_set("a", "2"), 0);
  ASSERT_EQ(nvram_set("c", "3"), 0);
  // A restore replaces the store and does not merge into it: a is 1 again, and c, set after the
  // backup, is gone.
  ASSERT_EQ(nvram_restore(backup.c_str(), 0), 0);
  EXPECT_EQ(all_pairs(), saved);
  EXPECT_TRUE(in_child([&] { return all_pairs() == saved; }));

  // Makes the store differ from the backup, so that a refused restore which still changed
  // something would show.
  ASSERT_EQ(nvram_set("c", "3"), 0);
  std::string current = all_pairs();
  std::string damaged = slurp(backup);
  damaged[damaged.size() - 2] ^= 1;
  std::string bad = dir + "/bad.bin";
  spit(bad, damaged);
  logged.clear();
  // A damaged backup, a missing file and a file of another kind: each is refused with one logged
  // message, and the store stays as it is.
  for (const std::string &path : {bad, dir + "/missing.bin", std::string("/proc/self/status")}) {
    EXPECT_EQ(nvram_restore(path.c_str(), 0), -1) << path;
    EXPECT_EQ(all_pairs(), current) << path;
  }
  EXPECT_EQ(logged.size(), 3u) << log_text();
  EXPECT_NE(log_text().find("checksum mismatch"), std::string::npos) << log_text();
  errno = 0;
  // The backup is good this time; the second argument alone causes the refusal.
  EXPECT_EQ(nvram_restore(backup.c_str(), 1), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(all_pairs(), current);
}

TEST_F(Nvram, ValuesIntoFiles) {
  ASSERT_EQ(nvram_set("script", "#!/bin/sh\necho hi\n"), 0);
  std::string path = dir + "/out";
  spit(path, std::string(1000, 'o'));  // a longer old file is replaced, not overwritten
  // The three writers do the same work but differ in the order of path and key.
  struct {
    const char *name;
    std::function<int()> write;
  } writers[] = {
      {"write_nvram", [&] { return write_nvram(path.c_str(), "script"); }},
      {"writenvram", [&] { return writenvram("script", path.c_str()); }},
      {"nvram2file", [&] { return nvram2file("script", path.c_str()); }},
  };
  for (auto &w : writers) {
    SCOPED_TRACE(w.name);
    // The old content is much longer than the new, so any of it left behind would show in the
    // comparison.
    spit(path, std::string(1000, 'o'));
    ASSERT_EQ(w.write(), 0);
    EXPECT_EQ(slurp(path), "#!/bin/sh\necho hi\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file may hold a secret, so it is readable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(write_nvram((dir + "/no/such/dir").c_str(), "script"), -1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            2);  // live and out: no temp file left behind

  char *mem = nullptr;
  size_t len = 0;
  FILE *f = open_memstream(&mem, &len);
  ASSERT_EQ(fwritenvram("script", f), 0);
  // An unset key writes nothing and is no error, so the stream holds just the script.
  ASSERT_EQ(fwritenvram("nosuch", f), 0);
  // mem and len are only sure to be up to date after a flush or close, and the buffer then belongs
  // to the caller, who frees it.
  fclose(f);
  EXPECT_EQ(std::string(mem, len), "#!/bin/sh\necho hi\n");
  free(mem);
}

TEST_F(Nvram, OtherProcessesSeeSetsAtOnce) {
  ASSERT_EQ(nvram_set("k", "parent"), 0);
  // Read once before the child writes, so that a value remembered by this process would show up as
  // stale below.
  EXPECT_STREQ(nvram_get("k"), "parent");
  ASSERT_TRUE(in_child([] { return nvram_set("k", "child") == 0 && nvram_set("new", "1") == 0; }));
  EXPECT_STREQ(nvram_get("k"), "child");
  EXPECT_STREQ(nvram_get("new"), "1");
  ASSERT_TRUE(in_child([] { return nvram_unset("k") == 0; }));
  EXPECT_EQ(nvram_get("k"), nullptr);
  ASSERT_TRUE(in_child([] { return nvram_match("new", "1") && nvram_get("k") == nullptr; }));
}

TEST_F(Nvram, ConcurrentWritersLoseNothing) {
  // Each writer also rewrites a large key of its own, so the log wraps and
  // the live pairs move to the other area while the others keep appending.
  constexpr int writers = 16, keys = 250;
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; w++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string big(4000, static_cast<char>('a' + w));
      // A failed assertion in a child would not reach the parent's results, so failures are
      // gathered here and passed on as the exit status.
      bool ok = true;
      for (int k = 0; k < keys; k++) {
        // k stays below 1000, so each value is unique to its writer and key: writer 3 stores 3007
        // under "w3_k7".
        ok &= nvram_nset(std::to_string(w * 1000 + k).c_str(), "w%d_k%d", w, k) == 0;
        if (k % 2 == 0) {
          big[k % big.size()] = 'x';
          ok &= nvram_nset(big.c_str(), "big%d", w) == 0;
        }
      }
      _exit(ok ? 0 : 1);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Counted instead of asserted one by one, so that a lost area gives one number and not up to
  // 4000 failures.
  int missing = 0;
  for (int w = 0; w < writers; w++)
    for (int k = 0; k < keys; k++)
      missing += !nvram_nmatch(std::to_string(w * 1000 + k).c_str(), "w%d_k%d", w, k);
  EXPECT_EQ(missing, 0);
  // The same check through a fresh view, which has to find all the pairs from the live store
  // alone.
  new_process(false);
  missing = 0;
  for (int w = 0; w < writers; w++)
    for (int k = 0; k < keys; k++)
      missing += !nvram_nmatch(std::to_string(w * 1000 + k).c_str(), "w%d_k%d", w, k);
  EXPECT_EQ(missing, 0);
}

TEST_F(Nvram, ReadersNeverSeeTornValues) {
  // Values large enough that the writers move the log between areas every
  // few sets while the reader copies it.
  constexpr size_t size = 400000;
  ASSERT_EQ(nvram_set("v", std::string(size, 'a').c_str()), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int torn = 0, reads = 0;
    // The second condition makes sure of at least one read, even if the writers finish before the
    // reader starts.
    while (!nvram_exists("done") || reads == 0) {
      std::string v = nvram_safe_get("v");
      // Each value written is one letter repeated size times, so a wrong length or a second letter
      // means a mix of two values.
      torn += v.size() != size || v.find_first_not_of(v[0]) != std::string::npos;
      reads++;
    }
    _exit(torn ? 1 : 0);
  }
  // A failed assertion below must not leave the reader spinning.
  struct reaper {
    pid_t pid;
    ~reaper() {
      // With WNOHANG, 0 means the child is still running. It is then killed and waited for, so
      // that no zombie is left.
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } guard{reader};
  std::vector<pid_t> writers;
  for (int w = 0; w < 4; w++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 40; i++)
        ok &= nvram_set("v", std::string(size, static_cast<char>('b' + (w * 40 + i) % 24)).c_str()) == 0;
      _exit(ok ? 0 : 1);
    }
    writers.push_back(pid);
  }
  int status;
  for (pid_t pid : writers) {
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Ends the reader's loop. It is set only after the writers have exited, so the reader runs for
  // as long as they write.
  ASSERT_EQ(nvram_set("done", "1"), 0);
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  // The reader has been waited for, so its pid is no longer ours and the guard must leave it
  // alone.
  guard.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a torn value";
}

TEST_F(Nvram, AsyncCommitLandsInTheImage) {
  ASSERT_EQ(nvram_set("async", "yes"), 0);
  ASSERT_EQ(nvram_async_commit(), 0);
  // The commit finishes in the background, so wait for it up to 500 times 10 ms, or 5 seconds.
  // Existence is taken as the sign that it is done, which requires the image to appear whole.
  for (int i = 0; i < 500 && !std::filesystem::exists(image); i++) usleep(10000);
  ASSERT_TRUE(std::filesystem::exists(image));
  new_process(true);
  EXPECT_STREQ(nvram_get("async"), "yes");
}

}  // namespace

namespace {

// A fresh process answers its first reads from the log itself and later
// ones from an index: both must agree on overwritten and unset keys, and
// strings handed out by either stay valid.
TEST_F(Nvram, FirstReadsAndIndexedReadsAgree) {
  ASSERT_EQ(nvram_set("k", "one"), 0);
  ASSERT_EQ(nvram_set("k", "two"), 0);
  ASSERT_EQ(nvram_set("kk", "longer key"), 0);
  ASSERT_EQ(nvram_set("gone", "x"), 0);
  ASSERT_EQ(nvram_unset("gone"), 0);
  ASSERT_EQ(nvram_set("back", "a"), 0);
  ASSERT_EQ(nvram_unset("back"), 0);
  ASSERT_EQ(nvram_set("back", "again"), 0);
  new_process(false);
  // Comes from the very first read of the fresh view and is checked again after the key has been
  // overwritten.
  const char *early = nvram_safe_get("k");
  std::vector<std::string> seen;
  // Twelve rounds of five keys, meant to start on the log and end on the index. "kk" begins like
  // "k" and must not be confused with it, and "k=" is no key although the stored pair's text
  // begins with it.
  for (int round = 0; round < 12; round++)
    for (const char *key : {"k", "kk", "gone", "back", "k="})
      seen.push_back(nvram_get(key) ? nvram_get(key) : "<unset>");
  // The step is the number of keys in the loop above, and the offsets follow their order; a key
  // added there changes both.
  for (size_t i = 0; i < seen.size(); i += 5) {
    EXPECT_EQ(seen[i], "two") << "read " << i;
    EXPECT_EQ(seen[i + 1], "longer key") << "read " << i;
    EXPECT_EQ(seen[i + 2], "<unset>") << "read " << i;
    EXPECT_EQ(seen[i + 3], "again") << "read " << i;
    EXPECT_EQ(seen[i + 4], "<unset>") << "read " << i;
  }
  ASSERT_EQ(nvram_set("k", "three"), 0);
  EXPECT_STREQ(early, "two");
  EXPECT_STREQ(nvram_safe_get("k"), "three");
}

}  // namespace
