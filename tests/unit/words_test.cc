// Word lists and ">"-separated fields.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/words.h"

namespace {

// Exercises the word walk, the field lookup and has_word on fixed tables and random bytes. This
// helper runs the walk as a caller would: foreach_first fills the buffer, its result goes to
// foreach_last for the next word, and an empty buffer ends the loop. The buffer is shared between
// the calls, so each word is copied out before the next step.
std::vector<std::string> words(const char *list, const char *seps, size_t size) {
  std::vector<std::string> out;
  // At least one byte, so that word[0] can be read even for a size of 0.
  std::vector<char> word(size ? size : 1);
  for (const char *p = foreach_first(list, word.data(), seps, size); word[0];
       p = foreach_last(p, word.data(), seps, size)) {
    out.emplace_back(word.data());
    // Stops a walk that fails to advance, so that it shows up as a wrong list and not as a hang.
    if (out.size() > 100) break;
  }
  return out;
}

using V = std::vector<std::string>;

TEST(Foreach, WalksWords) {
  // size counts the terminator: 5 keeps four letters, so abcdefghij becomes abcd while abcd itself
  // fits whole. A size of 1 has room for the terminator alone, and the empty word ends the walk at
  // once.
  struct {
    const char *list, *seps;
    size_t size;
    V expect;
  } cases[] = {
      {"eth0 eth1 wlan0", " ", 16, {"eth0", "eth1", "wlan0"}},
      {"  eth0   eth1  ", " ", 16, {"eth0", "eth1"}},
      {"", " ", 16, {}},
      {"   ", " ", 16, {}},
      {"a,b;;c", ",;", 16, {"a", "b", "c"}},
      // An overlong word is cut, and its tail does not come back as a word.
      {"abcdefghij k", " ", 5, {"abcd", "k"}},
      {"abcd efgh", " ", 5, {"abcd", "efgh"}},
      {"only", " ", 1, {}},
  };
  for (auto &c : cases) EXPECT_EQ(words(c.list, c.seps, c.size), c.expect) << '"' << c.list << '"';
}

TEST(Foreach, NullListIsEmpty) {
  // Filled beforehand, so the test fails if a null list leaves the buffer untouched; a loop would
  // then take the old text for a word.
  char word[8] = "stale";
  foreach_first(nullptr, word, " ", sizeof word);
  EXPECT_STREQ(word, "");
}

TEST(Getentrybyidx, FieldsArePositionalAndEmptyOnesAbsent) {
  // In "br0>>10" field 1 is empty and so absent, but it keeps its place and 10 stays field 2. With
  // size 6 the long name is cut to avery, and field 2 is still x.
  struct {
    const char *entry;
    int idx;
    size_t size;
    const char *expect;  // nullptr: absent
  } cases[] = {
      {"br0>eth1>10>0>1>100", 0, 32, "br0"},
      {"br0>eth1>10>0>1>100", 1, 32, "eth1"},
      {"br0>eth1>10>0>1>100", 5, 32, "100"},
      {"br0>eth1>10>0>1>100", 6, 32, nullptr},
      {"br0>>10", 1, 32, nullptr},
      {"br0>>10", 2, 32, "10"},
      {"br0>eth1>", 2, 32, nullptr},
      {"", 0, 32, nullptr},
      {"", 1, 32, nullptr},
      {"br0>averyveryverylongname>x", 1, 6, "avery"},
      {"br0>averyveryverylongname>x", 2, 6, "x"},
      {"br0", -1, 32, nullptr},
  };
  for (auto &c : cases) {
    char buf[64];
    // The filler makes a write at buf[size] visible; the buffer is larger than the sizes in the
    // table.
    memset(buf, 'Z', sizeof buf);
    char *r = getentrybyidx(buf, c.size, c.entry, c.idx);
    if (!c.expect) {
      EXPECT_EQ(r, nullptr) << c.entry << " #" << c.idx;
    } else {
      ASSERT_EQ(r, buf) << c.entry << " #" << c.idx;
      EXPECT_STREQ(r, c.expect);
      EXPECT_EQ(buf[c.size], 'Z') << "wrote past size";
    }
  }
}

TEST(Getentrybyidx, AnyOfTheDelimiters) {
  const char *route = "10.0.0.0:255.0.0.0:192.168.1.2:0:br0:x:1F";
  const char *fields[] = {"10.0.0.0", "255.0.0.0", "192.168.1.2", "0", "br0", "x", "1F"};
  char buf[32];
  for (int i = 0; i < 7; i++) EXPECT_STREQ(getentrybyidx_d(buf, sizeof buf, route, i, "><:,"), fields[i]);
  // The fields run from 0 to 6, so 7 is past the end.
  EXPECT_EQ(getentrybyidx_d(buf, sizeof buf, route, 7, "><:,"), nullptr);
  EXPECT_STREQ(getentrybyidx_d(buf, sizeof buf, "a>b<c,d", 3, "><:,"), "d");
  // A size of 0 cannot hold even the terminator, so the answer is null.
  EXPECT_EQ(getentrybyidx(buf, 0, "a>b", 0), nullptr);
}

// Random bytes with plenty of separators: never past the buffer, always
// ended, and the walk always ends.
TEST(Words, RandomInputStaysInBounds) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(1234);
  const char alphabet[] = "ab> ,:\t\x01\xff";
  for (int round = 0; round < 2000; round++) {
    std::string list(rng() % 40, 'x');
    // The minus 1 leaves out the literal's closing zero, which would cut the list short.
    for (char &c : list) c = alphabet[rng() % (sizeof alphabet - 1)];
    size_t size = 1 + rng() % 8;
    char guard[24];
    memset(guard, 'Z', sizeof guard);
    int n = 0;
    for (const char *p = foreach_first(list.c_str(), guard, " ,", size); guard[0];
         p = foreach_last(p, guard, " ,", size)) {
      ASSERT_LT(strlen(guard), size);
      ASSERT_EQ(guard[size], 'Z');
      // At most 39 characters hold at most 20 words, so passing 40 means the walk is not moving
      // on.
      ASSERT_LE(++n, 40);
    }
    for (int idx = 0; idx < 12; idx++) {
      // Filled again so that an old terminator cannot hide a missing one.
      memset(guard, 'Z', sizeof guard);
      if (char *r = getentrybyidx_d(guard, size, list.c_str(), idx, ">:")) {
        ASSERT_LT(strlen(r), size);
      }
      // Holds for an absent field too, so it stands outside the if.
      ASSERT_EQ(guard[size], 'Z');
    }
  }
}

}  // namespace

TEST(HasWord, WholeWordsOnly) {
  // A hyphen does not split words, so psk2-sha256 does not contain psk2. A comma does not either
  // until it is passed as the separator, as in the last check. The empty word is not found even in
  // an empty list.
  struct Case {
    const char *list, *word;
    bool has;
  } cases[] = {{"psk psk2", "psk2", true}, {"psk2", "psk", false},   {"psk2-sha256", "psk2", false},
               {"  wep  ", "wep", true},   {"", "", false},          {"a,b", "b", false}};
  for (const Case &c : cases) EXPECT_EQ(has_word(c.list, c.word), c.has) << c.list << " / " << c.word;
  EXPECT_TRUE(has_word("a,b", "b", ","));
}
