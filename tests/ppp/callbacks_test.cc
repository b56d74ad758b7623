// pppd's callbacks for each PPP method, called as pppd calls them: the
// interface "ppp0" (a veth addressed as pppd leaves it) with its peer,
// IFNAME, IPLOCAL, IPREMOTE, DNS1 and DNS2; ip-up completes the WAN and
// ip-down tears it down.
#include "tests/ppp/ppp_box.h"

namespace ppptest {
namespace {

class Callbacks : public PppBox {
 protected:
  void SetUp() override {
    PppBox::SetUp();
    port("ixp1");
    port("ppp0");
    nvset_all({"wan_ifname=ixp1", "wan_gateway_buf=192.0.2.1", "l2tp_server_ip=192.0.2.77",
               "pptp_server_ip=192.0.2.88", "ppp_demand=0"});
    ASSERT_EQ(box.run("ip addr add 192.0.2.10/24 dev ixp1 && ip link set ixp1 up && "
                      "ip addr add 100.64.0.2 peer 100.64.0.1 dev ppp0 && ip link set ppp0 up")
                  .status,
              0);
  }
};

TEST_F(Callbacks, IpUpCompletesAndIpDownTearsDownEachMethod) {
  const Env env = {{"IFNAME", "ppp0"},
                   {"IPLOCAL", "100.64.0.2"},
                   {"IPREMOTE", "100.64.0.1"},
                   {"DNS1", "9.9.9.9"},
                   {"DNS2", "1.1.1.1"}};
  // PPTP and L2TP route through the link's own address (pptp_get_ip,
  // l2tp_get_ip), the PPPoE methods through the peer.
  const std::pair<const char *, const char *> methods[] = {
      {"pppoe", "default via 100.64.0.1 dev ppp0"},
      {"pppoe_dual", "default via 100.64.0.1 dev ppp0"},
      {"pptp", "default via 100.64.0.2 dev ppp0 scope link"},
      {"l2tp", "default via 100.64.0.2 dev ppp0 scope link"},
  };
  for (const auto &[proto, route] : methods) {
    SCOPED_TRACE(proto);
    nvset(std::string("wan_proto=") + proto);
    nvset("wanup=0");
    ASSERT_EQ(box.run("mkdir -p /tmp/ppp && ln -sf /sbin/rc /tmp/ppp/ip-up && ln -sf /sbin/rc /tmp/ppp/ip-down").status,
              0);
    auto up = box.exec({"/tmp/ppp/ip-up", "ppp0", "", "0", "100.64.0.2", "100.64.0.1", ""}, env);
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(nvget("wanup"), "1");
    EXPECT_EQ(trim(box.run("ip -4 route show default").out), route);
    EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "nameserver 9.9.9.9\nnameserver 1.1.1.1\n");
    EXPECT_EQ(box.read_file("/tmp/ppp/link"), "ppp0");
    EXPECT_EQ(nvget("wan_gateway"), "100.64.0.1");

    box.exec({"/tmp/ppp/ip-down", "ppp0", "", "0", "100.64.0.2", "100.64.0.1", ""}, env);
    EXPECT_FALSE(box.exists("/tmp/ppp/link"));
    EXPECT_EQ(nvget("pppd_pppifname"), "");
    box.run("ip route del default 2>/dev/null; ip route del default 2>/dev/null");
  }
}

}  // namespace
}  // namespace ppptest
