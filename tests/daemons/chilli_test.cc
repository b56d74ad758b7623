// chilli (not in Debian): its file against the user's RADIUS servers or the
// hosted service as golden texts, private files and tunnel scripts, the
// switch-off rules and hostile values.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts the chilli service on given settings and checks what it leaves behind: configuration,
// user list, tunnel script, file modes, changed nvram values and the daemon's argument list.
// Recorders take the names chilli and insmod, so no real daemon runs and an empty record means
// that nothing was started. The two golden tests take their settings from the shared table in
// conf_cases.h; the others set their own.
class Chilli : public DaemonBox {
 protected:
  void SetUp() override {
    record_daemon("chilli");
    box.recorder("insmod");
  }
};

TEST_F(Chilli, OwnRadiusGoldenFile) {
  set_all(conf_case("chilli").settings);
  start("chilli");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/chilli/chilli.conf"), "golden/chilli.conf"));
  // fon_userlist is "guest=pw1 bad other=pw2": the entry without "=" is dropped, the others become
  // user:password lines.
  EXPECT_EQ(box.read_file("/tmp/chilli/fonusers.local"), "guest:pw1\nother:pw2\n");
  for (const char *f : {"/tmp/chilli/chilli.conf", "/tmp/chilli/fonusers.local"}) EXPECT_EQ(box.mode_of(f), 0600u) << f;
  EXPECT_EQ(box.mode_of("/tmp/chilli/ip-up.sh"), 0700u);
  EXPECT_EQ(box.read_file("/tmp/chilli/ip-up.sh"),
            "#!/bin/sh\niptables -I INPUT -i $DEV -j ACCEPT\niptables -I FORWARD -i $DEV -j ACCEPT\n"
            "iptables -I FORWARD -o $DEV -j ACCEPT\niptables -t filter -I INPUT -i wlan0 ! -s $NET/$MASK -j DROP\n"
            "iptables -t nat -I POSTROUTING -s $NET/$MASK -j MASQUERADE\n");
  EXPECT_EQ(box.recorded("chilli"),
            (std::vector<Args>{{"chilli", "--statedir=/var/run/chilli1", "--pidfile=/var/run/chilli1/chilli.pid", "-c",
                                "/tmp/chilli/chilli.conf"}}));
  // r4dius is the value of chilli_pass, which must stay out of the log.
  EXPECT_FALSE(contains(box.syslog(), "r4dius"));
}

TEST_F(Chilli, HostedServiceGoldenFileAndFirstConfiguration) {
  set_all(conf_case("hotss").settings);
  start("chilli");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/chilli/hotss.conf"), "golden/hotss.conf"));
  // The end of the name joins hotss_operatorid and hotss_locationid: op7 and 3 give op7_3.
  EXPECT_EQ(box.get("wl0_ssid"), "OstrelSpot-op7_3");
  EXPECT_EQ(box.mode_of("/tmp/chilli/hotss.conf"), 0600u);
  set("hotss_remotekey=");
  start("chilli");
  // The key was emptied before this start, which must fill in a new one of 16 characters.
  EXPECT_EQ(box.get("hotss_remotekey").size(), 16u);
}

TEST_F(Chilli, SwitchOffRules) {
  // chilli_enable alone is not enough: with chilli_def_enable=0 the start sets it back to 0 and
  // removes chilli_def_enable.
  set_all({"chilli_enable=1", "chilli_def_enable=0", "hotss_enable=0"});
  start("chilli");
  EXPECT_EQ(box.get("chilli_enable"), "0");
  EXPECT_FALSE(box.has("chilli_def_enable"));
  EXPECT_TRUE(box.recorded("chilli").empty());
  set_all({"chilli_enable=0", "hotss_enable=0"});
  start("chilli");
  EXPECT_TRUE(box.recorded("chilli").empty());
}

TEST_F(Chilli, HostileValuesAddNoLine) {
  set_all({"chilli_enable=1", "chilli_def_enable=1"});
  // (chilli_uamdomain is a list: each blank-separated domain stands alone.)
  for (const std::string &v : hostile_values()) {
    for (const char *k : {"chilli_radius", "chilli_pass", "chilli_interface", "chilli_url", "chilli_uamallowed",
                          "chilli_net", "chilli_dns1", "chilli_nasid"})
      box.set(k, v);
    start("chilli");
    const std::string conf = box.read_file("/tmp/chilli/chilli.conf");
    // A refused value takes its whole line with it, so only the two fixed script lines remain.
    EXPECT_EQ(conf, "ipup /tmp/chilli/ip-up.sh\nipdown /tmp/chilli/ip-down.sh\n") << v;
    EXPECT_FALSE(contains(box.read_file("/tmp/chilli/ip-up.sh"), "pwned"));
  }
}

}  // namespace
}  // namespace daemontest
