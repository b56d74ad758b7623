// The DHCP uplink for real: the WAN port "ixp1" is a veth whose peer sits in
// an ISP sandbox running dnsmasq as DHCP server; the router runs busybox's
// udhcpc, whose events come back through "/tmp/dhcpc".
#include <cstdlib>

#include "tests/wan/wan_box.h"

namespace wantest {
namespace {

struct IspOptions {
  std::string router = "10.99.0.1";
  std::string dns = "10.99.0.53,10.99.0.54";
  std::string domain = "isp.example";
  std::vector<std::string> extra;
};

class DhcpUplink : public WanBox {
 protected:
  void SetUp() override {
    WanBox::SetUp();
    box.link("ixp1", isp, "eth0");
    ASSERT_EQ(isp.run("ip addr add 10.99.0.1/24 dev eth0 && ip addr add 10.99.0.2/24 dev eth0 && "
                      "ip link set eth0 up")
                  .status,
              0);
    real_udhcpc();
    nvset_all({"wan_proto=dhcp", "wan_ifname=ixp1"});
  }
  void TearDown() override { stop_server(); }

  // The configuration goes in as a file, so that no shell on the ISP side
  // touches the hostile values before the server sends them.
  void start_server(const IspOptions &o) {
    std::string conf =
        "port=0\ninterface=eth0\nbind-interfaces\nuser=root\ngroup=root\n"
        "dhcp-range=10.99.0.100,10.99.0.150,255.255.255.0,2m\ndhcp-leasefile=/tmp/isp.leases\n"
        "pid-file=/tmp/isp.pid\nlog-facility=/tmp/isp.log\nlog-dhcp\n"
        "dhcp-option=3," +
        o.router + "\ndhcp-option=6," + o.dns + "\n";
    if (!o.domain.empty()) conf += "dhcp-option=15," + o.domain + "\n";
    for (const std::string &e : o.extra) conf += e + "\n";
    isp.write_file("/tmp/isp.conf", conf);
    auto r = isp.exec({"dnsmasq", "--conf-file=/tmp/isp.conf"});
    ASSERT_EQ(r.status, 0) << r.err << isp.read_file("/tmp/isp.log");
  }
  void stop_server() { isp.run("[ -f /tmp/isp.pid ] && kill $(cat /tmp/isp.pid); rm -f /tmp/isp.pid; sleep 0.2"); }
  long uptime() { return atol(box.read_file("/proc/uptime").c_str()); }
  void expect_bound_to(const std::string &gateway) {
    std::string a = addr_of("ixp1");
    EXPECT_TRUE(contains(a, "inet 10.99.0.1")) << a;
    EXPECT_TRUE(contains(a, "/24")) << a;
    EXPECT_EQ(default_route(), "default via " + gateway + " dev ixp1");
    EXPECT_TRUE(nvget("wan_ipaddr").rfind("10.99.0.1", 0) == 0) << nvget("wan_ipaddr");
    EXPECT_EQ(nvget("wan_netmask"), "255.255.255.0");
    EXPECT_EQ(nvget("wan_gateway"), gateway);
    EXPECT_EQ(nvget("dhcpc_done"), "1");
    EXPECT_EQ(nvget("wanup"), "1");
  }
  sbx::Sandbox isp;
};

TEST_F(DhcpUplink, LeaseRenewAndLoss) {
  start_server({});
  auto r = box.service({"wan_boot", "start"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(wait_nv("wanup", "1", 30)) << box.syslog() << isp.read_file("/tmp/isp.log");
  EXPECT_TRUE(udhcpc_running());
  expect_bound_to("10.99.0.1");
  EXPECT_EQ(nvget("wan_get_dns"), "10.99.0.53 10.99.0.54");
  EXPECT_EQ(nvget("wan_get_domain"), "isp.example");
  EXPECT_EQ(nvget("wan_lease"), "120");
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "search isp.example\nnameserver 10.99.0.53\nnameserver 10.99.0.54\n");
  long expires = atol(box.read_file("/tmp/udhcpc.expires").c_str());
  EXPECT_NEAR(expires - uptime(), 120, 10);

  // The ISP changes gateway, servers and domain; a renewal takes them over.
  stop_server();
  IspOptions changed;
  changed.router = "10.99.0.2";
  changed.dns = "10.99.0.55";
  changed.domain = "isp2.example";
  start_server(changed);
  box.run("busybox killall -USR1 udhcpc");
  ASSERT_TRUE(wait_nv("wan_gateway", "10.99.0.2", 20)) << box.syslog() << isp.read_file("/tmp/isp.log");
  ASSERT_TRUE(wait_until([&] { return default_route() == "default via 10.99.0.2 dev ixp1"; }, 10)) << default_route();
  EXPECT_EQ(nvget("wan_get_dns"), "10.99.0.55");
  EXPECT_EQ(nvget("wan_get_domain"), "isp2.example");
  EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "search isp2.example\nnameserver 10.99.0.55\n");

  // The server goes away and the client is told to let the lease go.
  stop_server();
  box.run("busybox killall -USR2 udhcpc");
  ASSERT_TRUE(wait_nv("wan_ipaddr", "0.0.0.0", 20)) << box.syslog();
  EXPECT_EQ(nvget("wan_netmask"), "0.0.0.0");
  EXPECT_EQ(nvget("wan_gateway"), "0.0.0.0");
  EXPECT_EQ(nvget("wan_get_dns"), "");
  EXPECT_EQ(nvget("wan_lease"), "0");
  EXPECT_FALSE(contains(addr_of("ixp1"), "10.99.0.")) << addr_of("ixp1");
  EXPECT_NEAR(atol(box.read_file("/tmp/udhcpc.expires").c_str()) - uptime(), 0, 10);
}

TEST_F(DhcpUplink, WanStopLeavesNoClient) {
  start_server({});
  box.service({"wan_boot", "start"});
  ASSERT_TRUE(wait_nv("wanup", "1", 30)) << box.syslog();
  ASSERT_TRUE(udhcpc_running());
  auto r = box.service({"wan", "stop"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(wait_until([&] { return !udhcpc_running(); }, 5));
  EXPECT_EQ(nvget("wanup"), "0");
  EXPECT_FALSE(box.exists("/tmp/.wanuptime"));
  EXPECT_FALSE(contains(sh("ip -o link show ixp1"), ",UP")) << sh("ip -o link show ixp1");
  EXPECT_TRUE(contains(box.syslog(), "udhcp client process successfully stopped"));
}

// The server sends a domain and host name full of shell and file syntax and
// far more DNS servers than anyone needs: the lease works, nothing runs,
// no file gains a line.
TEST_F(DhcpUplink, HostileServerCannotInjectAnything) {
  IspOptions o;
  o.domain = "\"evil.example;touch /tmp/pwned1\\nnameserver 6.6.6.6\"";
  o.dns.clear();
  for (int i = 1; i <= 30; i++) o.dns.append(o.dns.empty() ? "" : ",").append("10.99.0.").append(std::to_string(200 + i));
  o.extra = {"dhcp-option=12,\"host$(touch /tmp/pwned2)`touch /tmp/pwned3`\""};
  start_server(o);
  box.service({"wan_boot", "start"});
  ASSERT_TRUE(wait_nv("wanup", "1", 30)) << box.syslog() << isp.read_file("/tmp/isp.log");
  expect_bound_to("10.99.0.1");
  // The hostile options did go out on the wire.
  std::string sent = isp.read_file("/tmp/isp.log");
  EXPECT_TRUE(contains(sent, "domain-name  evil.example;touch /tmp/pwned1")) << sent;
  EXPECT_TRUE(contains(sent, "hostname  host$(touch /tmp/pwned2)")) << sent;
  for (const char *f : {"/tmp/pwned1", "/tmp/pwned2", "/tmp/pwned3"}) EXPECT_FALSE(box.exists(f)) << f;
  // At most eight servers are kept, and saying so is logged.
  std::string dns = nvget("wan_get_dns");
  EXPECT_EQ(dns, "10.99.0.201 10.99.0.202 10.99.0.203 10.99.0.204 10.99.0.205 10.99.0.206 10.99.0.207 10.99.0.208");
  EXPECT_TRUE(contains(box.syslog(), "dropped 22 bad or surplus entries")) << box.syslog();
  std::string domain = nvget("wan_get_domain");
  EXPECT_EQ(domain.find_first_of(";`$ \n\"'"), std::string::npos) << domain;
  std::string resolv = box.read_file("/tmp/resolv.conf");
  EXPECT_FALSE(contains(resolv, "6.6.6.6")) << resolv;
  size_t lines = 0;
  for (size_t i = 0; i < resolv.size(); i++)
    if (resolv[i] == '\n') lines++;
  EXPECT_LE(lines, 9u) << resolv;
}

// A setting udhcpc cannot take, or servers that are no servers: the real
// client still gets its lease from the ISP's dnsmasq, the bad value is
// refused with its line, and only real servers reach the resolver files.
TEST_F(DhcpUplink, BadOptionsAndServersLeaveAWorkingUplink) {
  struct Case {
    const char *name;
    std::vector<std::string> settings;
    std::string dns;  // what the ISP's server hands out
    std::string kept, log;
  } cases[] = {
      {"authentication not hex", {"wan_proto=dhcp_auth", "dhcp_authentication=secret!"}, "10.99.0.53", "10.99.0.53",
       "dhcp_authentication \"secret!\" refused: not a hex string"},
      {"client id not hex", {"wan_proto=dhcp_auth", "dhcp_clientid=01:02:03"}, "10.99.0.53", "10.99.0.53",
       "dhcp_clientid \"01:02:03\" refused: not a hex string"},
      {"hex options go out", {"wan_proto=dhcp_auth", "dhcp_authentication=0102", "dhcp_clientid=01aabbccddeeff"},
       "10.99.0.53", "10.99.0.53", ""},
      {"broadcast, multicast, loopback and this-network servers",
       {"wan_proto=dhcp"},
       "255.255.255.255,224.0.0.1,127.0.0.1,0.1.2.3,239.1.1.1,10.99.0.54",
       "10.99.0.54",
       "dropped 5 bad or surplus entries"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    nvset_all({"dhcp_authentication=", "dhcp_clientid="});
    nvset_all(c.settings);
    IspOptions o;
    o.dns = c.dns;
    start_server(o);
    size_t log_before = box.syslog().size();
    ASSERT_EQ(box.service({"wan_boot", "start"}).status, 0);
    EXPECT_TRUE(wait_nv("wanup", "1", 30)) << box.syslog() << isp.read_file("/tmp/isp.log");
    expect_bound_to("10.99.0.1");
    EXPECT_EQ(nvget("wan_get_dns"), c.kept);
    EXPECT_EQ(box.read_file("/tmp/resolv.conf"), "search isp.example\nnameserver " + c.kept + "\n");
    if (!c.log.empty()) {
      EXPECT_TRUE(contains(box.syslog().substr(log_before), c.log)) << box.syslog();
    }
    ASSERT_EQ(box.service({"wan", "stop"}).status, 0);
    stop_server();
    box.run("rm -f /tmp/isp.leases /tmp/isp.log");
  }
}

}  // namespace
}  // namespace wantest
