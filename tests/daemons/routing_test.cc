// Dynamic routing: each daemon's file as golden text, accepted by vtysh's
// dry run (exit 2 on "% Unknown command"); the supervisor's command line;
// the user's own texts and their writing back.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts the zebra service, which writes one file per selected routing daemon and hands the
// daemons' names to a single watchfrr. Only watchfrr is recorded, so the tests learn from its
// command line which daemons were chosen. wk_mode makes the choice, vtysh_ok judges the files, and
// quagga_writememory carries them back into the settings.
class Routing : public DaemonBox {
 protected:
  void SetUp() override {
    record_daemon("watchfrr");
    set_all({"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0", "wan_proto=dhcp",
             "wan_ifname=eth1"});
  }
  void vtysh_ok(const std::string &file) {
    auto r = box.run("vtysh -C -f " + file + " 2>&1");
    // The file's text goes into the failure message, so that a complaint can be matched to its
    // line.
    EXPECT_EQ(r.status, 0) << file << "\n" << r.out << box.read_file(file);
  }
};

TEST_F(Routing, GeneratedFilesPassVtyshAndRunUnderWatchfrr) {
  set_all(conf_case("routing").settings);
  start("zebra");
  for (const char *d : {"zebra", "ripd", "ospfd", "ospf6d", "bgpd"}) {
    const std::string file = std::string("/tmp/") + d + ".conf";
    EXPECT_TRUE(sbx::matches_golden(box.read_file(file), std::string("golden/") + d + ".conf")) << d;
    vtysh_ok(file);
  }
  // Each %s stays as it is in the arguments, since watchfrr itself puts the daemon's name there.
  EXPECT_EQ(box.recorded("watchfrr"),
            (std::vector<Args>{{"watchfrr", "-d", "-s", "%s -d", "-k", "killall %s", "-r", "%s -d", "zebra", "ripd",
                                "ospfd", "ospf6d", "bgpd"}}));
}

// The checker itself tells a bad line: what the files above pass means
// something.
TEST_F(Routing, VtyshRefusesAnUnknownCommand) {
  box.write_file("/tmp/bad.conf", "router rip\n network br0\n extend evil\n");
  EXPECT_EQ(box.run("vtysh -C -f /tmp/bad.conf >/dev/null 2>&1").status, 2);
}

TEST_F(Routing, OnlyTheSelectedDaemonsAndNoneWithoutARoutingMode) {
  set("wk_mode=gateway");
  start("zebra");
  // Not even zebra alone is supervised when the mode names no routing protocol.
  EXPECT_TRUE(box.recorded("watchfrr").empty());
  set("wk_mode=ospf");
  start("zebra");
  // ASSERT, because the next line indexes the first run. The gateway start added none, so the
  // count is 1.
  ASSERT_EQ(box.recorded("watchfrr").size(), 1u);
  EXPECT_EQ(box.recorded("watchfrr")[0].back(), "ospfd");
  EXPECT_FALSE(box.exists("/tmp/ripd.conf"));
}

TEST_F(Routing, UsersOwnTextsAndWritingThemBack) {
  set_all({"wk_mode=router", "ripd_copt=1", "ripd_conf=router rip\n network 10.0.0.0/8"});
  start("zebra");
  // ripd_copt=1 puts the user's text in place of the generated one, with a newline added at its
  // end.
  EXPECT_EQ(box.read_file("/tmp/ripd.conf"), "router rip\n network 10.0.0.0/8\n");
  vtysh_ok("/tmp/ripd.conf");

  // Stands for a change made in the running daemon's file; removing bgpd.conf leaves the old bgpd
  // text without a file to be read from.
  box.write_file("/tmp/ripd.conf", "router rip\n network 10.1.0.0/16\n");
  box.run("rm -f /tmp/bgpd.conf");
  set_all({"bgpd_copt=1", "bgpd_conf=old"});
  start("quagga_writememory");
  EXPECT_EQ(box.get("ripd_conf"), "router rip\n network 10.1.0.0/16\n");
  EXPECT_EQ(box.get("ripd_copt"), "1");
  // zebra had no text of its own, but the start wrote its file, so writing back turns it into one.
  // bgpd, with no file, loses both its flag and its text.
  EXPECT_EQ(box.get("zebra_copt"), "1");
  EXPECT_EQ(box.get("bgpd_copt"), "0");
  EXPECT_FALSE(box.has("bgpd_conf"));
}

TEST_F(Routing, HostileValuesAddNoCommand) {
  set("wk_mode=router ospf bgp");
  // The same value goes into all the keys at once, and each round writes the four files anew.
  for (const std::string &v : hostile_values()) {
    for (const char *k : {"lan_ifname", "dr_lan_tx", "dr_wan_rx", "routing_bgp_as", "routing_bgp_neighbor_ip",
                          "routing_bgp_neighbor_as", "lan_netmask"})
      box.set(k, v);
    start("zebra");
    for (const char *d : {"zebra", "ripd", "ospfd", "bgpd"}) {
      const std::string file = std::string("/tmp/") + d + ".conf";
      const std::string text = box.read_file(file);
      for (const char *bad : {"pwned", "extend", "include", "evil"}) EXPECT_FALSE(contains(text, bad)) << text;
      // A dropped value must not leave half a command behind, which the word search would miss.
      vtysh_ok(file);
    }
  }
}

}  // namespace
}  // namespace daemontest
