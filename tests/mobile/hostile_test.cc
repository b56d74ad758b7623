// Hostile settings: every value reaches the modem's tools as one word, the
// connect script stays valid shell, and nothing gains a line.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/mobile/mobile_box.h"

namespace mobiletest {
namespace {

// Pushes values full of shell syntax through the ways a setting can reach the modem's tools:
// uqmi's arguments, the generated /tmp/qmi-connect.sh, and the environment and options file of a
// serial modem. Two checks work together. Running an embedded touch would create /tmp/pwned, and
// comparing recorded arguments with these constants shows any splitting, expansion or lost quote.
const std::string apn = "a$(touch /tmp/pwned)'b\" c`touch /tmp/pwned`";
// Running $(id) leaves no file behind, so only the comparison of arguments can reveal it.
const std::string user = "u $(id) 'x'";
// The double quote would close a quoted string, the semicolon would start a new command, and $HOME
// would change the text if expanded.
const std::string pass = "p\"; touch /tmp/pwned; `id` $HOME";

TEST_F(MobileBox, QmiValuesStayOneWordAndTheScriptParses) {
  // The PIN is refused on its own: boot still succeeds and the network is still started, just
  // without --verify-pin1.
  nvset_all({"3gcontrol=qmi", "wan_pin=1234;reboot"});
  nvset("wan_apn=" + apn);
  nvset("ppp_username=" + user);
  nvset("ppp_passwd=" + pass);
  ASSERT_EQ(boot().status, 0) << box.syslog();
  EXPECT_TRUE(contains(box.syslog(), "wan_pin \"***\" refused: no PIN of 4 to 8 digits")) << box.syslog();
  auto runs = box.recorded("uqmi");
  for (const auto &r : runs) EXPECT_EQ(std::find(r.begin(), r.end(), "--verify-pin1"), r.end());
  EXPECT_NE(std::find(runs.begin(), runs.end(),
                      Args{"uqmi", "-d", "/dev/cdc-wdm0", "--set-client-id", "wds,12", "--start-network", "--apn", apn,
                           "--auth-type", "both", "--username", user, "--password", pass, "--keep-client-id", "wds"}),
            runs.end());
  EXPECT_FALSE(box.exists("/tmp/pwned"));
  // With -n the shell parses without running anything. Both shells are asked because they need not
  // accept the same text.
  EXPECT_EQ(box.run("sh -n /tmp/qmi-connect.sh").status, 0);
  EXPECT_EQ(box.run("busybox sh -n /tmp/qmi-connect.sh").status, 0);
  EXPECT_FALSE(contains(box.syslog(), "touch /tmp/pwned; `id`"));
}

TEST_F(MobileBox, ScriptRunsUnderBusyboxShWithEachValueOneArgument) {
  nvset("3gcontrol=qmi");
  nvset("wan_apn=" + apn);
  nvset("ppp_username=" + user);
  nvset("ppp_passwd=" + pass);
  ASSERT_EQ(boot().status, 0);
  box.write_file("/tmp/modem.env", "");
  // With the status file removed, the "1" read below must come from this run of the script.
  box.run("rm -f /sbx/rec/uqmi.log /tmp/qmistatus");
  ASSERT_EQ(box.run("busybox sh /tmp/qmi-connect.sh").status, 0);
  EXPECT_EQ(trim(box.read_file("/tmp/qmistatus")), "1");
  EXPECT_FALSE(box.exists("/tmp/pwned"));
  auto runs = box.recorded("uqmi");
  // Whole argument lists are compared, so a call counts only if each value arrived as one word.
  EXPECT_GE(std::count(runs.begin(), runs.end(),
                       Args{"uqmi", "-d", "/dev/cdc-wdm0", "--set-client-id", "wds,12", "--start-network", "--apn",
                            apn, "--auth-type", "both", "--username", user, "--password", pass, "--keep-client-id",
                            "wds"}),
            2);
}

TEST_F(MobileBox, SerialValuesGoThroughTheEnvironmentAndAddNoLine) {
  nvset_all({"3gcontrol=/dev/ttyUSB2", "wan_pin=0000"});
  nvset("wan_apn=" + apn);
  nvset("ppp_username=" + user);
  nvset("ppp_passwd=" + pass);
  ASSERT_EQ(boot().status, 0);
  // The arguments name just the device and the script; the values travel in COMGT* variables.
  EXPECT_EQ(box.recorded("comgt"), (std::vector<Args>{{"comgt", "-s", "-d", "/dev/ttyUSB2", "APN"},
                                                      {"comgt", "-s", "-d", "/dev/ttyUSB2", "PIN"}}));
  EXPECT_TRUE(contains(box.read_file("/tmp/modem.env"), "COMGTAPN=" + apn + " \n"));
  EXPECT_FALSE(box.exists("/tmp/pwned"));
  std::string o = box.read_file("/tmp/ppp/options.pppoe");
  // The line count is fixed, so a value that broke out onto a line of its own would change it.
  EXPECT_EQ(std::count(o.begin(), o.end(), '\n'), 13) << o;

  // A line break refuses the value under its key: nothing is dialled.
  box.run("rm -f /tmp/ppp/options.pppoe");
  // Written as it stands, the second line would be a pppd option of its own.
  nvset("ppp_passwd=pw\nplugin evil.so");
  redial();
  // The log shows the line break as \x0a, so the message stays on one line too.
  EXPECT_TRUE(contains(box.syslog(), "ppp_passwd \"pw\\x0aplugin evil.so\" refused")) << box.syslog();
  EXPECT_FALSE(box.exists("/tmp/ppp/options.pppoe"));
  // The one call is from the boot above, so the refused redial started no pppd.
  EXPECT_EQ(box.recorded("pppd").size(), 1u);
}

}  // namespace
}  // namespace mobiletest
