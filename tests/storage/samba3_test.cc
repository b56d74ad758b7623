// samba3: smb.conf built from the user and share lists, read back by
// ksmbd-tools' own parser and by Samba's testparm; ksmbd itself is not in
// this kernel, so its module, ksmbd.mountd and wsdd2 are recorded.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sandbox.h"

namespace storagetest {
namespace {

// Builds a Samba setup from user, share and protocol settings, starts the service and judges the
// smb.conf it writes, along with the accounts and the recorded daemon commands. SetUp provides a
// complete working configuration, and each test overrides just what it needs before the start. The
// testparm helper does not read smb.conf itself but a filtered copy, which the test using it must
// create first.
class Samba : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *c : {"insmod", "rmmod", "smbpasswd", "ksmbd.adduser", "wsdd2", "ksmbd.mountd"}) box.recorder(c);
    box.set("samba3_enable", "1");
    box.set("router_name", "ostrel");
    box.set("samba3_srvstr", "Router Files");
    box.set("samba3_workgrp", "HOME");
    box.set("samba3_guest", "Bad User");
    box.set("samba3_min_proto", "SMB2");
    box.set("samba3_max_proto", "SMB3_11");
    box.set("samba3_encrypt", "off");
    // The last field decides who becomes a Samba user: alice (1) and carol (3) do, bob (2) does
    // not.
    box.set("samba3_users", "alice>pw-alice>1 bob>pw-bob>2 carol>pw-carol>3");
    // Fields are base path, directory, label, access, guest flag and users. The media entry has an
    // empty directory, so it shares /mnt/sda1 itself. The last entry admits bob alone, who is no
    // Samba user, so it must produce no section.
    box.set("samba3_shares",
            "/mnt/sda1>docs>docs>ro>0>alice,bob,carol /mnt/sda1>>media>rw>1> /mnt/sda1>/ftp>ftponly>rw>0>bob");
  }
  // One parameter of one section as testparm reads it.
  std::string testparm(const std::string &section, const std::string &param) {
    // The parameter is quoted because names such as "valid users" contain a space. Error output is
    // dropped, so a failed lookup shows up as a mismatch in the returned text.
    auto r = box.run("testparm -s --section-name=" + section + " --parameter-name='" + param +
                     "' /tmp/smb.testparm 2>/dev/null");
    return r.out;
  }
  sbx::Sandbox box;
};

TEST_F(Samba, ConfigPassesBothParsersAndNamesEachShare) {
  ASSERT_EQ(box.service({"samba3", "start"}).status, 0);
  std::string conf = box.read_file("/tmp/smb.conf");
  EXPECT_TRUE(sbx::matches_golden(conf, "golden/smb.conf"));

  // The full path reaches the real program, as the bare name is a recorder here. The scratch
  // database keeps the probe user out of /tmp/smb.db.
  auto ksmbd = box.run("/usr/sbin/ksmbd.adduser -a probe -p probe -i /tmp/scratch.db -c /tmp/smb.conf 2>&1");
  EXPECT_EQ(ksmbd.status, 0) << ksmbd.out;
  // The same parser refuses a broken file, so the check above can fail.
  box.write_file("/tmp/broken.conf", conf + "[docs\npath /mnt\n");
  EXPECT_NE(box.run("/usr/sbin/ksmbd.adduser -a probe -p probe -i /tmp/scratch2.db -c /tmp/broken.conf").status, 0);

  // testparm knows neither of these ksmbd options and refuses the first.
  ASSERT_EQ(box.run("grep -v -e '^printing = none$' -e '^smb3 encryption = ' /tmp/smb.conf > /tmp/smb.testparm")
                .status,
            0);
  EXPECT_EQ(box.run("testparm -s /tmp/smb.testparm >/dev/null 2>&1").status, 0);
  EXPECT_EQ(testparm("docs", "path"), "/mnt/sda1/docs\n");
  // The share lists alice, bob and carol; bob is filtered out and the commas become spaces.
  EXPECT_EQ(testparm("docs", "valid users"), "alice carol\n");
  EXPECT_EQ(testparm("docs", "read only"), "Yes\n");
  EXPECT_EQ(testparm("docs", "guest ok"), "No\n");
  EXPECT_EQ(testparm("media", "path"), "/mnt/sda1\n");
  EXPECT_EQ(testparm("media", "read only"), "No\n");
  EXPECT_EQ(testparm("media", "guest ok"), "Yes\n");
  EXPECT_EQ(conf.find("[ftponly]"), std::string::npos);

  std::string passwd = box.read_file("/etc/passwd");
  // The leading newline anchors the match to the start of a line. User ids count up from 1000 over
  // accepted users only, so carol gets 1001 although bob stands between them in the list.
  EXPECT_NE(passwd.find("\nalice:*:1000:1000:alice:/var:/bin/false\n"), std::string::npos) << passwd;
  EXPECT_NE(passwd.find("\ncarol:*:1001:1000:carol:/var:/bin/false\n"), std::string::npos) << passwd;
  EXPECT_EQ(passwd.find("\nbob:"), std::string::npos) << passwd;

  auto ins = box.recorded("insmod");
  ASSERT_FALSE(ins.empty());
  // ksmbd has to come last, after the other modules loaded for it.
  EXPECT_EQ(ins.back(), (std::vector<std::string>{"insmod", "ksmbd", "connlimit=16"}));
  EXPECT_EQ(box.recorded("wsdd2"), (std::vector<std::vector<std::string>>{
                                       {"wsdd2", "-d", "-N", "sbx", "-G", "HOME", "-b", "vendor:ostrel,model:,sku:"}}));
  EXPECT_EQ(box.recorded("ksmbd.mountd"), (std::vector<std::vector<std::string>>{
                                              {"ksmbd.mountd", "-c", "/tmp/smb.conf", "-u", "/tmp/smb.db"}}));
  auto add = box.recorded("ksmbd.adduser");
  ASSERT_EQ(add.size(), 6u);  // nobody, alice, carol; each added and updated
  // With two calls per user, indexes 0 and 1 belong to nobody and index 2 is the first call for
  // alice.
  EXPECT_EQ(add[2], (std::vector<std::string>{"ksmbd.adduser", "-a", "alice", "-p", "pw-alice", "-i", "/tmp/smb.db"}));
  // Every password in the fixture begins with "pw-", so this one search covers all of them.
  EXPECT_EQ(box.syslog().find("pw-"), std::string::npos);
}

TEST_F(Samba, EncryptionLineFollowsTheMaximumProtocol) {
  // A null line means that no encryption line may appear at all, whatever its value: with SMB2 as
  // the maximum, "on" has no effect.
  struct {
    const char *max, *encrypt, *line;
  } cases[] = {{"SMB2", "on", nullptr}, {"SMB3_11", "off", "smb3 encryption = no\n"},
               {"SMB3", "on", "smb3 encryption = yes\n"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.max);
    box.set("samba3_max_proto", c.max);
    box.set("samba3_encrypt", c.encrypt);
    // The service is started again without a stop in between, so each start must write smb.conf
    // afresh from the current settings.
    ASSERT_EQ(box.service({"samba3", "start"}).status, 0);
    std::string conf = box.read_file("/tmp/smb.conf");
    if (c.line)
      EXPECT_NE(conf.find(c.line), std::string::npos) << conf;
    else
      EXPECT_EQ(conf.find("smb3 encryption"), std::string::npos) << conf;
  }
}

TEST_F(Samba, HostileLabelsAndUsersAreLeftOut) {
  // A bracket could close a section header early and a slash could lead out of a directory, so
  // both names must be dropped while alice stays. The share d2 names alice next to the refused x]y
  // and is left out as a whole.
  box.set("samba3_users", "alice>pw-alice>1 x]y>pw>1 ../root>pw>1");
  box.set("samba3_shares",
          "/mnt/sda1>docs>docs>ro>0>alice /mnt/sda1>>global]\\n>rw>1> /mnt/sda1>../../etc>etc>rw>1> "
          "/mnt/sda1>docs>d2>ro>0>alice,x]y /mnt/sda1>link>linked>rw>1>");
  // A link on the disk that leads off it.
  ASSERT_EQ(box.run("mkdir -p /mnt/sda1/docs && ln -s /etc /mnt/sda1/link").status, 0);
  ASSERT_EQ(box.service({"samba3", "start"}).status, 0);
  std::string conf = box.read_file("/tmp/smb.conf");
  EXPECT_NE(conf.find("[docs]\n"), std::string::npos) << conf;
  // The bare word is searched for, so it catches both a section label and a path.
  EXPECT_EQ(conf.find("etc"), std::string::npos) << conf;
  // The search begins at offset 1 to step over the genuine header that opens the file; any further
  // one would have come from a label.
  EXPECT_EQ(conf.find("[global]", 1), std::string::npos) << conf;
  EXPECT_EQ(conf.find("global]\\"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("[d2]"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("[linked]"), std::string::npos) << conf;
  EXPECT_NE(box.syslog().find("/mnt/sda1/link leads outside /mnt/sda1: not shared"), std::string::npos);
  EXPECT_EQ(box.run("/usr/sbin/ksmbd.adduser -a probe -p probe -i /tmp/scratch.db -c /tmp/smb.conf").status, 0);
  // The system's own root line has a colon there, so the ">" makes this match only a raw list
  // entry copied into the file.
  EXPECT_EQ(box.read_file("/etc/passwd").find("root>"), std::string::npos);
}

TEST_F(Samba, StopEndsTheDaemonsAndUnloadsKsmbd) {
  // These recorders keep running, which gives the stop real processes to end.
  box.recorder("ksmbd.mountd", {.stay_alive = true});
  box.recorder("wsdd2", {.stay_alive = true});
  ASSERT_EQ(box.service({"samba3", "start"}).status, 0);
  // Without this check, the pidof tests after the stop would also pass for a daemon that never
  // ran.
  ASSERT_EQ(box.run("pidof ksmbd.mountd").status, 0);
  ASSERT_EQ(box.service({"samba3", "stop"}).status, 0);
  EXPECT_NE(box.run("pidof ksmbd.mountd").status, 0);
  EXPECT_NE(box.run("pidof wsdd2").status, 0);
  auto rm = box.recorded("rmmod");
  ASSERT_FALSE(rm.empty());
  EXPECT_EQ(rm.back(), (std::vector<std::string>{"rmmod", "ksmbd"}));
}

}  // namespace
}  // namespace storagetest
