// tor: the file as golden text, verified by the real tor, whose dump of
// its settings shows the node lists and StrictNodes as meant; the relay's
// and the transparent proxy's rules in the real iptables.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts the tor service with a recorder under the daemon's name and lets the real program, kept
// as /tmp/tor-check, judge the written torrc. verify asks whether tor accepts the file, and dump
// shows what tor understood from it. The relay and transparent proxy rules are read back from
// iptables. SetUp switches tor on with a LAN and a DHCP WAN, so a test adds only what it varies.
class Tor : public DaemonBox {
 protected:
  void SetUp() override {
    keep_checker("tor");
    record_daemon("tor");
    set_all({"tor_enable=1", "lan_ifname=br0", "lan_ipaddr=192.168.1.1", "wan_proto=dhcp", "wan_ifname=eth1"});
  }
  void verify() {
    auto r = box.run("/tmp/tor-check --verify-config -f /tmp/torrc 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // The short dump lists only options that differ from tor's defaults; stderr is dropped to keep
  // its messages out of the lines compared.
  std::string dump() { return box.run("/tmp/tor-check -f /tmp/torrc --dump-config short 2>/dev/null").out; }
};

TEST_F(Tor, GoldenFileVerifiedAndReadBackAsMeant) {
  set_all(conf_case("tor").settings);
  start("tor");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/torrc"), "golden/torrc"));
  EXPECT_EQ(box.recorded("tor"), (std::vector<Args>{{"tor", "-f", "/tmp/torrc"}}));
  verify();
  const std::string d = dump();
  EXPECT_TRUE(has_line(d, "EntryNodes {de},{fr}")) << d;
  EXPECT_TRUE(has_line(d, "ExitNodes {ch}")) << d;
  EXPECT_TRUE(has_line(d, "StrictNodes 1")) << d;
  EXPECT_TRUE(has_line(d, "Nickname edgerelay")) << d;
  // tor prints the rate in bytes: 100 KB is 100 * 1024 = 102400.
  EXPECT_TRUE(has_line(d, "RelayBandwidthRate 102400")) << d;

  const std::string input = box.run("iptables -S INPUT").out;
  // Both ports are opened on the WAN interface alone, as the -i eth1 shows.
  EXPECT_TRUE(contains(input, "-A INPUT -i eth1 -p tcp -m tcp --dport 9001 -j ACCEPT")) << input;
  EXPECT_TRUE(contains(input, "-A INPUT -i eth1 -p tcp -m tcp --dport 9030 -j ACCEPT")) << input;
  const std::string nat = box.run("iptables -t nat -S PREROUTING").out;
  EXPECT_TRUE(contains(nat, "-A PREROUTING -i br0 -p udp -m udp --dport 53 -j DNAT --to-destination 192.168.1.1:5353"))
      << nat;
  // Only the packet that opens a TCP connection matches: of the four flags looked at, SYN alone is
  // set.
  EXPECT_TRUE(contains(nat, "-A PREROUTING -i br0 -p tcp -m tcp --tcp-flags FIN,SYN,RST,ACK SYN -j DNAT "
                            "--to-destination 192.168.1.1:9040"))
      << nat;

  // A running tor re-reads the file; the relay rule is not doubled.
  box.service({"tor", "restart"});
  EXPECT_EQ(box.recorded("tor").size(), 1u);
  // Signal 1 is SIGHUP; together with the single recorded run it shows that the restart kept the
  // process.
  EXPECT_EQ(box.recorder_signals("tor"), (std::vector<int>{1}));
  const std::string again = box.run("iptables -S INPUT | grep -c 'dport 9001'").out;
  EXPECT_EQ(again, "1\n");
}

TEST_F(Tor, RelayOnlyAndDisabled) {
  set("tor_relayonly=1");
  start("tor");
  const std::string rc = box.read_file("/tmp/torrc");
  // Port 0 turns tor's SOCKS listener off, so a pure relay offers clients no proxy.
  EXPECT_TRUE(has_line(rc, "SocksPort 0"));
  EXPECT_FALSE(contains(rc, "SocksPort 9050"));
  EXPECT_TRUE(has_line(rc, "DataDirectory /tmp/tor"));
  verify();
  set("tor_enable=0");
  start("tor");
  // Starting the service while it is disabled must also end the tor left from the start above.
  EXPECT_NE(box.run("busybox pidof tor").status, 0);
}

TEST_F(Tor, HostileValuesAddNoDirective) {
  for (const std::string &v : hostile_values()) {
    for (const char *k : {"tor_address", "tor_id", "tor_bwrate", "tor_entry", "tor_exit"}) box.set(k, v);
    set("tor_strict=1");
    start("tor");
    const std::string rc = box.read_file("/tmp/torrc");
    // Directive names are in the list too, because a refused value must take its whole line along.
    // "Nodes" also matches StrictNodes, so tor_strict=1 may write nothing when both node lists are
    // refused.
    for (const char *bad : {"pwned", "extend", "include", "evil", "Address", "Nickname", "Relay", "Nodes"})
      EXPECT_FALSE(contains(rc, bad)) << rc;
    verify();
  }
}

}  // namespace
}  // namespace daemontest
