// The real dnsmasq serving a LAN client: a second sandbox on the bridge
// asks for a lease with busybox udhcpc and resolves a static lease's name
// in the LAN domain.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/sandbox.h"

namespace {

const char lease_script[] =
    "#!/bin/sh\n"
    "case \"$1\" in\n"
    "bound|renew)\n"
    "  ip addr flush dev \"$interface\"\n"
    "  ip addr add \"$ip/$mask\" dev \"$interface\"\n"
    "  echo \"ip=$ip router=$router dns=$dns\" > /tmp/lease\n"
    "  ;;\n"
    "esac\n";

class dnsmasqLan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(router.run("ip link add br0 type bridge && ip addr add 192.168.1.1/24 dev br0 && ip link set br0 up")
                  .status,
              0);
    router.link("lan0", client, "eth0");
    ASSERT_EQ(router.run("ip link set lan0 master br0 && ip link set lan0 up").status, 0);
    ASSERT_EQ(client.run("ip link set eth0 up && ip link set lo up").status, 0);
    client.write_file("/tmp/lease.sh", lease_script, 0755);
    // A start of .100 and 50 addresses make the pool .100 to .149, the bounds the first test
    // checks; the printer's .20 lies outside it.
    for (const char *kv : {"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0",
                           "lan_proto=dhcp", "dhcpfwd_enable=0", "dnsmasq_enable=1", "dhcp_start=192.168.1.100",
                           "dhcp_num=50", "dhcp_lease=1440", "dns_dnsmasq=1", "auth_dnsmasq=1",
                           "lan_domain=home.lan", "wan_proto=disabled", "static_leasenum=1",
                           "static_leases=00:11:22:33:44:55=printer=192.168.1.20="})
      router.set(kv);
    router.write_file("/etc/rfc6761.conf", "server=/test/\n");
    // As in the firmware image: the hosts file dnsmasq reads is the one the
    // services keep.
    ASSERT_EQ(router.run("ln -sf /tmp/hosts /etc/hosts").status, 0);
  }

  std::string lease() {
    // The old file goes first, so a request that fails gives "" and not the previous lease. With
    // -n and -q udhcpc exits either way instead of staying resident.
    auto r = client.run("rm -f /tmp/lease; busybox udhcpc -i eth0 -n -q -t 10 -T 1 -s /tmp/lease.sh >/dev/null 2>&1;"
                        " cat /tmp/lease");
    return r.out;
  }
  // The address the router's DNS gives for name, "" when none.
  std::string lookup(const std::string &name) {
    // The pauses add up to two seconds, time for a server just started or restarted to begin
    // answering.
    for (int tries = 0; tries < 20; tries++) {
      auto r = client.run("busybox nslookup " + name + " 192.168.1.1 2>&1");
      last_answer = r.out;
      size_t at = r.out.find("Name:");
      size_t addr = at == std::string::npos ? at : r.out.find("Address: ", at);
      if (addr != std::string::npos) {
        size_t from = addr + 9, to = r.out.find_first_of(" \n", from);
        return r.out.substr(from, to - from);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  bool dnsmasq_running() { return router.run("busybox pidof dnsmasq >/dev/null").status == 0; }

  sbx::Sandbox router, client;
  std::string last_answer;
};

TEST_F(dnsmasqLan, ClientGetsLeaseGatewayDnsAndStaticNames) {
  ASSERT_EQ(router.service({"dnsmasq", "start"}).status, 0);
  ASSERT_TRUE(dnsmasq_running()) << router.syslog();

  std::string l = lease();
  ASSERT_NE(l.find("ip=192.168.1."), std::string::npos) << l << router.syslog();
  int host = std::stoi(l.substr(l.find("ip=192.168.1.") + 13));
  EXPECT_GE(host, 100);
  EXPECT_LE(host, 149);
  EXPECT_NE(l.find("router=192.168.1.1"), std::string::npos) << l;
  EXPECT_NE(l.find("dns=192.168.1.1"), std::string::npos) << l;

  EXPECT_EQ(lookup("printer.home.lan"), "192.168.1.20") << last_answer << router.read_file("/tmp/hosts");

  // A changed static lease is served after a restart.
  ASSERT_NO_FATAL_FAILURE(router.set("static_leases=00:11:22:33:44:55=scanner=192.168.1.30="));
  ASSERT_EQ(router.service({"dnsmasq", "restart"}).status, 0);
  ASSERT_TRUE(dnsmasq_running());
  EXPECT_EQ(lookup("scanner.home.lan"), "192.168.1.30");
  // pidof prints its pids on one line, so the word count is the number of processes: the restart
  // must not leave the old one beside the new.
  EXPECT_EQ(router.run("busybox pidof dnsmasq | wc -w").out, "1\n");

  ASSERT_EQ(router.service({"dnsmasq", "stop"}).status, 0);
  EXPECT_FALSE(dnsmasq_running());
}

TEST_F(dnsmasqLan, StaticLeaseGivesTheClientItsFixedAddress) {
  std::string mac = client.run("cat /sys/class/net/eth0/address").out;
  // The newline that ends the file would otherwise land in the middle of the static_leases entry.
  mac.erase(mac.find_last_not_of("\n") + 1);
  // .42 is outside the dynamic pool, so only this entry can account for the client getting it.
  ASSERT_NO_FATAL_FAILURE(router.set("static_leases", mac + "=laptop=192.168.1.42=30"));
  ASSERT_EQ(router.service({"dnsmasq", "start"}).status, 0);
  EXPECT_NE(lease().find("ip=192.168.1.42 "), std::string::npos);
  EXPECT_EQ(lookup("laptop"), "192.168.1.42");
}

}  // namespace
