// olsrd, wifidog and nodogsplash (none of them in Debian): their files as
// golden texts, the user's own texts as given, and hostile values that add
// no line.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

// Starts the olsrd, wifidog and splashd services in a sandbox and checks the file each leaves
// under /tmp, the command lines caught by the recorders, and the syslog. The fixture records the
// daemons and insmod and sets a bridge and a DHCP WAN, so a test adds just its own settings before
// it calls start. Settings last from one start to the next within a test, so later steps build on
// earlier ones.
class MeshPortals : public DaemonBox {
 protected:
  void SetUp() override {
    for (const char *d : {"olsrd", "wifidog", "nodogsplash"}) record_daemon(d);
    box.recorder("insmod");
    set_all({"lan_ifname=br0", "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0", "wan_proto=dhcp",
             "wan_ifname=eth1"});
  }
  // Lines of a file that do not start with one of the keywords allowed.
  std::string foreign_lines(const std::string &text, const std::vector<std::string> &allowed) {
    std::string out;
    for (const std::string &l : lines_of(text)) {
      bool ok = false;
      // rfind(a, 0) can match at column 0 only, so a keyword further along the line does not
      // excuse it. The match is by prefix: "FirewallRule" also lets "FirewallRuleSet" through.
      for (const std::string &a : allowed) ok |= l.rfind(a, 0) == 0;
      if (!ok) out += l + "\n";
    }
    return out;
  }
};

TEST_F(MeshPortals, OlsrdGoldenFile) {
  set_all(conf_case("olsrd").settings);
  start("olsrd");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/olsrd.conf"), "golden/olsrd.conf"));
  EXPECT_EQ(box.recorded("olsrd"), (std::vector<Args>{{"olsrd"}}));
  // The whole list is compared, so loading a second module, or ipip twice, would fail here.
  EXPECT_EQ(box.recorded("insmod"), (std::vector<Args>{{"insmod", "ipip"}}));
  set("olsrd_conf=DebugLevel 1\nInterface \"eth1\" {}");
  start("olsrd");
  // The setting has no newline at its end; the written file gets one.
  EXPECT_EQ(box.read_file("/tmp/olsrd.conf"), "DebugLevel 1\nInterface \"eth1\" {}\n");
  set("wk_mode=gateway");
  start("olsrd");
  // pidof exits non-zero when nothing runs under the name, so this also covers a daemon left by
  // the two starts above.
  EXPECT_NE(box.run("busybox pidof olsrd").status, 0);
}

TEST_F(MeshPortals, WifidogGoldenFileKeptPrivate) {
  set_all(conf_case("wifidog").settings);
  start("wifidog");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/wifidog/wifidog.conf"), "golden/wifidog.conf"));
  // The file can hold the HTTPD password, so only its owner may read or write it.
  EXPECT_EQ(box.mode_of("/tmp/wifidog/wifidog.conf"), 0600u);
  EXPECT_EQ(box.recorded("wifidog"), (std::vector<Args>{{"wifidog", "-c", "/tmp/wifidog/wifidog.conf"}}));
  EXPECT_FALSE(contains(box.syslog(), "s3cret"));
  set("wd_config=FirewallRuleSet known-users {\n}");
  start("wifidog");
  // The match begins with the brace that closes the block before, so the user's text must follow
  // that block and not land inside it.
  EXPECT_TRUE(contains(box.read_file("/tmp/wifidog/wifidog.conf"), "}\nFirewallRuleSet known-users {\n}\n"));
}

TEST_F(MeshPortals, NodogsplashGoldenFile) {
  set_all(conf_case("nodogsplash").settings);
  // The service is called splashd, while its file is named after nodogsplash.
  start("splashd");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/nodogsplash.conf"), "golden/nodogsplash.conf"));
  EXPECT_TRUE(contains(box.syslog(), "nocatsplash daemon successfully started"));
  // A bad port entry is refused by name in the log, and the daemon still starts.
  EXPECT_TRUE(contains(box.syslog(), "ND_ExcludePorts \"x\" refused"));
}

TEST_F(MeshPortals, HostileValuesAddNoLine) {
  // All three must be switched on, or there would be no written lines to judge.
  set_all({"wk_mode=olsr", "wd_enable=1", "wd_auth=1", "ND_enable=1"});
  const std::vector<std::string> wifidog_keys = {"wd_gwid",   "wd_iface",    "wd_gwport",   "wd_httpdname",
                                                 "wd_maclist", "wd_hostname", "wd_realm",    "wd_username",
                                                 "wd_password", "wd_path",    "wd_messagefile"};
  for (const std::string &v : hostile_values()) {
    for (const char *k : {"olsrd_pollsize", "olsrd_lqlevel", "olsrd_hna", "olsrd_interfaces"}) box.set(k, v);
    for (const std::string &k : wifidog_keys) box.set(k, v);
    for (const char *k : {"ND_ifname", "ND_GatewayName", "ND_GatewayAddr", "ND_StatusPage", "ND_MaxClients",
                          "ND_MACWhiteList", "ND_ExcludePorts"})
      box.set(k, v);
    start("olsrd");
    start("wifidog");
    start("splashd");
    // Free text (a realm, a password, a name) keeps its words in its line.
    const std::vector<std::string> text_lines = {"HTTPDRealm ", "HTTPDUserName ", "HTTPDPassword ", "GatewayName\t"};
    for (const char *f : {"/tmp/olsrd.conf", "/tmp/wifidog/wifidog.conf", "/tmp/nodogsplash.conf"})
      for (const std::string &l : lines_of(box.read_file(f))) {
        bool text = false;
        // The blank or tab that ends each prefix makes it match the full directive name.
        for (const std::string &t : text_lines) text |= l.rfind(t, 0) == 0;
        if (text) {
          // Words such as "evil" may stay in free text, but a brace could open or close a block
          // and # could start a comment.
          EXPECT_EQ(l.find_first_of("{}#"), std::string::npos) << l;
          continue;
        }
        for (const char *bad : {"pwned", "extend", "include", "evil", "hidden"}) EXPECT_FALSE(contains(l, bad)) << l;
      }
    // Quotes and blanks are the realm's, user's and password's own, inside
    // their one line.
    EXPECT_EQ(foreign_lines(box.read_file("/tmp/wifidog/wifidog.conf"),
                            {"ExternalInterface", "AuthServer", "SSLAvailable", "}", "FirewallRule", "    FirewallRule",
                             "HTTPDRealm", "HTTPDUserName", "HTTPDPassword"}),
              "")
        << v;
  }
}

}  // namespace
}  // namespace daemontest
