// The data road of QMI and Sierra direct-IP modems: "wwan0" is a veth
// whose peer is the modem, a namespace serving DHCP with dnsmasq as such
// modems do; the real DHCP client takes a lease and completes the WAN.
#include <string>

#include "tests/mobile/mobile_box.h"

namespace mobiletest {
namespace {

class Road : public MobileBox {
 protected:
  void SetUp() override {
    MobileBox::SetUp();
    ASSERT_EQ(box.run("ip link del wwan0").status, 0);
    box.link("wwan0", modem, "eth0");
    ASSERT_EQ(modem.run("ip addr add 10.64.64.1/24 dev eth0 && ip link set eth0 up").status, 0);
    modem.write_file("/tmp/modem.conf",
                     "port=0\ninterface=eth0\nbind-interfaces\nuser=root\ngroup=root\n"
                     "dhcp-range=10.64.64.10,10.64.64.20,255.255.255.0,2m\ndhcp-leasefile=/tmp/modem.leases\n"
                     "pid-file=/tmp/modem.pid\nlog-facility=/tmp/modem.log\n"
                     "dhcp-option=3,10.64.64.1\ndhcp-option=6,10.64.64.1\n");
    auto r = modem.exec({"dnsmasq", "--conf-file=/tmp/modem.conf"});
    ASSERT_EQ(r.status, 0) << r.err;
    real_udhcpc();
    nvset_all({"wan_apn=internet", "wan_dial=0"});
  }
  void TearDown() override { modem.run("[ -f /tmp/modem.pid ] && kill $(cat /tmp/modem.pid)"); }
  void expect_lease() {
    ASSERT_TRUE(wait_nv("wanup", "1", 30)) << box.syslog() << modem.read_file("/tmp/modem.log");
    std::string a = addr_of("wwan0");
    EXPECT_TRUE(contains(a, "inet 10.64.64.")) << a;
    EXPECT_TRUE(contains(a, "/24 ")) << a;
    EXPECT_EQ(default_route(), "default via 10.64.64.1 dev wwan0");
    EXPECT_EQ(nvget("wan_gateway"), "10.64.64.1");
  }
  sbx::Sandbox modem;
};

TEST_F(Road, QmiEndsWithALeaseOnWwan0) {
  nvset("3gcontrol=qmi");
  ASSERT_EQ(boot().status, 0);
  expect_lease();
}

TEST_F(Road, SierraDirectIpEndsWithALeaseOnWwan0) {
  nvset("3gcontrol=sierradirectip");
  ASSERT_EQ(boot().status, 0);
  expect_lease();
}

}  // namespace
}  // namespace mobiletest
