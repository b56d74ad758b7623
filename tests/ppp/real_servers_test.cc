// The real PPPoE server and relay on a LAN bridge: a LAN client in its own
// namespace discovers the server the start configured, and through the
// relay a server on the ISP side.
#include "tests/ppp/ppp_box.h"

namespace ppptest {
namespace {

class RealPppoe : public PppBox {
 protected:
  void SetUp() override {
    PppBox::SetUp();
    ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up && ip addr add 192.168.1.1/24 dev br0")
                  .status,
              0);
    box.link("lan1", client, "eth0");
    ASSERT_EQ(box.run("ip link set lan1 master br0 && ip link set lan1 up").status, 0);
    ASSERT_EQ(client.run("ip link set eth0 up").status, 0);
    nvset_all({"wan_proto=dhcp", "wan_ifname=ixp1", "wan_get_dns=9.9.9.9", "pppoeserver_enabled=1",
               "pppoeradius_enabled=0", "pppoeserver_interface=br0", "pppoeserver_mtu=1492",
               "pppoeserver_mru=1492", "pppoeserver_lcpechoint=10", "pppoeserver_lcpechofail=3",
               "pppoeserver_idle=0", "pppoeserver_sessionlimit=1", "pppoeserver_clcount=4",
               "pppoeserver_pool=192.168.1.100", "pppoeserver_chaps=bob>pw>0.0.0.0>on"});
  }
  sbx::Sandbox client;
};

TEST_F(RealPppoe, ServerAnswersDiscovery) {
  auto r = box.service({"pppoeserver", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The very command the start ran, now with the real server.
  Args argv = box.recorded("pppoe-server").back();
  argv[0] = "/usr/sbin/pppoe-server";
  auto s = box.exec(argv);
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  auto d = client.exec({"pppoe-discovery", "-I", "eth0", "-t", "2", "-a", "2"});
  EXPECT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, "Access-Concentrator")) << d.out << d.err;
}

TEST_F(RealPppoe, RelayCarriesDiscoveryFromTheIsp) {
  sbx::Sandbox isp;
  box.link("ixp1", isp, "eth0");
  ASSERT_EQ(box.run("ip link set ixp1 up").status, 0);
  ASSERT_EQ(isp.run("ip link set eth0 up").status, 0);
  auto srv = isp.exec({"/usr/sbin/pppoe-server", "-I", "eth0", "-C", "isp-ac", "-L", "10.99.0.1", "-R", "10.99.0.10"});
  ASSERT_EQ(srv.status, 0) << srv.err;
  box.run("rm -f /sbx/rec/pppoe-relay");
  nvset("pppoerelay_enable=1");
  auto r = box.service({"pppoerelay", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto d = client.exec({"pppoe-discovery", "-I", "eth0", "-t", "2", "-a", "2"});
  EXPECT_TRUE(contains(d.out, "isp-ac")) << d.out << d.err;
  EXPECT_TRUE(contains(d.out, "Relay-ID")) << d.out << d.err;
}

}  // namespace
}  // namespace ppptest
