// The DNS forwarder and DHCP server: the file written for each branch of the
// settings (every one checked by the real dnsmasq), the start, stop and
// restarts, the lease-file place and hostile values.
#include <gtest/gtest.h>

#include "platform/board.h"
#include "tests/dns/dns_box.h"

namespace dnstest {
namespace {

// Fixture for the forwarder's tests. A test puts its settings into the box, start() runs the
// service and hands back the configuration it wrote, and the test then compares that text, the
// recorded command lines, the syslog and the files left in /tmp. The name dnsmasq belongs to a
// recorder here, so running() and recorded() tell about starts, while expect_dnsmasq_accepts()
// puts the written file before the real binary set aside earlier. The parameterised suites below
// derive from this class and add only a table of cases, so each row begins from the same LAN
// defaults.
class dnsmasq : public DnsBox {
 protected:
  void SetUp() override {
    DnsBox::SetUp();
    set_all(lan_defaults());
  }
  // Returns the text found at /tmp/dnsmasq.conf after the start, whoever wrote it: a start that
  // writes nothing leaves an earlier file in place. Settings have to be complete before the call.
  // A test that does not want to demand a zero status calls box.service itself.
  std::string start() {
    auto r = box.service({"dnsmasq", "start"});
    // EXPECT and not ASSERT: gtest's fatal assertions return without a value, so they do not
    // compile in a function that returns a string.
    EXPECT_EQ(r.status, 0) << r.err;
    return dnsmasq_conf();
  }
};

TEST_F(dnsmasq, FactoryLanGoldenFileAndCommandLine) {
  std::string conf = start();
  EXPECT_TRUE(sbx::matches_golden(conf, "golden/dnsmasq_lan.conf"));
  expect_dnsmasq_accepts();
  auto runs = box.recorded("dnsmasq");
  ASSERT_EQ(runs.size(), 1u);
  // The parentheses around Args keep the preprocessor from splitting the braced list at its commas
  // into further macro arguments.
  EXPECT_EQ(runs[0], (Args{"dnsmasq", "-u", "root", "-g", "root", "-C", "/tmp/dnsmasq.conf"}));
  EXPECT_TRUE(running("dnsmasq"));
  // The static lease feeds two files: a dhcp-host line in the configuration and this line in the
  // hosts file, with a tab between address and name.
  EXPECT_NE(box.read_file("/tmp/hosts").find("192.168.1.20\tprinter"), std::string::npos)
      << box.read_file("/tmp/hosts");
  EXPECT_NE(box.syslog().find("successfully started"), std::string::npos) << box.syslog();
  EXPECT_TRUE(box.recorded("smartdns").empty());
}

// One row of settings and what they must do to the file. An empty list checks nothing, so a row
// may state only what appears or only what must go.
struct Branch {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters and digits, as gtest demands. The same holds for the name field of the other tables.
  const char *name;
  std::vector<std::string> settings;
  // Compared as complete lines because some options begin like others: with a prefix match,
  // "dnssec-no-timecheck" would already satisfy "dnssec".
  std::vector<std::string> present;  // whole lines
  // The shorter the string, the more it rules out: "dhcp-range=" forbids a range on every
  // interface, "dhcp-range=eth3" only one on eth3.
  std::vector<std::string> absent;   // line prefixes
};

class dnsmasqBranch : public dnsmasq, public ::testing::WithParamInterface<Branch> {};

TEST_P(dnsmasqBranch, WritesItsLinesAndDnsmasqAcceptsThem) {
  set_all(GetParam().settings);
  std::string conf = start();
  for (const std::string &l : GetParam().present) EXPECT_TRUE(has_line(conf, l)) << l << "\n" << conf;
  for (const std::string &p : GetParam().absent) EXPECT_TRUE(lines_with(conf, p).empty()) << p << "\n" << conf;
  expect_dnsmasq_accepts();
}

const Branch branches[] = {
    {"RangeCarriesIntoTheThirdOctet",
     {"dhcp_start=192.168.1.100", "dhcp_num=200", "lan_netmask=255.255.252.0"},
     {"dhcp-range=br0,192.168.1.100,192.168.2.43,255.255.252.0,1440m", "dhcp-lease-max=201"},
     {}},
    // dnsmasq would refuse the whole file over a range outside the subnet.
    {"RangeEndsInsideTheSubnet",
     {"dhcp_start=192.168.1.100", "dhcp_num=200"},
     {"dhcp-range=br0,192.168.1.100,192.168.1.254,255.255.255.0,1440m"},
     {}},
    {"SmartdnsWinsOverDnscrypt",
     {"smartdns=1", "dns_crypt=1"},
     {"server=127.0.0.1#6053", "no-resolv", "cache-size=0"},
     {"server=127.0.0.1#30", "cache-size=1500"}},
    {"DnscryptForwardsToPort30", {"dns_crypt=1", "recursive_dns=1"}, {"server=127.0.0.1#30", "no-resolv"},
     {"server=127.0.0.1#7053"}},
    {"RecursiveResolverAndTor", {"recursive_dns=1", "tor_enable=1"},
     {"server=127.0.0.1#7053", "server=192.168.1.1#5353"}, {}},
    {"UserCacheSizeSuppressesOurs",
     {"dnsmasq_options=cache-size=300\nlog-queries"},
     {"cache-size=300", "log-queries", "dns-forward-max=150"},
     {"cache-size=1500"}},
    {"NoDnsHandsOutUpstreams",
     {"dns_dnsmasq=0", "wan_dns=198.51.100.1 2001:db8::53", "wan_get_dns=198.51.100.2", "ipv6_enable=1",
      "dnsipv6_enable=1"},
     {"port=0", "dhcp-option=option:dns-server,198.51.100.1,198.51.100.2",
      "dhcp-option=option6:dns-server,[2001:db8::53]"},
     {}},
    {"NoDnsWithSmartdnsPointsAtTheRouter", {"dns_dnsmasq=0", "smartdns=1"},
     {"port=0", "dhcp-option=6,192.168.1.1"}, {"dhcp-option=option:dns-server"}},
    {"StaticLeaseWithAndWithoutTime",
     {"static_leasenum=2", "static_leases=00:11:22:33:44:55=printer=192.168.1.20= aa:bb:cc:dd:ee:ff=nas=192.168.1.21=60"},
     {"dhcp-host=00:11:22:33:44:55,printer,192.168.1.20,infinite", "dhcp-host=aa:bb:cc:dd:ee:ff,nas,192.168.1.21,60m",
      "dhcp-lease-max=52"},
     {}},
    {"DnssecWithoutClock", {"dnssec=1", "dnssec_cu=1", "dnssec_proxy=1"},
     {"conf-file=/etc/trust-anchors.conf", "dnssec", "dnssec-no-timecheck", "dnssec-check-unsigned",
      "proxy-dnssec"},
     {}},
    {"DnssecWithClock", {"dnssec=1", "ntp_enable=1"}, {"dnssec", "dnssec-check-unsigned=no"},
     {"dnssec-no-timecheck"}},
    {"Filters",
     {"dnsmasq_rc=1", "dnsmasq_no_dns_rebind=1", "dnsmasq_add_mac=1", "dnsmasq_ms_telemetry=1",
      "dnsmasq_ubnt_telemetry=1", "dns_redirectdot=1", "dnsmasq_strict=1"},
     {"dhcp-rapid-commit", "stop-dns-rebind", "add-mac", "strict-order", "server=/vortex.data.microsoft.com/",
      "server=/trace.svc.ui.com/", "address=/use-application-dns.net/mask.icloud.com/mask-h2.icloud.com/"},
     {}},
    {"PrivoxyAutodiscovery", {"privoxy_enable=1"}, {"dhcp-option=252,http://192.168.1.1/wpad.dat"}, {}},
    {"PrivoxyTransparent", {"privoxy_enable=1", "privoxy_transp_enable=1"},
     {"dhcp-option=252,http://config.privoxy.org/wpad.dat"}, {}},
    {"PptpdListensOnAddresses", {"pptpd_enable=1", "dnsmasq_addlisten=10.0.0.1"},
     {"listen-address=127.0.0.1,192.168.1.1,10.0.0.1"}, {"interface="}},
    {"ForwardedDhcpListensNowhereOnTheLan", {"dhcpfwd_enable=1", "dnsmasq_addif=tun1"},
     {"interface=tun1"}, {"dhcp-range=", "dhcp-host="}},
    {"HotspotInterface", {"chilli_enable=1", "chilli_interface=wlan0"}, {"interface=wlan0,br0"}, {}},
    {"ExtraDhcpInterface",
     {"mdhcpd_count=2", "mdhcpd=eth2>On>50>20>120 eth3>Off>10>10>60", "eth2_ipaddr=10.8.0.1",
      "eth2_netmask=255.255.255.0", "eth3_ipaddr=10.9.0.1", "eth3_netmask=255.255.255.0"},
     {"interface=br0,eth2", "dhcp-option=eth2,3,10.8.0.1", "dhcp-range=eth2,10.8.0.50,10.8.0.69,255.255.255.0,120m",
      "dhcp-lease-max=71"},
     {"dhcp-range=eth3"}},
    {"ExtraDhcpDefaultLeaseTime",
     {"mdhcpd_count=1", "mdhcpd=eth2>On>50>20", "eth2_ipaddr=10.8.0.1", "eth2_netmask=255.255.255.0"},
     {"dhcp-range=eth2,10.8.0.50,10.8.0.69,255.255.255.0,3660m"}, {}},
    {"Ipv6RouterAdvertisements",
     {"ipv6_enable=1", "dnsipv6_enable=1", "dnsipv6_interfaces=br0", "dnsipv6_range_start=1000",
      "dnsipv6_range_end=2000", "dnsipv6_rastate=1", "dnsipv6_leasetime=0", "dnsipv6_ralifetime=600"},
     {"dhcp-range=::1000,::2000,constructor:br0,ra-names,slaac,infinite", "ra-param=br0,10,600", "enable-ra",
      "quiet-dhcp6", "quiet-ra"},
     {}},
    {"LanDomain", {"lan_domain=home.lan"}, {"domain=home.lan"}, {}},
    {"WanDomainFallsBackToLearnt", {"dhcp_domain=wan", "wan_get_domain=isp.example"}, {"domain=isp.example"}, {}},
    {"WinsServer", {"wan_wins=192.168.1.5"}, {"dhcp-option=44,192.168.1.5"}, {}},
    {"LeasesInTheStore", {"dhcpd_usenvram=1"}, {"leasefile-ro", "dhcp-script=/etc/lease_update.sh"},
     {"dhcp-leasefile="}},
};

INSTANTIATE_TEST_SUITE_P(Branches, dnsmasqBranch, ::testing::ValuesIn(branches),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(dnsmasq, SmartdnsClearsDnscryptAndIsStartedFirst) {
  set_all({"smartdns=1", "dns_crypt=1"});
  start();
  // The start writes the losing setting back to the store, so the choice of smartdns over dnscrypt
  // outlives this one run.
  EXPECT_EQ(get("dns_crypt"), "0");
  ASSERT_EQ(box.recorded("smartdns").size(), 1u);
  EXPECT_EQ(box.recorded("smartdns")[0], (Args{"smartdns", "-c", "/tmp/smartdns.conf"}));
}

TEST_F(dnsmasq, DnscryptProxyStartedWithItsResolver) {
  set_all({"dns_crypt=1", "dns_crypt_resolver=cs-de"});
  start();
  auto runs = box.recorded("dnscrypt-proxy");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (Args{"dnscrypt-proxy", "-d", "-S", "-a", "127.0.0.1:30", "-R", "cs-de", "-L",
                           "/etc/dnscrypt/dnscrypt-resolvers.csv"}));
  EXPECT_EQ(get("recursive_dns"), "0");
}

TEST_F(dnsmasq, DhcpLanTurnsTheServerOnAndKeepsIt) {
  set("dnsmasq_enable=0");
  start();
  // With lan_proto=dhcp from the defaults, the start overrides the 0 and stores 1. That is why a
  // test that wants the service off must change lan_proto too.
  EXPECT_EQ(get("dnsmasq_enable"), "1");
  EXPECT_EQ(box.recorded("dnsmasq").size(), 1u);
}

TEST_F(dnsmasq, DisabledOnlyStops) {
  start();
  ASSERT_TRUE(running("dnsmasq"));
  // Both keys are needed: with lan_proto still dhcp, the start would set dnsmasq_enable back to 1
  // and launch the daemon.
  set_all({"lan_proto=static", "dnsmasq_enable=0"});
  // Clears the file of the first start, so that one found afterwards could only come from the
  // disabled start.
  box.run("rm -f /tmp/dnsmasq.conf");
  start();
  EXPECT_FALSE(running("dnsmasq"));
  EXPECT_FALSE(box.exists("/tmp/dnsmasq.conf"));
  // Recorded runs add up over the whole test, so 1 is the first start alone.
  EXPECT_EQ(box.recorded("dnsmasq").size(), 1u);
}

TEST_F(dnsmasq, StopRestartAndRestartDns) {
  set("smartdns=1");
  start();
  ASSERT_TRUE(running("dnsmasq"));
  ASSERT_TRUE(running("smartdns"));
  box.write_file("/tmp/resolv.dnsmasq", "nameserver 198.51.100.1\n");

  ASSERT_EQ(box.service({"dnsmasq", "stop"}).status, 0);
  EXPECT_FALSE(running("dnsmasq"));
  // smartdns was brought up by the forwarder's start and goes down with its stop, without a
  // service call of its own.
  EXPECT_FALSE(running("smartdns"));
  EXPECT_FALSE(box.exists("/tmp/resolv.dnsmasq"));

  // The native restart: one stop, one start, a single daemon afterwards.
  start();
  ASSERT_EQ(box.service({"dnsmasq", "restart"}).status, 0);
  // The third run: the first start, the start after the stop, and the one inside restart.
  EXPECT_EQ(box.recorded("dnsmasq").size(), 3u);
  // pidof prints the process ids on one line, so the word count is the number of live daemons. The
  // run count above cannot show an old process left beside the new one.
  EXPECT_EQ(box.run("busybox pidof dnsmasq | wc -w").out, "1\n");

  // restart_dns: dnsmasq (and with it smartdns) again, then smartdns once more.
  size_t smart_before = box.recorded("smartdns").size();
  // Asked of the service after the count was taken, because the check on smartdns is a difference:
  // two more runs than before this call.
  auto r = box.service({"restart_dns", "main"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(box.recorded("dnsmasq").size(), 4u);
  EXPECT_EQ(box.recorded("smartdns").size(), smart_before + 2);
  // Two runs were added but one process may remain, so the second start has to have replaced the
  // first.
  EXPECT_EQ(box.run("busybox pidof smartdns | wc -w").out, "1\n");
  EXPECT_EQ(box.run("busybox pidof dnsmasq | wc -w").out, "1\n");
}

TEST_F(dnsmasq, ClearResolvStopsTheForwarder) {
  start();
  box.write_file("/tmp/resolv.conf", "nameserver 127.0.0.1\n");
  ASSERT_EQ(box.service({"dns_clear_resolv", "start"}).status, 0);
  EXPECT_FALSE(running("dnsmasq"));
  // The cleared file holds a single space and is not empty; the comparison is exact.
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), " ");
}

// Starts running side by side each write a file of their own beside the
// path: every one of them gets the daemon started.
TEST_F(dnsmasq, ConcurrentStartsAllWrite) {
  auto r = box.run("for i in $(seq 8); do /sbin/service dnsmasq start & done; wait");
  // One run for each of the eight starts. A start that lost its file to a neighbour would write
  // "cannot write" to the log and launch nothing.
  EXPECT_EQ(box.recorded("dnsmasq").size(), 8u) << box.syslog();
  EXPECT_EQ(box.syslog().find("cannot write"), std::string::npos) << box.syslog();
  // The writers share the same settings, so whichever finishes last must leave the same text as a
  // lone start. A mixture of two writers, or a cut file, would differ from the golden one.
  EXPECT_TRUE(sbx::matches_golden(dnsmasq_conf(), "golden/dnsmasq_lan.conf"));
}

// A file that cannot be written fails the start in the log, with its cause,
// and starts nothing.
TEST_F(dnsmasq, UnwritableConfigStartsNothing) {
  // A directory with something in it stands at the path, so a file can neither be opened for
  // writing there nor renamed over it. The rm comes first because mkdir would fail on a regular
  // file.
  box.run("rm -f /tmp/dnsmasq.conf && mkdir -p /tmp/dnsmasq.conf/x");
  // Called directly and not through start(), which would also demand a zero status; here the log
  // and the missing run are what count.
  box.service({"dnsmasq", "start"});
  EXPECT_NE(box.syslog().find("cannot write /tmp/dnsmasq.conf: "), std::string::npos) << box.syslog();
  EXPECT_TRUE(box.recorded("dnsmasq").empty());
}

TEST_F(dnsmasq, ClearResolvReplacesTheFileWhole) {
  box.write_file("/tmp/resolv.conf", "nameserver 127.0.0.1\n");
  // The hard link gives the old contents a second name. Writing into the existing file would
  // change what both names show.
  box.run("ln /tmp/resolv.conf /tmp/resolv.old");
  ASSERT_EQ(box.service({"dns_clear_resolv", "start"}).status, 0);
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), " ");
  // Renamed over, not cut in place: a reader holding the old file keeps it.
  EXPECT_EQ(box.read_file("/tmp/resolv.old"), "nameserver 127.0.0.1\n");
}

// One combination of the three conditions for keeping leases on flash, with the path that must
// follow. The settings are text, as the store holds them.
struct LeasePlace {
  const char *name;
  const char *jffs_mounted, *usejffs;
  bool writable;
  const char *expected;
};

class dnsmasqLeaseFile : public dnsmasq, public ::testing::WithParamInterface<LeasePlace> {};

TEST_P(dnsmasqLeaseFile, OnFlashOnlyUnderAllThreeConditions) {
  const LeasePlace &p = GetParam();
  // Turning /jffs into a regular file makes it impossible to create anything below it, which does
  // not depend on the permissions of the user running the test.
  box.run(p.writable ? "mkdir -p /jffs" : "rm -rf /jffs && touch /jffs");
  set_all({std::string("jffs_mounted=") + p.jffs_mounted, std::string("dhcpd_usejffs=") + p.usejffs});
  std::string conf = start();
  EXPECT_TRUE(has_line(conf, std::string("dhcp-leasefile=") + p.expected)) << conf;
  expect_dnsmasq_accepts();
}

// The first row meets all the conditions; each other row fails exactly one, so a check dropped
// from the program shows up as one failing row.
const LeasePlace lease_places[] = {
    {"AllThree", "1", "1", true, "/jffs/dnsmasq.leases"},
    {"NotMounted", "0", "1", true, "/tmp/dnsmasq.leases"},
    {"NotAskedFor", "1", "0", true, "/tmp/dnsmasq.leases"},
    {"NotWritable", "1", "1", false, "/tmp/dnsmasq.leases"},
};

INSTANTIATE_TEST_SUITE_P(Places, dnsmasqLeaseFile, ::testing::ValuesIn(lease_places),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(dnsmasq, ChangedStaticLeasesDropTheirStoredLease) {
  start();
  set("dnsmasq_lease_192.168.1.20=stale");
  start();
  // The second start saw the same static_leases as the first, so the stored lease stays. Only a
  // change in that setting may drop it.
  EXPECT_EQ(get("dnsmasq_lease_192.168.1.20"), "stale");
  set("static_leases=00:11:22:33:44:66=printer=192.168.1.20=");
  start();
  EXPECT_EQ(box.exec({"nvram", "get", "dnsmasq_lease_192.168.1.20"}).out, "");
}

// Values that try to end their field or line: each must stay out of the
// file, with a log line naming the key, while the rest is written.
struct Hostile {
  const char *name;
  std::string key, value, logged;
};

class dnsmasqHostile : public dnsmasq, public ::testing::WithParamInterface<Hostile> {};

TEST_P(dnsmasqHostile, NeverAddsALineOrOption) {
  const Hostile &h = GetParam();
  // A static lease is one entry in a space-separated list, so the bad entry is put after the good
  // printer entry, and the count is raised to 2 so that it is read at all. Other keys are replaced
  // outright.
  if (h.key == "static_leases") {
    set("static_leasenum=2");
    set("static_leases=00:11:22:33:44:55=printer=192.168.1.20= " + h.value);
  } else {
    set(h.key + "=" + h.value);
  }
  std::string conf = start();
  // Fragments gathered from the values of the whole table. A new row must hold at least one of
  // them, and none may occur in an ordinary file, or this loop proves nothing for that row.
  for (const char *evil : {"evil", "8.8.8.8", "/etc/passwd", "set:", "tag:"})
    EXPECT_EQ(conf.find(evil), std::string::npos) << evil << "\n" << conf;
  // The log line has the form key "value" refused: reason. Its start and its end are looked for
  // separately because the value in between may hold a newline.
  EXPECT_NE(box.syslog().find(h.logged + " \""), std::string::npos) << box.syslog();
  EXPECT_NE(box.syslog().find("\" refused: not a valid "), std::string::npos) << box.syslog();
  // The rest is still there.
  EXPECT_TRUE(has_line(conf, "dhcp-option=br0,3,192.168.1.1")) << conf;
  // The neighbour in the same list must survive: a refusal drops one entry, not the setting.
  EXPECT_TRUE(has_line(conf, "dhcp-host=00:11:22:33:44:55,printer,192.168.1.20,infinite")) << conf;
  expect_dnsmasq_accepts();
  // Lease names go into the hosts file as well, where a bad one could do the same harm as in the
  // configuration.
  if (h.key == "static_leases") {
    EXPECT_EQ(box.read_file("/tmp/hosts").find("evil"), std::string::npos);
  }
}

const Hostile hostile[] = {
    {"LeaseNameNewline", "static_leases", "aa:bb:cc:dd:ee:ff=nas\nserver=8.8.8.8=192.168.1.21=", "static_leases"},
    {"LeaseNameComma", "static_leases", "aa:bb:cc:dd:ee:ff=nas,set:evil=192.168.1.21=", "static_leases"},
    {"LeaseAddressComma", "static_leases", "aa:bb:cc:dd:ee:ff=nas=192.168.1.21,tag:evil=", "static_leases"},
    {"LeaseTimeNewline", "static_leases", "aa:bb:cc:dd:ee:ff=nas=192.168.1.21=5\ndhcp-script=/etc/passwd",
     "static_leases"},
    {"LeaseNameQuoteAndHash", "static_leases", "aa:bb:cc:dd:ee:ff=\"evil#x=192.168.1.21=", "static_leases"},
    // dnsmasq would refuse the whole file over this name.
    {"LeaseNameNotAName", "static_leases", "aa:bb:cc:dd:ee:ff=-evil.=192.168.1.21=", "static_leases"},
    {"LanDomainNewline", "lan_domain", "lan\nserver=8.8.8.8", "lan_domain"},
    {"LanDomainShell", "lan_domain", "lan;touch$IFS/evil", "lan_domain"},
    {"AddedInterfaceComma", "dnsmasq_addif", "tun0\nserver=8.8.8.8", "dnsmasq_addif"},
    {"WinsNewline", "wan_wins", "1.2.3.4\ndhcp-script=/etc/passwd", "wan_wins"},
    {"LeaseTimeNewlineInRange", "dhcp_lease", "1440\nserver=8.8.8.8", "dhcp_lease"},
};

INSTANTIATE_TEST_SUITE_P(Values, dnsmasqHostile, ::testing::ValuesIn(hostile),
                         [](const auto &info) { return std::string(info.param.name); });

// A forwarder that does not act on SIGTERM (busy in its ping check) is
// killed, and the stop returns only once it is gone: the next start must
// bind the ports the old one held. The stand-in holds memory, so that its
// death after SIGKILL is not instant.
TEST_F(dnsmasq, StopWaitsUntilAKilledForwarderIsGone) {
  // The ready file is touched only after SIGTERM is ignored and the 256 MiB are filled, so the
  // stop cannot arrive too early. The shell waits for it up to 100 times 0.1 seconds, then runs
  // the stop, and asks for the process id at once, with no pause that could hide an early return.
  auto r = box.run(
      "(bash -c 'exec -a dnsmasq /usr/bin/python3 -c \"import signal, time, pathlib;"
      " signal.signal(signal.SIGTERM, signal.SIG_IGN); b = bytearray(b\\\"x\\\") * (256 << 20);"
      " pathlib.Path(\\\"/tmp/standin.ready\\\").touch(); time.sleep(3600)\"' >/dev/null 2>&1 &);"
      " for i in $(seq 100); do [ -e /tmp/standin.ready ] && break; sleep 0.1; done;"
      " [ -e /tmp/standin.ready ] && /sbin/service dnsmasq stop && busybox pidof dnsmasq");
  EXPECT_EQ(r.out, "") << r.err;
  EXPECT_NE(box.syslog().find("daemon hanging, send SIGKILL"), std::string::npos) << box.syslog();
  EXPECT_NE(box.syslog().find("daemon successfully stopped"), std::string::npos) << box.syslog();
  EXPECT_FALSE(running("dnsmasq"));
}

// A value that fails leaves out only its own block or entry: the file is
// still one that dnsmasq accepts, and the other interfaces stay served.
struct Fault {
  const char *name;
  std::vector<std::string> settings;
  std::vector<std::string> present;  // whole lines
  std::vector<std::string> absent;   // line prefixes
  // Text that must appear in the syslog. For a row where nothing is refused, it is the message of
  // a successful start.
  std::string logged;
};

class dnsmasqFault : public dnsmasq, public ::testing::WithParamInterface<Fault> {};

TEST_P(dnsmasqFault, LeavesOutItsPartAlone) {
  const Fault &f = GetParam();
  // A second served interface and the printer's lease give every row something that must survive.
  // The row's own settings follow and may replace these, as those with another mdhcpd do.
  set_all({"mdhcpd_count=1", "mdhcpd=eth2>On>50>20>120", "eth2_ipaddr=10.8.0.1", "eth2_netmask=255.255.255.0",
           "static_leasenum=2"});
  set_all(f.settings);
  std::string conf = start();
  for (const std::string &l : f.present) EXPECT_TRUE(has_line(conf, l)) << l << "\n" << conf;
  for (const std::string &p : f.absent) EXPECT_TRUE(lines_with(conf, p).empty()) << p << "\n" << conf;
  EXPECT_NE(box.syslog().find(f.logged), std::string::npos) << box.syslog();
  expect_dnsmasq_accepts();
}

// Three labels of 60 and one of 41 with three dots make 224 characters, a long but legal host
// name. These strings must stay above the table, since objects in one file are initialised in the
// order of their definition.
const std::string long_name = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                              std::string(41, 'd');
// 224 + 1 + 40 = 265 characters, past the 253 a DNS name may have, although no label exceeds the
// limit of 63. The length of the whole is therefore the only thing wrong with it.
const std::string too_long_name = long_name + "." + std::string(40, 'e');
const std::string printer = "00:11:22:33:44:55=printer=192.168.1.20=";
const char eth2_range[] = "dhcp-range=eth2,10.8.0.50,10.8.0.69,255.255.255.0,120m";
// The lease entry ends in "=" with no minutes after it, which is written as infinite; an entry
// ending in =60 gives 60m.
const char printer_host[] = "dhcp-host=00:11:22:33:44:55,printer,192.168.1.20,infinite";

// A range that starts inside its subnet is shortened: 250 with 20 addresses would reach 269 and
// ends at 10.8.0.254. One that starts at 300 has no valid address in the subnet, so its dhcp-range
// line is left out. Prefixes such as "dhcp-range=," catch a line written with its interface
// missing, which a check for br0 alone would not notice.
const Fault faults[] = {
    {"BadLanAddress", {"lan_ipaddr=192.168.1.300"}, {eth2_range, "dhcp-option=eth2,3,10.8.0.1"},
     {"dhcp-option=br0,3", "dhcp-range=br0", "dhcp-range=,"}, "lan_ipaddr \"192.168.1.300\" refused"},
    {"BadLanInterface", {"lan_ifname=br 0"}, {eth2_range, "interface=eth2"}, {"dhcp-option=,", "dhcp-range=,"},
     "lan_ifname \"br 0\" refused"},
    {"LeaseNameWithLeadingUnderscore", {"static_leases=" + printer + " aa:bb:cc:dd:ee:ff=_nas=192.168.1.21="},
     {printer_host, eth2_range}, {"dhcp-host=aa:bb"}, "static_leases \"_nas\" refused"},
    {"ExtraRangePastItsSubnet", {"mdhcpd=eth2>On>250>20>120"},
     {"dhcp-range=eth2,10.8.0.250,10.8.0.254,255.255.255.0,120m"}, {}, "the range reaches past its subnet"},
    {"ExtraRangeOutsideItsSubnet", {"mdhcpd=eth2>On>300>20>120"}, {printer_host}, {"dhcp-range=eth2"},
     "mdhcpd \"eth2>On>300>20>120\" refused"},
    // "ignore" would deny the client its lease; "45m" is a lease time.
    {"LeaseNameIgnore", {"static_leases=" + printer + " aa:bb:cc:dd:ee:ff=ignore=192.168.1.21="}, {printer_host},
     {"dhcp-host=aa:bb"}, "static_leases \"ignore\" refused: dnsmasq reads it as"},
    {"LeaseNameInfinite", {"static_leases=" + printer + " aa:bb:cc:dd:ee:ff=Infinite=192.168.1.21="},
     {printer_host}, {"dhcp-host=aa:bb"}, "static_leases \"Infinite\" refused: dnsmasq reads it as"},
    {"LeaseNameLeaseTime", {"static_leases=" + printer + " aa:bb:cc:dd:ee:ff=45m=192.168.1.21="}, {printer_host},
     {"dhcp-host=aa:bb"}, "static_leases \"45m\" refused: dnsmasq reads it as"},
    // Whole, never cut: the client keeps .210 and its lease time.
    {"LongLeaseEntryWhole", {"static_leases=" + printer + " aa:bb:cc:dd:ee:ff=" + long_name + "=192.168.1.210=60"},
     {printer_host, "dhcp-host=aa:bb:cc:dd:ee:ff," + long_name + ",192.168.1.210,60m"}, {}, "successfully started"},
    {"TooLongLeaseEntryRefusedWhole",
     {"static_leases=" + printer + " aa:bb:cc:dd:ee:ff=" + too_long_name + "=192.168.1.210=60"}, {printer_host},
     {"dhcp-host=aa:bb"}, "static_leases \"" + std::string("aaaa")},
};

INSTANTIATE_TEST_SUITE_P(Values, dnsmasqFault, ::testing::ValuesIn(faults),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dnstest
