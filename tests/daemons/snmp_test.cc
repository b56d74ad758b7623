// snmpd: the file as golden text, served by the real snmpd, which answers
// with the set names and ignores a wrong community; hostile names add no
// directive.
#include "tests/daemons/conf_cases.h"
#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

class Snmp : public DaemonBox {
 protected:
  void SetUp() override {
    keep_checker("snmpd");
    record_daemon("snmpd");
    ASSERT_EQ(box.run("ip link set lo up").status, 0);
  }
  // The real snmpd in the foreground on the written file; its log (errors
  // and warnings on bad lines: "line N: Error", "Warning: Unknown token") goes to /tmp/snmpd.log.
  void serve() {
    ASSERT_EQ(box.run("/tmp/snmpd-check -f -Lo -C -c /tmp/snmpd.conf udp:127.0.0.1:1161 >/tmp/snmpd.log 2>&1 &"
                      " for i in $(seq 50); do grep -q 'NET-SNMP version' /tmp/snmpd.log && break; sleep 0.1; done")
                  .status,
              0);
  }
  std::string get(const std::string &community, const std::string &oid) {
    return box.run("snmpget -m '' -v2c -t 1 -r 0 -Oqv -c '" + community + "' 127.0.0.1:1161 " + oid + " 2>&1").out;
  }
  std::string complaints() {
    return box.run("grep -E 'snmpd.conf: line|Unknown token' /tmp/snmpd.log").out;
  }
};

TEST_F(Snmp, GoldenFileServedByTheRealDaemon) {
  set_all(conf_case("snmpd").settings);
  start("snmp");
  EXPECT_TRUE(sbx::matches_golden(box.read_file("/tmp/snmpd.conf"), "golden/snmpd.conf"));
  EXPECT_EQ(box.mode_of("/tmp/snmpd.conf"), 0600u);
  EXPECT_EQ(box.recorded("snmpd"), (std::vector<Args>{{"snmpd", "-c", "/tmp/snmpd.conf"}}));
  serve();
  EXPECT_EQ(get("public", ".1.3.6.1.2.1.1.5.0"), "\"edge-router\"\n");
  EXPECT_EQ(get("public", ".1.3.6.1.2.1.1.6.0"), "\"Rack 4, Lab\"\n");
  EXPECT_TRUE(contains(get("wrong", ".1.3.6.1.2.1.1.5.0"), "Timeout")) << get("wrong", ".1.3.6.1.2.1.1.5.0");
  EXPECT_EQ(complaints(), "");

  // A running snmpd re-reads the file on SIGHUP instead of a second start.
  box.service({"snmp", "restart"});
  EXPECT_EQ(box.recorded("snmpd").size(), 1u);
  EXPECT_EQ(box.recorder_signals("snmpd"), (std::vector<int>{1}));
}

TEST_F(Snmp, EmptySettingsLeaveTheirLinesOut) {
  set_all({"snmpd_enable=1", "snmpd_rocommunity=public"});
  start("snmp");
  EXPECT_EQ(box.read_file("/tmp/snmpd.conf"),
            "rocommunity public\nsysservices 9\npass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh\n");
  set("snmpd_enable=0");
  start("snmp");
  EXPECT_NE(box.run("busybox pidof snmpd").status, 0);
}

TEST_F(Snmp, HostileValuesAddNoDirective) {
  for (const std::string &v : hostile_values()) {
    box.set("snmpd_syslocation", v);
    box.set("snmpd_sysname", v);
    box.set("snmpd_rocommunity", v);
    set_all({"snmpd_enable=1", "snmpd_syscontact=ops"});
    start("snmp");
    const std::string conf = box.read_file("/tmp/snmpd.conf");
    for (const std::string &l : lines_of(conf)) {
      const std::string word = l.substr(0, l.find(' '));
      EXPECT_TRUE(word == "syslocation" || word == "sysname" || word == "syscontact" || word == "sysservices" ||
                  word == "pass_persist")
          << l;
    }
    EXPECT_FALSE(contains(conf, "rocommunity")) << conf;  // a community is one word
    serve();
    EXPECT_EQ(complaints(), "") << v;
    EXPECT_FALSE(box.exists("/tmp/pwned"));
    box.run("busybox killall snmpd-check; sleep 0.2");
  }
}

}  // namespace
}  // namespace daemontest
