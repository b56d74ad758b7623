// The small main commands, with good and hostile arguments.
#include <gtest/gtest.h>

#include "tests/support/sandbox.h"

namespace {

// Runs the small one-shot commands of the service program in a sandbox and compares exit status,
// standard output and standard error with literal texts. Most tests are tables: a case holds the
// arguments and the expected results, and one loop runs them all and labels failures with the
// arguments. Where a command depends on system state, the test first creates links, nvram settings
// or fixture files in the box. The ipfmt test expects this usage text on two different streams.
const std::string ipfmt_usage =
    "ipfmt <print option> <addr> <netmask>\nipfmt <print option> <addr/cidr>\n\nprint "
    "options:\n        b  : broadcast\n        n  : network\n        c  : cidr\n        N  : "
    "netmask\n\n";

class Commands : public ::testing::Test {
 protected:
  sbx::Sandbox box;
};

TEST_F(Commands, Ipfmt) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"n", "192.168.1.77/24"}, 0, "192.168.1.0\n", ""},
      {{"b", "192.168.1.77/24"}, 0, "192.168.1.255\n", ""},
      {{"N", "192.168.1.77/24"}, 0, "255.255.255.0\n", ""},
      {{"c", "10.0.0.1", "255.255.0.0"}, 0, "10.0.0.1/16\n", ""},
      {{"n", "10.1.2.3", "255.0.0.0"}, 0, "10.0.0.0\n", ""},
      {{"b", "10.1.2.3/8"}, 0, "10.255.255.255\n", ""},
      {{"n", "0.0.0.0/0"}, 0, "0.0.0.0\n", ""},
      {{"b", "172.16.5.4/32"}, 0, "172.16.5.4\n", ""},
      {{"x", "10.0.0.1/8"}, 1, "", "invalid option\n" + ipfmt_usage},
      {{"n", "192.168.1.1"}, 1, "", "invalid cidr string\n"},
      {{"n", "192.168.1.1/33"}, 1, "", "invalid cidr string\n"},
      {{"n", "300.1.1.1/8"}, 1, "", "invalid cidr string\n"},
      {{"n", "a;reboot/8"}, 1, "", "invalid cidr string\n"},
      {{"n", "999.0.0.1", "255.0.0.0"}, 1, "", "invalid address\n"},
      {{"n", "10.0.0.1", "mask"}, 1, "", "invalid netmask\n"},
      {{"n", std::string(65536, '1') + "/8"}, 1, "", "invalid cidr string\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {"service", "ipfmt", "main"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = box.exec(argv);
    // Cut to 40 characters so that the 65538-character case does not flood the report. A case
    // needs at least two arguments, as args[1] is read unchecked.
    std::string label = c.args[0] + " " + c.args[1].substr(0, 40);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
  // A bare call is a request for help: usage on standard output, one extra newline, status 0. The
  // unknown option "x" above gets the same text on standard error with status 1.
  auto r = box.service({"ipfmt", "main"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, ipfmt_usage + "\n");
}

// A missing or surplus argument puts the usage on standard error and leaves standard output empty.
// The status differs by command: getbridge and setportprio end with 255, the eight-bit form of -1,
// the others with 1.
TEST_F(Commands, UsageTexts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"getmask", "main"}, 1, "getmask <netmask>\n"},
      {{"getmask", "main", "a", "b"}, 1, "getmask <netmask>\n"},
      {{"getipmask", "main"}, 1, "getipmask <ifname>\n"},
      {{"getbridge", "main"}, 255, "syntax: getbridge [ifname]\n"},
      {{"setportprio", "main", "br0"}, 255, "syntax: setportprio [bridge] [ifname]\n"},
      {{"gpio", "main", "enable"}, 1, "gpio <poll | enable | disable> <pin>\n"},
      {{"get_nfmark", "main", "QOS"},
       1,
       "usage: get_nfmark <service> <mark>\n\n\tservices: FORWARD\n\t\t  HOTSPOT\n\t\t  "
       "QOS\n\n\teg: get_nfmark QOS 10\n"},
  };
  for (const auto &c : cases) {
    auto r = box.service(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
}

TEST_F(Commands, Getmask) {
  struct Case {
    std::string mask, out;
  } cases[] = {{"255.255.255.0", "24"}, {"255.255.0.0", "16"}, {"255.255.255.255", "32"},
               {"0.0.0.0", "0"},        {"255.255.255.252", "30"}};
  for (const auto &c : cases) {
    auto r = box.service({"getmask", "main", c.mask});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out) << c.mask;
  }
  // For the oversized argument only a normal exit with 0 is required; its output is left open.
  EXPECT_EQ(box.service({"getmask", "main", std::string(70000, 'x')}).status, 0);
}

TEST_F(Commands, GpioUnknownOperationDoesNothing) {
  auto r = box.service({"gpio", "main", "toggle", "3"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(box.exists("/sys/class/gpio/gpio3"));
}

// poll prints the first reading, then each change, and pauses between
// readings: after a second it has used next to no CPU.
TEST_F(Commands, GpioPollPrintsTheFirstReadingWithoutSpinning) {
  struct Case {
    const char *name;
    const char *pin;
    const char *value;  // the pin's value file, nullptr: no such pin
    const char *out;
  } cases[] = {
      {"unreadable pin", "3", nullptr, "FFFFFFFF\n"},
      {"pin at 1", "5", "1\n", "01\n"},
      {"pin at 0", "6", "0\n", "00\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without the fixture the pin has no value file, and the expected reading is FFFFFFFF, which
    // is -1 in 32-bit hex.
    if (c.value) box.fixture(std::string("/sys/class/gpio/gpio") + c.pin + "/value", c.value);
    // The poll runs in the background until the kill, so its times must be sampled before that.
    // Fields 14 and 15 of the stat file are user and system clock ticks. The poll's own output
    // goes to a file, which leaves just the two numbers in r.out.
    auto r = box.run(std::string("/sbin/service gpio main poll ") + c.pin +
                     " >/tmp/poll.out & pid=$!; sleep 1; cut -d' ' -f14,15 /proc/$pid/stat; kill $pid; wait $pid");
    unsigned user = 0, sys = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "%u %u", &user, &sys), 2) << r.out << r.err;
    // At the usual 100 ticks a second this allows a fifth of one CPU; a loop without a pause would
    // come near 100.
    EXPECT_LT(user + sys, 20u) << "clock ticks in one second";
    EXPECT_EQ(box.read_file("/tmp/poll.out"), c.out);
  }
}

TEST_F(Commands, InterfaceFacts) {
  box.run("ip link add br0 type bridge && ip link add ixp0 type veth peer name ixp0p && "
          "ip link set ixp0 master br0 && ip addr add 192.168.1.1/24 dev br0 && "
          "ip link set br0 up");
  auto r = box.service({"getbridge", "main", "ixp0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "br0\n");
  // The WAN port belongs to no bridge, whatever the LAN says.
  box.exec({"nvram", "set", "wan_ifname=ixp1"});
  EXPECT_EQ(box.service({"getbridge", "main", "ixp1"}).out, "\n");
  r = box.service({"getipmask", "main", "br0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("192.168.1.1"), std::string::npos) << r.out;
}

// get_wanface gives wan_ifname under dhcp but ppp0 under pppoe, though wan_ifname still holds
// ixp1. Unlike getbridge, neither command ends its answer with a newline.
TEST_F(Commands, WanFacts) {
  box.exec({"nvram", "set", "wan_proto=dhcp"});
  box.exec({"nvram", "set", "wan_ifname=ixp1"});
  box.exec({"nvram", "set", "wan_ipaddr=198.51.100.7"});
  EXPECT_EQ(box.service({"get_wanface", "main"}).out, "ixp1");
  EXPECT_EQ(box.service({"get_wanip", "main"}).out, "198.51.100.7");
  box.exec({"nvram", "set", "wan_proto=pppoe"});
  EXPECT_EQ(box.service({"get_wanface", "main"}).out, "ppp0");
}

TEST_F(Commands, SetportprioAppliesStoredPortSettings) {
  box.run("ip link add br1 type bridge && ip link add eth9 type veth peer name eth9p && "
          "ip link set eth9 master br1");
  // Entries are separated by blanks, their fields by ">". In the second entry eth9 is the port, 48
  // the priority, 1 the hairpin mode and the last field, 77, the path cost. The eth8 entry carries
  // other numbers, so taking the wrong one would show up as 40 or 50.
  box.exec({"nvram", "set", "bridgesif=br7>eth8>40>1>0>50 brX>eth9>48>1>0>77"});
  auto r = box.service({"setportprio", "main", "br1", "eth9"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The entry's own bridge field is not compared.
  EXPECT_EQ(box.read_file("/sys/class/net/br1/brif/eth9/priority"), "48\n");
  EXPECT_EQ(box.read_file("/sys/class/net/br1/brif/eth9/hairpin_mode"), "1\n");
  EXPECT_EQ(box.read_file("/sys/class/net/br1/brif/eth9/path_cost"), "77\n");
}

}  // namespace
