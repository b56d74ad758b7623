// The QMI path: the uqmi commands in order, the connect script run for
// real with the stand-in uqmi on PATH, and the profile keys.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/mobile/mobile_box.h"

namespace mobiletest {
namespace {

// Drives the dial of a QMI modem at /dev/cdc-wdm0 and checks which uqmi commands came out, with
// which arguments and partly in which order. The fixture stores one full profile; a test may
// override some keys, then calls boot() or redial() and reads the recorded commands, the files in
// /tmp, the stored keys and the syslog. The settings have to be stored before the dial, as the
// checks look at what that dial left behind. The client id links the steps: a left-over one is
// released, a new one is fetched, and 12 then goes into the later commands.
class Qmi : public MobileBox {
 protected:
  void SetUp() override {
    MobileBox::SetUp();
    nvset_all({"3gcontrol=qmi", "wan_apn=internet", "wan_roaming=1", "wan_conmode=6", "wan_pin=1234",
               "ppp_username=joe", "ppp_passwd=s3cret"});
  }
};

TEST_F(Qmi, BootReleasesOldClientConfiguresModemConnectsAndStartsDhcp) {
  // The id of an earlier session: it makes the release of wds,7 the first command, and the dial
  // has to replace it with 12 in the same file.
  box.write_file("/tmp/qmi-clientid", "7");
  ASSERT_EQ(boot().status, 0) << box.syslog();
  const std::string d = "/dev/cdc-wdm0";
  // Equality of the whole list pins the order and fails on an extra command too. The first element
  // is compared as well, so bare uqmi and /usr/sbin/uqmi are not interchangeable here.
  // wan_roaming=1 gives "any" and wan_conmode=6 gives "lte".
  EXPECT_EQ(box.recorded("uqmi"),
            (std::vector<Args>{
                {"uqmi", "-d", d, "--set-client-id", "wds,7", "--release-client-id", "wds"},
                {"/usr/sbin/uqmi", "-d", d, "--set-network-roaming", "any"},
                {"uqmi", "-d", d, "--set-network-modes", "lte"},
                {"/usr/sbin/uqmi", "-d", d, "--verify-pin1", "1234"},
                {"/usr/sbin/uqmi", "-d", d, "--get-client-id", "wds"},
                {"uqmi", "-d", d, "--set-client-id", "wds,12", "--keep-client-id", "wds", "--get-serving-system"},
                {"uqmi", "-d", d, "--set-client-id", "wds,12", "--start-network", "--apn", "internet", "--auth-type",
                 "both", "--username", "joe", "--password", "s3cret", "--keep-client-id", "wds"},
                {"uqmi", "-d", d, "--set-client-id", "wds,12", "--keep-client-id", "wds", "--get-data-status"},
            }));
  EXPECT_EQ(box.read_file("/tmp/qmi-clientid"), "12");
  EXPECT_EQ(trim(box.read_file("/tmp/qmistatus")), "1");
  EXPECT_EQ(box.mode_of("/tmp/qmi-connect.sh"), 0700u);
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/qmi-connect.sh"), "qmi-connect.sh"));
  ASSERT_EQ(box.recorded("udhcpc").size(), 1u);
  auto dhcp = box.recorded("udhcpc")[0];
  // Looks for the interface alone, so the other arguments of the DHCP client stay free to change.
  EXPECT_NE(std::find(dhcp.begin(), dhcp.end(), "wwan0"), dhcp.end());
  EXPECT_EQ(box.recorded("redial").size(), 1u);
  // Neither the PIN nor the password shows in the log.
  EXPECT_FALSE(contains(box.syslog(), "1234"));
  EXPECT_FALSE(contains(box.syslog(), "s3cret"));
}

TEST_F(Qmi, RedialStartsNoRedialDaemonAndWithoutCredentialsUsesThePlainStart) {
  // wan_roaming=0 turns "any" into "off" and wan_conmode=0 turns "lte" into "all". ppp_username
  // stays joe: the empty password alone is enough to drop both --username and --password.
  nvset_all({"ppp_passwd=", "wan_pin=", "wan_roaming=0", "wan_conmode=0", "3gcontrol=qmiraw"});
  ASSERT_EQ(redial().status, 0);
  auto runs = box.recorded("uqmi");
  const std::string d = "/dev/cdc-wdm0";
  // No client id file: nothing released; no PIN: nothing verified.
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0], (Args{"/usr/sbin/uqmi", "-d", d, "--set-network-roaming", "off"}));
  EXPECT_EQ(runs[1], (Args{"uqmi", "-d", d, "--set-network-modes", "all"}));
  EXPECT_EQ(runs[2], (Args{"/usr/sbin/uqmi", "-d", d, "--get-client-id", "wds"}));
  // Searched for instead of indexed, so the commands between the new client id and the connect are
  // left open.
  EXPECT_NE(std::find(runs.begin(), runs.end(),
                      Args{"uqmi", "-d", d, "--set-client-id", "wds,12", "--start-network", "--apn", "internet",
                           "--auth-type", "both", "--keep-client-id", "wds"}),
            runs.end());
  EXPECT_EQ(nvget("3gdata"), "qmi");
  EXPECT_TRUE(box.recorded("redial").empty());
}

TEST_F(Qmi, SecondProfileReadsEverySuffixedKey) {
  // Each value differs from the fixture's, so a read of the unsuffixed key shows up: mode 2 gives
  // "gsm", where the fixture's 6 would give "lte".
  nvset_all({"wan_select=2", "wan_apn_2=apn.two", "wan_roaming_2=0", "wan_conmode_2=2", "wan_pin_2=87654321",
             "ppp_username_2=u2", "ppp_passwd_2=p2"});
  ASSERT_EQ(boot().status, 0);
  auto runs = box.recorded("uqmi");
  const std::string d = "/dev/cdc-wdm0";
  // Holds runs by reference, so it searches the new list once the loop below refills runs.
  auto has = [&](const Args &a) { return std::find(runs.begin(), runs.end(), a) != runs.end(); };
  EXPECT_TRUE(has({"/usr/sbin/uqmi", "-d", d, "--set-network-roaming", "off"}));
  EXPECT_TRUE(has({"uqmi", "-d", d, "--set-network-modes", "gsm"}));
  EXPECT_TRUE(has({"/usr/sbin/uqmi", "-d", d, "--verify-pin1", "87654321"}));
  EXPECT_TRUE(has({"uqmi", "-d", d, "--set-client-id", "wds,12", "--start-network", "--apn", "apn.two",
                   "--auth-type", "both", "--username", "u2", "--password", "p2", "--keep-client-id", "wds"}));
  for (const char *sel : {"1", ""}) {
    SCOPED_TRACE(sel);
    // Selection 1 and no selection at all both have to lead to the unsuffixed keys; the unset
    // makes the second case.
    box.unset("wan_select");
    if (*sel) nvset(std::string("wan_select=") + sel);
    ASSERT_EQ(redial().status, 0);
    runs = box.recorded("uqmi");
    EXPECT_TRUE(has({"uqmi", "-d", d, "--set-client-id", "wds,12", "--start-network", "--apn", "internet",
                     "--auth-type", "both", "--username", "joe", "--password", "s3cret", "--keep-client-id", "wds"}));
  }
}

TEST_F(Qmi, NeverRegisteredGivesUpAfterTwoChecksAndStartsNothing) {
  uqmi_registered(false);
  ASSERT_EQ(boot().status, 0);
  auto runs = box.recorded("uqmi");
  int checks = 0;
  for (const auto &r : runs) {
    EXPECT_EQ(std::find(r.begin(), r.end(), "--start-network"), r.end());
    // The comparison adds 1 for a command with the flag and 0 for others.
    checks += std::find(r.begin(), r.end(), "--get-serving-system") != r.end();
  }
  EXPECT_EQ(checks, 2);
  std::string log = box.syslog();
  EXPECT_TRUE(contains(log, "wan_dial: not yet registered to the network (2)")) << log;
  EXPECT_TRUE(contains(log, "wan_dial: not yet registered to the network (1)")) << log;
  // Leaves open whether a failed registration still starts the DHCP client, but not twice.
  EXPECT_TRUE(box.recorded("udhcpc").size() <= 1u);
}

}  // namespace
}  // namespace mobiletest
