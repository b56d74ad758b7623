// The skip rule on the syslog service, the standard daemon stop and the
// simple stops' clean-up.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

// Checks when service starts and stops really act, with recorders in place of the daemons: starts
// counts the launches, recorded gives their arguments and running asks for a live process. The
// syslog tests build on a first start that leaves a snapshot, so a later start is skipped until a
// key changes, the process dies, the start is forced or a stop drops the snapshot. The stop tests
// run cron directly, or leave files behind with no daemon at all, and then read the syslog for the
// course of the stop.
class Daemons : public ::testing::Test {
 protected:
  void SetUp() override {
    box.recorder("syslogd", {.stay_alive = true});
    box.recorder("klogd", {.stay_alive = true});
  }
  void nvset(const std::string &kv) { box.set(kv); }
  size_t starts(const std::string &cmd) { return box.recorded(cmd).size(); }
  bool running(const std::string &name) {
    return box.run("busybox pidof " + name + " >/dev/null").status == 0;
  }
  sbx::Sandbox box;
};

TEST_F(Daemons, SyslogStartsOnceWhileUnchangedAndRunning) {
  nvset("syslogd_enable=1");
  nvset("klogd_enable=0");
  ASSERT_EQ(box.service({"syslog", "start"}).status, 0);
  ASSERT_EQ(starts("syslogd"), 1u);
  EXPECT_EQ(box.recorded("syslogd")[0], (Args{"syslogd", "-Z", "-L"}));
  EXPECT_EQ(starts("klogd"), 0u);
  EXPECT_TRUE(running("syslogd"));

  ASSERT_EQ(box.service({"syslog", "start"}).status, 0);
  EXPECT_EQ(starts("syslogd"), 1u);

  // Killed from outside rather than stopped, so the snapshot survives and the missing process
  // alone has to cause the next launch.
  box.run("busybox killall -9 syslogd; sleep 0.1");
  ASSERT_FALSE(running("syslogd"));
  // The reason for a restart is part of the trace, which needs level 2 to reach stderr.
  box.write_file("/tmp/.debug_level", "2\n");
  auto r = box.service({"syslog", "start"});
  EXPECT_NE(r.err.find("process died or is not existing, trigger restart\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(starts("syslogd"), 2u);
  EXPECT_TRUE(running("syslogd"));
}

TEST_F(Daemons, ForceOnlyAsTheFourthWord) {
  nvset("syslogd_enable=1");
  box.service({"syslog", "start"});
  ASSERT_EQ(starts("syslogd"), 1u);
  // Counting service as the first word, -f is the fifth here and has no effect; in the next call
  // it is the fourth and forces the launch.
  box.service({"syslog", "start", "foo", "-f"});
  EXPECT_EQ(starts("syslogd"), 1u);
  box.service({"syslog", "start", "-f"});
  EXPECT_EQ(starts("syslogd"), 2u);
  // A changed dependency key starts it without force.
  nvset("syslogd_rem_ip=192.0.2.7");
  box.service({"syslog", "start"});
  ASSERT_EQ(starts("syslogd"), 3u);
  EXPECT_EQ(box.recorded("syslogd")[2], (Args{"syslogd", "-Z", "-L", "-R", "192.0.2.7"}));
  // A restart always runs, and so does a start after a stop dropped the
  // snapshot.
  box.service({"syslog", "restart"});
  // Nothing has changed since the third launch and the daemon is up, so a plain start would have
  // left the count at 3.
  EXPECT_EQ(starts("syslogd"), 4u);
  box.service({"syslog", "stop"});
  EXPECT_FALSE(running("syslogd"));
  box.service({"syslog", "start"});
  EXPECT_EQ(starts("syslogd"), 5u);
}

TEST_F(Daemons, SyslogDisabledOnlyStops) {
  nvset("syslogd_enable=1");
  nvset("klogd_enable=1");
  box.service({"syslog", "start"});
  ASSERT_TRUE(running("syslogd"));
  ASSERT_TRUE(running("klogd"));
  // The changed key gets this start past the skip rule; it then stops both daemons and launches no
  // syslogd. klogd goes down as well, although klogd_enable is still 1.
  nvset("syslogd_enable=0");
  box.service({"syslog", "start"});
  EXPECT_FALSE(running("syslogd"));
  EXPECT_FALSE(running("klogd"));
  EXPECT_EQ(starts("syslogd"), 1u);
  auto log = box.syslog();
  EXPECT_NE(log.find("kernel log daemon successfully stopped"), std::string::npos) << log;
  EXPECT_NE(log.find("syslog daemon successfully stopped"), std::string::npos) << log;
}

TEST_F(Daemons, SyslogToFlashAndRemote) {
  nvset("syslogd_enable=1");
  nvset("syslogd_jffs2=1");
  nvset("syslogd_rem_ip=-O/etc/passwd");
  // A log from an earlier run, to show that a start moves it aside instead of writing over it.
  box.run("mkdir -p /jffs/log && echo old > /jffs/log/messages");
  box.service({"syslog", "start"});
  ASSERT_EQ(starts("syslogd"), 1u);
  // An option-looking remote host is refused rather than handed over.
  EXPECT_EQ(box.recorded("syslogd")[0],
            (Args{"syslogd", "-Z", "-b", "5", "-L", "-O", "/jffs/log/messages"}));
  EXPECT_EQ(box.read_file("/jffs/log/messages.old"), "old\n");
  // The recorder writes no log lines, so the fresh file stays empty.
  EXPECT_EQ(box.read_file("/jffs/log/messages"), "");
  // The refused setting is named in the log, while the daemon still starts without it.
  EXPECT_NE(box.syslog().find("syslogd_rem_ip"), std::string::npos);

  // Without a flash file system to write to, the plain form.
  nvset("syslogd_rem_ip=192.0.2.9");
  // syslogd_jffs2 is still 1, so the missing folder alone decides for the plain form. The new
  // remote host is a changed key, which keeps the start from being skipped.
  box.run("rm -rf /jffs");
  box.service({"syslog", "start"});
  ASSERT_EQ(starts("syslogd"), 2u);
  EXPECT_EQ(box.recorded("syslogd")[1], (Args{"syslogd", "-Z", "-L", "-R", "192.0.2.9"}));
}

TEST_F(Daemons, StopOfADaemonThatExitsOnTerm) {
  box.recorder("cron", {.stay_alive = true});
  box.run("cron");
  ASSERT_TRUE(running("cron"));
  box.service({"cron", "stop"});
  EXPECT_FALSE(running("cron"));
  auto log = box.syslog();
  EXPECT_NE(log.find("daemon successfully stopped"), std::string::npos) << log;
  // The forced kill must not be used when the daemon obeys the first signal.
  EXPECT_EQ(log.find("SIGKILL"), std::string::npos) << log;
}

TEST_F(Daemons, StopOfADaemonThatIgnoresTerm) {
  // This recorder ignores SIGTERM, so the stop has to go on to SIGKILL.
  box.recorder("cron", {.stay_alive = true, .ignore_term = true});
  box.run("cron");
  ASSERT_TRUE(running("cron"));
  box.service({"cron", "stop"});
  // Gone when the stop returns: a start right after must not race it.
  EXPECT_FALSE(running("cron"));
  auto log = box.syslog();
  auto hang = log.find("daemon hanging, send SIGKILL");
  auto done = log.find("daemon successfully stopped");
  ASSERT_NE(hang, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  // Success may be reported after the forced kill, not before it.
  EXPECT_LT(hang, done);
}

TEST_F(Daemons, StopWithNothingRunningStillCleansUp) {
  // Files a dead daemon could leave behind; the stop has to remove them although it finds no
  // process.
  struct Case {
    std::string service;
    std::vector<std::string> files;
  } cases[] = {
      {"httpd", {"/var/run/httpd.pid"}},
      {"radvd", {"/var/run/radvd.pid"}},
      {"upnp", {"/tmp/bcmupnp.pid"}},
      {"dnsmasq", {"/tmp/resolv.dnsmasq"}},
      {"3g", {"/tmp/ppp/link"}},
      {"pppoe_dual", {"/tmp/ppp/link"}},
      {"heartbeat_redial", {"/tmp/ppp/link"}},
      {"chilli",
       {"/tmp/chilli/chilli.conf", "/tmp/chilli/hotss.conf", "/tmp/chilli/ip-up.sh",
        "/tmp/chilli/ip-down.sh", "/var/run/chilli1"}},
      {"ftpsrv",
       {"/tmp/proftpd/etc/passwd", "/tmp/proftpd/etc/proftpd.conf",
        "/tmp/proftpd/etc/proftpd.scoreboard"}},
  };
  for (const auto &c : cases) {
    // The files are made anew for each case, which matters for /tmp/ppp/link: three services share
    // it and each stop removes it.
    for (const auto &f : c.files) box.run("mkdir -p $(dirname " + f + ") && touch " + f);
    EXPECT_EQ(box.service({c.service, "stop"}).status, 0) << c.service;
    for (const auto &f : c.files) EXPECT_FALSE(box.exists(f)) << c.service << ": " << f;
  }
  // With nothing running, no stop may claim success in the log.
  EXPECT_EQ(box.syslog().find("stopped"), std::string::npos) << box.syslog();
  // The attempt itself is logged once console_debug is on.
  nvset("console_debug=1");
  box.service({"httpd", "stop"});
  EXPECT_NE(box.syslog().find("daemon trying to stop"), std::string::npos);
}

}  // namespace
