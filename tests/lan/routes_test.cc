// set_routes against the sandbox's kernel: static routes and policy rules
// read back with ip route / ip rule, repeatability, refusal of malformed
// entries; the IPTV client's events; the routes scripts.
#include <gtest/gtest.h>

#include "tests/lan/lan_fixture.h"

namespace lantest {
namespace {

// Runs set_routes in the sandbox and compares what ip route and ip rule print with the entries
// stored by nvset, with syslog showing which entries were refused. A test fills the settings,
// starts the service, often more than once, and reads the kernel's state back. SetUp zeroes both
// gateways, so a default route appears just when a test asks for one. The IPTV test drives
// dhcpc_tv instead, passing the lease through the environment as a DHCP client does for its
// script.
class Routes : public LanBox {
 protected:
  void SetUp() override {
    LanBox::SetUp();
    ports({"ixp0"});
    box.run("ip addr add 10.0.0.1/24 dev ixp0 && ip link set ixp0 up && ip link set ixp0-p up");
    nvset("lan_gateway=0.0.0.0");
    nvset("wan_proto=dhcp");
    nvset("wan_gateway=0.0.0.0");
  }
};

TEST_F(Routes, StaticRoutesInstalledOnceAndBadEntriesSkipped) {
  nvset(
      "static_route="
      "172.16.0.0:255.255.0.0:10.0.0.254:0:ixp0 "         // via a gateway
      "172.17.0.0:255.255.255.0:0.0.0.0:7:ixp0 "          // on link, metric
      "172.18.0.0:255.255.0.0:10.0.0.254:0:any:x:4:::55 "  // table 55
      "0.0.0.0:0.0.0.0:0.0.0.0:0:any "                    // nothing at all
      "172.19.0.0:255.255.0.0:10.0.0.254:0:ixp0;reboot "  // refused interface
      "172.20.0.0:255.0.255.0:10.0.0.254:0:ixp0 "         // refused mask
      "172.21.0.0:255.255.0.0 "                            // incomplete
      "172.22.0.0:255.255.0.0:10.0.0.254:0:any:x:4:::55$(id) "  // refused table
      "172.23.0.0:255.255.0.0:10.0.0.254:0:ixp0");
  // The second run meets the routes of the first, which is what gives the counts of exactly one
  // below their meaning.
  for (int run = 0; run < 2; run++) ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
  std::string main = sh("ip route show table main");
  EXPECT_EQ(count_of(main, "172.16.0.0/16 via 10.0.0.254 dev ixp0"), 1u) << main;
  EXPECT_EQ(count_of(main, "172.17.0.0/24 dev ixp0"), 1u) << main;
  EXPECT_NE(main.find("metric 7"), std::string::npos) << main;
  EXPECT_EQ(count_of(main, "172.23.0.0/16 via 10.0.0.254 dev ixp0"), 1u) << main;
  EXPECT_EQ(main.find("default"), std::string::npos) << main;
  // Every table is searched, because an entry with a bad table field could otherwise land outside
  // main unnoticed.
  for (const char *net : {"172.19.", "172.20.", "172.21.", "172.22."})
    EXPECT_EQ(sh("ip route show table all").find(net), std::string::npos) << net;
  EXPECT_EQ(count_of(sh("ip route show table 55"), "172.18.0.0/16 via 10.0.0.254 dev ixp0"), 1u);
  std::string log = box.syslog();
  for (const char *what : {"static route interface", "static route netmask", "incomplete", "static route option"})
    EXPECT_NE(log.find(what), std::string::npos) << what << "\n" << log;
}

TEST_F(Routes, DefaultRouteEntryReplacesTheMainDefault) {
  nvset("lan_gateway=10.0.0.2");
  ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
  EXPECT_NE(sh("ip route show default").find("via 10.0.0.2"), std::string::npos);
  nvset("static_route=0.0.0.0:0.0.0.0:10.0.0.3:0:any");
  nvset("lan_gateway=0.0.0.0");
  ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
  std::string def = sh("ip route show default");
  EXPECT_EQ(count_of(def, "default"), 1u) << def;
  EXPECT_NE(def.find("via 10.0.0.3"), std::string::npos) << def;
}

TEST_F(Routes, PolicyRulesAddedOnceWithdrawnThroughPbrOld) {
  // bit 7 table; bits 1, 3, 7 from, priority, table; bit 0 negates.
  nvset("pbr_rule=80:::::::100 8b:10.1.0.0/16::300::::101 0:10.2.0.0/16 82:10.3.0.0/16;id::::::102");
  for (int run = 0; run < 2; run++) ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
  std::string rules = sh("ip rule show");
  EXPECT_EQ(count_of(rules, "lookup 100"), 1u) << rules;
  EXPECT_NE(rules.find("from all lookup 100"), std::string::npos) << rules;
  EXPECT_EQ(count_of(rules, "300:\tnot from 10.1.0.0/16 lookup 101"), 1u) << rules;
  EXPECT_EQ(rules.find("10.2.0.0"), std::string::npos);
  EXPECT_EQ(rules.find("lookup 102"), std::string::npos);
  EXPECT_NE(box.syslog().find("policy rule field"), std::string::npos);

  // pbr_old lists rules to withdraw. It names just the rule for table 101, so table 100 must
  // survive with a single rule, and the file is gone after the run.
  box.write_file("/tmp/pbr_old", "8b:10.1.0.0/16::300::::101\n");
  nvset("pbr_rule=80:::::::100");
  ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
  rules = sh("ip rule show");
  EXPECT_EQ(rules.find("lookup 101"), std::string::npos) << rules;
  EXPECT_EQ(count_of(rules, "lookup 100"), 1u);
  EXPECT_FALSE(box.exists("/tmp/pbr_old"));
}

// Rules without a priority of their own get a fixed one from their place in
// the list; repeated runs leave the kernel's listing as the first run made
// it, and pbr_old withdraws exactly those rules.
TEST_F(Routes, PolicyRulesKeepTheirPriorities) {
  // An entry's place sets its priority, counting down from 32765: the first gets 32765, the second
  // 32764, the third 32763. An entry with its own priority, or a refused one, still uses up its
  // place. These numbers lie before the kernel's main rule at 32766, so the rules are consulted
  // first.
  struct Case {
    const char *name, *pbr_rule;
    std::vector<std::string> listed;
  } cases[] = {
      {"two table rules", "80:::::::100 80:::::::101", {"32765:\tfrom all lookup 100", "32764:\tfrom all lookup 101"}},
      {"own priority and its neighbour", "8a:10.1.0.0/16::300::::101 82:10.3.0.0/16::::::102",
       {"300:\tfrom 10.1.0.0/16 lookup 101", "32764:\tfrom 10.3.0.0/16 lookup 102"}},
      {"a refused entry keeps its place", "0:10.2.0.0/16 82:10.3.0.0/16;id::::::102 80:::::::103",
       {"32763:\tfrom all lookup 103"}},
  };
  // Taken before any rule is added, this listing is what each case must return to.
  const std::string clean = sh("ip rule show");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nvset(std::string("pbr_rule=") + c.pbr_rule);
    std::string first;
    for (int run = 0; run < 3; run++) {
      ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
      std::string rules = sh("ip rule show");
      if (run == 0) first = rules;
      EXPECT_EQ(rules, first) << "run " << run;
    }
    // The added line break ties the match to the end of the line, so "lookup 101" cannot match a
    // longer table number.
    for (const std::string &l : c.listed) EXPECT_EQ(count_of(first, l + "\n"), 1u) << l << "\n" << first;
    // Moving the list to pbr_old and emptying pbr_rule leaves only withdrawal to do, which also
    // resets the kernel for the next case.
    box.write_file("/tmp/pbr_old", std::string(c.pbr_rule) + "\n");
    nvset("pbr_rule=");
    ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
    EXPECT_EQ(sh("ip rule show"), clean);
  }
}

// Both files are run as shell commands, so their effect is visible as routes. /tmp/tvrouting is
// also the path that cidrroute.sh receives in the IPTV test.
TEST_F(Routes, DhcpRouteScriptsRunWhenPresent) {
  box.write_file("/tmp/tvrouting", "ip route add 192.0.2.0/24 dev ixp0\n");
  box.write_file("/tmp/udhcpstaticroutes", "ip route add 198.51.100.0/24 dev ixp0\n");
  ASSERT_EQ(box.service({"set_routes", "start"}).status, 0);
  std::string main = sh("ip route show");
  EXPECT_NE(main.find("192.0.2.0/24 dev ixp0"), std::string::npos) << main;
  EXPECT_NE(main.find("198.51.100.0/24 dev ixp0"), std::string::npos) << main;
}

TEST_F(Routes, IptvClientEvents) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
  } cases[] = {
      {{"deconfig"}, {}, 0},
      {{}, {}, 22},
      {{"leasefail"}, {}, 22},
      {{"bound"}, {{"interface", "ixp0"}, {"ip", "10.5.0.9"}, {"subnet", "255.255.255.0"}}, 0},
  };
  for (const Case &c : cases) {
    // The event name follows "main". The case with empty args therefore calls the client with no
    // event at all.
    std::vector<std::string> argv{"/sbin/service", "dhcpc_tv", "main"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(box.exec(argv, c.env).status, c.status) << (c.args.empty() ? "" : c.args[0]);
  }
  // The bound case runs last, so its address is the one left in the store and on the interface.
  EXPECT_EQ(nvget("tvnicaddr"), "10.5.0.9");
  std::string a = sh("ip -4 -o addr show dev ixp0");
  EXPECT_NE(a.find("10.5.0.9/24 brd 10.5.0.255"), std::string::npos) << a;
  // One call over four events means that only one of them built routes.
  ASSERT_EQ(box.recorded("cidrroute.sh").size(), 1u);
  EXPECT_EQ(box.recorded("cidrroute.sh")[0].back(), "/tmp/tvrouting");

  // A lease that names a command instead of an interface changes nothing.
  auto r = box.exec({"/sbin/service", "dhcpc_tv", "main", "renew"},
                    {{"interface", "ixp0;reboot"}, {"ip", "10.5.0.10"}, {"subnet", "255.255.255.0"}});
  // The refusal still exits with 0, so the unchanged address and the log line are what reveal it.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(nvget("tvnicaddr"), "10.5.0.9");
  EXPECT_NE(box.syslog().find("interface"), std::string::npos);
}

}  // namespace
}  // namespace lantest
