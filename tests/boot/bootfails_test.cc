// The boot-failure counter over simulated boots: the counts, the log lines,
// the factory reset on the fifth unfinished boot and what survives it.
#include <signal.h>

#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

class BootFails : public BootBox {
 protected:
  // Runs the check without reset_bootfails after it, so each call stands for a boot that never
  // completed.
  void boot() { ASSERT_EQ(box.service({"check_bootfails", "start"}).status, 0); }
  // None of these values is the factory one, so a reset shows in each of them unless it was told
  // to keep the address.
  void lan(const std::string &ip) {
    nvset("lan_ipaddr", ip);
    nvset("lan_netmask", "255.255.0.0");
    nvset("lan_gateway", "10.9.0.254");
    nvset("router_name", "mine");
  }
};

// keepip and open are the texts stored in the settings; the test takes anything but "0" as on.
struct ResetCase {
  const char *name;
  const char *keepip;
  const char *open;
};

class Reset : public BootFails, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(Reset, FiveUnfinishedBootsResetTheStore) {
  const ResetCase c = GetParam();
  lan("10.9.0.1");
  nvset("boot_fail_keepip", c.keepip);
  nvset("boot_fail_open", c.open);
  // Each boot adds one to the count: 1, 2, 3, 4, still without a reset.
  for (int i = 1; i <= 4; i++) {
    boot();
    EXPECT_EQ(nvget("boot_fails"), std::to_string(i));
  }
  EXPECT_EQ(nvget("boot_last_fail"), "4");
  boot();  // finds 4: the fifth unfinished boot
  std::string log = box.syslog();
  for (const char *line : {"no previous bootfails detected! (all ok)", "boot failed 1 times, will reset after 5 attempts",
                           "boot failed 3 times, will reset after 5 attempts",
                           "boot failed 4 times, will reset after 5 attempts", "boot failed 5 times, do reset and reboot"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // Both lines were found above, so comparing positions is meaningful: the warning must come
  // before the reset.
  EXPECT_LT(log.find("boot failed 4 times"), log.find("boot failed 5 times, do reset"));
  // Exactly one signal over all five boots: the reboot that follows the reset.
  EXPECT_EQ(box.init_signals(), (std::vector<int>{SIGTERM}));
  // The count survives the cleared store as 6, beyond the limit of 5. That marks the reset as
  // done, so the next unfinished boot does not reset again.
  EXPECT_EQ(nvget("boot_fails"), "6");
  EXPECT_EQ(nvget("boot_last_fail"), "6");
  EXPECT_EQ(nvget("router_name"), "ostrel");  // factory settings
  bool keep = std::string(c.keepip) != "0";
  EXPECT_EQ(nvget("lan_ipaddr"), keep ? "10.9.0.1" : "192.168.1.1");
  EXPECT_EQ(nvget("lan_gateway"), keep ? "10.9.0.254" : "0.0.0.0");
  bool open = std::string(c.open) != "0";
  for (const char *k : {"wlan0_net_mode", "wlan3_net_mode", "wl0_net_mode"})
    EXPECT_EQ(nvget(k), open ? "mixed" : "disabled") << k;
  // With open radios this key ends empty, not "mixed" like the three above; the other case
  // disables it like the rest.
  EXPECT_EQ(nvget("wl3_net_mode"), open ? "" : "disabled");

  // The next boot's merge of the defaults keeps what the reset kept.
  box.service({"restore_defaults", "start"});
  EXPECT_EQ(nvget("lan_ipaddr"), keep ? "10.9.0.1" : "192.168.1.1");
  EXPECT_EQ(nvget("wlan0_net_mode"), open ? "mixed" : "disabled");

  // Past the reset the count stays until a boot completes.
  boot();
  EXPECT_NE(box.syslog().find("boot still failed after reset. hopeless. do not alter count anymore"),
            std::string::npos);
  EXPECT_EQ(nvget("boot_fails"), "6");
  // Stands for the boot that completes at last; only this brings the count back from 6 to 0.
  box.service({"reset_bootfails", "start"});
  EXPECT_EQ(nvget("boot_fails"), "0");
}

// Each setting is on in one case and off in the other, never both on, so an effect caused by the
// wrong one would show.
INSTANTIATE_TEST_SUITE_P(KeepIpOrNot, Reset,
                         ::testing::Values(ResetCase{"KeepIp", "1", "0"}, ResetCase{"OpenRadios", "0", "1"}),
                         [](const ::testing::TestParamInfo<ResetCase> &i) { return std::string(i.param.name); });

TEST_F(BootFails, DisabledMechanismChangesNothing) {
  nvset("no_bootfails", "1");
  // One short of the reset: were the mechanism active, this boot would clear the store and signal
  // init.
  nvset("boot_fails", "4");
  boot();
  EXPECT_EQ(nvget("boot_fails"), "4");
  EXPECT_TRUE(box.init_signals().empty());
}

TEST_F(BootFails, GarbageCountRestartsTheCount) {
  // Each text has to count as 0, so the boot makes it 1. Reading "4x" as 4 would trigger the
  // reset, which the unchanged address and the empty signal list rule out. The long number
  // overflows an integer.
  for (const char *garbage : {"4x", "abc", "99999999999999999999999", "", "--3"}) {
    nvset("boot_fails", garbage);
    nvset("lan_ipaddr", "10.1.2.3");
    boot();
    EXPECT_EQ(nvget("boot_fails"), "1") << garbage;
    EXPECT_EQ(nvget("lan_ipaddr"), "10.1.2.3") << garbage;
  }
  EXPECT_TRUE(box.init_signals().empty());
  // Completing a boot must also replace an unreadable count, not just a valid one.
  nvset("boot_fails", "junk");
  box.service({"reset_bootfails", "start"});
  EXPECT_EQ(nvget("boot_fails"), "0");
}

}  // namespace
}  // namespace boot_test
