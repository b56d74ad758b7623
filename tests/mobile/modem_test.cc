// The comgt-driven modems: serial modems dialled by pppd, Sierra direct IP
// over wwan0, hso, the network-mode toggle, and the detection by USB ids.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/mobile/mobile_box.h"

namespace mobiletest {
namespace {

class Serial : public MobileBox {
 protected:
  void SetUp() override {
    MobileBox::SetUp();
    nvset_all({"3gcontrol=/dev/ttyUSB2", "wan_apn=internet", "wan_pin=1234",
               "ppp_username=joe", "ppp_passwd=s3cret", "wan_dial=0"});
  }
  // Returns the text from the first "connect " up to the end of its line, or an empty string when
  // there is none. An earlier option containing that text would be picked up instead.
  std::string connect_line() {
    std::string o = box.read_file("/tmp/ppp/options.pppoe");
    size_t at = o.find("connect ");
    return at == std::string::npos ? "" : o.substr(at, o.find('\n', at) - at);
  }
};

TEST_F(Serial, BootSendsApnAndPinThroughTheEnvironmentAndDialsWithPppd) {
  nvset_all({"mtu_enable=1", "wan_mtu=1400"});
  ASSERT_EQ(boot().status, 0) << box.syslog();
  EXPECT_EQ(box.recorded("comgt"), (std::vector<Args>{{"comgt", "-s", "-d", "/dev/ttyUSB2", "APN"},
                                                      {"comgt", "-s", "-d", "/dev/ttyUSB2", "PIN"}}));
  auto env = env_lines();
  ASSERT_GE(env.size(), 2u);
  EXPECT_EQ(env[0], "comgt: COMGTAPN=internet ");
  EXPECT_EQ(env[1], "comgt: COMGTPIN=1234 ");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/ppp/options.pppoe"), "options.pppoe"));
  // The options and secrets files carry credentials, so they must be readable by their owner
  // alone.
  EXPECT_EQ(box.mode_of("/tmp/ppp/options.pppoe"), 0600u);
  for (const char *f : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
    // The fields are client, server, secret and addresses. The stars accept any server and any
    // address.
    EXPECT_EQ(box.read_file(f), "'joe' * 's3cret' *\n") << f;
    EXPECT_EQ(box.mode_of(f), 0600u) << f;
  }
  EXPECT_EQ(box.recorded("pppd"), (std::vector<Args>{{"pppd", "file", "/tmp/ppp/options.pppoe"}}));
  EXPECT_EQ(box.recorded("redial").size(), 1u);
  // Neither the password nor the PIN may reach the log.
  EXPECT_FALSE(contains(box.syslog(), "s3cret"));
  EXPECT_FALSE(contains(box.syslog(), "1234"));
}

// wan_dial is an index into a set of dial strings, and 7 gives one without the ATD prefix. Index 2
// is also the case in which no APN is sent before dialling.
TEST_F(Serial, DialStringsByIndexAndDialTwoSendsNoApn) {
  const std::pair<const char *, const char *> cases[] = {
      {"0", "ATD*99***1#"}, {"1", "ATD*99#"},     {"2", "ATDT#777"}, {"3", "ATD*99***3#"},
      {"4", "ATD*99***2#"}, {"5", "ATD*99***4#"}, {"7", "*99***1#"},
  };
  for (const auto &[dial, text] : cases) {
    SCOPED_TRACE(dial);
    nvset(std::string("wan_dial=") + dial);
    box.run("rm -f /tmp/modem.env");
    ASSERT_EQ(redial().status, 0);
    // The double quotes make the command one pppd option. The single quotes inside keep the shell
    // from treating the * and # of the dial string as its own.
    EXPECT_EQ(connect_line(), std::string("connect \"COMGTDIAL='") + text +
                                  "' /usr/sbin/comgt -s -d /dev/ttyUSB2 /etc/comgt/dial.comgt >/tmp/comgt.out 2>&1\"");
    EXPECT_EQ(contains(box.read_file("/tmp/modem.env"), "COMGTAPN"), std::string(dial) != "2");
  }
  EXPECT_TRUE(box.recorded("redial").empty());
}

// An empty password drops the password and secrets options, but the user name stays and the
// secrets file is still created, empty.
TEST_F(Serial, WithoutCredentialsNoSecretsAreNamedAndTheFilesAreEmpty) {
  nvset("ppp_passwd=");
  ASSERT_EQ(boot().status, 0);
  std::string o = box.read_file("/tmp/ppp/options.pppoe");
  EXPECT_FALSE(contains(o, "secrets"));
  EXPECT_TRUE(contains(o, "user 'joe'\n"));
  EXPECT_FALSE(contains(o, "password"));
  EXPECT_EQ(box.read_file("/tmp/ppp/pap-secrets"), "");
}

TEST_F(Serial, ConnectionModeFiveAlternatesAndVariantOneSendsRoaming) {
  nvset_all({"3gnmvariant=2", "wan_conmode=5"});
  // With no toggle stored, the alternation starts from its first mode, which makes the expected
  // sequence fixed.
  box.unset("3gnetmodetoggle");
  std::vector<std::string> modes;
  for (int i = 0; i < 3; i++) {
    box.run("rm -f /tmp/modem.env");
    ASSERT_EQ(redial().status, 0);
    // Collects the mode digits of one redial in the order sent, so setting 4 and then 0 reads as
    // "40".
    std::string nms;
    for (const std::string &l : env_lines())
      if (auto at = l.find("COMGTNM="); at != std::string::npos) nms += l.substr(at + 8, 1);
    modes.push_back(nms);
  }
  // Mode 0 is preceded by mode 4 and an attach; mode 2 is set alone.
  EXPECT_EQ(modes, (std::vector<std::string>{"40", "2", "40"}));
  EXPECT_TRUE(contains(box.read_file("/tmp/modem.env"), "COMGNMVARIANT=2"));

  // Variant 1 sends a complete AT command through atcommand.comgt instead of a mode digit in
  // COMGTNM.
  nvset_all({"3gnmvariant=1", "wan_roaming=1", "wan_conmode=3"});
  box.run("rm -f /tmp/modem.env");
  ASSERT_EQ(redial().status, 0);
  auto env = env_lines();
  ASSERT_FALSE(env.empty());
  EXPECT_EQ(env[0], "comgt: COMGTATC=AT^SYSCONFIG=16,3,1,4 ");
  auto runs = box.recorded("comgt");
  EXPECT_NE(std::find(runs.begin(), runs.end(), Args{"comgt", "-s", "-d", "/dev/ttyUSB2", "/etc/comgt/atcommand.comgt"}),
            runs.end());
}

TEST_F(Serial, OptionsPassPppdsParser) {
  // Without a password the file holds no firmware-only secrets options.
  nvset("ppp_passwd=");
  ASSERT_EQ(boot().status, 0);
  // Character device 1,3 is the null device. It gives pppd an existing device node under the
  // modem's name.
  ASSERT_EQ(box.run("mknod /dev/ttyUSB2 c 1 3").status, 0);
  auto r = box.run("/usr/sbin/pppd file /tmp/ppp/options.pppoe dryrun nodetach");
  // pppd exits with 2 for an option it cannot parse and with 4 when the kernel has no PPP support.
  // Reaching 4 means that the options were accepted.
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  // The same file with one unknown option must give 2, which proves that the first result did
  // depend on parsing.
  box.write_file("/tmp/bad.options", box.read_file("/tmp/ppp/options.pppoe") + "nosuchoption\n");
  EXPECT_EQ(box.run("/usr/sbin/pppd file /tmp/bad.options dryrun nodetach").status, 2);
}

TEST_F(Serial, IpUpOnPpp0CompletesTheWanAndClearsTheToggle) {
  nvset_all({"3gnmvariant=2", "wan_conmode=5"});
  ASSERT_EQ(boot().status, 0);
  // Dialling in mode 5 stores the toggle, so its absence at the end is the work of ip-up.
  EXPECT_EQ(nvget("3gnetmodetoggle"), "1");
  port("ppp0");
  ASSERT_EQ(box.run("ip link set ppp0 up && ip addr add 100.64.0.2 peer 100.64.0.1 dev ppp0").status, 0);
  // pppd calls ip-up with the interface, tty, speed, local address and remote address, and passes
  // the name servers in the environment.
  auto r = box.exec({"/tmp/ppp/ip-up", "ppp0", "/dev/ttyUSB2", "460800", "100.64.0.2", "100.64.0.1"},
                    {{"IFNAME", "ppp0"},
                     {"IPLOCAL", "100.64.0.2"},
                     {"IPREMOTE", "100.64.0.1"},
                     {"DNS1", "9.9.9.9"},
                     {"DNS2", "1.1.1.1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_EQ(default_route(), "default via 100.64.0.1 dev ppp0");
  // After a successful connection the alternation starts afresh at the next dial.
  EXPECT_FALSE(nvexists("3gnetmodetoggle"));
}

// The first boot finds action_service set: it uses up the setting and sends one ping, with no
// listener. The second boot finds it gone and leaves a listener on br0. The redial program is not
// started by the first boot.
TEST_F(Serial, DemandDialCompletesWithTheStartAction) {
  nvset_all({"ppp_demand=1", "action_service=start_3g", "wan_gateway=10.112.112.113"});
  box.recorder("ping");
  ASSERT_EQ(boot().status, 0);
  EXPECT_FALSE(nvexists("action_service"));
  EXPECT_EQ(box.recorded("ping").size(), 1u);
  EXPECT_TRUE(box.recorded("listen").empty());
  EXPECT_TRUE(box.recorded("redial").empty());

  ASSERT_EQ(boot().status, 0);
  // The activity listener is left running in the background.
  EXPECT_TRUE(wait_until([&] { return !box.recorded("listen").empty(); }, 5));
  EXPECT_EQ(box.recorded("listen"), (std::vector<Args>{{"listen", "br0"}}));
}

// Presets direct IP without a user name, because the user name decides which authentication script
// runs.
class Sierra : public MobileBox {
 protected:
  void SetUp() override {
    MobileBox::SetUp();
    nvset_all({"3gcontrol=sierradirectip", "wan_apn=internet", "ppp_passwd=pw", "wan_dial=0"});
  }
};

// The user name "chap" selects dip-auth-chap.comgt, while "joe" gets dip-auth.comgt. The APN
// script, a hangup, authentication, the profile and the dial must follow in that order.
TEST_F(Sierra, DirectIpAuthenticatesByUserKindDialsAndStartsDhcpOnWwan0) {
  for (const char *user : {"chap", "joe"}) {
    SCOPED_TRACE(user);
    nvset(std::string("ppp_username=") + user);
    box.run("rm -f /tmp/modem.env /sbx/rec/*.log");
    ASSERT_EQ(boot().status, 0) << box.syslog();
    const std::string d = "/dev/ttyUSB3";
    std::string auth = std::string("/etc/comgt/") + (std::string(user) == "chap" ? "dip-auth-chap" : "dip-auth") +
                       ".comgt";
    auto runs = box.recorded("comgt");
    ASSERT_GE(runs.size(), 5u);
    // Only the last five calls are compared, so anything comgt was asked before the dialling
    // sequence does not matter.
    std::vector<Args> last(runs.end() - 5, runs.end());
    EXPECT_EQ(last, (std::vector<Args>{{"comgt", "-s", "-d", d, "/etc/comgt/dip-apn.comgt"},
                                       {"comgt", "-d", d, "-s", "/etc/comgt/hangup-dip.comgt"},
                                       {"comgt", "-s", "-d", d, auth},
                                       {"comgt", "-s", "-d", d, "/etc/comgt/dip-prof.comgt"},
                                       {"comgt", "-d", d, "-s", "/etc/comgt/dial-dip.comgt"}}));
    std::string env = box.read_file("/tmp/modem.env");
    // The note sorts the variables by name, which fixes their order within a line.
    EXPECT_TRUE(contains(env, "comgt: COMGTAPN=internet COMGTPROF=3 \n")) << env;
    EXPECT_TRUE(contains(env, "comgt: COMGTPASSWORD=pw COMGTPROF=3 COMGTUSERNAME=" + std::string(user) + " \n"))
        << env;
    EXPECT_EQ(nvget("3gdata"), "sierradirectip");
    auto dhcp = box.recorded("udhcpc").back();
    EXPECT_NE(std::find(dhcp.begin(), dhcp.end(), "wwan0"), dhcp.end());
    EXPECT_TRUE(box.recorded("pppd").empty());
  }
  // Each of the two boots starts the redial program once.
  EXPECT_EQ(box.recorded("redial").size(), 2u);
}

// These checks come before the USB ids are added, so the uqmi calls found at the end can only stem
// from the redial that detected the modem.
TEST_F(Sierra, HsoDialsNothingAndAKnownUsbModemOverridesTheStoredKind) {
  nvset("3gcontrol=hso");
  ASSERT_EQ(boot().status, 0);
  EXPECT_TRUE(box.recorded("comgt").empty());
  EXPECT_TRUE(box.recorded("uqmi").empty());
  EXPECT_TRUE(box.recorded("pppd").empty());
  EXPECT_TRUE(box.recorded("udhcpc").empty());

  // Detection reads the vendor and product from sysfs. The match rewrites 3gcontrol from hso to
  // qmi in the store, so the kind found on the bus wins over the stored one.
  box.fixture("/sys/bus/usb/devices/1-1/idVendor", "1199\n");
  box.fixture("/sys/bus/usb/devices/1-1/idProduct", "68a2\n");
  ASSERT_EQ(redial().status, 0);
  EXPECT_EQ(nvget("3gcontrol"), "qmi");
  EXPECT_EQ(nvget("3gdata"), "qmi");
  EXPECT_FALSE(box.recorded("uqmi").empty());
}

// The values are a path outside /dev, one that begins with /dev/ but climbs out through "..", and
// a bare name. Redial still returns 0, so the log and the unused tools show the refusal.
TEST_F(Sierra, ControlOutsideDevIsRefused) {
  for (const char *kv : {"3gcontrol=/tmp/x", "3gcontrol=/dev/../etc/passwd", "3gcontrol=ttyUSB0"}) {
    SCOPED_TRACE(kv);
    nvset(kv);
    ASSERT_EQ(redial().status, 0);
    EXPECT_TRUE(contains(box.syslog(), "3gcontrol")) << box.syslog();
  }
  // Checked after the loop, so it covers all three values.
  EXPECT_TRUE(box.recorded("comgt").empty());
  EXPECT_TRUE(box.recorded("pppd").empty());
}

}  // namespace
}  // namespace mobiletest
