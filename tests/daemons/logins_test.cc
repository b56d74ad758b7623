// Remote logins: telnetd and sshd wait for credentials of the user's own;
// the real dropbear serves the stored host key to a LAN client and, under
// "-s", takes no password; mactelnetd's password file is private.
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Checks when the login daemons start, with which arguments, and what a client on the LAN then
// sees. telnetd and mactelnetd are recorders, so their tests read argument lists; dropbear is the
// real server, probed from a second sandbox joined by a virtual cable. The SSH host key lives in
// nvram and is written out to a file for dropbear, so the key tests compare the stored value, its
// public half and the key the client is offered.
class Logins : public DaemonBox {
 protected:
  void SetUp() override {
    record_daemon("telnetd");
    record_daemon("mactelnetd");
    ASSERT_EQ(box.run("ip link set lo up").status, 0);
    box.write_file("/tmp/loginprompt", "router\n");
    // A LAN client on a cable of its own.
    box.link("eth0", lan, "eth0");
    ASSERT_EQ(box.run("ip addr add 192.168.1.1/24 dev eth0 && ip link set eth0 up").status, 0);
    ASSERT_EQ(lan.run("ip link set lo up && ip addr add 192.168.1.100/24 dev eth0 && ip link set eth0 up").status, 0);
  }
  bool running(const std::string &name) { return box.run("busybox pidof " + name + " >/dev/null").status == 0; }
  // The public half of the stored host key, as ssh-keygen derives it.
  std::string stored_public_key() {
    // Mode 0600 is needed because ssh-keygen refuses a private key that others can read. The cut
    // keeps key type and key data and drops a comment.
    box.write_file("/tmp/stored_key", box.get("sshd_ed25519_host_key"), 0600);
    auto r = box.run("ssh-keygen -y -f /tmp/stored_key | cut -d' ' -f1,2");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }
  std::string scanned_key() {
    // ssh-keyscan prints the host first, so fields 2 and 3 here match fields 1 and 2 of
    // stored_public_key, and the two strings can be compared directly.
    auto r = lan.run("ssh-keyscan -t ed25519 -p 2222 192.168.1.1 2>/dev/null | cut -d' ' -f2,3");
    return r.out;
  }
  sbx::Sandbox lan;
};

TEST_F(Logins, OffOnFactoryCredentialsOnAfterSetuserpasswd) {
  factory();
  set_all({"telnetd_enable=1", "sshd_enable=1", "sshd_port=2222"});
  start("telnetd");
  start("sshd");
  EXPECT_TRUE(box.recorded("telnetd").empty());
  EXPECT_FALSE(running("dropbear"));
  EXPECT_TRUE(contains(box.syslog(), "telnetd[")) << box.syslog();
  EXPECT_TRUE(contains(box.syslog(), "the login is still the factory's"));

  // setuserpasswd starts both itself once the factory password is gone.
  own_credentials();
  // Exactly one record: the start before the change of password added none.
  EXPECT_EQ(box.recorded("telnetd"), (std::vector<Args>{{"telnetd"}}));
  EXPECT_TRUE(running("dropbear"));

  set("telnetd_enable=0");
  start("telnetd");
  EXPECT_FALSE(running("telnetd"));
  // Still the one earlier start, since with telnetd_enable=0 the service only stops the daemon.
  EXPECT_EQ(box.recorded("telnetd").size(), 1u);
}

TEST_F(Logins, NewHostKeyIsStoredAndReusedByteForByte) {
  set_all({"sshd_enable=1", "sshd_port=2222"});
  // The test needs an empty key here, or the start would reuse one instead of making it.
  ASSERT_EQ(box.get("sshd_ed25519_host_key"), "");
  start("sshd");
  const std::string key = box.get("sshd_ed25519_host_key");
  ASSERT_TRUE(contains(key, "BEGIN OPENSSH PRIVATE KEY")) << key;
  // Committed: the persistent image holds it too.
  EXPECT_TRUE(contains(box.read_file("/etc/nvram/nvram.img"), "BEGIN OPENSSH PRIVATE KEY"));
  EXPECT_EQ(box.mode_of("/tmp/root/.ssh/ssh_host_ed25519_key"), 0600u);
  EXPECT_FALSE(box.exists("/tmp/tmp_host_key"));
  const std::string pub = stored_public_key();
  ASSERT_FALSE(pub.empty());
  EXPECT_EQ(scanned_key(), pub);

  box.service({"sshd", "stop"});
  ASSERT_FALSE(running("dropbear"));
  start("sshd");
  // The restart must keep the key, as clients that remember the old one would otherwise warn of a
  // changed host.
  EXPECT_EQ(box.get("sshd_ed25519_host_key"), key);
  EXPECT_EQ(scanned_key(), pub);
}

TEST_F(Logins, DropbearFlagsAndPasswordLogin) {
  set_all({"sshd_enable=1", "sshd_port=2222", "sshd_rw=65536", "sshd_forwarding=1",
           "sshd_authorized_keys=ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyForTheFile user@lan",
           "sshd_rsa_host_key=old", "sshd_dss_host_key=old"});
  start("sshd");
  auto ps = box.run("cat /proc/$(busybox pidof dropbear)/cmdline | tr '\\0' ' '");
  // Arguments in cmdline end with a NUL, the last one too, hence the blank after -a. sshd_rw
  // becomes -W, and sshd_forwarding=1 adds -a, which opens forwarded ports to other hosts. -s
  // turns password logins off and is there because sshd_passwd_auth is not set.
  EXPECT_EQ(ps.out,
            "dropbear -b /tmp/loginprompt -r /tmp/root/.ssh/ssh_host_ed25519_key -p 2222 -W 65536 -s -a ");
  EXPECT_FALSE(box.has("sshd_rsa_host_key"));
  EXPECT_FALSE(box.has("sshd_dss_host_key"));
  EXPECT_EQ(box.read_file("/tmp/root/.ssh/authorized_keys"),
            "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyForTheFile user@lan");
  EXPECT_EQ(box.mode_of("/tmp/root/.ssh/authorized_keys"), 0600u);
  // BatchMode keeps ssh from asking for a password, so the login fails in both runs. What counts
  // is the list in the refusal, which names the methods the server offers: publickey alone under
  // -s, publickey and password once sshd_passwd_auth is 1.
  const std::string ssh =
      "ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p 2222 root@192.168.1.1 true "
      "2>&1";
  auto r = lan.run(ssh);
  EXPECT_TRUE(contains(r.out, "Permission denied (publickey).")) << r.out;

  box.service({"sshd", "stop"});
  set("sshd_passwd_auth=1");
  start("sshd");
  r = lan.run(ssh);
  EXPECT_TRUE(contains(r.out, "Permission denied (publickey,password).")) << r.out;
}

TEST_F(Logins, BadPortOrWindowStartsNothing) {
  for (const char *bad : {"sshd_port=22\n-p 23", "sshd_port=0", "sshd_rw=-1", "sshd_rw=1e6"}) {
    // Good values are put back first, so each round has a single bad setting: a newline with a
    // further option, port 0, a negative window, and 1e6, which is not plain digits.
    set_all({"sshd_enable=1", "sshd_port=2222", "sshd_rw=24576"});
    set(bad);
    start("sshd");
    EXPECT_FALSE(running("dropbear")) << bad;
    EXPECT_TRUE(contains(box.syslog(), "refused")) << bad;
  }
}

TEST_F(Logins, MactelnetdNeedsAPasswordKeptPrivate) {
  set("mactelnetd_enable=1");
  start("mactelnetd");
  EXPECT_TRUE(box.recorded("mactelnetd").empty());
  set("mactelnetd_passwd=pa ss\"#");
  start("mactelnetd");
  // Blank, quote and hash are written as they are; only a line break would end the entry.
  EXPECT_EQ(box.read_file("/tmp/mactelnetd.users"), "root:pa ss\"#\n");
  EXPECT_EQ(box.mode_of("/tmp/mactelnetd.users"), 0600u);
  EXPECT_EQ(box.recorded("mactelnetd"), (std::vector<Args>{{"mactelnetd", "-n"}}));

  // A second user line would log in as anyone.
  box.service({"mactelnetd", "stop"});
  set("mactelnetd_passwd=x\nadmin:x");
  start("mactelnetd");
  // The count stays at the one start made with the good password.
  EXPECT_EQ(box.recorded("mactelnetd").size(), 1u);
  EXPECT_FALSE(contains(box.read_file("/tmp/mactelnetd.users"), "admin"));
}

}  // namespace
}  // namespace daemontest
