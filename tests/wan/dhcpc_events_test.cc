// The DHCP client's start line and its event script "/tmp/dhcpc", driven
// directly with the environment a client sets, including values no honest
// server sends.
#include "tests/wan/wan_box.h"

namespace wantest {
namespace {

// Feeds hand-made lease events to the router and checks what they leave behind: the interface
// address, the routes, the nvram store, the resolver file and the syslog. SetUp makes "/tmp/dhcpc"
// a link to "/sbin/rc", event() passes the event's name as the argument and the lease as the
// environment, and tests start from the well-formed lease_env() and change or replace what they
// need. The store lives on between events of one test, so what an event does depends on those
// before it. The tests of the client's start put a recorder in place of udhcpc and compare the
// arguments it was given.
class DhcpcEvents : public WanBox {
 protected:
  void SetUp() override {
    WanBox::SetUp();
    port("ixp1");
    nvset_all({"wan_proto=dhcp", "wan_ifname=ixp1"});
    // Most tests send events without starting a client first, so the interface is brought up here:
    // the kernel takes no route through a link that is down.
    ASSERT_EQ(box.run("ln -sf /sbin/rc /tmp/dhcpc && ip link set ixp1 up").status, 0);
  }
  Env lease_env() {
    return {{"interface", "ixp1"},   {"ip", "10.20.0.5"},   {"subnet", "255.255.255.0"},
            {"router", "10.20.0.1"}, {"dns", "10.20.0.53"}, {"domain", "lan.example"},
            {"lease", "3600"}};
  }
  sbx::Result event(const std::string &name, const Env &env) { return box.exec({"/tmp/dhcpc", name}, env); }
};

TEST_F(DhcpcEvents, BoundConfiguresAndCompletesOnceForSameValues) {
  auto r = event("bound", lease_env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(addr_of("ixp1"), "10.20.0.5/24"));
  EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp1");
  EXPECT_EQ(nvget("wan_ipaddr"), "10.20.0.5");
  EXPECT_EQ(nvget("wan_get_dns"), "10.20.0.53");
  EXPECT_EQ(nvget("wan_get_domain"), "lan.example");
  EXPECT_EQ(nvget("wan_lease"), "3600");
  EXPECT_EQ(nvget("dhcpc_done"), "1");
  EXPECT_EQ(nvget("wanup"), "1");
  // The whole recording is compared, so the script must have run exactly once by now, with that
  // one argument.
  EXPECT_EQ(box.recorded("cidrroute.sh"), (std::vector<Args>{{"/etc/cidrroute.sh", "/tmp/udhcpstaticroutes"}}));

  // Nothing changed: no reconfiguration, dhcpc_done stays unset.
  nvset("wanup=0");
  // The lease equals the stored one, so wanup keeps the 0 just written by hand. Nothing in the
  // test removes dhcpc_done, which was 1 after "bound": the event itself takes it away.
  r = event("renew", lease_env());
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(nvexists("dhcpc_done"));
  EXPECT_EQ(nvget("wanup"), "0");

  // A changed domain alone counts; DNS alone does not.
  Env dns_only = lease_env();
  dns_only["dns"] = "10.20.0.54";
  event("renew", dns_only);
  EXPECT_EQ(nvget("wanup"), "0");
  EXPECT_EQ(nvget("wan_get_dns"), "10.20.0.54");
  Env new_domain = lease_env();
  new_domain["domain"] = "other.example";
  event("xxrenewxx", new_domain);
  EXPECT_EQ(nvget("wanup"), "1");
  EXPECT_EQ(nvget("dhcpc_done"), "1");
}

TEST_F(DhcpcEvents, EventNamesAndResults) {
  struct Case {
    Args argv;
    int status;
  };
  // 22 is EINVAL, for a missing or unknown event name. The last row reaches the update through the
  // service command instead of the link.
  const Case cases[] = {
      {{"/tmp/dhcpc"}, 22},
      {{"/tmp/dhcpc", "nonsense"}, 22},
      {{"/tmp/dhcpc", "deconfig"}, 0},
      {{"/tmp/dhcpc", "bound-deconfig"}, 0},  // deconfig is tested first
      {{"/sbin/service", "dhcpc", "main", "update"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv.back());
    EXPECT_EQ(box.exec(c.argv, {{"interface", "ixp1"}}).status, c.status);
  }
  // "bound-deconfig" was a deconfig: the store says so.
  EXPECT_EQ(nvget("wan_ipaddr"), "0.0.0.0");
  // The update row ran after both deconfigs and carried no lease, so the zeros also show that it
  // overwrites nothing it was not given.
  EXPECT_EQ(nvget("wan_lease"), "0");
}

TEST_F(DhcpcEvents, DeconfigResetsLeaseAndInterface) {
  event("bound", lease_env());
  // The content does not matter here; the test looks at whether the two files are gone afterwards.
  box.write_file("/tmp/lease_time", "x");
  box.write_file("/tmp/get_lease_time", "x");
  EXPECT_EQ(event("deconfig", {{"interface", "ixp1"}}).status, 0);
  EXPECT_FALSE(contains(addr_of("ixp1"), "10.20.0.5"));
  for (const char *k : {"wan_ipaddr", "wan_netmask", "wan_gateway"}) EXPECT_EQ(nvget(k), "0.0.0.0") << k;
  EXPECT_EQ(nvget("wan_get_dns"), "");
  EXPECT_EQ(nvget("wan_lease"), "0");
  EXPECT_FALSE(box.exists("/tmp/lease_time"));
  EXPECT_FALSE(box.exists("/tmp/get_lease_time"));
}

TEST_F(DhcpcEvents, UpdateStoresOnlyChanges) {
  event("bound", lease_env());
  // There is no ip in this environment, so the address check at the end shows that a missing key
  // leaves the stored value alone and is not taken as empty.
  Env upd = {{"interface", "ixp1"}, {"dns", "10.20.0.99"}, {"lease", "7200"}};
  EXPECT_EQ(event("update", upd).status, 0);
  EXPECT_EQ(nvget("wan_get_dns"), "10.20.0.99");
  EXPECT_EQ(nvget("wan_lease"), "7200");
  EXPECT_EQ(nvget("wan_ipaddr"), "10.20.0.5");
}

TEST_F(DhcpcEvents, BusyActionRefusesTheEvent) {
  // PID 1 of the sandbox is always alive.
  box.write_file("/tmp/.service_action", "1\n");
  // 255 is what -1 looks like as an exit status.
  EXPECT_EQ(event("bound", lease_env()).status, 255);
  EXPECT_FALSE(nvexists("wan_ipaddr"));
  // A stale marker (no such process) does not block.
  box.write_file("/tmp/.service_action", "999999\n");
  // The marker file is still there, so what decides is whether the process it names is alive, not
  // that the file exists.
  EXPECT_EQ(event("bound", lease_env()).status, 0);
  EXPECT_EQ(nvget("wan_ipaddr"), "10.20.0.5");
}

// One bad value: it replaces the given key in an otherwise good lease.
struct Hostile {
  const char *name;
  const char *key, *value;
  // What the store holds afterwards for that value's key.
  const char *nv_key, *nv_expected;
  // A piece of the message expected in the syslog; an empty string skips the check.
  const char *log;
  bool address_works;
};

TEST_F(DhcpcEvents, HostileValuesAreRefusedOrCleaned) {
  const std::string long_name(5000, 'a');
  const std::string long_dns = std::string(3000, '1') + " 10.20.0.53";
  const Hostile cases[] = {
      {"domain with a command", "domain", "x.example;touch /tmp/pwned", "wan_get_domain", "",
       "domain \"x.example;touch /tmp/pwned\" refused: not a domain name", true},
      {"domain with a new line", "domain", "x.example\nnameserver 6.6.6.6", "wan_get_domain", "",
       "domain \"x.example\\x0anameserver 6.6.6.6\" refused", true},
      {"overlong domain", "domain", long_name.c_str(), "wan_get_domain", "", "domain \"aaaa", true},
      {"dns with a command", "dns", "10.20.0.53 $(touch /tmp/pwned) 10.20.0.54;reboot", "wan_get_dns", "10.20.0.53",
       "dropped 3 bad or surplus entries", true},
      {"dns with a new line", "dns", "10.20.0.53\nsearch evil", "wan_get_dns", "", "dropped", true},
      {"overlong dns word", "dns", long_dns.c_str(), "wan_get_dns", "10.20.0.53", "dropped", true},
      {"router with a command", "router", "10.20.0.1`reboot`", "wan_gateway", "",
       "router \"10.20.0.1`reboot`\" refused: no usable IPv4 address", true},
      {"router list", "router", "10.20.0.1 10.20.0.2", "wan_gateway", "10.20.0.1", "", true},
      {"lease not a number", "lease", "3600;reboot", "wan_lease", "", "lease \"3600;reboot\" refused", true},
      // No interface to apply it to: the lease is not applied and the WAN
      // not completed.
      {"interface with a command", "interface", "ixp1;touch /tmp/pwned", "wan_ipaddr", "",
       "interface \"ixp1;touch /tmp/pwned\" refused: not an interface name", false},
      {"address not an address", "ip", "10.20.0.5; touch /tmp/pwned", "wan_ipaddr", "",
       "ip \"10.20.0.5; touch /tmp/pwned\" refused: not an IPv4 address", false},
  };
  for (const Hostile &c : cases) {
    SCOPED_TRACE(c.name);
    // What an earlier row stored must go: a lease that matches the store brings no completion, and
    // an old wanup or address would pass for this row's result.
    box.run(
        "nvram unset wan_get_domain; nvram unset wan_gateway; nvram unset wan_lease; nvram unset wan_ipaddr; "
        "nvram unset wan_get_dns; nvram unset wanup; ip addr flush dev ixp1; rm -f /tmp/resolv.conf");
    Env env = lease_env();
    env[c.key] = c.value;
    // The syslog grows over all rows, so the search starts where this event's lines begin.
    size_t log_before = box.syslog().size();
    auto r = event("bound", env);
    // A refused value is no failure of the event: the status stays 0 even where the lease is not
    // applied.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvget(c.nv_key), c.nv_expected);
    if (*c.log) {
      EXPECT_TRUE(contains(box.syslog().substr(log_before), c.log)) << box.syslog();
    }
    EXPECT_FALSE(box.exists("/tmp/pwned"));
    // A bad domain, DNS, router or lease time must not cost the user the address; a bad interface
    // or address must leave the WAN incomplete.
    EXPECT_EQ(contains(addr_of("ixp1"), "10.20.0.5/24"), c.address_works) << addr_of("ixp1");
    EXPECT_EQ(nvget("wanup") == "1", c.address_works);
    std::string resolv = box.read_file("/tmp/resolv.conf");
    EXPECT_FALSE(contains(resolv, "6.6.6.6") || contains(resolv, "evil") || contains(resolv, "pwned")) << resolv;
  }
}

TEST_F(DhcpcEvents, ClientCommandLines) {
  box.recorder("udhcpc");
  struct Case {
    const char *name;
    std::vector<std::string> settings;
    Args tail;  // after the common "-i ixp1 -p ... -s /tmp/dhcpc -O routes"
  };
  const Args with121 = {"-O", "msstaticroutes", "-O", "staticroutes"};
  // The first list is taken by value, so with121 stays as it is for the other rows.
  auto join = [](Args a, const Args &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The user class is text and goes out as the hex codes of its characters, "ab" as 6162, while
  // the authentication and client id settings are hex already and are passed on unchanged.
  const Case cases[] = {
      {"classless routes by default", {}, with121},
      {"classless routes off", {"dhcpc_121=0"}, {}},
      {"vendor, request ip, host name",
       {"dhcpc_vendorclass=vc", "dhcpc_requestip=10.0.0.9", "wan_hostname=myrouter"},
       join(with121, {"-V", "vc", "-r", "10.0.0.9", "-x", "hostname:myrouter"})},
      {"authentication group sends the vendor once",
       {"wan_proto=dhcp_auth", "dhcpc_vendorclass=vc", "dhcp_authentication=0102", "dhcp_clientid=aabb",
        "dhcp_userclass=ab"},
       join(with121, {"-x", "0x5a:0102", "-x", "0x3d:aabb", "-V", "vc", "-x", "0x4d:6162"})},
      {"host name cut at 128",
       {"wan_hostname=" + std::string(200, 'h')},
       join(with121, {"-x", "hostname:" + std::string(128, 'h')})},
  };
  size_t n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nvset_all({"wan_proto=dhcp", "dhcpc_121=1", "dhcpc_vendorclass=", "dhcpc_requestip=", "wan_hostname=",
               "dhcp_authentication=", "dhcp_clientid=", "dhcp_userclass="});
    // Removed rather than set to 1, so rows that do not mention it show the default for a missing
    // key.
    box.run("nvram unset dhcpc_121");
    nvset_all(c.settings);
    box.service({"wan_boot", "start"});
    ++n;
    // The recorder keeps the calls of all rows, so the nth start must bring the list to n entries;
    // the last one is this row's.
    ASSERT_TRUE(wait_until([&] { return box.recorded("udhcpc").size() == n; }, 5));
    auto rec = box.recorded("udhcpc");
    EXPECT_EQ(rec.back(),
              join({"udhcpc", "-i", "ixp1", "-p", "/var/run/udhcpc.pid", "-s", "/tmp/dhcpc", "-O", "routes"}, c.tail));
  }
}

TEST_F(DhcpcEvents, PriorityRulesOnlyForVlanInterfaces) {
  box.recorder("udhcpc");
  nvset_all({"wan_priority=1", "ipv6_enable=0"});
  box.service({"wan_boot", "start"});
  EXPECT_TRUE(box.recorded("vconfig").empty());
  EXPECT_FALSE(contains(sh("iptables -t mangle -S"), "0x100000"));

  port("vlan7");
  nvset("wan_ifname=vlan7");
  box.service({"wan_boot", "start"});
  // The firewall sets the same egress map too; both give these two lines.
  auto vconfig = box.recorded("vconfig");
  ASSERT_GE(vconfig.size(), 2u);
  // The calls come in pairs, so the loop steps by two and compares each pair with the same two
  // lines.
  for (size_t i = 0; i + 1 < vconfig.size(); i += 2) {
    // Packets of priority 0 leave with VLAN priority 6, those of priority 1 with VLAN priority 0.
    EXPECT_EQ(vconfig[i], (Args{"vconfig", "set_egress_map", "vlan7", "0", "6"}));
    EXPECT_EQ(vconfig[i + 1], (Args{"vconfig", "set_egress_map", "vlan7", "1", "0"}));
  }
  std::string mangle = sh("iptables -t mangle -S");
  EXPECT_TRUE(contains(mangle, "-A PREROUTING -i vlan7 -j MARK --set-xmark 0x100000/0xffffffff")) << mangle;
  EXPECT_TRUE(contains(mangle, "-A POSTROUTING -o vlan7 -j MARK --set-xmark 0x100000/0xffffffff")) << mangle;
  // Class 0:1 means packet priority 1, so marked packets leave with VLAN priority 0 by the map
  // above.
  EXPECT_TRUE(contains(mangle, "-A POSTROUTING -m mark --mark 0x100000 -j CLASSIFY --set-class 0000:0001")) << mangle;
  // A second start deletes before it appends: no duplicates.
  box.service({"wan_boot", "start"});
  mangle = sh("iptables -t mangle -S PREROUTING");
  // Equal first and last positions rule out a second rule for vlan7.
  EXPECT_EQ(mangle.find("vlan7"), mangle.rfind("vlan7")) << mangle;
}

TEST_F(DhcpcEvents, HeartbeatAndPptpUnderlayCompletions) {
  nvset("wan_proto=heartbeat");
  auto r = event("bound", lease_env());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp1");
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "search lan.example\nnameserver 10.20.0.53\n");
  EXPECT_TRUE(box.exists("/tmp/bpalogin.conf")) << r.err;
  // The lease is applied, as dhcpc_done says, but the WAN is not up yet: with heartbeat that comes
  // from the login callback hb_connect.
  EXPECT_FALSE(nvexists("wanup"));
  EXPECT_EQ(nvget("dhcpc_done"), "1");

  // PPTP over a leased underlay: the netmask stays out of the store, the
  // server gets its route, and the PPTP link is what completes the WAN.
  // As the client start leaves them.
  box.run(
      "ip addr flush dev ixp1; for k in wan_ipaddr wan_gateway wan_get_domain wan_get_dns; do nvram set $k=; done; "
      "nvram set wan_netmask=0.0.0.0");
  nvset_all({"wan_proto=pptp", "pptp_use_dhcp=1", "pptp_server_name=203.0.113.9"});
  r = event("bound", lease_env());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(addr_of("ixp1"), "10.20.0.5/24"));
  EXPECT_EQ(nvget("wan_netmask"), "0.0.0.0");
  // The underlay's gateway is kept apart here; pppd's ip-down callback puts it back when the PPTP
  // link goes.
  EXPECT_EQ(nvget("wan_gateway_buf"), "10.20.0.1");
  EXPECT_EQ(nvget("pptp_server_ip"), "203.0.113.9");
  // Host routes win over any default route, so packets to the PPTP server and the DNS server keep
  // to the leased gateway even when the default route moves into the tunnel.
  EXPECT_TRUE(contains(sh("ip -4 route show 203.0.113.9"), "via 10.20.0.1 dev ixp1")) << sh("ip -4 route");
  EXPECT_TRUE(contains(sh("ip -4 route show 10.20.0.53"), "via 10.20.0.1 dev ixp1")) << sh("ip -4 route");
  EXPECT_FALSE(nvexists("wanup"));
}

// A pid file left from an earlier client may name a process that is no
// client now: only a udhcpc is signalled.
TEST_F(DhcpcEvents, StopSignalsOnlyTheClientThePidFileNames) {
  // It stays alive but does not ignore SIGTERM, so a signal sent to it by mistake would end it and
  // be noticed.
  box.recorder("bystander", {.exit_status = 0, .stay_alive = true, .ignore_term = false, .side_effect = ""});
  box.exec({"bystander"});
  std::string pid = trim(sh("busybox pidof bystander"));
  ASSERT_FALSE(pid.empty());
  // PID 1 is tried as well; init_signals() tells below whether it was signalled.
  for (const std::string &stale : {pid, std::string("1")}) {
    box.write_file("/var/run/udhcpc.pid", stale + "\n");
    EXPECT_EQ(box.service({"dhcpc", "stop"}).status, 0);
  }
  // Gives a wrong signal time to take effect before the check.
  usleep(300000);
  EXPECT_EQ(trim(sh("busybox pidof bystander")), pid);
  EXPECT_TRUE(box.init_signals().empty());
  EXPECT_FALSE(contains(box.syslog(), "udhcp client process successfully stopped"));

  real_udhcpc();
  // /bin/true ignores the events, and up to 100 discovers one second apart keep the client trying
  // for longer than the test needs.
  box.run("udhcpc -i ixp1 -p /var/run/udhcpc.pid -s /bin/true -t 100 -T 1 >/dev/null 2>&1 &");
  // The stop finds the client through its pid file, so the process alone is not enough.
  ASSERT_TRUE(wait_until([&] { return udhcpc_running() && box.exists("/var/run/udhcpc.pid"); }, 5));
  box.service({"dhcpc", "stop"});
  EXPECT_TRUE(wait_until([&] { return !udhcpc_running(); }, 5));
  EXPECT_TRUE(contains(box.syslog(), "udhcp client process successfully stopped"));
}

}  // namespace
}  // namespace wantest
