// The file-sharing lists and configuration builders in process, over a store
// of their own: the settings of the storage suite's sandbox cases give the
// same golden texts there and here.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "storage/shares.h"
#include "storage/sharing_conf.h"

namespace {

// Turns list settings written as text into shares and users, builds the Samba, minidlna and
// ProFTPD texts from them, and compares those with golden files found relative to this source's
// compile-time path. The name and list tests call the parsers directly and need no store. The
// configuration tests use the fixture, which points the settings store at a temporary directory
// before a test sets anything, because the builders take part of their input from the store and
// the rest from the parsed lists. Settings stay in force within a test, so a later build sees the
// earlier ones as well.
const std::string golden_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "storage/golden";

class StorageConf : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/storage_conf_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // This has to come before the first nvram_set, or the settings would go to whatever store was
    // in use before.
    nvram_use_paths((dir + "/live").c_str(), (dir + "/nvram.img").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // A failed assertion here leaves only this helper; the test goes on, but is marked as failed
  // with the key's name.
  void set(const char *k, const char *v) { ASSERT_EQ(nvram_set(k, v), 0) << k; }
  // Assertions that return cannot be used in a function with a result, hence EXPECT. A missing or
  // empty golden file is reported by name rather than only as a text mismatch.
  std::string golden(const char *name) {
    std::string g = file_to_string((golden_dir + "/" + name).c_str());
    EXPECT_FALSE(g.empty()) << name;
    return g;
  }
  std::string dir;
};

TEST(ShareNames, OnlyPlainNamesAndSubdirsBelowTheMountPoint) {
  for (const char *good : {"docs", "My_Files-2", "a.b", "x@y"}) EXPECT_TRUE(share_name_ok(good)) << good;
  for (const char *bad : {"", ".", "..", ".hidden", "a/b", "a:b", "a\"b", "a'b", "a]b", "a,b", "a\\b", "a b", "a\tb",
                          "a\nb", "a`b"})
    EXPECT_FALSE(share_name_ok(bad)) << bad;
  // One leading slash is dropped, so /docs/2024 becomes docs/2024, and a lone slash means the
  // mount point itself. Inner double slashes are left as they are.
  struct {
    const char *in, *out;
  } subdirs[] = {{"", ""}, {"/", ""}, {"docs", "docs"}, {"/docs/2024", "docs/2024"}, {"a//b", "a//b"}};
  for (auto &s : subdirs) EXPECT_EQ(share_subdir(s.in), s.out) << s.in;
  // A refusal is an empty optional, distinct from an accepted empty path. A component that begins
  // with a dot is refused at any depth, which covers .. as well as .git.
  for (const char *bad : {"..", "../etc", "a/../../etc", "/./x", "a/.git", "a/b:c"})
    EXPECT_FALSE(share_subdir(bad)) << bad;
  EXPECT_TRUE(share_mountpoint_ok("/mnt/sda1"));
  for (const char *bad : {"", "/", "mnt/sda1", "/mnt/../etc", "/mnt/sd a1"}) EXPECT_FALSE(share_mountpoint_ok(bad)) << bad;
}

// A bad entry is skipped alone; the entries around it still count.
TEST(ShareLists, BadEntriesAreSkippedAlone) {
  // Fields are name, password and flags. Bob has no password, ../x is no plain name, 9 is out of
  // range for the flags, dave has too few fields and dan too many; alice and erin remain.
  auto users = parse_share_users("alice>pw>1 bob>>2 ../x>pw>1 carol>pw>9 dave>pw dan>p>w>3 erin>pw>3");
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].name, "alice");
  EXPECT_EQ(users[0].password, "pw");
  EXPECT_EQ(users[0].flags, SHARE_USER_SMB);
  EXPECT_EQ(users[1].name, "erin");
  EXPECT_EQ(users[1].flags, SHARE_USER_SMB | SHARE_USER_FTP);

  // Fields are mount point, subdirectory, label, ro or rw, a public flag of 0 or 1, and users. The
  // second entry ends in a separator, so its user field is present but empty; the last but one
  // lacks that field and is dropped. One bad user, b:c, drops its whole entry instead of just the
  // name.
  auto shares = parse_shares(
      "/mnt/sda1>/docs>docs>ro>0>alice,bob /mnt/sda1>>all>rw>1> /mnt/sda1>..>up>rw>0>a /mnt/sda1>x>l>rx>0>a "
      "/mnt/sda1>x>l>ro>2>a /mnt/sda1>x>l>ro>0>a,b:c /mnt/sda1>x>.l>ro>0>a /mnt/sda1>x>l>ro>0 /mnt/sdb1>x>last>rw>0>b");
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares[0].subdir, "docs");
  EXPECT_FALSE(shares[0].rw);
  EXPECT_EQ(shares[0].users, (std::vector<std::string>{"alice", "bob"}));
  EXPECT_TRUE(shares[1].pub);
  EXPECT_TRUE(shares[1].users.empty());
  EXPECT_EQ(shares[2].label, "last");

  // The type field accepts 1 and 6 but not 8. The third entry climbs out of its mount point and
  // the last has a relative one, so two remain.
  auto dlna = parse_dlna_shares("/mnt/sda1>music>1 /mnt/sda1>>8 /mnt>../..>1 /mnt/sda1>v>6 x>y>1");
  ASSERT_EQ(dlna.size(), 2u);
  EXPECT_EQ(dlna[1].types, 6);
  EXPECT_EQ(dlna[1].subdir, "v");
}

// Whatever the lists hold, an entry that is taken names nothing outside
// its mount point and nothing that would break a file it reaches.
TEST(ShareLists, AcceptedEntriesAreAlwaysPlain) {
  // The separators are in the alphabet, so some random lists split into fields, next to quotes, a
  // backslash, a newline and a control byte that could break a configuration file.
  const std::string alphabet = "ab/.>: \"],\\\n\x01-";
  unsigned seed = 12345;
  // Unsigned overflow wraps, so the fixed seed gives the same lists on each run. The result comes
  // from bits 16 to 30, since the low bits of such a generator repeat after short periods.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 20000; round++) {
    std::string list;
    for (unsigned n = next() % 40; n; n--) list += alphabet[next() % alphabet.size()];
    for (const share &s : parse_shares(list)) {
      EXPECT_TRUE(share_mountpoint_ok(s.mountpoint)) << list;
      EXPECT_TRUE(share_name_ok(s.label)) << list;
      // An accepted subdirectory is already in normal form: passing it through the check again
      // must give it back unchanged.
      EXPECT_EQ(share_subdir(s.subdir), s.subdir) << list;
      for (const std::string &u : s.users) EXPECT_TRUE(share_name_ok(u)) << list;
    }
    for (const share_user &u : parse_share_users(list)) {
      EXPECT_TRUE(share_name_ok(u.name)) << list;
      // Passwords are not held to the rules for names; the test asks only that they contain no
      // blank, newline or control byte.
      EXPECT_EQ(u.password.find_first_of(" \n\x01"), std::string::npos) << list;
    }
    for (const dlna_share &d : parse_dlna_shares(list)) {
      EXPECT_TRUE(share_mountpoint_ok(d.mountpoint)) << list;
      EXPECT_EQ(share_subdir(d.subdir), d.subdir) << list;
    }
  }
}

TEST_F(StorageConf, SmbConfigIsTheGoldenText) {
  set("router_name", "ostrel");
  set("samba3_srvstr", "Router Files");
  set("samba3_workgrp", "HOME");
  set("samba3_guest", "Bad User");
  set("samba3_min_proto", "SMB2");
  set("samba3_max_proto", "SMB3_11");
  set("samba3_encrypt", "off");
  std::vector<smb_user> passwd;
  std::string text = build_smb_config(parse_share_users("alice>pw-alice>1 bob>pw-bob>2 carol>pw-carol>3"),
                                      parse_shares("/mnt/sda1>docs>docs>ro>0>alice,bob,carol /mnt/sda1>>media>rw>1> "
                                                   "/mnt/sda1>/ftp>ftponly>rw>0>bob"),
                                      &passwd);
  EXPECT_EQ(text, golden("smb.conf"));
  // Bob has flag 2, FTP alone, and gets no Samba account. He takes no number either: carol is
  // third in the list but second here, with uid 1001.
  ASSERT_EQ(passwd.size(), 2u);
  EXPECT_EQ(passwd[1].name, "carol");
  EXPECT_EQ(passwd[1].uid, 1001);
}

TEST_F(StorageConf, MinidlnaConfigIsTheGoldenText) {
  set("router_name", "ostrel-media");
  std::string text =
      build_minidlna_config(parse_dlna_shares("/mnt/sda1>music>1 /mnt/sda1>/>6 /mnt/sda1>../../etc>1"), "");
  EXPECT_EQ(text, golden("minidlna.conf"));
  set("dlna_thumb", "1");
  set("dlna_metadata", "1");
  text = build_minidlna_config({}, "/jffs/minidlna");
  // Searching backwards from position 0 can match only there, so this checks how the text begins.
  EXPECT_EQ(text.rfind("db_dir=/jffs/minidlna\nport=8200\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nalbum_art_names=Cover.jpg/"), std::string::npos);
  EXPECT_NE(text.find("\nkeep_metadata=yes\nkeep_metadata_with_media=yes\n"), std::string::npos);
  EXPECT_EQ(text.find("media_dir="), std::string::npos);
}

TEST_F(StorageConf, ProftpdFilesAreTheGoldenText) {
  set("lan_ipaddr", "192.168.1.1");
  set("proftpd_port", "21");
  // A fixed prefix in front of the clear password stands in for a real hash and makes the passwd
  // line predictable.
  auto fake_hash = [](const char *pw) { return std::string("$1$salt$") + pw; };
  ftp_files f = build_proftpd_files(parse_share_users("alice>s3cret>2 bob>pw>1"),
                                    parse_shares("/mnt/sda1>docs>docs>ro>0>alice /mnt/sda1>/up>up>rw>0>alice,bob"),
                                    fake_hash);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.conf, golden("proftpd.conf"));
  // Bob's flag 1 is Samba alone, so he gets no line here and no binds, although the second share
  // names him.
  EXPECT_EQ(f.passwd, "alice:$1$salt$s3cret:0:0:Ftp User,,,:/tmp/proftpd/users/alice:/bin/sh\n");
  ASSERT_EQ(f.binds.size(), 2u);
  // A bind leads from the mount point plus subdirectory to the user's home plus the share's label.
  EXPECT_EQ(f.binds[0].source, "/mnt/sda1/docs");
  EXPECT_EQ(f.binds[1].target, "/tmp/proftpd/users/alice/up");

  set("proftpd_rad", "1");
  set("proftpd_authserverip", "192.168.1.5");
  set("proftpd_authserverport", "1812");
  set("proftpd_acctserverport", "1813");
  set("proftpd_sharedkey", "radkey");
  set("proftpd_anon", "1");
  set("proftpd_anon_dir", "/mnt/sda1");
  f = build_proftpd_files({}, {}, fake_hash);
  EXPECT_TRUE(f.ok);
  // With RADIUS on, the local password file is no longer named in the configuration; the anonymous
  // account is the one line left in passwd.
  EXPECT_EQ(f.conf.find("AuthUserFile"), std::string::npos);
  EXPECT_NE(f.conf.find("AuthOrder mod_radius.c\nRadiusEngine\ton\nRadiusAuthServer\t192.168.1.5:1812\tradkey 5\n"
                        "RadiusAcctServer\t192.168.1.5:1813\tradkey 5\nRadiusUserInfo 0 0 /mnt /bin/false\n"),
            std::string::npos)
      << f.conf;
  EXPECT_NE(f.conf.find("<Anonymous      \"/mnt/sda1\">\nUser           ftp\n"), std::string::npos) << f.conf;
  EXPECT_EQ(f.passwd, "ftp:x:0:0:Ftp Anon,,,:/tmp/root:/bin/sh\n");

  set("proftpd_port", "21; rm");
  // The other settings are those of the build that just succeeded, so the port, which is not a
  // plain number, is what makes it fail.
  EXPECT_FALSE(build_proftpd_files({}, {}, fake_hash).ok);
}

}  // namespace
