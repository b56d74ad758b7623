// Radios on and off through each phy's soft rfkill switch, and the radio
// schedule daemon's start condition. Radio N is the N-th phy by kernel
// index: here phy1 and phy3 are radios 0 and 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

// The phy and rfkill numbers differ from the radio numbers. Code that took radio 1 for phy1 would
// flip rfkill4, which belongs to radio 0, and the first case would fail.
class RadioSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    box.fixture("/sys/class/ieee80211/phy1/index", "1\n");
    // In rfkill's soft file 0 means unblocked and 1 blocked, so both radios start switched on.
    box.fixture("/sys/class/ieee80211/phy1/rfkill4/soft", "0\n");
    box.fixture("/sys/class/ieee80211/phy3/index", "3\n");
    box.fixture("/sys/class/ieee80211/phy3/rfkill7/soft", "0\n");
  }
  // The content comes back untrimmed, so a trailing newline counts in the comparisons.
  std::string soft(const char *phy_switch) {
    return box.read_file(std::string("/sys/class/ieee80211/") + phy_switch + "/soft");
  }
  sbx::Sandbox box;
};

// All cases share one sandbox and each starts from the switches the previous one left, so moving
// or adding a row changes the expected values after it.
TEST_F(RadioSwitch, EachServiceSwitchesItsRadiosOnly) {
  struct Case {
    const char *service;
    // The first row's "0\n" is the fixture's own text, showing that radio 0 was not written at
    // all; a switch the service has written holds the bare digit.
    const char *radio0, *radio1;  // the switches after it, in turn
  } cases[] = {
      {"radio_off_1", "0\n", "1"},
      {"radio_off_0", "1", "1"},
      {"radio_on_1", "1", "0"},
      {"radio_on", "0", "0"},
      {"radio_off", "1", "1"},
      {"radio_on_0", "0", "1"},
      // No third radio: nothing changes.
      {"radio_on_2", "0", "1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.service);
    auto r = box.service({c.service, "start"});
    // Success is expected for the radio that does not exist as well.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(soft("phy1/rfkill4"), c.radio0);
    EXPECT_EQ(soft("phy3/rfkill7"), c.radio1);
  }
  // Their stops do nothing.
  EXPECT_EQ(box.service({"radio_off", "stop"}).status, 0);
  // The last case left radio 0 on, so a stop that acted like radio_off would show 1 here.
  EXPECT_EQ(soft("phy1/rfkill4"), "0");
}

// Timer and radio need not belong together: in the last case radio 0 has the timer but is
// disabled, and the daemon still starts because wlan2 is not disabled. An unset net mode counts as
// enabled.
TEST(RadioTimer, StartsOnlyWithATimerOnAndARadioEnabled) {
  struct Case {
    const char *name;
    std::vector<std::string> settings;
    bool started;
  } cases[] = {
      {"no timer set", {}, false},
      {"timers off", {"radio0_timer_enable=0", "radio1_timer_enable=0", "radio2_timer_enable=0"}, false},
      {"a timer on", {"radio1_timer_enable=1"}, true},
      {"a timer on, every radio disabled",
       {"radio2_timer_enable=1", "wlan0_net_mode=disabled", "wlan1_net_mode=disabled", "wlan2_net_mode=disabled"},
       false},
      {"a timer on, one radio left", {"radio0_timer_enable=1", "wlan0_net_mode=disabled", "wlan1_net_mode=disabled"},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new sandbox per case keeps settings and log lines from carrying over.
    sbx::Sandbox box;
    box.recorder("radio_timer", {.stay_alive = true});
    for (const std::string &kv : c.settings) box.set(kv);
    ASSERT_EQ(box.service({"radio_timer", "start"}).status, 0);
    // The start returns 0 either way, so the log is what tells a launch from a skipped one.
    const bool logged = box.syslog().find("radio_timer") != std::string::npos;
    EXPECT_EQ(logged, c.started) << box.syslog();
    if (!c.started) continue;
    // The record may appear after the service returns; this polls for about five seconds, 50 times
    // 0.1.
    for (int i = 0; i < 50 && box.recorded("radio_timer").empty(); i++) box.run("sleep 0.1");
    EXPECT_EQ(box.recorded("radio_timer"), (std::vector<Args>{{"radio_timer"}}));
    ASSERT_EQ(box.service({"radio_timer", "stop"}).status, 0);
    // Exactly one SIGTERM, which the recorder can note only because it was kept alive.
    EXPECT_EQ(box.recorder_signals("radio_timer"), (std::vector<int>{15}));
  }
}

}  // namespace
