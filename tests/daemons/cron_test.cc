// cron: the job files in /tmp/cron.d, each present only while its option is
// on, and time fields that cannot carry a job of their own.
#include <regex>

#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

class Cron : public DaemonBox {
 protected:
  void SetUp() override { record_daemon("cron"); }
  std::string job(const std::string &name) { return box.read_file("/tmp/cron.d/" + name); }
};

TEST_F(Cron, JobsFollowTheirOptions) {
  set_all({"cron_enable=1", "reconnect_enable=1", "reconnect_minutes=5", "reconnect_hours=4",
           "schedule_enable=1", "schedule_hour_time=2", "schedule_minutes=30", "schedule_hours=3",
           "schedule_weekdays=1,3-5", "cron_jobs=0 * * * * root /bin/true"});
  ASSERT_EQ(start("cron").status, 0);
  EXPECT_EQ(job("check_ps"), "*/2 * * * * root /sbin/check_ps\n");
  EXPECT_EQ(job("pppoe_reconnect"), "5 4 * * * root /sbin/service wan_redial start\n");
  EXPECT_EQ(job("check_schedules"), "30 3 * * 1,3-5 root /sbin/service run_rc_shutdown start; /sbin/reboot\n");
  EXPECT_EQ(job("cron_jobs"), "0 * * * * root /bin/true\n");
  EXPECT_FALSE(box.exists("/tmp/cron.d/ppp_peer_backup"));  // no JFFS here
  EXPECT_EQ(box.mode_of("/tmp/cron.d"), 0700u);
  EXPECT_EQ(box.recorded("cron"), (std::vector<Args>{{"cron"}}));
  EXPECT_TRUE(contains(box.read_file("/etc/passwd"), "\ncrontabs:*:0:0:Contab User,,,:/var:/bin/false\n"));

  // Switched off, each leaves no file behind; the user's folder is copied in.
  set_all({"reconnect_enable=0", "schedule_hour_time=1", "cron_jobs="});
  box.write_file("/tmp/mycron.d/mine", "1 1 * * * root /bin/true\n");
  ASSERT_EQ(start("cron").status, 0);
  for (const char *gone : {"pppoe_reconnect", "check_schedules", "cron_jobs"})
    EXPECT_FALSE(box.exists(std::string("/tmp/cron.d/") + gone)) << gone;
  EXPECT_EQ(job("mine"), "1 1 * * * root /bin/true\n");
  EXPECT_TRUE(box.exists("/tmp/cron.d/check_ps"));
  // The crontabs user is added once.
  std::string passwd = box.read_file("/etc/passwd");
  EXPECT_EQ(passwd.find("crontabs:"), passwd.rfind("crontabs:"));
}

TEST_F(Cron, HostedHotspotHearsEveryHour) {
  set_all({"cron_enable=1", "hotss_enable=1", "hotss_statushost=status.hotspot.example.net",
           "lan_hwaddr=00:11:22:33:44:55", "hotss_operatorid=op7", "hotss_locationid=3"});
  ASSERT_EQ(start("cron").status, 0);
  const std::string j = job("hotss_checkalive");
  EXPECT_TRUE(std::regex_match(j, std::regex("[0-9]{1,2} \\* \\* \\* \\* root wget -q -O /tmp/lastup.html "
                                             "\"http://status\\.hotspot\\.example\\.net/up\\.php\\?"
                                             "mac=00:11:22:33:44:55&nasid=op7_3&os_date=ostrel-1&install=2"
                                             "&uptime=\\$\\(cut -d\\. -f1 /proc/uptime\\)\"\n")))
      << j;
  // Anything the shell or cron would read differently leaves the job out.
  for (const char *bad : {"hotss_operatorid=op%7", "hotss_locationid=3;reboot", "hotss_statushost=a b"}) {
    set_all({"hotss_operatorid=op7", "hotss_locationid=3", "hotss_statushost=status.hotspot.example.net"});
    set(bad);
    start("cron");
    EXPECT_FALSE(box.exists("/tmp/cron.d/hotss_checkalive")) << bad;
  }
}

TEST_F(Cron, DisabledOnlyStops) {
  set("cron_enable=1");
  ASSERT_EQ(start("cron").status, 0);
  ASSERT_EQ(box.run("busybox pidof cron >/dev/null").status, 0);
  set("cron_enable=0");
  ASSERT_EQ(start("cron").status, 0);
  EXPECT_NE(box.run("busybox pidof cron >/dev/null").status, 0);
  EXPECT_EQ(box.recorded("cron").size(), 1u);
}

// A newline in a time field would add a root job; any other text would
// widen the schedule. Both leave the job out and say why.
TEST_F(Cron, TimeFieldsMustBeNumbers) {
  struct Case {
    std::string setting, value;
  } cases[] = {
      {"reconnect_minutes", "5\n* * * * * root /bin/touch /tmp/pwned"},
      {"reconnect_minutes", "*"},
      {"reconnect_hours", "24"},
      {"reconnect_hours", "1 root"},
      {"schedule_minutes", "$(touch /tmp/pwned)"},
      {"schedule_hours", "-1"},
      {"schedule_weekdays", "1\n* * * * * root /bin/sh"},
      {"schedule_weekdays", "1,,2"},
      {"schedule_weekdays", "8"},
  };
  set_all({"cron_enable=1", "reconnect_enable=1", "schedule_enable=1", "schedule_hour_time=2"});
  for (const Case &c : cases) {
    set_all({"reconnect_minutes=5", "reconnect_hours=4", "schedule_minutes=30", "schedule_hours=3",
             "schedule_weekdays=*"});
    box.set(c.setting, c.value);
    ASSERT_EQ(start("cron").status, 0) << c.setting;
    bool reconnect = c.setting.rfind("reconnect", 0) == 0;
    EXPECT_EQ(box.exists("/tmp/cron.d/pppoe_reconnect"), !reconnect) << c.value;
    EXPECT_EQ(box.exists("/tmp/cron.d/check_schedules"), reconnect) << c.value;
    EXPECT_TRUE(contains(box.syslog(), c.setting + " \"")) << c.value << box.syslog();
    std::string all = box.run("cat /tmp/cron.d/*").out;
    EXPECT_FALSE(contains(all, "pwned")) << all;
    EXPECT_FALSE(contains(all, "/bin/sh")) << all;
  }
}

TEST_F(Cron, AFailedWriteFailsTheStart) {
  set("cron_enable=1");
  // A directory where the file goes: the rename over it fails.
  ASSERT_EQ(box.run("mkdir -p /tmp/cron.d/check_ps/x").status, 0);
  start("cron");
  EXPECT_TRUE(box.recorded("cron").empty());
  EXPECT_TRUE(contains(box.syslog(), "cannot write /tmp/cron.d/check_ps: Is a directory; cron not started"));
}

}  // namespace
}  // namespace daemontest
