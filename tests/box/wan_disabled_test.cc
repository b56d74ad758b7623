// A router whose WAN is switched off still serves its LAN: with wan_proto
// "disabled" the WAN face is the LAN bridge, and neither stopping nor
// starting the WAN may take that bridge, and with it DHCP, away.
#include "tests/box/box_net.h"

namespace boxtest {
namespace {

class WanDisabled : public RouterBox {
 protected:
  // The client lets its lease go and asks afresh, as one plugged in anew.
  bool client_leases_again() {
    if (client.run("kill -USR2 $(cat /var/run/client.pid)").status != 0) return false;
    if (!wait_until([&] { return !client_leased(); }, 10)) return false;
    if (client.run("kill -USR1 $(cat /var/run/client.pid)").status != 0) return false;
    return wait_until([&] { return client_leased(); }, 20);
  }
  bool lan_bridge_up() { return contains(router.run("ip -o link show br0").out, ",UP"); }
};

TEST_F(WanDisabled, LanClientStillLeasesThroughWanStopAndStart) {
  boot_until_page();
  nvset("wan_proto=disabled");
  struct Step {
    const char *name;
    std::vector<std::string> service;
  } steps[] = {
      {"wan stop", {"wan", "stop"}},
      {"wan start", {"wan_boot", "start"}},
      {"wan start again", {"wan_boot", "start"}},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    auto r = router.service(s.service);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(lan_bridge_up()) << router.run("ip -o link show br0").out;
    ASSERT_TRUE(client_leases_again()) << client.read_file("/tmp/client.log") << router.syslog();
    std::string ip = client_ip();
    EXPECT_TRUE(ip.rfind("192.168.1.", 0) == 0) << ip;
    EXPECT_EQ(lease_field("router"), "192.168.1.1");
    // The router answers on the LAN.
    EXPECT_EQ(client.run("busybox ping -c 1 -W 2 192.168.1.1").status, 0);
  }
  EXPECT_EQ(nvget("wanup"), "1");
}

}  // namespace
}  // namespace boxtest
