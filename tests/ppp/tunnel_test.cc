// PPTP, L2TP and heartbeat uplinks: their files (golden texts), checked by
// Debian's pppd and xl2tpd, the pty line as the shell splits it, the
// secrets files and the daemons started.
#include "tests/ppp/ppp_box.h"

namespace ppptest {
namespace {

// Starts PPTP, L2TP and heartbeat uplinks from router settings and checks the files that result,
// both as text and by giving them to the programs that read them. A test stores its values with
// nvset, runs a boot service and reads the options, secrets and daemon config files as well as the
// recorded command lines. Settings stay in place between starts, so the cases in a loop build on
// one another. The last two tests leave the fixture and join a router sandbox to an ISP sandbox,
// where a real server answers.
class Tunnel : public PppBox {
 protected:
  void SetUp() override {
    PppBox::SetUp();
    // The uplink's device has to exist before a start can set addresses or routes on it.
    port("ixp1");
    nvset_all({"wan_ifname=ixp1", "ppp_username=bob", "ppp_passwd=s3cret", "ppp_demand=0", "ppp_idletime=5",
               "ppp_redialperiod=30", "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0"});
  }
  // The words pppd's pty line gives the shell, one a line.
  std::string pty_words(const std::string &options) {
    // Looks for the text between "pty '" and the quote that ends the line, and gives back nothing
    // if either is absent. The first marker is five characters long, hence the offset of 5 below.
    size_t at = options.find("pty '");
    size_t end = options.find("'\n", at);
    if (at == std::string::npos || end == std::string::npos) return "";
    // The line becomes the arguments of printf in a script, so the shell splits and unquotes it
    // just as it would for pppd, but nothing from it is run as a command.
    box.write_file("/tmp/pty-words.sh", "printf '%s\\n' " + options.substr(at + 5, end - at - 5) + "\n");
    return box.run("sh /tmp/pty-words.sh").out;
  }
};

TEST_F(Tunnel, PptpOptionsForEachBranch) {
  // Pairs the golden file with the settings that lead to it.
  struct Case {
    const char *golden;
    std::vector<std::string> settings;
  };
  // Each case adds its settings to those of the case before.
  const Case cases[] = {
      {"pptp_plain.opt", {"pptp_encrypt=1", "pptp_extraoptions=", "mtu_enable=0"}},
      {"pptp_sync_nobuffer.opt",
       {"pptp_reorder=0", "pptp_synchronous=1", "pptp_encrypt=0", "mtu_enable=1", "wan_mtu=1400",
        "pptp_extraoptions=lcp-max-configure 20\n"}},
      {"pptp_demand.opt", {"ppp_demand=1"}},
  };
  // The server's name resolves at once.
  box.write_file("/etc/hosts", "192.0.2.99 vpn.isp.example\n");
  // The server is given by name, so the hosts entry above spares the start a real DNS lookup.
  nvset_all({"wan_proto=pptp", "pptp_use_dhcp=0", "pptp_server_name=vpn.isp.example", "pptp_wan_gateway=0.0.0.0"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.golden);
    for (const std::string &kv : c.settings) nvset(kv);
    // Runs again on top of the previous case's files, so this also shows that the options file is
    // replaced and not appended to.
    box.service({"wan_boot", "start"});
    std::string text = box.read_file("/tmp/ppp/options.pptp");
    EXPECT_TRUE(sbx::matches_golden(text, std::string("golden/") + c.golden));
    expect_pppd_accepts("/tmp/ppp/options.pptp");
    EXPECT_EQ(box.recorded("pppd").back(), (Args{"pppd", "file", "/tmp/ppp/options.pptp"}));
  }
  // The last case still has pptp_reorder=0 and pptp_synchronous=1 from the one before, which gives
  // --nobuffer and --sync. The address after --localbind is wan_ipaddr.
  EXPECT_EQ(pty_words(box.read_file("/tmp/ppp/options.pptp")),
            "pptp\nvpn.isp.example\n--localbind\n192.0.2.10\n--nolaunchpppd\n--nobuffer\n--sync\n");
  // Without demand dialling the file's writing started the redial daemon.
  EXPECT_FALSE(box.recorded("redial").empty());
}

// The server name ends up inside the pty line, which pppd hands to a shell. A name that is neither
// a host name nor an IPv4 address must therefore stop the start before an options file is written.
TEST_F(Tunnel, PptpRefusesWhatWouldReachTheShell) {
  nvset_all({"wan_proto=pptp", "pptp_use_dhcp=0", "pptp_wan_gateway=0.0.0.0"});
  for (const char *server : {"vpn.example;touch /tmp/pwned", "$(touch /tmp/pwned)", "a' b", "x\ny"}) {
    SCOPED_TRACE(server);
    nvset(std::string("pptp_server_name=") + server);
    box.service({"wan_boot", "start"});
    // Holds for each name because no earlier start in this test has written the file; the accepted
    // name comes after the loop.
    EXPECT_FALSE(box.exists("/tmp/ppp/options.pptp"));
    EXPECT_TRUE(box.recorded("pppd").empty());
    EXPECT_TRUE(contains(box.syslog(), "not a host name or IPv4 address")) << box.syslog();
  }
  // The server is valid this time, and the user name has spaces, a quote and a backslash, which
  // are allowed but need quoting.
  nvset_all({"pptp_server_name=10.9.9.9", "ppp_username=it's \\ me"});
  box.service({"wan_boot", "start"});
  std::string text = box.read_file("/tmp/ppp/options.pptp");
  // In the file the quote becomes \' and the single backslash is doubled, so pppd reads back the
  // name as it was set. The secrets file must use the same form, or pppd would not find the entry
  // for this user.
  EXPECT_TRUE(contains(text, "\nuser 'it\\'s \\\\ me'\n")) << text;
  EXPECT_EQ(box.read_file("/tmp/ppp/chap-secrets"), "'it\\'s \\\\ me' * 's3cret' *\n");
  expect_pppd_accepts("/tmp/ppp/options.pptp");
  // Checked once at the end, so it covers the starts in the loop as well.
  EXPECT_FALSE(box.exists("/tmp/pwned"));
}

// Follows a static L2TP uplink from start to stop, with the real xl2tpd as a second judge of the
// config file next to the golden text.
TEST_F(Tunnel, L2tpStaticUnderlayFilesAndRealXl2tpd) {
  // The real xl2tpd reads the file the start wrote.
  box.run("rm -f /sbx/rec/xl2tpd");
  nvset_all({"wan_proto=l2tp", "l2tp_use_dhcp=0", "l2tp_wan_gateway=192.0.2.1", "l2tp_server_name=192.0.2.77",
             "l2tp_req_chap=0", "l2tp_ref_pap=0", "l2tp_req_auth=0", "l2tp_encrypt=0", "ipv6_enable=1",
             "mtu_enable=1", "wan_mtu=1400"});
  // Set to 0 first, so the 1 expected below can come only from the start.
  box.write_file("/proc/sys/net/ipv4/ip_forward", "0\n");
  auto r = box.service({"l2tp_boot", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/xl2tpd/xl2tpd.conf"), "golden/xl2tpd.conf"));
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/ppp/options.l2tp"), "golden/options.l2tp"));
  for (const char *f : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
    // The same line goes to both files, since the server chooses between PAP and CHAP. The
    // passwords are in clear text, hence mode 0600.
    EXPECT_EQ(box.read_file(f), "'bob' * 's3cret' *\n") << f;
    EXPECT_EQ(box.mode_of(f), 0600u) << f;
  }
  for (const char *d : {"/tmp/ppp", "/tmp/xl2tpd", "/var/run/xl2tpd"}) EXPECT_EQ(box.mode_of(d), 0755u) << d;
  EXPECT_EQ(trim(box.read_file("/proc/sys/net/ipv4/ip_forward")), "1");
  // The server's name is already an address, so it is stored unchanged as the resolved one.
  EXPECT_EQ(nvget("l2tp_server_ip"), "192.0.2.77");
  // A host route through the underlay gateway keeps the tunnel's own packets on ixp1 even when the
  // default route later points into the tunnel.
  EXPECT_TRUE(contains(sh("ip -4 route show 192.0.2.77"), "via 192.0.2.1 dev ixp1")) << sh("ip route");
  expect_pppd_accepts("/tmp/ppp/options.l2tp");
  // xl2tpd parsed the file and runs with its control pipe.
  EXPECT_TRUE(wait_until([&] { return box.run("busybox pidof xl2tpd").status == 0; }, 5)) << box.syslog();
  // The start of xl2tpd makes this named pipe, through which a running daemon takes its commands.
  EXPECT_TRUE(box.run("test -p /var/run/xl2tpd/l2tp-control").status == 0);
  // xl2tpd names parse_config in its log when it objects to a line of its config file.
  EXPECT_FALSE(contains(box.syslog(), "parse_config")) << box.syslog();

  box.service({"l2tp", "stop"});
  EXPECT_TRUE(wait_until([&] { return box.run("busybox pidof xl2tpd").status != 0; }, 5));
  // The stop must take the host route away too, or it would outlive the tunnel it was made for.
  EXPECT_TRUE(sh("ip -4 route show 192.0.2.77").empty()) << sh("ip route");
}

// Checks values that could break out of their line. xl2tpd.conf is read by line and section, so a
// newline in a server name could start a section of its own.
TEST_F(Tunnel, L2tpHostileValues) {
  box.run("rm -f /sbx/rec/xl2tpd");
  nvset_all({"wan_proto=l2tp", "l2tp_use_dhcp=1", "l2tp_server_ip=192.0.2.77"});
  for (const char *name : {"isp]\n[lac x", "a b", "$(reboot)", "x;y"}) {
    SCOPED_TRACE(name);
    nvset(std::string("l2tp_server_name=") + name);
    box.service({"l2tp_boot", "start"});
    EXPECT_FALSE(box.exists("/tmp/xl2tpd/xl2tpd.conf"));
    // The start must give up as a whole: no config file and no daemon running on an older one.
    EXPECT_NE(box.run("busybox pidof xl2tpd").status, 0);
  }
  // A user name with quotes, "#" and ";" stays one value in both files.
  nvset_all({"l2tp_server_name=lns.example", "ppp_username=b'o\"b #; x"});
  box.service({"l2tp_boot", "start"});
  // xl2tpd takes the rest of the line as the value, so the name is written bare, whereas pppd's
  // options file below needs it quoted with the inner quote escaped.
  EXPECT_TRUE(contains(box.read_file("/tmp/xl2tpd/xl2tpd.conf"), "\nname = b'o\"b #; x\n"));
  EXPECT_TRUE(contains(box.read_file("/tmp/ppp/options.l2tp"), "\nuser 'b\\'o\"b #; x'\n"));
  expect_pppd_accepts("/tmp/ppp/options.l2tp");
  EXPECT_TRUE(wait_until([&] { return box.run("busybox pidof xl2tpd").status == 0; }, 5)) << box.syslog();
  EXPECT_FALSE(contains(box.syslog(), "parse_config")) << box.syslog();
}

// Covers how the heartbeat server is chosen, the exact login file, the redial variant, a password
// that cannot be written and a different WAN type.
TEST_F(Tunnel, HeartbeatLogin) {
  // authdomain is null where the file must not have such a line.
  struct Case {
    std::vector<std::string> settings;
    const char *server_name, *authserver, *authdomain;
  };
  const Case cases[] = {
      {{"hb_server_ip=10.1.2.3", "wan_get_domain=vic.bigpond.net.au"}, "10.1.2.3", "10.1.2.3", nullptr},
      {{"hb_server_ip=0.0.0.0", "wan_get_domain=vic.bigpond.net.au"}, "sm-server.vic.bigpond.net.au", "sm-server",
       "vic.bigpond.net.au"},
      {{"hb_server_ip=", "wan_get_domain=elsewhere.example", "wan_gateway=10.0.0.1"}, "10.0.0.1", "10.0.0.1",
       nullptr},
  };
  nvset("wan_proto=heartbeat");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.server_name);
    for (const std::string &kv : c.settings) nvset(kv);
    box.service({"heartbeat_boot", "start"});
    std::string conf = box.read_file("/tmp/bpalogin.conf");
    // The file has the password in clear text.
    EXPECT_EQ(box.mode_of("/tmp/bpalogin.conf"), 0600u);
    EXPECT_EQ(nvget("hb_server_name"), c.server_name);
    std::string expected = std::string("username bob\npassword s3cret\nauthserver ") + c.authserver + "\n" +
                           (c.authdomain ? std::string("authdomain ") + c.authdomain + "\n" : "") +
                           "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
                           "maxheartbeatinterval 420\nconnectedprog hb_connect\ndisconnectedprog hb_disconnect\n";
    EXPECT_EQ(conf, expected);
  }
  EXPECT_TRUE(contains(box.syslog(), "Can't find HB server from domain! Use gateway.")) << box.syslog();
  EXPECT_EQ(box.recorded("bpalogin").back(), (Args{"bpalogin", "-c", "/tmp/bpalogin.conf"}));
  // Saved before the redial start, so the later check can show that no further redial daemon was
  // run.
  size_t redials = box.recorded("redial").size();
  EXPECT_GE(redials, 1u);

  // Once a login succeeded bpalogin runs with -t; a redial start never
  // starts the redial daemon.
  box.write_file("/tmp/hb_connect_success", "");
  // The marker file written just above is what adds -t to the command line.
  box.service({"heartbeat_redial", "start"});
  EXPECT_EQ(box.recorded("bpalogin").back(), (Args{"bpalogin", "-c", "/tmp/bpalogin.conf", "-t"}));
  // A daemon started in the background might record itself a little late; without this pause the
  // next check could pass too early.
  usleep(300000);
  EXPECT_EQ(box.recorded("redial").size(), redials);

  // A password with a new line writes nothing and starts nothing.
  size_t runs = box.recorded("bpalogin").size();
  // The file has one setting per line, so a newline in the password would smuggle in a second
  // authserver line.
  nvset("ppp_passwd=pw\nauthserver 6.6.6.6");
  box.service({"heartbeat_boot", "start"});
  EXPECT_EQ(box.recorded("bpalogin").size(), runs);
  EXPECT_FALSE(contains(box.read_file("/tmp/bpalogin.conf"), "6.6.6.6"));

  // Another method: nothing at all.
  nvset_all({"wan_proto=dhcp", "ppp_passwd=x"});
  // The password is a plain one again, so the WAN type alone must keep bpalogin from starting.
  box.service({"heartbeat_boot", "start"});
  EXPECT_EQ(box.recorded("bpalogin").size(), runs);
}

}  // namespace
}  // namespace ppptest

namespace ppptest {
namespace {

// The LAC against an xl2tpd LNS in the ISP's namespace: the connect sets up
// tunnel and call, and the pppd the LAC starts on the options written parses
// them and stops at the missing kernel PPP (its status 4).
TEST(L2tpLns, ConnectSetsUpTunnelAndCall) {
  // Neither xl2tpd nor pppd is recorded in box, so the router's side of the call is carried out by
  // the real programs.
  sbx::Sandbox box, isp;
  for (const char *cmd : {"insmod", "rmmod", "listen", "startservice", "stopservice", "ledtool"}) box.recorder(cmd);
  box.recorder("redial", {}, {"/sbin/redial"});
  box.link("ixp1", isp, "eth0");
  ASSERT_EQ(isp.run("ip addr add 192.0.2.1/24 dev eth0 && ip addr add 192.0.2.77/24 dev eth0 && "
                    "ip link set eth0 up && mkdir -p /var/run/xl2tpd")
                .status,
            0);
  // The LNS asks for no authentication, so the call depends just on the LAC's config and not on
  // matching secrets.
  isp.write_file("/tmp/lns.conf",
                 "[global]\nport = 1701\n[lns default]\nip range = 10.88.0.10-10.88.0.20\nlocal ip = 10.88.0.1\n"
                 "require authentication = no\nrequire chap = no\nrefuse pap = no\npppoptfile = /tmp/lns.opt\n"
                 "length bit = yes\n");
  isp.write_file("/tmp/lns.opt", "noauth\nlock\n");
  // The LNS's own pppd would stop at the missing kernel PPP at once and
  // close the call before the router's pppd has read its options: a
  // stand-in holds the call open.
  isp.recorder("pppd", {.side_effect = "sleep 30"}, {"/usr/sbin/pppd"});
  auto lns = isp.exec({"xl2tpd", "-c", "/tmp/lns.conf", "-p", "/tmp/lns.pid", "-C", "/tmp/lns-control"});
  ASSERT_EQ(lns.status, 0) << lns.err;
  for (const char *kv : {"wan_proto=l2tp", "wan_ifname=ixp1", "lan_ifname=br0", "l2tp_use_dhcp=0",
                         "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0", "l2tp_wan_gateway=192.0.2.1",
                         "l2tp_server_name=192.0.2.77", "ppp_username=bob", "ppp_passwd=s3cret", "ppp_demand=0",
                         "l2tp_encrypt=0", "l2tp_req_chap=0", "l2tp_ref_pap=0", "l2tp_req_auth=0",
                         "ppp_redialperiod=30", "mtu_enable=0", "ipv6_enable=0"})
    box.set(kv);
  auto r = box.service({"l2tp_boot", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without this route the tunnel's packets would not go by way of the gateway that was set.
  EXPECT_TRUE(contains(box.run("ip -4 route show 192.0.2.77").out, "via 192.0.2.1 dev ixp1"))
      << box.run("ip route").out;
  bool exited = false;
  // Polls for up to 50 times 200 ms, about ten seconds, because tunnel, call and pppd come up one
  // after another. The message looked for is the last step that this kernel allows.
  for (int i = 0; i < 50 && !exited; i++) {
    exited = contains(box.syslog(), "Couldn't open the /dev/ppp device");
    if (!exited) usleep(200000);
  }
  std::string log = box.syslog();
  EXPECT_TRUE(exited) << log;
  EXPECT_TRUE(contains(log, "Connection established to 192.0.2.77")) << log;
  EXPECT_TRUE(contains(log, "Call established")) << log;
  // xl2tpd logs the arguments of the pppd it starts one by one. These two lines show that pppd was
  // pointed at the options file.
  EXPECT_TRUE(contains(log, "\"file\" \n")) << log;
  EXPECT_TRUE(contains(log, "\"/tmp/ppp/options.l2tp\"")) << log;
  // pppd begins its complaints about an options file with these words, so their absence means that
  // it parsed the file.
  EXPECT_FALSE(contains(log, "In file")) << log;
  EXPECT_FALSE(contains(log, "ppp_redial: failed")) << log;
}

}  // namespace
}  // namespace ppptest

namespace ppptest {
namespace {

// The pty line as pppd runs it: the real pptp reaches a pptpd on the ISP
// side from the --localbind address.
TEST(PptpServer, PtyLineReachesPptpdFromTheLocalAddress) {
  sbx::Sandbox box, isp;
  // pppd is recorded on the router, so it does not run the pty line itself; the test does that
  // below.
  for (const char *cmd : {"insmod", "rmmod", "listen", "startservice", "stopservice", "ledtool", "pppd", "gratarp"})
    box.recorder(cmd);
  box.recorder("redial", {}, {"/sbin/redial"});
  box.link("ixp1", isp, "eth0");
  ASSERT_EQ(isp.run("ip addr add 192.0.2.1/24 dev eth0 && ip addr add 192.0.2.88/24 dev eth0 && "
                    "ip link set eth0 up")
                .status,
            0);
  isp.write_file("/tmp/pptpd.conf", "localip 10.77.0.1\nremoteip 10.77.0.10-20\n");
  isp.write_file("/tmp/pptpd.opt", "noauth\nlock\n");
  auto srv = isp.exec({"pptpd", "-c", "/tmp/pptpd.conf", "-o", "/tmp/pptpd.opt"});
  ASSERT_EQ(srv.status, 0) << srv.err;
  for (const char *kv : {"wan_proto=pptp", "wan_ifname=ixp1", "lan_ifname=br0", "pptp_use_dhcp=0",
                         "wan_ipaddr=192.0.2.10", "wan_netmask=255.255.255.0", "pptp_wan_gateway=192.0.2.1",
                         "pptp_server_name=192.0.2.88", "ppp_username=bob", "ppp_passwd=s3cret", "ppp_demand=0",
                         "ppp_redialperiod=30", "mtu_enable=0", "wan_mtu=1500"})
    box.set(kv);
  box.service({"wan_boot", "start"});
  std::string options = box.read_file("/tmp/ppp/options.pptp");
  size_t at = options.find("pty '"), end = options.find("'\n", at);
  // Covers both markers: if the first is not found, the search for the second starts at npos and
  // gives npos as well.
  ASSERT_NE(end, std::string::npos) << options;
  // Unlike pty_words, this keeps the line as a command, so the real pptp runs with the options
  // that were written.
  box.write_file("/tmp/pty.sh", options.substr(at + 5, end - at - 5) + "\n");
  // pptp would go on waiting for PPP data, so the timeout ends it. The connection has been logged
  // on the ISP side by then.
  box.run("timeout 4 sh /tmp/pty.sh </dev/null >/dev/null 2>&1");
  std::string log = isp.syslog();
  // The address in pptpd's log is the one the client bound to, so it proves that --localbind took
  // effect.
  EXPECT_TRUE(contains(log, "Client 192.0.2.10 control connection started")) << log;
}

}  // namespace
}  // namespace ppptest
