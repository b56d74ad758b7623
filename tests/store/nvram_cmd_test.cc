// The nvram command on a disposable router: what it prints, what it
// refuses, and what survives many writers, a full store and a damaged
// image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

const std::string image = "/etc/nvram/nvram.img";

class Store : public ::testing::Test {
 protected:
  sbx::Result nvram(std::vector<std::string> args) {
    args.insert(args.begin(), "nvram");
    return box.exec(args);
  }
  std::string show() { return nvram({"show"}).out; }

  sbx::Sandbox box;
};

TEST_F(Store, GetSetUnsetShow) {
  EXPECT_EQ(nvram({"set", "lan_ipaddr=192.168.1.1"}).status, 0);
  EXPECT_EQ(nvram({"set", "empty="}).status, 0);
  EXPECT_EQ(nvram({"set", "eq=a=b=c"}).status, 0);
  EXPECT_EQ(nvram({"set", "gone=x"}).status, 0);
  EXPECT_EQ(nvram({"unset", "gone"}).status, 0);
  EXPECT_EQ(nvram({"unset", "never_set"}).status, 0);

  struct {
    const char *key, *out;
  } gets[] = {{"lan_ipaddr", "192.168.1.1\n"}, {"empty", "\n"}, {"eq", "a=b=c\n"},
              {"gone", ""},                    {"never_set", ""}};
  for (auto &g : gets) {
    auto r = nvram({"get", g.key});
    EXPECT_EQ(r.status, 0) << g.key;
    EXPECT_EQ(r.out, g.out) << g.key;
  }
  // The size counts each pair with its NUL, against a 1 MiB limit.
  EXPECT_EQ(show(),
            "empty=\n"
            "eq=a=b=c\n"
            "lan_ipaddr=192.168.1.1\n"
            "size: 39 bytes (1048537 left)\n");
}

TEST_F(Store, HostileInputIsRefusedWithoutHarm) {
  ASSERT_EQ(nvram({"set", "keep=1"}).status, 0);
  const std::string before = show();
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"get"},
      {"set"},
      {"unset"},
      {"backup"},
      {"restore"},
      {"frobnicate"},
      {"SET", "a=b"},
      {"get", "a", "b"},
      {"show", "extra"},
      {"commit", "now"},
      {"set", "novalue"},
      {"set", ""},
      {"set", "=value"},
      {"set", "a b=c"},
      {"set", "a\x01=c"},
      {"set", "a\nb=c"},
      {"set", std::string(129, 'k') + "=v"},
      {"get", ""},
      {"get", "a=b"},
      {"unset", "a=b"},
      {"restore", "/no/such/file"},
      {"restore", "/etc/passwd"},
      {"restore", "/tmp"},
      {"backup", "/no/such/dir/file"},
  };
  for (auto &args : refused) {
    std::string shown;
    for (auto &a : args) shown.append("[").append(a, 0, 20).append("]");
    auto r = nvram(args);
    EXPECT_NE(r.status, 0) << shown;
    EXPECT_LT(r.status, 128) << shown << " crashed";
    EXPECT_FALSE(r.err.empty()) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
  }
  EXPECT_NE(nvram({}).err.find("usage"), std::string::npos);
  EXPECT_NE(nvram({"frobnicate"}).err.find("usage"), std::string::npos);
  EXPECT_EQ(show(), before);
}

TEST_F(Store, AnyValueBytesRoundTrip) {
  std::string value;
  while (value.size() < 65536)
    for (int c = 1; c < 256 && value.size() < 65536; c++) value += static_cast<char>(c);
  ASSERT_EQ(nvram({"set", "blob=" + value}).status, 0);
  auto r = nvram({"get", "blob"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == value + "\n") << "value of " << r.out.size() << " bytes came back";
  ASSERT_EQ(nvram({"commit"}).status, 0);
  box.run("rm -rf /tmp/.nvram");
  EXPECT_TRUE(nvram({"get", "blob"}).out == value + "\n");
}

TEST_F(Store, ParallelWritersLoseNothing) {
  auto r = box.run(
      "pids=\n"
      "for p in $(seq 0 31); do\n"
      "  (i=0; while [ $i -lt 500 ]; do nvram set k${p}_$i=v${p}_$i || exit 1; i=$((i+1)); done) &\n"
      "  pids=\"$pids $!\"\n"
      "done\n"
      "failed=0\n"
      "for pid in $pids; do wait $pid || failed=1; done\n"
      "exit $failed\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> lines;
  std::string out = show();
  for (size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.insert(out.substr(at, nl - at));
  int missing = 0;
  for (int p = 0; p < 32; p++)
    for (int i = 0; i < 500; i++) {
      const std::string pair = std::string("k").append(std::to_string(p)).append("_").append(std::to_string(i));
      missing += !lines.count(pair + "=v" + pair.substr(1));
    }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(lines.size(), 16001u);  // and the size line
}

TEST_F(Store, KilledCommitsLeaveOldOrNewImage) {
  // Every round writes a generation into four keys, big enough for a commit
  // to take a while, commits in the background, kills the commit at a
  // random moment (every tenth may finish) and loads a fresh store from
  // whatever image is left: all four keys must come from one generation,
  // the last image's or this one.
  auto r = box.run(
      "pad=$(head -c 100000 /dev/zero | tr '\\0' x)\n"
      "prev=none\n"
      "i=1\n"
      "while [ $i -le 200 ]; do\n"
      "  nvram set gen=$i && nvram set a=$i:$pad && nvram set b=$i:$pad && nvram set c=$i:$pad "
      "|| exit 1\n"
      "  nvram commit & pid=$!\n"
      // Every tenth commit may finish, however slow the build (sanitizers).
      "  if [ $((i % 10)) -ne 0 ]; then\n"
      "    r=$(od -An -N1 -tu1 /dev/urandom | tr -d ' ')\n"
      "    sleep 0.00$((r % 10))\n"
      "    kill -9 $pid 2>/dev/null\n"
      "  fi\n"
      "  wait $pid 2>/dev/null\n"
      "  rm -rf /tmp/.nvram\n"
      "  g=$(nvram get gen)\n"
      "  [ -n \"$g\" ] || g=none\n"
      "  for k in a b c; do\n"
      "    v=$(nvram get $k | cut -d: -f1)\n"
      "    [ \"${v:-none}\" = \"$g\" ] || echo \"round $i: gen $g but $k from ${v:-none}\"\n"
      "  done\n"
      "  [ \"$g\" = \"$prev\" ] || [ \"$g\" = $i ] || echo \"round $i: gen $g after $prev\"\n"
      "  [ \"$g\" = $i ] && echo new || echo old\n"
      "  prev=$g\n"
      "  i=$((i+1))\n"
      "done\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("round"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("new"), std::string::npos);
  EXPECT_EQ(box.syslog().find("unusable"), std::string::npos) << box.syslog();
  // A killed commit's leftover is removed by the next commit, not piled up.
  EXPECT_EQ(box.run("ls /etc/nvram").out, "nvram.img\n");
}

TEST_F(Store, DamagedImageIsLoggedAndStoreStartsEmpty) {
  ASSERT_EQ(nvram({"set", "wan_proto=dhcp"}).status, 0);
  ASSERT_EQ(nvram({"set", "lan_ipaddr=192.168.1.1"}).status, 0);
  ASSERT_EQ(nvram({"commit"}).status, 0);
  std::string img = box.read_file(image);
  ASSERT_GT(img.size(), 20u);
  img[img.size() - 4] ^= 0x01;
  box.write_file(image, img, 0600);
  box.run("rm -rf /tmp/.nvram");
  EXPECT_EQ(show(), "size: 0 bytes (1048576 left)\n");
  std::string log = box.syslog();
  EXPECT_NE(log.find("nvram"), std::string::npos) << log;
  EXPECT_NE(log.find("checksum mismatch"), std::string::npos) << log;
}

// A damaged live store is found once, logged once, rebuilt from the image,
// and every later read and set works.
TEST_F(Store, DamagedLiveStoreIsRebuiltFromTheImage) {
  struct Case {
    const char *name;
    std::string damage;  // shell line run against the live store
    const char *cause;
  } cases[] = {
      {"bad magic", "printf XXXX | dd of=/tmp/.nvram/store conv=notrunc status=none", "bad header"},
      {"another build's limit",
       "printf '\\001\\000\\000\\000' | dd of=/tmp/.nvram/store bs=1 seek=8 conv=notrunc status=none",
       "built with another size limit"},
      {"log beyond its area",
       "printf '\\377\\377\\377\\177' | dd of=/tmp/.nvram/store bs=1 seek=20 conv=notrunc status=none",
       "log beyond its area"},
      {"truncated", "truncate -s 4096 /tmp/.nvram/store", "wrong size"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    box.run("rm -rf /tmp/.nvram");
    ASSERT_EQ(nvram({"set", "a=committed"}).status, 0);
    ASSERT_EQ(nvram({"commit"}).status, 0);
    ASSERT_EQ(nvram({"set", "b=live only"}).status, 0);
    ASSERT_EQ(box.run(c.damage).status, 0);
    const size_t log_from = box.syslog().size();

    EXPECT_EQ(nvram({"get", "a"}).out, "committed\n");
    for (int i = 0; i < 3; i++) EXPECT_EQ(nvram({"get", "b"}).out, "");
    auto r = nvram({"set", "b=again"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvram({"get", "b"}).out, "again\n");
    EXPECT_EQ(show(), "a=committed\nb=again\nsize: 20 bytes (1048556 left)\n");

    std::string log = box.syslog().substr(log_from);
    const std::string line = std::string("live store /tmp/.nvram/store unusable (") + c.cause +
                             "): rebuilt from /etc/nvram/nvram.img";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find("live store"), log.rfind("live store")) << "logged more than once:\n" << log;
  }
}

// An image in this build's format, for images this build cannot write.
std::string image_of(const std::string &pairs) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : pairs) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xedb88320u ^ (crc >> 1) : crc >> 1;
  }
  crc ^= 0xffffffffu;
  std::string out = "NVRC";
  for (uint32_t v : {1u, static_cast<uint32_t>(pairs.size()), crc})
    for (int i = 0; i < 4; i++) out += static_cast<char>(v >> (8 * i));
  return out + pairs;
}

// Pairs of total size `bytes`, keys k0, k1, ...
std::string pairs_of_size(size_t bytes) {
  std::string pairs;
  for (int i = 0; pairs.size() < bytes; i++) {
    std::string key = "k" + std::to_string(i) + "=";
    size_t room = bytes - pairs.size() - key.size() - 1;
    pairs += key + std::string(std::min<size_t>(room, 100000), 'v') + '\0';
  }
  return pairs;
}

// An image this build cannot use is kept, once, under a name the log gives,
// before a commit replaces it; one of a larger limit whose pairs fit the
// live store loads.
TEST_F(Store, RefusedImageIsKeptAndLargerImagesLoadWhereTheyFit) {
  ASSERT_EQ(nvram({"set", "wan_proto=dhcp"}).status, 0);
  ASSERT_EQ(nvram({"commit"}).status, 0);
  const std::string good = box.read_file(image);
  std::string flipped = good;
  flipped[flipped.size() - 3] ^= 0x01;
  const std::string fits = image_of(pairs_of_size(1200000));
  const std::string too_big = image_of(pairs_of_size(1700000));
  struct Case {
    const char *name;
    const std::string &image;
    const char *refused;  // the cause logged, nullptr: loaded
  } cases[] = {
      {"one flipped bit", flipped, "checksum mismatch"},
      {"larger limit, fits the live store", fits, nullptr},
      {"larger limit, beyond the live store", too_big, "larger than the live store"},
      {"another flipped bit", flipped, "checksum mismatch"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    box.run("rm -rf /tmp/.nvram /etc/nvram/nvram.img.refused");
    box.write_file(image, c.image, 0600);
    const size_t log_from = box.syslog().size();
    const std::string listed = show();
    std::string log = box.syslog().substr(log_from);
    if (!c.refused) {
      EXPECT_NE(listed.find("k1=vvv"), std::string::npos);
      EXPECT_NE(listed.find("size: 1200000 bytes (0 left)\n"), std::string::npos);
      EXPECT_EQ(log, "");
      // Above the limit a set may only shrink the store.
      EXPECT_NE(nvram({"set", "grow=1"}).status, 0);
      EXPECT_EQ(nvram({"set", "k1=short"}).status, 0);
      EXPECT_EQ(nvram({"unset", "k2"}).status, 0);
      EXPECT_EQ(nvram({"commit"}).status, 0);
      box.run("rm -rf /tmp/.nvram");
      EXPECT_EQ(nvram({"get", "k1"}).out, "short\n");
      EXPECT_EQ(nvram({"get", "k2"}).out, "");
      EXPECT_EQ(box.run("ls /etc/nvram").out, "nvram.img\n");
      continue;
    }
    EXPECT_EQ(listed, "size: 0 bytes (1048576 left)\n");
    EXPECT_NE(log.find(std::string("image /etc/nvram/nvram.img unusable (") + c.refused +
                       "), kept as /etc/nvram/nvram.img.refused"),
              std::string::npos)
        << log;
    // A second look keeps the one copy; a commit then replaces the image.
    box.run("rm -rf /tmp/.nvram");
    show();
    ASSERT_EQ(nvram({"set", "lan_ipaddr=10.0.0.1"}).status, 0);
    ASSERT_EQ(nvram({"commit"}).status, 0);
    EXPECT_EQ(box.run("ls /etc/nvram").out, "nvram.img\nnvram.img.refused\n");
    EXPECT_EQ(box.read_file("/etc/nvram/nvram.img.refused"), c.image);
    EXPECT_NE(box.read_file(image), c.image);
  }
}

TEST_F(Store, FullStoreRefusesAndKeepsItsContent) {
  // A command-line argument is at most 128 KiB, so the store fills with
  // several: eight pairs of 120006 bytes leave 88528 of the 1 MiB.
  const std::string value(120000, 'v');
  for (int i = 1; i <= 8; i++)
    ASSERT_EQ(nvram({"set", "big" + std::to_string(i) + "=" + value}).status, 0) << i;
  std::string before = show();
  auto r = nvram({"set", "big9=" + value});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no space"), std::string::npos) << r.err;
  EXPECT_EQ(show(), before);

  ASSERT_EQ(nvram({"set", "big9=" + std::string(88522, 'w')}).status, 0);
  before = show();
  EXPECT_NE(before.find("size: 1048576 bytes (0 left)\n"), std::string::npos);
  r = nvram({"set", "x="});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no space"), std::string::npos) << r.err;
  EXPECT_EQ(show(), before);
}

TEST_F(Store, BackupAndRestore) {
  ASSERT_EQ(nvram({"set", "a=1"}).status, 0);
  ASSERT_EQ(nvram({"set", "script=line1\nline2"}).status, 0);
  ASSERT_EQ(nvram({"backup", "/tmp/cfg.bin"}).status, 0);
  const std::string saved = show();
  ASSERT_EQ(nvram({"set", "a=2"}).status, 0);
  ASSERT_EQ(nvram({"set", "b=3"}).status, 0);
  ASSERT_EQ(nvram({"restore", "/tmp/cfg.bin"}).status, 0);
  EXPECT_EQ(show(), saved);

  ASSERT_EQ(nvram({"set", "b=3"}).status, 0);
  const std::string current = show();
  std::string bad = box.read_file("/tmp/cfg.bin");
  bad[bad.size() / 2] ^= 0x10;
  box.write_file("/tmp/bad.bin", bad);
  auto r = nvram({"restore", "/tmp/bad.bin"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("not restored"), std::string::npos) << r.err;
  EXPECT_EQ(show(), current);
}

}  // namespace
