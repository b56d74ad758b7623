// The VNC repeater's fixed file and WAN rules, the printer server (the real
// p910nd writing what a client sends into the device), the multicast proxy's
// file read by the real igmpproxy, and the sensor limits.
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts LAN-side services in a sandbox with a WAN port, a bridge and a spare port, then checks
// the files, firewall rules and device contents they produce. Some daemons are recorders that only
// show their argument list, while p910nd in the first printer test and igmpproxy as a parser are
// the real programs. SetUp stores the interface names before a test adds its own settings, so a
// test can replace them, as the IPTV case does with wan_proto.
class LanDaemons : public DaemonBox {
 protected:
  void SetUp() override {
    set_all({"lan_ifname=br0", "wan_proto=dhcp", "wan_ifname=eth1"});
    ASSERT_EQ(box.run("ip link set lo up && ip link add eth1 type veth peer name eth1p && ip link add br0 type bridge"
                      " && ip link add eth2 type veth peer name eth2p")
                  .status,
              0);
  }
};

TEST_F(LanDaemons, VncRepeaterFileRulesAndStop) {
  record_daemon("repeater");
  set("vncr_enable=1");
  start("vncrepeater");
  EXPECT_EQ(box.read_file("/tmp/vncrepeater.ini"),
            "[general]\nviewerport=5900\nserverport=5500\nownipaddress=0.0.0.0\nmaxsessions=100\nrunasuser=root\n"
            "allowedmodes=3\nlogginglevel=1\n[mode1]\nallowedmode1serverport=0\nrequirelistedserver=0\n"
            "srvListAllow0=0.0.0.0\n[mode2]\nrequirelistedid=0\n[eventinterface]\nuseeventinterface=false\n");
  EXPECT_EQ(box.recorded("repeater"), (std::vector<Args>{{"repeater", "/tmp/vncrepeater.ini"}}));
  EXPECT_TRUE(contains(box.syslog(), "daemon successfully started"));
  const std::string input = box.run("iptables -S INPUT").out;
  // The two ports are those of the file above, 5900 for viewers and 5500 for servers, each opened
  // on the WAN interface eth1 only.
  EXPECT_TRUE(contains(input, "-A INPUT -i eth1 -p tcp -m tcp --dport 5900 -j ACCEPT")) << input;
  EXPECT_TRUE(contains(input, "-A INPUT -i eth1 -p tcp -m tcp --dport 5500 -j ACCEPT")) << input;
  box.service({"vncrepeater", "stop"});
  EXPECT_FALSE(contains(box.run("iptables -S INPUT").out, "5900"));
}

TEST_F(LanDaemons, PrinterServesTheDevice) {
  set_all({"usb_enable=1", "usb_printer=1"});
  // A plain empty file takes the place of the printer device, so the bytes the server writes can
  // be read back.
  box.write_file("/dev/usb/lp0", "");
  ASSERT_EQ(box.run("mkdir -p /var/lock/p910nd").status, 0);
  start("printer");
  // Each loop polls up to 50 times at 0.1 s, about five seconds: first for the process, later for
  // data in the device file. The 0.3 s between them gives the server time to listen. bash is named
  // because /dev/tcp is a feature of its redirections, and closing descriptor 3 ends the print
  // job.
  auto r = box.run("for i in $(seq 50); do busybox pidof p910nd >/dev/null && break; sleep 0.1; done;"
                   " sleep 0.3; bash -c 'exec 3<>/dev/tcp/127.0.0.1/9100; printf \"PRINT ME\" >&3; exec 3>&-';"
                   " for i in $(seq 50); do [ -s /dev/usb/lp0 ] && break; sleep 0.1; done; cat /dev/usb/lp0");
  EXPECT_EQ(r.out, "PRINT ME") << r.err << box.syslog();
}

TEST_F(LanDaemons, PrinterMakesTheNodesWithoutAUsbDevice) {
  box.recorder("p910nd");
  set_all({"usb_enable=1", "usb_printer=1"});
  start("printer");
  EXPECT_EQ(box.recorded("p910nd"), (std::vector<Args>{{"p910nd", "-f", "/dev/lp0", "0"}}));
  auto r = box.run("stat -c '%t %T' /dev/lp0 /dev/lp1 /dev/lp2");
  // stat prints major and minor numbers in hex: b4 is 180, with minors 0 to 2.
  EXPECT_EQ(r.out, "b4 0\nb4 1\nb4 2\n");
}

TEST_F(LanDaemons, IgmpproxyReadsEveryToken) {
  record_daemon("igmprt");
  set_all({"block_multicast=0", "eth2_bridged=0", "eth2_multicast=1"});
  start("igmprt");
  const std::string conf = box.read_file("/tmp/igmpproxy.conf");
  EXPECT_TRUE(contains(conf, "quickleave\nphyint eth1 upstream  ratelimit 0  threshold 1\n"
                             "phyint br0 downstream  ratelimit 0  threshold 1\n"))
      << conf;
  EXPECT_TRUE(has_line(conf, "phyint eth2 downstream  ratelimit 0  threshold 1")) << conf;
  EXPECT_EQ(lines_of(conf).back(), "phyint lo disabled");
  EXPECT_EQ(box.recorded("igmprt"), (std::vector<Args>{{"igmprt", "/tmp/igmpproxy.conf"}}));
  auto r = box.run("timeout 5 igmpproxy -d -v -v /tmp/igmpproxy.conf 2>&1");
  // The proxy reads its configuration before it sets up multicast routing, so failing at MRT_INIT
  // shows that it got through the file. "Unknown token" would be the parser's complaint about a
  // word it does not know.
  EXPECT_TRUE(contains(r.out, "MRT_INIT failed")) << r.out;
  EXPECT_FALSE(contains(r.out, "Unknown token")) << r.out;
}

// With multicast blocked on the LAN and off on eth2 there is no downstream port. The file is still
// written, but the daemon is not started.
TEST_F(LanDaemons, IgmpproxyWithoutDownstreamStartsNothing) {
  record_daemon("igmprt");
  set_all({"block_multicast=1", "eth2_bridged=0", "eth2_multicast=0"});
  start("igmprt");
  const std::string conf = box.read_file("/tmp/igmpproxy.conf");
  EXPECT_TRUE(contains(conf, "phyint br0 disabled\nphyint br0:0 disabled\n")) << conf;
  EXPECT_TRUE(box.recorded("igmprt").empty());
}

TEST_F(LanDaemons, IgmpproxyOnIptv) {
  record_daemon("igmprt");
  set_all({"wan_proto=dhcp_auth", "tvnicfrom=eth2", "block_multicast=0"});
  start("igmprt");
  const std::string conf = box.read_file("/tmp/igmpproxy.conf");
  EXPECT_EQ(conf.rfind("quickleave\nphyint eth2 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\n", 0), 0u)
      << conf;
  EXPECT_TRUE(has_line(conf, "phyint eth1 disabled")) << conf;
  auto r = box.run("timeout 5 igmpproxy -d -v -v /tmp/igmpproxy.conf 2>&1");
  EXPECT_FALSE(contains(r.out, "Unknown token")) << r.out;
}

TEST_F(LanDaemons, IgmpproxyHostileValuesAddNoLine) {
  record_daemon("igmprt");
  for (const std::string &v : hostile_values()) {
    set_all({"block_multicast=0", "wan_proto=dhcp_auth"});
    box.set("tvnicfrom", v);
    box.set("lan_ifname", v);
    start("igmprt");
    const std::string conf = box.read_file("/tmp/igmpproxy.conf");
    // A value that broke out of its line would leave one starting with neither word. The real
    // parser then reads the same file as a second check.
    for (const std::string &l : lines_of(conf))
      EXPECT_TRUE(l == "quickleave" || l.rfind("phyint ", 0) == 0) << l;
    EXPECT_FALSE(contains(conf, "pwned") || contains(conf, "evil")) << conf;
    auto r = box.run("timeout 5 igmpproxy -d -v -v /tmp/igmpproxy.conf 2>&1");
    EXPECT_FALSE(contains(r.out, "Unknown token")) << r.out;
  }
}

TEST_F(LanDaemons, HwmonWritesTheLimitsInHundredths) {
  const std::string dir = "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028";
  box.fixture(dir + "/temp1_max", "0\n");
  box.fixture(dir + "/temp1_max_hyst", "0\n");
  set_all({"hwmon_temp_max=60", "hwmon_temp_hyst=55"});
  start("hwmon");
  // The setting is in whole degrees and the file takes hundredths, so 60 becomes 6000, written
  // without a newline.
  EXPECT_EQ(box.read_file(dir + "/temp1_max"), "6000");
  EXPECT_EQ(box.read_file(dir + "/temp1_max_hyst"), "5500");
  EXPECT_TRUE(contains(box.syslog(), "hwmon[")) << box.syslog();
  set("hwmon_temp_max=60\n> /etc/passwd");
  start("hwmon");
  EXPECT_EQ(box.read_file(dir + "/temp1_max"), "6000");
  // The value with a newline is reported in the log by its setting's name, and the limit stays at
  // 6000.
  EXPECT_TRUE(contains(box.syslog(), "hwmon_temp_max \""));
}

}  // namespace
}  // namespace daemontest
