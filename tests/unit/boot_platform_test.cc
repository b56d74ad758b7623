// Platform pieces of boot in process: the sysctl key naming, the SHA-1
// fingerprints, MD5-crypt hashes and the factory defaults table.
#include <crypt.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "boot/defaults.h"
#include "platform/board.h"
#include "platform/hash.h"
#include "platform/kernel.h"

namespace {

// Slashes and dots trade places, so the dot in wlan0.1 comes out as a slash and cannot be taken
// for a separator.
TEST(BootPlatform, SysctlKeysFollowSysctlNaming) {
  EXPECT_EQ(sysctl_key("net/ipv4/ip_forward"), "net.ipv4.ip_forward");
  EXPECT_EQ(sysctl_key("net/ipv4/conf/wlan0.1/forwarding"), "net.ipv4.conf.wlan0/1.forwarding");
  EXPECT_EQ(sysctl_key("vm/dirty_writeback_centisecs"), "vm.dirty_writeback_centisecs");
}

TEST(BootPlatform, Sha1Fingerprints) {
  // These are the published SHA-1 digests of the empty string and "abc", so the next checks can
  // rely on hash_string.
  EXPECT_EQ(hash_string(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(hash_string("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  char dir[] = "/tmp/boot_platform_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string path = std::string(dir) + "/f";
  // 10000 bytes are 156 blocks of 64 and 16 bytes over, so the file hash must handle both full
  // blocks and a partial last one.
  std::string big(10000, 'a');
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  fwrite(big.data(), 1, big.size(), f);
  fclose(f);
  EXPECT_EQ(hash_file_string(path.c_str()), hash_string(big));
  // A missing file gives "", which differs from an empty file's digest.
  EXPECT_EQ(hash_file_string((std::string(dir) + "/missing").c_str()), "");
  unlink(path.c_str());
  rmdir(dir);
}

TEST(BootPlatform, Md5CryptHashesVerifyAndDiffer) {
  std::string a = zencrypt("admin"), b = zencrypt("admin");
  // 34 is "$1$" (3), a salt of 8, a "$" at index 11 and 22 characters of digest.
  ASSERT_EQ(a.size(), 34u);
  EXPECT_EQ(a.substr(0, 3), "$1$");
  EXPECT_EQ(a[11], '$');
  EXPECT_NE(a, b);  // fresh salts
  // crypt reads the method and salt from the front of the hash it is given, so the right password
  // reproduces the whole string.
  EXPECT_STREQ(crypt("admin", a.c_str()), a.c_str());
  EXPECT_STRNE(crypt("Admin", a.c_str()), a.c_str());
  // The build's factory hashes are of "root" and "admin" unless changed.
  EXPECT_STREQ(crypt("admin", default_passwd_hash()), default_passwd_hash());
  EXPECT_STREQ(crypt("root", default_user_hash()), default_user_hash());
}

// The system's crypt(3) computes the expected hashes: keys around the
// 16-byte steps of the algorithm, any bytes, salts cut at 8 characters or
// at a "$".
TEST(BootPlatform, Md5CryptAsTheSystemCryptComputesIt) {
  const std::string keys[] = {"",
                              "a",
                              "admin",
                              "root",
                              "s3cret pass",
                              std::string(15, 'k'),
                              std::string(16, 'k'),
                              std::string(17, 'k'),
                              std::string(33, 'x'),
                              std::string(200, 'y'),
                              "pa$$word:\n\t",
                              "\xc3\xbc" "n" "\xc3\xaf" "c" "\xc3\xb6" "d\xff"};
  // "longersaltthan8" counts as "longersa" and "ab$cd" as "ab"; the "$1$" check below makes sure
  // crypt really used MD5 for each.
  const std::string salts[] = {"a", "saltsalt", "longersaltthan8", "ab$cd", "./AZaz09", "Ost3Rel0"};
  for (const std::string &key : keys)
    for (const std::string &salt : salts) {
      // crypt returns a buffer that its next call overwrites, so the result is used up within this
      // round.
      const char *want = crypt(key.c_str(), ("$1$" + salt).c_str());
      ASSERT_NE(want, nullptr);
      ASSERT_EQ(std::string(want).substr(0, 3), "$1$");
      EXPECT_EQ(md5_crypt(key, salt), want) << "key \"" << key << "\" salt \"" << salt << "\"";
    }
}

TEST(BootPlatform, DefaultsTableHasEachKeyOnceAndOneLineValues) {
  std::set<std::string> seen;
  for (const nvram_tuple &t : load_defaults()) {
    // Fatal, because building a std::string from a null name is undefined.
    ASSERT_NE(t.name, nullptr);
    EXPECT_TRUE(seen.insert(t.name).second) << "twice: " << t.name;
    // The cast matters where char is signed: bytes from 0x80 up would turn negative and fail.
    // Newlines, tabs and other control characters below 0x20 are refused.
    for (const char *p = t.value; *p; p++) EXPECT_GE(static_cast<unsigned char>(*p), 0x20) << t.name;
  }
  // Spot checks across different areas, so a table that lost a whole group of settings does not
  // pass just for having no duplicates.
  for (const char *k : {"lan_ipaddr", "dhcp_start", "wan_proto", "filter", "log_enable", "ipv6_enable",
                        "remote_management", "wlan0_akm", "apd_enable", "pppoeserver_enabled"})
    EXPECT_TRUE(seen.count(k)) << k;
}

}  // namespace
