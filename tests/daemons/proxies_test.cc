// privoxy and lighttpd: their files as golden texts, checked by the real
// daemons (privoxy --config-test, lighttpd -tt with its TLS module and a
// certificate in place), the transparent proxy's NAT rules in the real
// iptables, and hostile values that add no directive.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts the privoxy and lighttpd services with recorders under the daemons' names, then has the
// real programs, kept as /tmp/privoxy-check and /tmp/lighttpd-check, parse the files that were
// written. SetUp calls keep_checker before record_daemon, so the real program is kept before the
// recorder takes its name. A test changes settings, calls start, compares the file and passes it
// to privoxy_ok or lighttpd_ok; the NAT rules are read back from iptables.
class Proxies : public DaemonBox {
 protected:
  void SetUp() override {
    keep_checker("privoxy");
    keep_checker("lighttpd");
    record_daemon("privoxy");
    record_daemon("lighttpd");
    set_all({"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0", "wan_proto=dhcp",
             "wan_ifname=eth1", "http_lanport=80"});
  }
  void privoxy_ok() {
    auto r = box.run("/tmp/privoxy-check --no-daemon --config-test /tmp/privoxy.conf 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    // privoxy reports an unknown directive as ignored and carries on, so the exit status alone
    // would not show it.
    EXPECT_FALSE(contains(r.out, "Error: Ignoring unrecognized directive")) << r.out;
  }
  void lighttpd_ok() {
    // The key and certificate are made once per sandbox and joined in one PEM file; later calls
    // reuse it. A failed ASSERT leaves this helper only, not the test that called it.
    if (!box.exists("/etc/host.pem")) {
      ASSERT_EQ(box.run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=router -days 2 -keyout /tmp/k.pem"
                        " -out /tmp/c.pem 2>/dev/null && cat /tmp/k.pem /tmp/c.pem >/etc/host.pem")
                    .status,
                0);
    }
    // With -tt lighttpd also loads and initialises its modules, which a plain syntax check with -t
    // does not do.
    auto r = box.run("/tmp/lighttpd-check -tt -f /tmp/lighttpd.conf 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "WARNING: unknown config-key")) << r.out;
  }
};

TEST_F(Proxies, PrivoxyGoldenFileAndTransparentRules) {
  set_all(conf_case("privoxy").settings);
  // The interface has to exist before the start; one end of a veth pair stands in for the wireless
  // one. Its isolation setting leads to the RETURN rule for wl0.1 below.
  ASSERT_EQ(box.run("ip link add wl0.1 type veth peer name wl0.1p").status, 0);
  set("wl0.1_isolation=1");
  start("privoxy");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/privoxy.conf"), "golden/privoxy.conf"));
  privoxy_ok();
  EXPECT_EQ(box.recorded("privoxy"), (std::vector<Args>{{"privoxy", "/tmp/privoxy.conf"}}));
  const std::string ua = box.read_file("/tmp/user.action");
  EXPECT_TRUE(contains(ua, "\n{ -block }\n.example.org\n/ok/\n")) << ua;
  EXPECT_FALSE(contains(ua, "{+block}"));
  EXPECT_TRUE(contains(box.read_file("/etc/passwd"), "\nnobody:"));

  const std::string nat = box.run("iptables -t nat -S PREROUTING").out;
  // The rules are spelled as iptables -S prints them, with /32 on a single host. The ACCEPT rules
  // spare two clients and the router's own port 80 from the DNAT to 8118. Each rule is looked for
  // by itself, so their order is not checked.
  for (const char *rule : {"-A PREROUTING -s 192.168.1.50/32 -p tcp -m tcp --dport 80 -j ACCEPT",
                           "-A PREROUTING -s 192.168.1.51/32 -p tcp -m tcp --dport 80 -j ACCEPT",
                           "-A PREROUTING -s 192.168.1.0/24 -d 192.168.1.1/32 -p tcp -m tcp --dport 80 -j ACCEPT",
                           "-A PREROUTING -i wl0.1 -j RETURN",
                           "-A PREROUTING ! -d 0.0.0.0/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination 192.168.1.1:8118"})
    EXPECT_TRUE(contains(nat, rule)) << rule << "\n" << nat;
  EXPECT_TRUE(contains(box.syslog(), "privoxy_transp_exclude \"bad;rm\" refused"));

  // Started again, the rules are replaced, not doubled; stopped, gone.
  box.service({"privoxy", "stop"});
  start("privoxy");
  // Output is compared and not the status, because grep -c exits with 1 when it counts 0, as it
  // must after the last stop.
  EXPECT_EQ(box.run("iptables -t nat -S PREROUTING | grep -c 8118").out, "1\n");
  box.service({"privoxy", "stop"});
  EXPECT_EQ(box.run("iptables -t nat -S PREROUTING | grep -c 8118").out, "0\n");
}

TEST_F(Proxies, PrivoxyAdvancedIsTheUsersOwnFile) {
  set_all({"privoxy_enable=1", "privoxy_advanced=1",
           "privoxy_conf=confdir /etc/privoxy\nlisten-address 127.0.0.1:8118"});
  start("privoxy");
  EXPECT_EQ(box.read_file("/tmp/privoxy.conf"), "confdir /etc/privoxy\nlisten-address 127.0.0.1:8118\n");
  privoxy_ok();
}

TEST_F(Proxies, LighttpdGoldenFileAcceptedWithTls) {
  set_all(conf_case("lighttpd").settings);
  start("lighttpd");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/lighttpd.conf"), "golden/lighttpd.conf"));
  EXPECT_TRUE(box.exists("/tmp/www/site"));
  EXPECT_TRUE(box.exists("/tmp/lighttpd/logs"));
  lighttpd_ok();
  EXPECT_EQ(box.recorded("lighttpd"), (std::vector<Args>{{"lighttpd", "-f", "/tmp/lighttpd.conf"}}));
  set("lighttpd_wan=1");
  start("lighttpd");
  // Without server.bind lighttpd listens on all addresses and not just one, which is what serving
  // the WAN needs.
  EXPECT_FALSE(contains(box.read_file("/tmp/lighttpd.conf"), "server.bind"));
  lighttpd_ok();
}

TEST_F(Proxies, HostileValuesAddNoDirective) {
  set_all({"privoxy_enable=1", "lighttpd_enable=1"});
  for (const std::string &v : hostile_values()) {
    for (const char *k : {"lan_ipaddr", "privoxy_maxclient", "lighttpd_port", "lighttpd_sslport"}) box.set(k, v);
    // The /tmp/ in front keeps the value a path and gives its line the fixed start that the check
    // below skips.
    box.set("lighttpd_root", "/tmp/" + v);
    start("privoxy");
    start("lighttpd");
    // A path may hold any of it inside lighttpd's quotes; nothing else may.
    for (const char *f : {"/tmp/privoxy.conf", "/tmp/lighttpd.conf"})
      for (const std::string &l : lines_of(box.read_file(f))) {
        if (l.rfind("server.document-root = \"/tmp/", 0) == 0) continue;
        for (const char *bad : {"pwned", "extend", "include", "evil"}) EXPECT_FALSE(contains(l, bad)) << l;
      }
    // Run for each value, since a file without the bad words could still be broken by half a line
    // or a stray quote.
    privoxy_ok();
    lighttpd_ok();
  }
}

}  // namespace
}  // namespace daemontest
