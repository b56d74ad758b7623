// Access restrictions on real traffic: the router in a box with a LAN
// client that has a second address behind its own MAC (a macvlan port), so
// that a rule can be shown to stop one of them and not the other.
#include <gtest/gtest.h>

#include <string>

#include "tests/box/box_net.h"

namespace {

using boxtest::contains;
using boxtest::kPage;

class RestrictionsBox : public boxtest::RouterBox {
 protected:
  const std::string other_ip = "192.168.1.77";
  const std::string other_mac = "02:00:00:00:00:77";

  // The second LAN host: its own MAC and address, its own default route.
  void second_host() {
    auto r = client.run("ip link add mv0 link eth0 address " + other_mac + " type macvlan mode bridge && "
                        "ip addr add " + other_ip + "/24 dev mv0 && ip link set mv0 up && "
                        "ip route add default via 192.168.1.1 dev mv0 metric 500");
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string get(const std::string &url, bool from_other = false) {
    std::vector<std::string> argv = {"curl", "-s", "--connect-timeout", "2", "-m", "3"};
    if (from_other) argv.insert(argv.end(), {"--interface", "mv0"});
    argv.push_back(url);
    auto r = client.exec(argv);
    return r.status == 0 ? r.out : "";
  }
  bool main_gets() { return get("http://www.isp.example/") == kPage; }
  bool other_gets() { return get("http://www.isp.example/", true) == kPage; }

  void restart() {
    auto r = router.service({"firewall", "restart"});
    ASSERT_EQ(r.status, 0) << r.err << router.syslog();
  }
};

TEST_F(RestrictionsBox, GroupsStopOneHostAndTheSwitchLiftsThem) {
  boot_until_page();
  second_host();
  ASSERT_TRUE(other_gets()) << diagnosis();
  std::string host = std::to_string(boxtest::last_octet(client_ip()));

  // An address group of the main host.
  nvset("filter_rule1=$STAT:1$NAME:kids$$");
  nvset("filter_ip_grp1=" + host);
  nvset("filter_rule2=$STAT:1$$");
  nvset("filter_ip_grp2=200");  // nobody's: stays in force, untouched
  restart();
  EXPECT_FALSE(main_gets()) << saved("filter");
  EXPECT_TRUE(other_gets()) << saved("filter");

  // The switch lifts and restores it; /tmp/.rule follows, rule 2 stays.
  EXPECT_EQ(router.exec({"/sbin/filter", "del", "1"}).status, 0);
  EXPECT_TRUE(main_gets());
  EXPECT_TRUE(contains(saved("filter"), "-A lan2wan -j grp_2\n"));
  EXPECT_EQ(router.exec({"/sbin/filter", "add", "1"}).status, 0);
  EXPECT_FALSE(main_gets());
  EXPECT_TRUE(other_gets());
  EXPECT_TRUE(contains(saved("filter"), "-A lan2wan -j grp_2\n"));

  // A MAC group of the other host.
  nvset("filter_ip_grp1=");
  nvset("filter_mac_grp1=" + other_mac);
  restart();
  EXPECT_TRUE(main_gets()) << saved("filter");
  EXPECT_FALSE(other_gets()) << saved("filter");
}

TEST_F(RestrictionsBox, PortGroupAndWebHost) {
  boot_until_page();
  auto r = isp.run("busybox httpd -p 100.64.0.80:8081 -h /srv/www");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(get("http://www.isp.example:8081/"), kPage);
  std::string host = std::to_string(boxtest::last_octet(client_ip()));

  // The http service blocks port 80 only.
  nvset("filter_rule3=$STAT:2$$");
  nvset("filter_ip_grp3=" + host);
  nvset("filter_port_grp3=http<&nbsp;>");
  restart();
  EXPECT_FALSE(main_gets()) << saved("filter");
  EXPECT_EQ(get("http://www.isp.example:8081/"), kPage);

  // A web host word resets a fetch whose Host header names it; the same
  // server by its address passes (for a page that does not name it).
  nvset("filter_port_grp3=");
  nvset("filter_web_host3=www.isp.example<&nbsp;>");
  restart();
  auto c = client.exec({"curl", "-s", "-m", "3", "http://www.isp.example:8081/"});
  EXPECT_NE(c.status, 0) << c.out;
  EXPECT_EQ(c.status, 56) << "a reset shows as a receive failure";  // CURLE_RECV_ERROR
  EXPECT_TRUE(contains(get("http://100.64.0.80:8081/cgi-bin/whoami"), "100.64.0.")) << saved("filter");
}

}  // namespace
