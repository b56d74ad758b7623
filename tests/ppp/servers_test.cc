// The PPTP and PPPoE servers: their files (golden texts) checked by pppd,
// the link scripts run as pppd runs them (under sh and busybox sh) on a
// veth "ppp0", the accounting across stop and start, the bookkeeping
// commands, the relay and the pass-through modules.
#include "tests/ppp/ppp_box.h"

namespace ppptest {
namespace {

// Sets router settings with nvset, runs a service verb through box.service, and then reads back
// what it left: config and secrets files, iptables rules, syslog and the recorded daemon command
// lines. A start has to come before the link script checks, because it writes the ip-up and
// ip-down scripts that link_script then runs with pppd's arguments and environment. Those scripts
// share small text files in /tmp that hold live links and running totals per peer. PppoeServer
// layers its own settings on this fixture, while the last test builds two linked sandboxes so that
// a real client can call pptpd.
class Servers : public PppBox {
 protected:
  void SetUp() override {
    PppBox::SetUp();
    // The link scripts get ppp0 as their first argument and act on it with tc and iptables, so a
    // device of that name is set up before a test starts.
    port("ppp0");
    // With wan_dns empty, the two servers in wan_get_dns are the ones PptpdFiles later expects as
    // ms-dns lines, in this order.
    nvset_all({"wan_proto=dhcp", "wan_ifname=ixp1", "wan_get_dns=9.9.9.9 1.1.1.1", "wan_dns=", "wan_wins=0.0.0.0"});
  }
  // Kept out of SetUp because the PPPoE, relay and module tests share the fixture without needing
  // a PPTP server. pptpd_auth holds two secrets parted by a newline and has none at its end; the
  // start must still end the file with one.
  void pptpd_settings() {
    nvset_all({"pptpd_enable=1", "pptpd_radius=0", "pptpd_forcemppe=1", "pptpd_mtu=1450", "pptpd_mru=1450",
               "pptpd_wins1=192.168.1.5", "dnsmasq_enable=1", "pptpd_dns1=192.168.1.53", "pptpd_bcrelay=1",
               "pptpd_conn=5", "pptpd_lip=192.168.1.1", "pptpd_rip=192.168.1.200-210",
               "pptpd_ipdown_script=logger link down", "pptpd_auth=bob * secret *\nalice * pw *"});
  }
  sbx::Result link_script(const std::string &shell, const std::string &script, const Env &env) {
    return box.exec({shell, script, "ppp0", "/dev/pts/1", "115200", "192.168.1.1", "192.168.1.201", "extra"}, env);
  }
  // Joins the three chains that ip-up adds to, so one search for ppp0 shows whether ip-down has
  // left a rule behind in any of them.
  std::string rules() { return sh("iptables -S INPUT; iptables -S FORWARD; iptables -t nat -S PREROUTING"); }
};

TEST_F(Servers, PptpdFiles) {
  pptpd_settings();
  auto r = box.service({"pptpd", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char *f : {"options.pptpd", "pptpd.conf", "ip-up", "ip-down"})
    EXPECT_TRUE(sbx::matches_golden(box.read_file(std::string("/tmp/pptpd/") + f), std::string("golden/") + f)) << f;
  EXPECT_EQ(box.read_file("/tmp/pptpd/chap-secrets"), "bob * secret *\nalice * pw *\n");
  // The file holds passwords in clear text, so just the owner may read it. ip-up below needs the
  // owner's execute bit because pppd runs it as a program.
  EXPECT_EQ(box.mode_of("/tmp/pptpd/chap-secrets"), 0600u);
  EXPECT_EQ(box.mode_of("/tmp/pptpd/ip-up"), 0744u);
  EXPECT_EQ(box.recorded("pptpd").back(),
            (Args{"pptpd", "-c", "/tmp/pptpd/pptpd.conf", "-o", "/tmp/pptpd/options.pptpd"}));
  expect_pppd_accepts("/tmp/pptpd/options.pptpd");

  // RADIUS without its ports: the port named radius, no accounting line.
  nvset_all({"pptpd_radius=1", "pptpd_radserver=10.0.0.9", "pptpd_radpass=sh4red", "dnsmasq_enable=0"});
  // Unset rather than set to an empty text, so the start finds no value for the key. The
  // authserver line must then carry the service name radius as its port, and the acctserver line
  // must be left out.
  box.unset("pptpd_radport");
  box.unset("pptpd_acctport");
  box.service({"pptpd", "start"});
  std::string conf = box.read_file("/tmp/pptpd/radius/radiusclient.conf");
  EXPECT_TRUE(contains(conf, "\nauthserver 10.0.0.9:radius\n")) << conf;
  EXPECT_FALSE(contains(conf, "acctserver"));
  EXPECT_EQ(box.read_file("/tmp/pptpd/radius/servers"), "10.0.0.9\tsh4red\n");
  EXPECT_EQ(box.mode_of("/tmp/pptpd/radius/servers"), 0600u);
  std::string opts = box.read_file("/tmp/pptpd/options.pptpd");
  // The WAN's servers come first and pptpd_dns1 last. The three lines are matched as one text, so
  // a change of order or a line in between fails here.
  EXPECT_TRUE(contains(opts, "ms-dns 9.9.9.9\nms-dns 1.1.1.1\nms-dns 192.168.1.53\n")) << opts;
  EXPECT_TRUE(contains(box.read_file("/tmp/pptpd/ip-down"), "tc qdisc del dev \"$1\" ingress\n"));
  // Rules out the other word order anywhere in the script, which the positive check above cannot
  // do.
  EXPECT_FALSE(contains(box.read_file("/tmp/pptpd/ip-down"), "ingress dev"));

  // Off: nothing is stopped or written.
  box.run("rm -rf /tmp/pptpd");
  // The directory was removed just before, so finding none after this start shows that the
  // disabled server wrote nothing.
  nvset("pptpd_enable=0");
  box.service({"pptpd", "start"});
  EXPECT_FALSE(box.exists("/tmp/pptpd"));

  // The main routine.
  EXPECT_EQ(box.service({"pptpd", "main"}).status, 22);
  // 22 is EINVAL on Linux. An unknown verb gives the same status as no verb at all.
  EXPECT_EQ(box.service({"pptpd", "main", "bogus"}).status, 22);
  nvset("pptpd_enable=1");
  // The directory is still gone from the disabled start, so pptpd.conf can exist afterwards only
  // if restart went through a full start.
  EXPECT_EQ(box.service({"pptpd", "main", "restart"}).status, 0);
  EXPECT_TRUE(box.exists("/tmp/pptpd/pptpd.conf"));
}

// Puts a plain file where the directory belongs. Opening anything below it fails with ENOTDIR even
// for root, which permission bits would not achieve. The start must log the path and the reason
// and must not run the daemon.
TEST_F(Servers, AFileThatCannotBeWrittenFailsTheStart) {
  pptpd_settings();
  box.write_file("/tmp/pptpd", "not a directory");
  box.service({"pptpd", "start"});
  EXPECT_TRUE(box.recorded("pptpd").empty());
  EXPECT_TRUE(contains(box.syslog(), "/tmp/pptpd/options.pptpd: Not a directory")) << box.syslog();
  box.write_file("/tmp/pppoeserver", "not a directory");
  nvset_all({"pppoeserver_enabled=1", "pppoeserver_interface=br0", "lan_ipaddr=192.168.1.1", "pppoeserver_mtu=1492",
             "pppoeserver_mru=1492", "pppoeserver_lcpechoint=10", "pppoeserver_lcpechofail=3", "pppoeserver_idle=0",
             "pppoeserver_sessionlimit=1", "pppoeserver_clcount=4", "pppoeserver_pool=192.168.1.100"});
  box.service({"pppoeserver", "start"});
  EXPECT_TRUE(box.recorded("pppoe-server").empty());
  // The PPPoE server's forward rules belong to a running server, so a start that failed on its
  // files must not have opened the firewall for ppp links.
  EXPECT_FALSE(contains(sh("iptables -S FORWARD"), "ppp+"));
}

// Takes one link up and then down twice under each of two shells, and follows the firewall rules,
// the list of live links and the totals per peer through it.
TEST_F(Servers, PptpdLinkScriptsAndAccounting) {
  pptpd_settings();
  box.service({"pptpd", "start"});
  for (const char *shell : {"/bin/sh", "/bin/busybox"}) {
    SCOPED_TRACE(shell);
    std::string sh_path = shell;
    // Clears what the previous shell's round left, so both rounds expect the same totals. The name
    // bobby starts with bob, so a match on a prefix would change his row.
    box.run("rm -f /tmp/pptp_peer.db /tmp/pptp_connected; echo 'bobby 7 7 7' > /tmp/pptp_peer.db");
    auto run = [&](const char *script, const Env &env) {
      // Busybox needs its applet name sh as an extra word before the script. link_script has room
      // for a single shell word, so the arguments are spelled out here.
      if (sh_path == "/bin/busybox")
        return box.exec({"/bin/busybox", "sh", script, "ppp0", "/dev/pts/1", "115200", "192.168.1.1",
                         "192.168.1.201", "extra"},
                        env);
      return link_script(sh_path, script, env);
    };
    Env up = {{"PPPD_PID", "321"}, {"PEERNAME", "bob"}};
    auto r = run("/tmp/pptpd/ip-up", up);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string in = rules();
    EXPECT_TRUE(contains(in, "-A INPUT -i ppp0 -j ACCEPT")) << in;
    EXPECT_TRUE(contains(in, "-A FORWARD -i ppp0 -j ACCEPT")) << in;
    EXPECT_TRUE(contains(in, "--sport 9 -j DNAT --to-destination 192.168.1.255")) << in;
    // The fields are PPPD_PID, $1, $5, $6 and PEERNAME.
    EXPECT_EQ(box.read_file("/tmp/pptp_connected"), "321 ppp0 192.168.1.201 extra bob\n");
    Env down = {{"PPPD_PID", "321"}, {"PEERNAME", "bob"}, {"CONNECT_TIME", "60"}, {"BYTES_SENT", "2048"},
                {"BYTES_RCVD", "4096"}};
    // The second run shows that totals are added up and not replaced, and that ip-down still
    // succeeds when the link's rules and its row are already gone.
    for (int i = 0; i < 2; i++) {
      r = run("/tmp/pptpd/ip-down", down);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    // Two runs of 60 seconds give 120. Bytes are kept in units of 1024: 2048 sent twice is 4, and
    // 4096 received twice is 8. The row for bobby stays as it was.
    EXPECT_EQ(box.read_file("/tmp/pptp_peer.db"), "bobby 7 7 7\nbob 120 4 8\n");
    EXPECT_EQ(box.read_file("/tmp/pptp_connected"), "");
    EXPECT_FALSE(contains(rules(), "ppp0")) << rules();
  }
  // The text comes from the logger command in pptpd_ipdown_script, so it shows that ip-down runs
  // the configured command.
  EXPECT_TRUE(contains(box.syslog(), "link down")) << box.syslog();
}

// Peer names and counters reach the scripts through the environment. They must be handled as plain
// data: not run by the shell, not read as a pattern and not able to touch another peer's row.
TEST_F(Servers, PptpdHostilePeerNames) {
  pptpd_settings();
  box.service({"pptpd", "start"});
  box.write_file("/tmp/pptp_peer.db", "bobby 7 7 7\nbob 1 1 1\n");
  // The names cover both kinds of quote, a newline followed by a forged row for bobby, a command
  // separator, a command substitution, a comment sign and a prefix of bob.
  for (const char *peer : {"bo\"b", "b\nbobby 9 9 9", "x;touch /tmp/pwned", "$(touch /tmp/pwned)", "#", "bo",
                           "b'o"}) {
    SCOPED_TRACE(peer);
    // The counters carry commands too, since a script that does arithmetic on them could end up
    // evaluating their text. BYTES_RCVD stays a valid number.
    Env env = {{"PPPD_PID", "5"}, {"PEERNAME", peer}, {"CONNECT_TIME", "1;touch /tmp/pwned"},
               {"BYTES_SENT", "$(touch /tmp/pwned)"}, {"BYTES_RCVD", "1024"}};
    link_script("/bin/sh", "/tmp/pptpd/ip-up", env);
    link_script("/bin/sh", "/tmp/pptpd/ip-down", env);
  }
  EXPECT_FALSE(box.exists("/tmp/pwned"));
  std::string db = box.read_file("/tmp/pptp_peer.db");
  // Others' totals intact; each odd name has one line of its own.
  EXPECT_TRUE(contains(db, "bobby 7 7 7\nbob 1 1 1\n")) << db;
  // Two rows were there at first and seven names were added, which makes nine. If the newline
  // inside the second name were written out, there would be ten.
  EXPECT_EQ(std::count(db.begin(), db.end(), '\n'), 9) << db;
  EXPECT_FALSE(contains(rules(), "ppp0")) << rules();
}

// The totals live in /tmp while the server runs. A stop copies them to the directory below the USB
// mount point, and the next start brings them back.
TEST_F(Servers, PptpdAccountingSurvivesStopAndStart) {
  pptpd_settings();
  nvset_all({"usb_enable=1", "usb_storage=1", "usb_automnt=1", "usb_mntpoint=jffs"});
  // The recorder has to keep running, or the stop would find no daemon to end and could not log
  // its success.
  box.recorder("pptpd", {.stay_alive = true});
  box.run("mkdir -p /jffs");
  box.service({"pptpd", "start"});
  box.write_file("/tmp/pptp_peer.db", "bob 120 4 8\n");
  box.write_file("/tmp/pptp_connected", "321 ppp0 x\n");
  box.service({"pptpd", "stop"});
  EXPECT_EQ(box.read_file("/jffs/etc/pptpd/pptp_peer.db"), "bob 120 4 8\n");
  // The totals outlive the daemon, but the list of live links does not: its links end with the
  // server.
  EXPECT_FALSE(box.exists("/tmp/pptp_connected"));
  EXPECT_TRUE(contains(box.syslog(), "daemon successfully stopped"));
  // Without this the file would simply still be there, and the start would not have to restore
  // anything from /jffs.
  box.run("rm /tmp/pptp_peer.db");
  box.service({"pptpd", "start"});
  EXPECT_EQ(box.read_file("/tmp/pptp_peer.db"), "bob 120 4 8\n");
}

TEST_F(Servers, VpnModulesFollowPptpPass) {
  nvset("pptp_pass=1");
  box.service({"vpn_modules", "start"});
  Args loaded;
  // Skips the command's own name and joins the remaining words of the calls, so the check covers
  // the module names and their order but not how they are spread over insmod calls.
  for (const Args &a : box.recorded("insmod")) loaded.insert(loaded.end(), a.begin() + 1, a.end());
  // The GRE modules come before the PPTP ones that build on them, and conntrack before NAT. Both
  // the nf_ and the ip_ spelling of a module are tried.
  EXPECT_EQ(loaded, (Args{"nf_conntrack_proto_gre", "ip_conntrack_proto_gre", "nf_nat_proto_gre", "ip_nat_proto_gre",
                          "nf_conntrack_pptp", "ip_conntrack_pptp", "nf_nat_pptp", "ip_nat_pptp"}));
  for (const char *m : {"nf_conntrack_proto_gre successfully loaded", "nf_nat_pptp successfully loaded",
                        "vpn modules successfully unloaded"})
    EXPECT_TRUE(contains(box.syslog(), m)) << m;
  // The start also unloads before it loads, which accounts for eight rmmod calls without any stop
  // so far.
  EXPECT_EQ(box.recorded("rmmod").size(), 8u);
  // Unchanged pptp_pass: skipped; after a stop it runs again.
  size_t n = box.recorded("insmod").size();
  box.service({"vpn_modules", "start"});
  EXPECT_EQ(box.recorded("insmod").size(), n);
  box.service({"vpn_modules", "stop"});
  box.service({"vpn_modules", "start"});
  // The stop makes the service forget the pptp_pass value it last acted on, so the same value
  // loads the modules again and the count doubles.
  EXPECT_EQ(box.recorded("insmod").size(), 2 * n);
  nvset("pptp_pass=0");
  box.service({"vpn_modules", "start"});
  EXPECT_EQ(box.recorded("insmod").size(), 2 * n);
}

// Reuses the ppp0 device, link_script and rules of Servers for the PPPoE server, which has its own
// settings, files and bookkeeping format.
class PppoeServer : public Servers {
 protected:
  // The entries in pppoeserver_chaps are parted by spaces and read name>password>address>on or
  // off. They cover a free address, a fixed one, a disabled user, an address that does not parse
  // and a password with a quote.
  void SetUp() override {
    Servers::SetUp();
    nvset_all({"pppoeserver_enabled=1", "pppoeradius_enabled=0", "pppoeserver_interface=br0",
               "lan_ipaddr=192.168.1.1", "pppoeserver_mtu=1492", "pppoeserver_mru=1492",
               "pppoeserver_lcpechoint=10", "pppoeserver_lcpechofail=3", "pppoeserver_idle=600",
               "pppoeserver_sessionlimit=2", "pppoeserver_clcount=20", "pppoeserver_pool=192.168.1.100",
               "filter=on",
               "pppoeserver_chaps=bob>pw>0.0.0.0>on alice>s3>192.168.1.120>on carol>x>0.0.0.0>off "
               "mal\"x>y>1.2.3.4;rm>on dave>o'k>0.0.0.0>on"});
  }
};

TEST_F(PppoeServer, FilesRulesAndStop) {
  box.recorder("pppoe-server", {.stay_alive = true});
  auto r = box.service({"pppoeserver", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/pppoeserver/pppoe-server-options"),
                                  "golden/pppoe-server-options"));
  EXPECT_EQ(box.read_file("/tmp/pppoeserver/chap-secrets"),
            "'bob' * 'pw' *\n'alice' * 's3' 192.168.1.120\n'dave' * 'o\\'k' *\n");
  EXPECT_TRUE(contains(box.syslog(), "1.2.3.4;rm")) << box.syslog();
  EXPECT_EQ(box.mode_of("/tmp/pppoeserver/chap-secrets"), 0600u);
  EXPECT_EQ(box.mode_of("/tmp/pppoeserver"), 0755u);
  EXPECT_EQ(box.mode_of("/tmp/pppoeserver/ip-up.sh"), 0700u);
  expect_pppd_accepts("/tmp/pppoeserver/pppoe-server-options");
  // The settings show up in the arguments: the session limit of 2 after -x, the client count of 20
  // after -N and the first pool address after -R.
  EXPECT_EQ(box.recorded("pppoe-server").back(),
            (Args{"pppoe-server", "-k", "-I", "br0", "-L", "192.168.1.1", "-i", "-x", "2", "-N", "20", "-R",
                  "192.168.1.100", "-X", "/var/run/pppoeserver.pid", "-O", "/tmp/pppoeserver/pppoe-server-options"}));
  std::string fw = sh("iptables -S FORWARD");
  // In iptables ppp+ matches any interface whose name starts with ppp, so one pair of rules covers
  // the server's links.
  EXPECT_TRUE(contains(fw, "-A FORWARD -i ppp+ -j ACCEPT")) << fw;
  EXPECT_TRUE(contains(fw, "-A FORWARD -o ppp+ -j ACCEPT")) << fw;

  // Link scripts, as pppd runs them.
  Env env = {{"PPPD_PID", "77"}, {"PEERNAME", "bob"}, {"CONNECT_TIME", "30"}, {"BYTES_SENT", "100"},
             {"BYTES_RCVD", "200"}};
  // Tabs part the columns, which are time, bytes sent, bytes received and name. This order differs
  // from the PPTP file, which starts with the name.
  box.write_file("/tmp/pppoe_peer.db", "5\t\t5\t\t5\t\tbobby\n");
  for (const char *shell : {"/bin/sh", "/bin/dash"}) {
    auto up = link_script(shell, "/tmp/pppoeserver/ip-up.sh", env);
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(contains(sh("iptables -S INPUT"), "-A INPUT -i ppp0 -j ACCEPT"));
    EXPECT_EQ(box.read_file("/tmp/pppoe_connected"), "77\tppp0\t192.168.1.201\tbob\n");
    auto down = link_script(shell, "/tmp/pppoeserver/ip-down.sh", env);
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(box.read_file("/tmp/pppoe_connected"), "");
    EXPECT_FALSE(contains(sh("iptables -S INPUT"), "ppp0"));
  }
  // The file is not reset between the shells, so both rounds add up: 30 twice is 60, 100 twice is
  // 200 and 200 twice is 400. Bytes are kept as they are here, not divided by 1024.
  EXPECT_EQ(box.read_file("/tmp/pppoe_peer.db"), "5\t\t5\t\t5\t\tbobby\n60\t\t200\t\t400\t\tbob\n");

  box.service({"pppoeserver", "stop"});
  EXPECT_FALSE(box.exists("/tmp/pppoeserver/pppoe-server-options"));
  EXPECT_FALSE(box.exists("/tmp/pppoeserver/ip-up.sh"));
  EXPECT_FALSE(contains(sh("iptables -S FORWARD"), "ppp+")) << sh("iptables -S FORWARD");
}

TEST_F(PppoeServer, PppWanRadiusAndOtherInterface) {
  box.recorder("pppoe-server", {.stay_alive = true});
  nvset_all({"wan_proto=pppoe", "pppoeradius_enabled=1", "pppoeserver_authserverip=10.0.0.9",
             "pppoeserver_authserverport=1812", "pppoeserver_acctserverport=1813", "pppoeserver_sharedkey=k1",
             "pppoeserver_authserverip_backup=0.0.0.0", "pppoeserver_interface=ixp0", "ixp0_ipaddr=10.5.0.1"});
  box.service({"pppoeserver", "start"});
  // With a PPPoE uplink the WAN is a ppp device as well, and a ppp+ rule would match it too. The
  // rules are therefore made in ip-up for the one interface in $1.
  EXPECT_FALSE(contains(sh("iptables -S FORWARD"), "ppp+"));
  std::string up = box.read_file("/tmp/pppoeserver/ip-up.sh");
  EXPECT_TRUE(contains(up, "iptables -I FORWARD -i \"$1\" -j ACCEPT\niptables -I FORWARD -o \"$1\" -j ACCEPT\n"));
  std::string opts = box.read_file("/tmp/pppoeserver/pppoe-server-options");
  EXPECT_TRUE(contains(opts, "\nnoktune\n")) << opts;
  EXPECT_TRUE(contains(opts, "radius-config-file /tmp/pppoeserver/radius/radiusclient.conf\n")) << opts;
  std::string rc = box.read_file("/tmp/pppoeserver/radius/radiusclient.conf");
  EXPECT_TRUE(contains(rc, "authserver 10.0.0.9:1812\nacctserver 10.0.0.9:1813\n")) << rc;
  EXPECT_EQ(box.read_file("/tmp/pppoeserver/radius/servers"), "10.0.0.9 k1\n");
  // Word 5 is the value after -L. It comes from ixp0_ipaddr because the server now listens on
  // ixp0; lan_ipaddr serves br0.
  EXPECT_EQ(box.recorded("pppoe-server").back()[5], "10.5.0.1");
  expect_pppd_accepts("/tmp/pppoeserver/pppoe-server-options");

  nvset_all({"pppoeserver_authserverip_backup=10.0.0.10", "pppoeserver_authserverport_backup=1812",
             "pppoeserver_acctserverport_backup=1813", "pppoeserver_sharedkey_backup=k2"});
  box.service({"pppoeserver", "start"});
  rc = box.read_file("/tmp/pppoeserver/radius/radiusclient.conf");
  // Primary and backup share one line, parted by a comma, while the servers file gives each its
  // own line with its own key.
  EXPECT_TRUE(contains(rc, "authserver 10.0.0.9:1812, 10.0.0.10:1812\nacctserver 10.0.0.9:1813, 10.0.0.10:1813\n"));
  EXPECT_EQ(box.read_file("/tmp/pppoeserver/radius/servers"), "10.0.0.9 k1\n10.0.0.10 k2\n");
}

TEST_F(PppoeServer, BookkeepingMatchesWholeFields) {
  box.write_file("/tmp/pppoe_connected", "12\tppp1\t10.0.0.3\tbobby\n123\tppp2\t10.0.0.4\tbob\n");
  box.write_file("/tmp/pppoe_uptime", "bobby 100\nbob 50\n");
  // The pid 12 removes the first row of the connected file although its name is bobby, and the
  // name bob removes the second row of the uptime file. A prefix match would also have taken pid
  // 123 and bobby.
  EXPECT_EQ(box.service({"delpppoeconnected", "main", "12", "bob"}).status, 0);
  EXPECT_EQ(box.read_file("/tmp/pppoe_connected"), "123\tppp2\t10.0.0.4\tbob\n");
  EXPECT_EQ(box.read_file("/tmp/pppoe_uptime"), "bobby 100\n");
  // Fewer words, or words that do not parse: nothing changes.
  for (const Args &a : std::vector<Args>{{"addpppoeconnected", "main", "1", "ppp0"},
                                         {"addpppoeconnected", "main", "x;y", "ppp0", "10.0.0.1", "z"},
                                         {"addpppoeconnected", "main", "9", "ppp0", "10.0.0.1", "a\nb"},
                                         {"addpppoetime", "main", "bob", "1", "2"},
                                         {"addpppoetime", "main", "bob", "$(reboot)", "2", "3"},
                                         {"delpppoeconnected", "main", "-1", "bob"}})
    EXPECT_NE(box.service(a).status, 0) << a[2];
  EXPECT_EQ(box.read_file("/tmp/pppoe_connected"), "123\tppp2\t10.0.0.4\tbob\n");
  // Both addpppoetime calls were refused, so the totals file must not even have been created.
  EXPECT_FALSE(box.exists("/tmp/pppoe_peer.db"));
}

TEST_F(Servers, PppoeRelay) {
  nvset_all({"pppoerelay_enable=1", "wan_ifname=ixp1"});
  box.service({"pppoerelay", "start"});
  // Compares the whole list of runs, which also shows that the relay was started exactly once.
  EXPECT_EQ(box.recorded("pppoe-relay"), (std::vector<Args>{{"pppoe-relay", "-S", "ixp1", "-C", "br0"}}));
  nvset("pppoerelay_enable=0");
  box.service({"pppoerelay", "start"});
  EXPECT_EQ(box.recorded("pppoe-relay").size(), 1u);
}

}  // namespace
}  // namespace ppptest

namespace ppptest {
namespace {

// The router's own pptpd, as the start configured it, accepts a pptp client
// from the ISP side and hands the settings' addresses to its pppd.
TEST(RealPptpd, AcceptsAClientFromTheIsp) {
  sbx::Sandbox box, isp;
  for (const char *cmd : {"insmod", "rmmod", "startservice", "stopservice", "ledtool"}) box.recorder(cmd);
  // pptpd itself is not recorded and really runs. Its pppd is, so the test can read the words that
  // pptpd passes to it.
  box.recorder("pppd", {}, {"/usr/sbin/pppd"});
  box.link("ixp1", isp, "eth0");
  ASSERT_EQ(box.run("ip addr add 192.0.2.10/24 dev ixp1 && ip link set ixp1 up").status, 0);
  ASSERT_EQ(isp.run("ip addr add 192.0.2.1/24 dev eth0 && ip link set eth0 up").status, 0);
  for (const char *kv : {"pptpd_enable=1", "pptpd_radius=0", "pptpd_forcemppe=0", "pptpd_mtu=1436",
                         "pptpd_mru=1436", "dnsmasq_enable=1", "lan_ipaddr=192.168.1.1",
                         "lan_netmask=255.255.255.0", "pptpd_bcrelay=0", "pptpd_conn=4", "pptpd_lip=192.168.1.1",
                         "pptpd_rip=192.168.1.200-203", "pptpd_auth=bob * pw *", "wan_wins=0.0.0.0"})
    box.set(kv);
  auto r = box.service({"pptpd", "start"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With --nolaunchpppd the client talks over its standard input and output instead of starting a
  // pppd. The timeout bounds the call, and its status is ignored because just the server's side is
  // checked.
  isp.run("timeout 4 pptp 192.0.2.10 --nolaunchpppd </dev/null >/dev/null 2>&1");
  bool launched = false;
  // pptpd starts pppd in its own time, so this polls for up to 25 times 200 ms, about five
  // seconds.
  for (int i = 0; i < 25 && !launched; i++) {
    launched = !box.recorded("pppd").empty();
    if (!launched) usleep(200000);
  }
  std::string log = box.syslog();
  EXPECT_TRUE(contains(log, "Client 192.0.2.1 control connection started")) << log;
  // Has to be an ASSERT, since runs[0] below would not exist without a recorded pppd.
  ASSERT_TRUE(launched) << log;
  std::string words;
  const auto runs = box.recorded("pppd");
  for (const std::string &w : runs[0]) words += w + " ";
  EXPECT_TRUE(contains(words, "/tmp/pptpd/options.pptpd")) << words;
  // Local and remote address as pppd expects them, the remote one being the first of the range
  // 200-203.
  EXPECT_TRUE(contains(words, "192.168.1.1:192.168.1.200")) << words;
}

}  // namespace
}  // namespace ppptest
