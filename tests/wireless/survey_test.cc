// The site survey in the sandbox: iw and iwlist are recorders, radios come
// from the fixture sysfs tree, and the kernel has neither nl80211 nor a
// legacy wireless driver, so each path ends at its failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

// No phy is put in the sysfs tree here, so wlan0 counts as a legacy radio and the survey goes to
// iwlist. The failure shows twice, as a nonzero status and as a message on stderr.
TEST(SiteSurvey, LegacyPathRecordsIwlistAndFailsWithoutTheScanTable) {
  sbx::Sandbox box;
  box.recorder("iwlist");
  // Nothing should run iw, but with a recorder in place an empty record proves that it was not
  // called.
  box.recorder("iw");
  box.set("wifi_display", "wlan0");
  // Planted so that its absence at the end proves a removal, even though the run itself fails.
  box.write_file("/tmp/site_survey", "an old survey");
  sbx::Result r = box.service({"site_survey", "main"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unable to get scan results\n"), std::string::npos) << r.err;
  // Comparing the whole list allows one scan with exactly these arguments; a retry or an added
  // option fails here.
  EXPECT_EQ(box.recorded("iwlist"), (std::vector<Args>{{"iwlist", "wlan0", "scan"}}));
  EXPECT_TRUE(box.recorded("iw").empty());
  EXPECT_FALSE(box.exists("/tmp/site_survey")) << "the old survey is removed first";
}

TEST(SiteSurvey, TheArgumentChoosesTheInterfaceOverTheSetting) {
  sbx::Sandbox box;
  box.recorder("iwlist");
  box.set("wifi_display", "wlan1");
  // Setting and argument disagree, so a recorded scan of wlan0 can only come from the argument.
  EXPECT_NE(box.service({"site_survey", "main", "wlan0"}).status, 0);
  EXPECT_EQ(box.recorded("iwlist"), (std::vector<Args>{{"iwlist", "wlan0", "scan"}}));
}

TEST(SiteSurvey, AMac80211RadioWithoutNl80211LogsItAndLeavesNoFile) {
  sbx::Sandbox box;
  // With cfg80211 present the survey could get past the failure expected below.
  if (box.exists("/sys/module/cfg80211")) GTEST_SKIP() << "this kernel has nl80211";
  box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
  box.recorder("iw");
  box.recorder("iwlist");
  box.set("wifi_display", "wlan1");
  box.write_file("/tmp/site_survey", "an old survey");
  // The argument picks the path: wlan0 is the fixture's mac80211 radio.
  sbx::Result r = box.service({"site_survey", "main", "wlan0"});
  EXPECT_NE(r.status, 0);
  const std::string log = box.syslog();
  EXPECT_NE(log.find("wlan0: the kernel has no nl80211, no survey"), std::string::npos) << log;
  EXPECT_FALSE(box.exists("/tmp/site_survey"));
  EXPECT_TRUE(box.recorded("iwlist").empty()) << "a mac80211 radio never takes the legacy path";
  EXPECT_TRUE(box.recorded("iw").empty()) << "no scan is started that nothing would read";
}

TEST(SiteSurvey, ANameThatIsNoInterfaceRunsNothing) {
  sbx::Sandbox box;
  box.recorder("iw");
  box.recorder("iwlist");
  // A shell separator, a path climb, a slash, a blank, a leading dash that a tool would read as an
  // option, and the empty name.
  for (const char *name : {"wlan0;reboot", "../wlan0", "wl/an0", "wlan0 x", "-wlan0", ""}) {
    SCOPED_TRACE(name);
    box.set("wifi_display", name);
    EXPECT_NE(box.service({"site_survey", "main"}).status, 0);
    // With a good setting back in place, only the argument can cause the second failure. The empty
    // argument is refused too and does not fall back to wlan0.
    box.set("wifi_display", "wlan0");
    EXPECT_NE(box.service({"site_survey", "main", name}).status, 0);
  }
  EXPECT_TRUE(box.recorded("iw").empty());
  EXPECT_TRUE(box.recorded("iwlist").empty());
  const std::string log = box.syslog();
  // The log names the source of the bad value: wifi_display for the setting, interface for the
  // argument.
  EXPECT_NE(log.find("wifi_display \"wlan0;reboot\" refused"), std::string::npos) << log;
  EXPECT_NE(log.find("interface \"wl/an0\" refused"), std::string::npos) << log;
}

}  // namespace
