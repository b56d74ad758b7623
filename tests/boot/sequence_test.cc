// The whole boot from an empty store (devinit, sysinit, post_sysinit,
// init_start), the shutdown order, the login files and the password
// commands.
#include <crypt.h>

#include "platform/store.h"
#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

// Adds recorders for the daemons to those for the board, so whole boot stages can run and be read
// back from the journal.
class Sequence : public BootBox {
 protected:
  void SetUp() override {
    board_recorders();
    for (const char *d : {"udhcpc", "httpd", "dnsmasq", "syslogd", "klogd", "resetbutton"}) rec(d);
  }
  // The ASSERT ends only this helper, so after a failed stage the test still goes on to its own
  // checks.
  void run_ok(const std::string &svc) {
    auto r = box.service({svc, "start"});
    ASSERT_EQ(r.status, 0) << svc << "\n" << r.err;
  }
};

TEST_F(Sequence, BootFromAnEmptyStore) {
  // The stages share one store and one sandbox, so each starts from what the earlier ones left, as
  // in a real boot.
  for (const char *s : {"devinit", "sysinit", "post_sysinit", "init_start"}) run_ok(s);

  // Filled from the factory defaults.
  EXPECT_EQ(nvget("lan_ipaddr"), "192.168.1.1");
  EXPECT_EQ(nvget("wan_ifname"), "ixp1");
  EXPECT_EQ(nvget("nvram_ver"), "10");
  EXPECT_EQ(nvget("sysup"), "1");

  EXPECT_EQ(box.read_file("/tmp/loginprompt"),
            "OSTREL v3.0-r58892 std\nRelease: 12/25/24\nBoard: " + nvget("OST_BOARD") + "\n");
  EXPECT_FALSE(nvget("OST_BOARD").empty());
  // The hash is taken from the store and must appear in both the root and the reboot line.
  std::string hash = nvget("http_passwd");
  EXPECT_EQ(box.read_file("/tmp/etc/passwd"),
            "root:" + hash + ":0:0:Root User,,,:/tmp/root:/bin/sh\nreboot:" + hash +
                ":0:0:Root User,,,:/tmp/root:/sbin/reboot\nnobody:x:99:99:Nobody:/:/bin/false\n");
  EXPECT_EQ(box.mode_of("/tmp/etc/passwd"), 0600u);
  EXPECT_EQ(box.read_file("/tmp/etc/group"), "root:x:0:\nnobody:x:99:\n");
  EXPECT_TRUE(box.exists("/var/spool/cron/crontabs/root"));
  EXPECT_EQ(box.read_file("/proc/sys/net/ipv4/ip_forward"), "1\n");
  EXPECT_EQ(box.read_file("/proc/sys/vm/dirty_writeback_centisecs").substr(0, 4), "1500");
  EXPECT_EQ(box.run("hostname").out, "ostrel\n");

  // devinit's mounts and nodes, sysinit's and post_sysinit's board
  // commands, then init_start's external steps, in that order.
  EXPECT_EQ(box.run("stat -c '%t %T' /dev/watchdog /dev/gpio /dev/rtc /dev/crypto").out, "a 82\n7f 0\nfe 0\na 46\n");
  // A selection, not the full journal: other commands may lie between these lines.
  const char *order[] = {
      "mount -t proc proc /proc",  "mstpd",          "insmod sch_sfq", "mount -o remount,rw /",
      "insmod ixp400th",           "insmod ixp4xx_wdt", "ledtool 4 1",  "hwclock -s -u",
      "tar -xzf /dev/mtdblock/4 -C /", "ledtool 0 0",  "ledtool 18 1",  "preinit",
      "startservices",             "startservice_f modules_wait",
  };
  // Starting at -1 makes the first position pass at 0 or later. A command that is missing gives -1
  // itself, which is never greater than last, so it fails as well.
  int last = -1;
  for (const char *line : order) {
    int at = journal_at(line);
    EXPECT_GT(at, last) << line;
    last = at;
  }
  EXPECT_EQ(journal_of("preinit").size(), 2u);  // post_sysinit and init_start
  // Started in the background, so it may come late.
  for (int i = 0; i < 20 && journal_at("postinit") < 0; i++) box.run("sleep 0.1");
  EXPECT_GT(journal_at("postinit"), journal_at("startservices"));
}

// A crash inside init_start leaves the breadcrumb of the step that ran:
// startservices has none of its own, so the last one stands.
TEST_F(Sequence, CrashReportNamesTheStep) {
  // Field 4 of /proc/PID/stat is the parent's PID, so the signal goes to the parent of the
  // recorder's own parent: the service process, not the shell that runs the command.
  rec("startservices", 0, "kill -SEGV $(awk '{print $4}' /proc/$PPID/stat)");
  // The status is not checked, since the process is meant to crash.
  box.service({"init_start", "start"});
  EXPECT_NE(box.read_file("/tmp/rc_crash.log").find("signal 11 in start_usteer"), std::string::npos)
      << box.read_file("/tmp/rc_crash.log");
  // The step after startservices must not have been reached.
  EXPECT_EQ(journal_at("startservice_f modules_wait"), -1);
}

TEST_F(Sequence, RadiosStayOnUnlessBothSwitchesSayOff) {
  nvset("radiooff_button", "1");
  nvset("radiooff_boot_off", "0");
  run_ok("init_start");
  EXPECT_EQ(journal_at("ledtool 16 1"), -1);
  // Clears the first run's lines, so the positions below belong to the second run.
  box.run("rm -f /sbx/journal");
  nvset("radiooff_boot_off", "1");
  run_ok("init_start");
  // The three radio LED commands have to follow one another directly, with nothing between them.
  int at = journal_at("ledtool 16 1");
  EXPECT_GE(at, 0);
  EXPECT_EQ(journal_at("ledtool 17 1"), at + 1);
  EXPECT_EQ(journal_at("ledtool 18 1"), at + 2);
}

TEST_F(Sequence, ShutdownScriptsRunLastWithTheLanDown) {
  nvset("lan_ifname", "br0");
  nvset("lan_ifnames", "");
  ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
  // A udhcpc that keeps running and ignores SIGTERM, so that only SIGKILL can end it.
  sbx::RecorderOptions daemon;
  daemon.stay_alive = true;
  daemon.ignore_term = true;
  box.recorder("udhcpc", daemon);
  box.exec({"udhcpc", "-i", "ixp1"});
  // Prints the bridge's state, or "gone" if the interface was removed; both count as down.
  const std::string state = "[ -e /sys/class/net/br0 ] && cat /sys/class/net/br0/operstate || echo gone";
  box.write_file("/etc/config/K10net", "#!/bin/sh\n{ echo K10net; " + state + "; } >>/sbx/journal\n", 0755);
  nvset("rc_shutdown", "echo rc_shutdown >>/sbx/journal");
  run_ok("init_stop");
  std::vector<std::string> j = journal();
  ASSERT_GE(j.size(), 4u);
  // The third line varies with the state of the bridge, so it is compared with itself here and
  // checked on its own below.
  EXPECT_EQ(std::vector<std::string>(j.end() - 4, j.end()),
            (std::vector<std::string>{"ledtool 1 0", "K10net", j[j.size() - 2], "rc_shutdown"}));
  EXPECT_NE(j[j.size() - 2], "up");
  EXPECT_LT(journal_at("stopservices"), journal_at("ledtool 1 0"));
  EXPECT_NE(box.run("busybox pidof udhcpc").status, 0);  // killed, SIGTERM or not
}

TEST_F(Sequence, RestartOnlyCopiesLazyWds) {
  nvset("wl_lazy_wds", "1");
  run_ok("init_restart");
  EXPECT_EQ(nvget("wl0_lazy_wds"), "1");
  // An empty journal shows that the restart ran none of the recorded commands.
  EXPECT_TRUE(journal().empty());
}

class Passwords : public BootBox {};

TEST_F(Passwords, SetUserPasswdStoresVerifiableHashes) {
  // Stores the factory hash first, so that the new one can be shown to differ from it.
  box.service({"restore_defaults", "start"});
  std::string factory = nvget("http_passwd");
  auto r = box.service({"setuserpasswd", "main", "boss", "s3cret pass"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string user = nvget("http_username"), pass = nvget("http_passwd");
  // An MD5 crypt string has 34 characters: $1$, 8 of salt, another $ and 22 of hash. The user name
  // is stored hashed as well.
  ASSERT_EQ(user.size(), 34u);
  ASSERT_EQ(pass.size(), 34u);
  EXPECT_EQ(pass.substr(0, 3), "$1$");
  // crypt takes the salt from the stored string and returns that same string when the text
  // matches.
  EXPECT_STREQ(crypt("boss", user.c_str()), user.c_str());
  EXPECT_STREQ(crypt("s3cret pass", pass.c_str()), pass.c_str());
  EXPECT_STRNE(crypt("s3cret pasS", pass.c_str()), pass.c_str());
  EXPECT_NE(pass, factory);
  // Away from the factory password: mkfiles ran and unblocked the logins.
  EXPECT_NE(box.read_file("/tmp/etc/passwd").find("root:" + pass + ":"), std::string::npos);
  EXPECT_FALSE(nvhas("unblock"));
}

TEST_F(Passwords, UsageWithoutAPassword) {
  // One call lacks only the password, the other the user name too; both must end with status 22
  // and store nothing.
  for (const Args &a : {Args{"setuserpasswd", "main", "boss"}, Args{"setuserpasswd", "main"}}) {
    auto r = box.service(a);
    EXPECT_EQ(r.status, 22);
    EXPECT_EQ(r.err, "usage: setuserpasswd [username] [password]\n");
  }
  EXPECT_FALSE(nvhas("http_passwd"));
}

TEST_F(Passwords, HashThatWouldAddAnAccountIsRefused) {
  // The newline in the value would start a second line in the passwd file, with an account named
  // evil.
  nvset("http_passwd", "x:0:0::/:/bin/sh\nevil::0:0::/:/bin/sh");
  ASSERT_EQ(box.service({"setpasswd", "main"}).status, 0);
  std::string passwd = box.read_file("/tmp/etc/passwd");
  EXPECT_EQ(passwd.find("evil"), std::string::npos);
  // The star matches no password, so root has an entry but can't log in with one.
  EXPECT_EQ(passwd.substr(0, 7), "root:*:");
  // The refusal is logged with the name of the setting.
  EXPECT_NE(box.syslog().find("http_passwd"), std::string::npos);
}

}  // namespace
}  // namespace boot_test
