// ftpsrv with the real proftpd over a real disk: its files pass proftpd's
// own check, an FTP user on a LAN client logs in, fetches from a share,
// may write to an "rw" share and not to an "ro" one, and the stop leaves no
// share bound.
#include <gtest/gtest.h>

#include "tests/storage/disk_box.h"

namespace storagetest {
namespace {

class Ftp : public DiskBox {
 protected:
  void SetUp() override {
    DiskBox::SetUp();
    lan_client(client);
    sh("mkdir -p /tmp/files/docs /tmp/files/up && echo manual > /tmp/files/docs/manual.txt ");
    client.write_file("/tmp/up.txt", "up\n");
    plug_partitioned("dos", "ext4", 40, "/tmp/files");
    ASSERT_EQ(block_event("add", "/block/sda").status, 0);
    ASSERT_TRUE(box.exists("/mnt/sda1/docs/manual.txt"));
    box.set("lan_ipaddr", "192.168.1.1");
    box.set("proftpd_enable", "1");
    box.set("proftpd_port", "21");
    box.set("samba3_users", "alice>s3cret>2 bob>pw>1");
    box.set("samba3_shares", "/mnt/sda1>docs>docs>ro>0>alice /mnt/sda1>/up>up>rw>0>alice,bob");
  }
  void TearDown() override {
    box.service({"ftpsrv", "stop"});
    DiskBox::TearDown();
  }
  // An FTP request by the LAN client as user:password.
  sbx::Result ftp(const std::string &cred, const std::string &args) {
    return client.run("curl -sS --max-time 10 -u " + cred + " " + args + " 2>&1");
  }
  sbx::Sandbox client;
};

TEST_F(Ftp, UserFetchesWritesOnlyWhereAllowedAndStopUnbinds) {
  ASSERT_EQ(box.service({"ftpsrv", "start"}).status, 0);
  EXPECT_EQ(box.mode_of("/tmp/proftpd/etc/passwd"), 0600u);
  std::string passwd = box.read_file("/tmp/proftpd/etc/passwd");
  EXPECT_EQ(passwd.rfind("alice:$1$", 0), 0u) << passwd;
  EXPECT_EQ(passwd.find("bob"), std::string::npos) << passwd;
  EXPECT_EQ(passwd.find("s3cret"), std::string::npos);
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/proftpd/etc/proftpd.conf"), "golden/proftpd.conf"));
  auto check = box.run("proftpd -t -c /tmp/proftpd/etc/proftpd.conf 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;

  auto get = ftp("alice:s3cret", "ftp://192.168.1.1/docs/manual.txt");
  EXPECT_EQ(get.status, 0) << get.out;
  EXPECT_EQ(get.out, "manual\n");
  auto put_rw = ftp("alice:s3cret", "-T /tmp/up.txt ftp://192.168.1.1/up/new.txt");
  EXPECT_EQ(put_rw.status, 0) << put_rw.out;
  EXPECT_EQ(box.read_file("/mnt/sda1/up/new.txt"), "up\n");
  auto put_ro = ftp("alice:s3cret", "-T /tmp/up.txt ftp://192.168.1.1/docs/new.txt");
  EXPECT_NE(put_ro.status, 0) << put_ro.out;
  EXPECT_FALSE(box.exists("/mnt/sda1/docs/new.txt"));
  auto wrong = ftp("alice:guess", "ftp://192.168.1.1/docs/manual.txt");
  EXPECT_NE(wrong.status, 0) << wrong.out;
  EXPECT_NE(wrong.out.find("Access denied"), std::string::npos) << wrong.out;

  // A restart (SIGHUP to the running daemon) binds nothing twice.
  ASSERT_EQ(box.service({"ftpsrv", "restart"}).status, 0);
  EXPECT_EQ(box.run("grep -c /tmp/proftpd /proc/mounts").out, "2\n");
  EXPECT_EQ(ftp("alice:s3cret", "ftp://192.168.1.1/up/new.txt").out, "up\n");

  ASSERT_EQ(box.service({"ftpsrv", "stop"}).status, 0);
  EXPECT_EQ(box.run("grep -c /tmp/proftpd /proc/mounts").out, "0\n");
  EXPECT_NE(box.run("pidof proftpd").status, 0);
  EXPECT_EQ(mounts_of("/dev/sd"), "/dev/sda1 /mnt/sda1 ext4\n");
}

TEST_F(Ftp, RadiusFormPassesTheCheckWithItsModule) {
  box.set("proftpd_rad", "1");
  box.set("proftpd_authserverip", "192.168.1.5");
  box.set("proftpd_authserverport", "1812");
  box.set("proftpd_acctserverport", "1813");
  box.set("proftpd_sharedkey", "radkey");
  box.recorder("proftpd");
  ASSERT_EQ(box.service({"ftpsrv", "start"}).status, 0);
  std::string conf = box.read_file("/tmp/proftpd/etc/proftpd.conf");
  EXPECT_EQ(conf.find("AuthUserFile"), std::string::npos) << conf;
  EXPECT_NE(conf.find("RadiusAuthServer\t192.168.1.5:1812\tradkey 5\n"), std::string::npos) << conf;
  EXPECT_EQ(box.mode_of("/tmp/proftpd/etc/proftpd.conf"), 0600u);
  // Debian builds mod_radius as a module; the board's proftpd has it built in.
  sh("{ echo 'LoadModule mod_radius.c'; cat /tmp/proftpd/etc/proftpd.conf; } > /tmp/radius.conf");
  auto check = box.run("/usr/sbin/proftpd -t -c /tmp/radius.conf 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

// Names that would climb out of a share, or break the files they reach,
// are refused one by one; the good entries still serve.
TEST_F(Ftp, HostileNamesAreRefusedAndTheRestStillPasses) {
  box.set("samba3_users", "alice>s3cret>2 ../../etc>pw>2 eve:0:0>pw>2 .hidden>pw>2");
  box.set("samba3_shares",
          "/mnt/sda1>docs>docs>ro>0>alice /mnt/sda1>../../../etc>etc>rw>0>alice "
          "/mnt/sda1>>../../../etc>rw>0>alice /mnt/sda1>docs>a\"b>ro>0>alice /mnt/sda1>docs>x]y>ro>0>alice "
          "/mnt/sda1>link>linked>rw>0>alice");
  // A link on the disk itself that leads off it.
  sh("ln -s /etc /mnt/sda1/link");
  box.recorder("proftpd");
  ASSERT_EQ(box.service({"ftpsrv", "start"}).status, 0);
  std::string conf = box.read_file("/tmp/proftpd/etc/proftpd.conf");
  EXPECT_NE(conf.find("<Directory      \"~/docs\">"), std::string::npos) << conf;
  EXPECT_EQ(conf.find("~/etc"), std::string::npos) << conf;
  std::string passwd = box.read_file("/tmp/proftpd/etc/passwd");
  EXPECT_EQ(passwd.find("eve"), std::string::npos) << passwd;
  EXPECT_EQ(passwd.find("hidden"), std::string::npos) << passwd;
  EXPECT_EQ(box.run("grep /tmp/proftpd /proc/mounts | awk '{print $2}'").out, "/tmp/proftpd/users/alice/docs\n");
  EXPECT_EQ(box.run("/usr/sbin/proftpd -t -c /tmp/proftpd/etc/proftpd.conf 2>&1").status, 0);
  std::string log = box.syslog();
  for (const char *bad : {"samba3_users \"../../etc\" refused", "samba3_users \"eve:0:0\" refused",
                          "samba3_users \".hidden\" refused", "samba3_shares \"../../../etc\" refused",
                          "samba3_shares \"a\\x22b\" refused", "samba3_shares \"x]y\" refused",
                          "samba3_shares \"/mnt/sda1>../../../etc>etc>rw>0>alice\" refused",
                          "/mnt/sda1/link leads outside /mnt/sda1: not shared"})
    EXPECT_NE(log.find(bad), std::string::npos) << bad << "\n" << log;
}

}  // namespace
}  // namespace storagetest
