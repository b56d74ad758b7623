// IPv6 for real across namespaces: radvd on the router's br0 with a LAN
// client forming its address and reading the advertisement (rdisc6), and
// prefix delegation from an ISP's dhcp6s through the router's dhcp6c, its
// script, radvd and the router's own dhcp6s to a LAN client's dhcp6c.
#include <gtest/gtest.h>

#include <regex>

#include "tests/ipv6/ipv6_box.h"

namespace ipv6test {
namespace {

// Joins three sandboxes as ISP, router and LAN client and lets the real daemons talk over the
// links. The fixture wires them and stores the common settings; each test then adds its mode and
// starts the router's services. Results are read from the client's addresses, from rdisc6's report
// and from the settings the router stores. Daemons work in their own time, so the tests poll with
// a limit before they compare. The process id of radvd tells a reload from a restart.
const std::string kRole = std::string(TEST_DATA_DIR) + "/../../sandbox/box-role";

// A line of rdisc6's report: "<label>   :   <value>".
std::string field(const std::string &report, const std::string &label) {
  for (const std::string &l : lines_of(report)) {
    // Splits at the first colon only, so an address keeps its own: "Prefix : 2001:db8:1:2::/64"
    // gives the label "Prefix" and the whole prefix as value.
    size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    std::string name = l.substr(0, colon);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    size_t b = name.find_first_not_of(' ');
    // The whole label has to match, and the first matching line wins.
    if (b != std::string::npos && name.substr(b) == label) {
      std::string v = l.substr(colon + 1);
      return v.substr(v.find_first_not_of(' '));
    }
  }
  // A missing label, or no advertisement at all, gives an empty string, so callers can keep
  // polling.
  return "";
}

// The router's ixp1 leads to the ISP and its ixp0 to the client, through br0. The links under
// /var/lib/dhcpv6 lead the real DHCPv6 daemons to the DUID files the services write, so they
// identify themselves by the MACs set here.
class LanV6 : public ::testing::Test {
 protected:
  void SetUp() override {
    router.link("ixp1", isp, "eth0");
    router.link("ixp0", client, "eth0");
    ASSERT_EQ(router.run("sh " + kRole + " router").status, 0);
    ASSERT_EQ(router
                  .run("ip link add br0 type bridge && ip link set ixp0 master br0 && ip link set ixp0 up"
                       " && ip link set br0 up && ip link set ixp1 up"
                       " && mkdir -p /var/lib/dhcpv6 && ln -sf /var/dhcp6c_duid /var/lib/dhcpv6/dhcp6c_duid"
                       " && ln -sf /var/dhcp6s_duid /var/lib/dhcpv6/dhcp6s_duid")
                  .status,
              0);
    ASSERT_EQ(client.run("ip link set eth0 up").status, 0);
    for (const char *kv : {"ipv6_enable=1", "radvd_enable=1", "lan_ifname=br0", "wan_ifname=ixp1", "wan_mtu=1500",
                           "et0macaddr=00:11:22:33:44:50", "lan_hwaddr=00:11:22:33:44:51", "dnsmasq_enable=0"})
      router.set(kv);
  }
  // Ends at the first advertisement; otherwise it makes up to three attempts of 2000 ms each.
  std::string rdisc() { return client.run("rdisc6 -1 -w 2000 -r 3 eth0 2>&1").out; }
  std::string client_addrs() { return client.run("ip -6 -o addr show dev eth0 scope global").out; }
  std::string radvd_pid() { return trim(router.run("busybox pidof radvd").out); }

  sbx::Sandbox isp;
  sbx::Sandbox router;
  sbx::Sandbox client;
};

TEST_F(LanV6, AdvertisementFormsAnAddressAndCarriesFlagsLifetimesDnsAndMtu) {
  for (const char *kv : {"ipv6_typ=ipv6native", "ipv6_prefix=2001:db8:1:2::", "wan_dns=2001:db8::53", "ipv6_mtu=1480",
                         "dhcp6s_enable=0"})
    router.set(kv);
  ASSERT_EQ(router.service({"radvd", "start"}).status, 0);
  // The client runs no DHCPv6 here, so an address in this prefix can only have been formed from
  // the advertisement.
  ASSERT_TRUE(wait_until([&] { return contains(client_addrs(), "2001:db8:1:2:"); }, 20))
      << client_addrs() << router.syslog() << router.read_file("/tmp/radvd.conf");
  std::string ra = rdisc();
  EXPECT_EQ(field(ra, "Stateful address conf."), "No") << ra;
  EXPECT_EQ(field(ra, "Stateful other conf."), "Yes") << ra;
  EXPECT_EQ(field(ra, "Prefix"), "2001:db8:1:2::/64") << ra;
  // The space after the number keeps 300 from passing as 30; the same goes for the 20 below.
  EXPECT_TRUE(contains(field(ra, "Valid time"), "30 ")) << ra;
  EXPECT_TRUE(contains(field(ra, "Pref. time"), "20 ")) << ra;
  EXPECT_EQ(field(ra, "Recursive DNS server"), "2001:db8::53") << ra;
  EXPECT_TRUE(contains(field(ra, "MTU"), "1480 bytes")) << ra;

  // Managed: the second start reloads the running radvd.
  const std::string pid = radvd_pid();
  ASSERT_FALSE(pid.empty());
  router.set("dhcp6s_enable=1");
  router.set("dhcp6s_seq_ips=1");
  ASSERT_EQ(router.service({"radvd", "start"}).status, 0);
  // An unchanged process id means the running radvd took the new file without being replaced.
  EXPECT_EQ(radvd_pid(), pid);
  EXPECT_TRUE(logged(router.syslog(), "radvd", "config reloaded")) << router.syslog();
  ASSERT_TRUE(wait_until([&] { return field(rdisc(), "Stateful address conf.") == "Yes"; }, 15)) << rdisc();
  // With the server handing out addresses, clients must stop forming their own from the prefix.
  EXPECT_EQ(field(rdisc(), "Autonomous address conf."), "No");
}

// Follows one prefix the whole way: the ISP delegates a /56, the router's client script stores it
// and the router numbers br0 from it, and radvd and dhcp6s then offer its first /64 to the LAN.
TEST_F(LanV6, PrefixDelegationFromTheIspReachesTheLan) {
  // The host entry's DUID is 00:03:00:01 followed by the router's et0macaddr, so the delegation
  // depends on the DUID file the router writes.
  isp.write_file("/tmp/isp6.conf",
                 "option domain-name-servers 2001:db8:ffff::53;\n"
                 "option domain-name \"isp.example\";\n"
                 "interface eth0 {\n\tallow rapid-commit;\n};\n"
                 "host router {\n\tduid 00:03:00:01:00:11:22:33:44:50;\n"
                 "\tprefix 2001:db8:aa00::/56 infinity;\n};\n");
  ASSERT_EQ(isp.run("ip link set eth0 up && ip addr add 2001:db8:ffff::1/64 dev eth0 nodad"
                    " && mkdir -p /etc/wide-dhcpv6 /var/lib/dhcpv6"
                    " && echo c2VjcmV0 > /etc/wide-dhcpv6/dhcp6sctlkey && chmod 600 /etc/wide-dhcpv6/dhcp6sctlkey"
                    " && dhcp6s -c /tmp/isp6.conf eth0")
                .status,
            0);
  // Debian's client lacks the firmware's "-T LL" and "-n": the stand-in
  // records the command line and runs the real client without them.
  sbx::RecorderOptions stand_in;
  // The loop walks the original arguments, shifting each off the front and putting the kept ones
  // at the back, so their order survives: "-c /tmp/dhcp6c.conf -T LL ixp1" becomes "-c
  // /tmp/dhcp6c.conf ixp1". With exec the real client takes over the shell's process.
  stand_in.side_effect =
      "for a do shift; case $a in -T|LL|-n) ;; *) set -- \"$@\" \"$a\" ;; esac; done; exec /usr/sbin/dhcp6c \"$@\"";
  router.recorder("dhcp6c", stand_in);
  // It also runs only a regular file as its script, not a link: a copy of
  // the program takes the link's place, its role still given by its name.
  ASSERT_EQ(router.run("cp --remove-destination \"$(readlink -f /sbin/dhcp6c-state)\" /sbin/dhcp6c-state").status, 0);
  for (const char *kv :
       {"wan_proto=static", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0", "wan_gateway=192.0.2.1",
        "ipv6_typ=ipv6pd", "ipv6_pf_len=56", "dhcp6c_custom=0", "dhcp6s_enable=1", "dhcp6s_seq_ips=1"})
    router.set(kv);
  ASSERT_EQ(router.service({"wan_boot", "start"}).status, 0);
  // The recorder logs the line before the options are dropped, so the firmware's full form can be
  // checked.
  EXPECT_EQ(router.recorded("dhcp6c").front(), (Args{"dhcp6c", "-c", "/tmp/dhcp6c.conf", "-T", "LL", "ixp1"}));

  auto nv = [&](const char *k) { return trim(router.get(k)); };
  // The prefix is stored only after the exchange with the ISP, hence the wait of up to 30 seconds.
  ASSERT_TRUE(wait_until([&] { return nv("ipv6_prefix") == "2001:db8:aa00::"; }, 30))
      << router.syslog() << router.run("ip -6 addr; ps ax").out << router.read_file("/tmp/dhcp6c.conf");
  std::string br0 = router.run("ip -6 -o addr show dev br0 scope global").out;
  // Subnet 0 of the /56. A single zero group is printed as 0, so this text also requires a
  // non-zero group right after it.
  EXPECT_TRUE(contains(br0, "inet6 2001:db8:aa00:0:")) << br0;
  EXPECT_TRUE(contains(nv("ipv6_rtr_addr"), "2001:db8:aa00:0:")) << nv("ipv6_rtr_addr");
  EXPECT_EQ(nv("ipv6_get_dns"), "2001:db8:ffff::53");
  EXPECT_EQ(nv("ipv6_get_domain"), "isp.example");

  // The router's dhcp6s hands a LAN client an address from the pool.
  client.write_file("/tmp/c6.sh", "#!/bin/sh\nenv | grep ^new_ > /tmp/c6.env\n", 0755);
  // Asks for one address plus DNS server and domain, and names the script that saves the new_
  // variables for the checks below.
  client.write_file("/tmp/c6.conf",
                    "interface eth0 {\n send ia-na 0;\n request domain-name-servers;\n request domain-name;\n"
                    " script \"/tmp/c6.sh\";\n};\nid-assoc na 0 { };\n");
  ASSERT_EQ(client.run("dhcp6c -c /tmp/c6.conf eth0").status, 0);
  // Matches a host part of four hex digits from 1000 to ffff, such as 2001:db8:aa00::1000. An
  // address formed from the MAC fills four groups and does not match.
  static const std::regex pooled("inet6 2001:db8:aa00::[1-9a-f][0-9a-f]{3}/");
  ASSERT_TRUE(wait_until([&] { return std::regex_search(client_addrs(), pooled); }, 30))
      << client_addrs() << router.read_file("/tmp/dhcp6s.conf") << router.syslog()
      << router.run("ip6tables-save; ps ax").out << client.run("ps ax").out;
  // The address and the script's output are separate events, so each gets its own wait.
  ASSERT_TRUE(wait_until([&] { return client.exists("/tmp/c6.env"); }, 10));
  std::string env = client.read_file("/tmp/c6.env");
  EXPECT_TRUE(contains(env, "new_domain_name_servers=2001:db8:ffff::53")) << env;
  EXPECT_TRUE(contains(env, "new_domain_name=isp.example.")) << env;
  std::string ra = rdisc();
  EXPECT_EQ(field(ra, "Stateful address conf."), "Yes") << ra;
  EXPECT_EQ(field(ra, "Prefix"), "2001:db8:aa00::/64") << ra;

  // The same values again restart nothing.
  const std::string pid = radvd_pid();
  ASSERT_FALSE(pid.empty());
  // Runs the script by hand with a trailing space and a trailing dot in the values. The settings
  // hold them without either, so the script has to compare the tidied forms to see that nothing
  // changed.
  router.exec({"/sbin/dhcp6c-state"},
              {{"new_domain_name_servers", "2001:db8:ffff::53 "}, {"new_domain_name", "isp.example. "}});
  EXPECT_EQ(radvd_pid(), pid);
}

}  // namespace
}  // namespace ipv6test
