// unbound: the file as golden text (two processors), accepted by
// unbound-checkconf; names and addresses from the hosts file and the leases
// are checked before they become local data.
#include <regex>

#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

class Unbound : public DaemonBox {
 protected:
  void SetUp() override {
    record_daemon("unbound");
    box.fixture("/sys/devices/system/cpu/online", "0-1\n");
    box.write_file("/etc/hosts", "127.0.0.1 localhost\n::1 ip6-localhost\n192.168.1.5 nas nas.lan # the NAS\n");
    set_all({"recursive_dns=1", "lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0",
             "wan_proto=dhcp", "wan_ifname=eth1", "static_leases=00:11:22:33:44:55=printer=192.168.1.20=1440"});
  }
  void check() {
    auto r = box.run("unbound-checkconf /tmp/unbound.conf 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
  }
};

TEST_F(Unbound, GoldenFileAcceptedByUnboundCheckconf) {
  set_all({"ipv6_enable=1", "radvd_enable=1", "ipv6_prefix=2001:db8:1::"});
  start("unbound");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/unbound.conf"), "golden/unbound.conf"));
  check();
  EXPECT_EQ(box.recorded("unbound"), (std::vector<Args>{{"unbound", "-c", "/tmp/unbound.conf"}}));
  EXPECT_TRUE(box.exists("/tmp/etc/unbound"));

  box.service({"unbound", "restart"});  // a running one is sent SIGHUP
  EXPECT_EQ(box.recorded("unbound").size(), 1u);
  EXPECT_EQ(box.recorder_signals("unbound"), (std::vector<int>{1}));

  set("recursive_dns=0");
  start("unbound");
  EXPECT_NE(box.run("busybox pidof unbound").status, 0);
  // Started again, the bind of its folder is not stacked.
  set("recursive_dns=1");
  start("unbound");
  EXPECT_EQ(box.recorded("unbound").size(), 2u);
  EXPECT_EQ(box.run("grep -c ' /etc/unbound ' /proc/mounts").out, "1\n");
}

TEST_F(Unbound, OtherInterfacesWithAddressesOfTheirOwn) {
  ASSERT_EQ(box.run("ip link add eth2 type veth peer name eth3").status, 0);
  set_all({"eth2_ipaddr=10.0.5.1", "eth2_netmask=255.255.255.0", "eth2_bridged=0", "eth3_ipaddr=10.0.6.1",
           "eth3_netmask=255.255.255.0", "eth3_bridged=1"});
  start("unbound");
  const std::string conf = box.read_file("/tmp/unbound.conf");
  EXPECT_TRUE(has_line(conf, "access-control: 10.0.5.1/24 allow")) << conf;
  EXPECT_FALSE(contains(conf, "10.0.6.1")) << conf;  // in the LAN's bridge
  check();
}

TEST_F(Unbound, HostileNamesAndAddressesAreLeftOut) {
  for (const std::string &v : hostile_values()) {
    box.set("static_leases", "00:11:22:33:44:55=" + v + "=192.168.1.20=1440 00:11:22:33:44:66=ok=" + v + "=1");
    box.set("lan_ipaddr", v);
    box.write_file("/etc/hosts", "192.168.1.5 " + v + "\n");
    start("unbound");
    const std::string conf = box.read_file("/tmp/unbound.conf");
    // Words of the hosts line may stand as names of their own; nothing else.
    for (const std::string &l : lines_of(conf))
      if (l.rfind("local-data", 0) == 0) {
        EXPECT_TRUE(std::regex_match(l, std::regex("local-data: \"[a-z0-9.-]+ A 192\\.168\\.1\\.(5|20)\"")))
            << l;
      }
    EXPECT_FALSE(contains(conf, "pwned")) << conf;
    EXPECT_FALSE(contains(conf, "192.168.1.1")) << conf;
    check();
  }
  EXPECT_TRUE(contains(box.syslog(), "static_leases \"")) << box.syslog();
}

}  // namespace
}  // namespace daemontest
