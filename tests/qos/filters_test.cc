// What the filter-services table gives QoS: a device record naming a
// filter gets that filter's port rules in its chains (read back from the
// kernel, both families), and a risk service its nDPI risk rule (recorded:
// this kernel has no ndpi match).
#include <cstdio>

#include "tests/qos/qos_fixture.h"

namespace qos_test {
namespace {

// The library's mark of a number as iptables -S prints it.
std::string xmark(unsigned n) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%x/0xffe00000", n << 21);
  return buf;
}

TEST_F(Shaper, DeviceFiltersGiveTheFiltersPorts) {
  // Classes 210, 220, ... in record order, a refused or unknown filter
  // still counting its class.
  struct {
    const char *record;
    const char *dev;
    unsigned cls, svc;  // the client's class, the number its service rules mark
    Vec rules;          // in FILTER_<dev>_IN and _OUT, each family
    bool device_mark, chains;
  } cases[] = {
      {"lan1 0 0 0 10 ssh", "lan1", 210, 211, {"-p tcp -m tcp --dport 22", "-p tcp -m tcp --sport 22"}, false, true},
      {"lan2 0 0 0 40 netbios", "lan2", 220, 223,
       {"-p udp -m udp --dport 137:139", "-p udp -m udp --sport 137:139", "-p tcp -m tcp --dport 137:139",
        "-p tcp -m tcp --sport 137:139"},
       false, true},
      {"lan3 0 0 0 0 nosuch", "lan3", 230, 0, {}, false, true},
      {"lan4 0 0 0 20 facebook", "lan4", 240, 0, {}, false, true},  // matched by name: no port rules
      {"lan5 0 0 0 30 fil;ter", "lan5", 250, 0, {}, false, false},   // refused record: no chains, no classes
      {"lan6 0 0 0 20 none", "lan6", 260, 261, {"-p udp -m udp --dport 53", "-p udp -m udp --sport 53"}, true, true},
  };
  std::string devs;
  for (const auto &c : cases) devs += std::string(c.record) + " |";
  set({{"ipv6_enable", "1"}, {"svqos_devs", devs}, {"svqos_svcs", "dns udp 53 10 |"}});
  ASSERT_EQ(qos("start").status, 0);

  for (bool v6 : {false, true}) {
    const std::string m = mangle(v6);
    for (const auto &c : cases) {
      const std::string ctx = std::string(c.record) + (v6 ? " (v6)" : " (v4)") + "\n" + m;
      for (const char *dir : {"_IN", "_OUT"}) {
        const std::string chain = std::string("FILTER_") + c.dev + dir;
        EXPECT_EQ(count_matching(m, "^-N " + chain + "$"), c.chains ? 1 : 0) << ctx;
        for (const std::string &r : c.rules) {
          EXPECT_EQ(count_matching(m, "^-A " + chain + " " + r + " -j MARK --set-xmark " + xmark(c.svc) + "$"), 1)
              << chain << " " << r << " " << ctx;
        }
        EXPECT_EQ(count_matching(m, "^-A " + chain + " -p "), static_cast<int>(c.rules.size())) << chain << " " << ctx;
        EXPECT_EQ(count_matching(m, "^-A " + chain + " -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark " +
                                        xmark(c.cls + 3) + "$"),
                  c.device_mark ? 1 : 0)
            << chain << " " << ctx;
        EXPECT_EQ(count_matching(m, "^-A " + chain + " -j RETURN$"), c.chains ? 1 : 0) << chain << " " << ctx;
      }
    }
  }
  const std::string up = classes("eth1");
  for (const auto &c : cases)
    EXPECT_EQ(count_matching(up, "^class htb 1:" + std::to_string(c.cls) + " parent 1:1 "),
              c.chains ? 1 : 0)
        << c.record << "\n" << up;
  const std::string log = sb.syslog();
  EXPECT_TRUE(contains(log, "svqos_devs \"nosuch\" refused: no such filter")) << log;
  EXPECT_TRUE(contains(log, "svqos_devs \"fil;ter\" refused")) << log;
  for (const char *tool : {"iptables", "ip6tables"})
    for (const std::string &call : calls(tool)) EXPECT_FALSE(contains(call, ";")) << tool << ": " << call;
}

TEST_F(Shaper, RiskServicesGetTheirRiskRule) {
  struct {
    const char *record;
    const char *rule;  // recorded, after "-t mangle -A SVQOS_SVCS"; nullptr: none
  } cases[] = {
      {"tls-self-signed-certificate risk 0 20", "-m ndpi --proto tls --risk 6 -j MARK --set-mark 0x2800000/0xffe00000"},
      {"dns-suspicious-traffic risk 0 10", "-m ndpi --proto dns --risk 26 -j MARK --set-mark 0x1400000/0xffe00000"},
      {"smb-insecure-version dpirisk 0 40",
       "-m ndpi --proto smbv1 --risk 9 -j MARK --set-mark 0x5000000/0xffe00000"},
      {"facebook risk 0 30", nullptr},           // not a risk: refused
      {"windows-telemetry risk 0 30", nullptr},  // telemetry: port rules only
  };
  for (const char *ipv6 : {"0", "1"}) {
    sb.run("rm -f /sbx/log/*.log");
    std::string svcs;
    for (const auto &c : cases) svcs += std::string(c.record) + " |";
    set({{"ipv6_enable", ipv6}, {"svqos_svcs", svcs}});
    ASSERT_EQ(qos("start").status, 0);
    const bool v6 = std::string(ipv6) == "1";
    int want = 0;
    for (const auto &c : cases) {
      if (!c.rule) continue;
      want++;
      const std::string re = std::string("^-t mangle -A SVQOS_SVCS ") + c.rule + "$";
      EXPECT_EQ(count_calls("iptables", re), 1) << c.record;
      EXPECT_EQ(count_calls("ip6tables", re), v6 ? 1 : 0) << c.record << " ipv6=" << ipv6;
    }
    EXPECT_EQ(count_calls("iptables", "--risk"), want) << ipv6;
    if (!v6) {
      EXPECT_TRUE(calls("ip6tables").empty());
    }
    EXPECT_GE(count_calls("insmod", "^xt_ndpi$"), 1);
    EXPECT_TRUE(contains(sb.syslog(), "svqos_svcs \"facebook\" refused: not an nDPI risk")) << sb.syslog();
  }
}

}  // namespace
}  // namespace qos_test
