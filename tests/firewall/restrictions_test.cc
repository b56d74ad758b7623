// Access restrictions in the sandbox: the rules of the 20 groups in the
// restore file (golden) and in the kernel, /tmp/.rule and /tmp/crontab
// (each checked by Debian's crontab -n), the filter command against the
// real lan2wan chain, the schedule sync, the nDPI test and hostile settings.
//
// Local time is chosen with TZ: an offset puts the sandbox's clock at the
// hour a case needs, whatever the day.
#include <gtest/gtest.h>
#include <time.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;
using Env = std::map<std::string, std::string>;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string matching(const std::string &text, const std::string &re) {
  std::string out;
  std::regex r(re);
  for (const std::string &l : lines_of(text))
    if (std::regex_search(l, r)) out += l + "\n";
  return out;
}

int count_matching(const std::string &text, const std::string &re) {
  return static_cast<int>(lines_of(matching(text, re)).size());
}
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A TZ under which local time is now hour:MM (the minutes run on).
std::string tz_at_hour(int hour) {
  time_t t = time(nullptr);
  tm u;
  gmtime_r(&t, &u);
  int offset = hour - u.tm_hour;  // local = UTC + offset
  if (offset > 12) offset -= 24;
  if (offset < -12) offset += 24;
  return "LOC" + std::to_string(-offset);
}

const char *restriction_lines = "^-A (lan2wan|grp_|advgrp_)";
const char *group_lines = "^-A (grp_|advgrp_)";
// Lines of extensions this kernel or Debian's iptables lacks.
const char *missing_extensions = "-m (webstr|ipp2p|ndpi|layer7) |--mac-destination";

class Restrictions : public ::testing::Test {
 protected:
  sbx::Sandbox sb;

  void SetUp() override {
    for (const char *c : {"insmod", "rmmod", "modprobe", "vconfig", "wrtbwmon", "ifconfig"}) sb.recorder(c);
    ASSERT_EQ(sb.run("ip link set lo up && ip link add eth1 type veth peer name eth1p && "
                     "ip link add br0 type bridge")
                  .status,
              0);
    for (const auto &[k, v] : Settings{
             {"wk_mode", "gateway"}, {"filter", "on"}, {"log_enable", "0"}, {"ipv6_enable", "0"}, {"sfe", "0"},
             {"wan_proto", "dhcp"}, {"wan_ifname", "eth1"}, {"wan_ipaddr", "203.0.113.5"}, {"lan_ifname", "br0"},
             {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}, {"http_lanport", "80"}})
      sb.set(k, v);
  }

  void set(const Settings &kv) {
    for (const auto &[k, v] : kv) sb.set(k, v);
  }

  std::string build(int hour = 12) {
    sb.exec({"/sbin/service", "firewall", "start"}, {{"TZ", tz_at_hour(hour)}});
    return sb.read_file("/tmp/.ipt");
  }

  std::string filter_rules() { return sb.run("iptables-save -t filter | grep -v '^#'").out; }

  ::testing::AssertionResult crontab_ok() {
    sbx::Result r = sb.run("crontab -n /tmp/crontab");
    if (r.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.out << r.err << sb.read_file("/tmp/crontab");
  }

  // The kernel holds every restriction line of the file but those of the
  // missing extensions, and nothing else.
  void expect_kernel_has_the_rest(const std::string &ipt) {
    std::string want;
    std::regex missing(missing_extensions);
    for (const std::string &l : lines_of(matching(ipt, restriction_lines)))
      if (!std::regex_search(l, missing)) want += l + "\n";
    std::string have = matching(filter_rules(), restriction_lines);
    EXPECT_EQ(count_matching(have, "."), count_matching(want, ".")) << "file:\n" << want << "kernel:\n" << have;
    EXPECT_FALSE(contains(sb.syslog(), "error:")) << sb.syslog();
  }
};

// The edge cases of each kind of group in one build, at local noon.
TEST_F(Restrictions, GroupsSchedulesAndTheirFiles) {
  set({
      {"filter_rule1", "$STAT:1$NAME:macs$DENY:1$$"},
      {"filter_mac_grp1", "00:11:22:33:44:55 bad-mac"},
      {"filter_rule2", "$STAT:2$NAME:services$DENY:0$$"},
      {"filter_tod2", "22:00 06:00 1-5"},
      {"filter_ip_grp2", "10-20 0-0 5 192.168.1.100-192.168.1.103 0.0.0.0-0.0.0.0"},
      {"filter_port_grp2", "ftp<&nbsp;>ping<&nbsp;>facebook<&nbsp;>youtube<&nbsp;>bittorrent<&nbsp;>"
                           "tls-obsolete-version<&nbsp;>no-such-service<&nbsp;>"},
      {"filter_rule3", "$STAT:1$IF:br0 eth2$$"},
      {"filter_tod3", "0:0 23:59 1-5"},
      {"filter_dport_grp3", "tcp:80-80 both:1000-1100 disable:1-2 udp:70000-1"},
      {"filter_rule4", "$STAT:2$$"},
      {"filter_tod4", "0:0 23:59 0-6"},
      {"filter_ip_grp4", "40"},
      {"filter_web_host4", "example.com<&nbsp;>https://bad.example.org/x<&nbsp;>"},
      {"filter_web_url4", "ads/<&nbsp;>"},
      {"filter_rule5", "$STAT:2$$"},
      {"filter_ip_grp5", "50"},
      {"filter_port_grp5", "windows-telemetry<&nbsp;>ubnt-telemetry<&nbsp;>ad-telemetry<&nbsp;>"},
      {"filter_p2p_grp5", "1"},
      {"filter_rule6", "$STAT:3$$"},
      {"filter_ip_grp6", "60"},
      {"filter_rule7", "$STAT:1$$"},
      {"filter_tod7", "25:00 06:00 1-9"},
      {"filter_ip_grp7", "70"},
      {"filter_rule14", "$STAT:2$$"},
      {"filter_ip_grp14", "140"},
      {"filter_port_grp14", "ssh<&nbsp;>"},
  });
  std::string noon = sb.exec({"date", "+%w"}, {{"TZ", tz_at_hour(12)}}).out;
  std::string ipt = build(12);
  EXPECT_TRUE(sbx::matches_golden(matching(ipt, group_lines), "golden/restrictions.ipt"));
  // Rule 3's whole-day window is in force on weekdays; 7's schedule is
  // refused, so it has no jump.
  bool weekday_noon = noon >= "1" && noon <= "5";
  EXPECT_EQ(matching(ipt, "^-A lan2wan "), std::string("-A lan2wan -j grp_1\n") +
                                               (weekday_noon ? "-A lan2wan -j grp_3\n" : "") +
                                               "-A lan2wan -j grp_4\n-A lan2wan -j grp_5\n"
                                               "-A lan2wan -j grp_6\n-A lan2wan -j grp_14\n");
  EXPECT_EQ(sb.read_file("/tmp/.rule"), std::string(weekday_noon ? "0,0,1,1," : "0,0,0,1,") +
                                            "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_TRUE(sbx::matches_golden(sb.read_file("/tmp/crontab"), "golden/restrictions.crontab"));
  EXPECT_TRUE(crontab_ok());
  EXPECT_EQ(sb.get("dnsmasq_ms_telemetry"), "1");
  EXPECT_EQ(sb.get("dnsmasq_ubnt_telemetry"), "1");
  EXPECT_EQ(sb.get("dnsmasq_telemetry"), "0");
  std::string log = sb.syslog();
  for (const char *refusal : {"filter_mac_grp1 \"bad-mac\" refused:", "filter_dport_grp3 \"udp:70000-1\" refused:",
                              "filter_tod7 \"25:00 06:00 1-9\" refused:"})
    EXPECT_TRUE(contains(log, refusal)) << refusal << "\n" << log;
  for (const char *missing : {"web content filter unavailable", "peer-to-peer filters unavailable",
                              "nDPI filters unavailable", "destination MAC filters unavailable"})
    EXPECT_TRUE(contains(log, missing)) << missing << "\n" << log;
  expect_kernel_has_the_rest(ipt);

  // At 23:00 the wrapping window of rule 2 is in force on its days, and
  // the whole-day one of rule 3 on its days: the jumps follow the weekday.
  std::string day = sb.exec({"date", "+%w"}, {{"TZ", tz_at_hour(23)}}).out;
  bool weekday = day >= "1" && day <= "5";
  ipt = build(23);
  EXPECT_EQ(contains(ipt, "-A lan2wan -j grp_2\n"), weekday) << day;
  EXPECT_EQ(contains(ipt, "-A lan2wan -j grp_3\n"), weekday) << day;
  EXPECT_EQ(sb.read_file("/tmp/.rule"), std::string(weekday ? "0,1,1,1," : "0,0,0,1,") +
                                            "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
}

// Values that would add or change a rule are left out, each with a log
// line; the rest loads and no other rule appears.
TEST_F(Restrictions, HostileSettingsAddNoRule) {
  const std::string long_host(300, 'h');
  set({
      {"filter_rule1", "$STAT:1$IF:br0 br0\n-A$$"},
      {"filter_mac_grp1", "00:11:22:33:44:55 00:11:22:33:44:55;reboot"},
      {"filter_ip_grp1", "22;_reboot 5-6\"x 7"},
      {"filter_dport_grp1", "tcp:22;reboot-23 tcp:80-80_-j_ACCEPT"},
      {"filter_rule2", "$STAT:2$IF:eth0 -j ACCEPT$$"},
      {"filter_tod2", "25:00 06:00 1-9"},
      {"filter_ip_grp2", "8"},
      {"filter_web_host2", long_host + "<&nbsp;>a\"b<&nbsp;>a\\b<&nbsp;>x\ny<&nbsp;>good.example<&nbsp;>it's a b<&nbsp;>"},
      {"filter_rule3", "$STAT:1$$"},
      {"filter_tod3", "22:00 06:00 1-5\n* * * * * root /bin/sh"},
      {"filter_rule4", "$STAT:1$$"},
      {"filter_tod4", "22:0 6:00 0,2-4"},
  });
  // More schedules, each on its own rule: cron reads the table whatever
  // they hold.
  const char *schedules[] = {"23:59 0:0 6", "7:5 7:5 0-0", "12:00 13:00 1,3,5", "12:00 13:00 *",
                             "12:00 13:00 1-5 * * * * root sh", "12:00 13:00 1-5%", "-1:00 2:00 1",
                             "12:00 13:00 5-1", "1:2 3:4 0,1,2,3,4,5,6", "9:00 17:00 1-5,0"};
  for (int i = 0; i < 10; i++) {
    std::string n = std::to_string(i + 5);
    set({{"filter_rule" + n, "$STAT:1$$"}, {"filter_tod" + n, schedules[i]}});
  }
  std::string ipt = build(12);
  std::string mine = matching(ipt, group_lines);
  EXPECT_TRUE(sbx::matches_golden(mine, "golden/restrictions_hostile.ipt"));
  for (const char *bad : {"reboot", "\"x", "hhhh", "a\"b", "a\\b", "-j ACCEPT -j", "/bin/sh"})
    EXPECT_FALSE(contains(mine, bad)) << bad;
  EXPECT_TRUE(sbx::matches_golden(sb.read_file("/tmp/crontab"), "golden/restrictions_hostile.crontab"));
  EXPECT_TRUE(crontab_ok());
  std::string log = sb.syslog();
  for (const char *refusal :
       {"filter_mac_grp1 \"00:11:22:33:44:55;reboot\" refused:", "filter_ip_grp1 \"22;_reboot\" refused:",
        "filter_ip_grp1 \"5-6\\x22x\" refused:", "filter_dport_grp1 \"tcp:22;reboot-23\" refused:",
        "filter_rule2 \"-j\" refused:", "filter_tod2 \"25:00 06:00 1-9\" refused:",
        "filter_rule1 \"br0\\x0a-A\" refused:", "filter_web_host2 \"a\\x22b\" refused:",
        "filter_tod3 \"22:00 06:00 1-5\\x0a* * * * * root /bin/sh\" refused:"})
    EXPECT_TRUE(contains(log, refusal)) << refusal << "\n" << log;
  expect_kernel_has_the_rest(ipt);
  // A quote and blanks the tool reads inside the double quotes: one word.
  EXPECT_TRUE(contains(filter_rules(), "--string \"it's a b\" --algo bm")) << filter_rules();
}

TEST_F(Restrictions, FilterCommandSwitchesOneJump) {
  set({{"filter_rule1", "$STAT:1$$"}, {"filter_ip_grp1", "10"}, {"filter_rule2", "$STAT:1$$"},
       {"filter_ip_grp2", "20"}, {"filter_rule3", "$STAT:1$$"}, {"filter_tod3", "0:0 23:59 0-6"},
       {"filter_ip_grp3", "30"}});
  build();
  auto jumps = [&] { return matching(filter_rules(), "^-A lan2wan "); };
  ASSERT_EQ(jumps(), "-A lan2wan -j grp_1\n-A lan2wan -j grp_2\n-A lan2wan -j grp_3\n");
  EXPECT_EQ(sb.read_file("/tmp/.rule"), "0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");

  sbx::Result r = sb.exec({"/sbin/filter", "add"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "usage: filter [add|del] number\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"/sbin/filter", "del", "0"},
                                        {"/sbin/filter", "foo", "3"}, {"/sbin/filter", "del", "x"}}) {
    EXPECT_EQ(sb.exec(args).status, 0);
    EXPECT_EQ(jumps(), "-A lan2wan -j grp_1\n-A lan2wan -j grp_2\n-A lan2wan -j grp_3\n");
  }
  EXPECT_EQ(sb.exec({"/sbin/filter", "del", "3"}).status, 0);
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_1\n-A lan2wan -j grp_2\n");
  EXPECT_EQ(sb.read_file("/tmp/.rule"), "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(sb.exec({"/sbin/filter", "add", "2"}).status, 0);
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_2\n-A lan2wan -j grp_1\n");
  EXPECT_EQ(sb.read_file("/tmp/.rule"), "0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(sb.exec({"/sbin/filter", "del", "2"}).status, 0);
  EXPECT_EQ(sb.exec({"/sbin/filter", "del", "2"}).status, 0);  // absent: silent
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_1\n");
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));

  // Without /tmp/.rule the switch leaves lan2wan alone.
  sb.run("rm /tmp/.rule");
  EXPECT_EQ(sb.exec({"/sbin/filter", "add", "3"}).status, 0);
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_1\n");
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));
}

// Switches from cron and restarts at once end with no lock, at most one
// jump per rule and a whole /tmp/.rule.
TEST_F(Restrictions, SwitchesInterleavedWithRestarts) {
  for (int n = 1; n <= 4; n++) {
    std::string s = std::to_string(n);
    set({{"filter_rule" + s, "$STAT:1$$"}, {"filter_ip_grp" + s, s + "0"}});
  }
  build();
  sbx::Result r = sb.run(
      "for i in $(seq 12); do /sbin/filter add $((i % 4 + 1)) & /sbin/filter del $((i % 3 + 1)) & "
      "/sbin/service firewall restart >/dev/null 2>&1 & done; wait");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(sb.exists("/tmp/.fw_lock"));
  std::string rules = filter_rules();
  for (int n = 1; n <= 4; n++)
    EXPECT_LE(count_matching(rules, "^-A lan2wan -j grp_" + std::to_string(n) + "$"), 1) << rules;
  EXPECT_TRUE(std::regex_match(sb.read_file("/tmp/.rule"), std::regex("([01],){20}")));
}

// filtersync at the window's edges: the jumps and tod%d_enabled follow the
// schedules, sfe is touched only when a change is due.
TEST_F(Restrictions, FiltersyncFollowsTheSchedules) {
  // The days at local noon and at 16:00 may differ (the offsets wrap).
  std::string day = sb.exec({"date", "+%w"}, {{"TZ", tz_at_hour(12)}}).out.substr(0, 1);
  std::string later_day = sb.exec({"date", "+%w"}, {{"TZ", tz_at_hour(16)}}).out.substr(0, 1);
  set({{"sfe", "1"}, {"filter_rule1", "$STAT:1$$"}, {"filter_ip_grp1", "10"},
       {"filter_tod1", "10:00 14:00 " + day},  // in force now
       {"filter_rule2", "$STAT:1$$"}, {"filter_ip_grp2", "20"},
       {"filter_tod2", "15:00 18:00 " + later_day},  // not now
       {"filter_rule3", "$STAT:1$$"}, {"filter_ip_grp3", "30"}, {"filter_tod3", "0:0 23:59 0-6"}});
  Env env{{"TZ", tz_at_hour(12)}};
  sb.exec({"/sbin/service", "firewall", "start"}, env);
  EXPECT_TRUE(crontab_ok());
  auto jumps = [&] { return matching(filter_rules(), "^-A lan2wan "); };
  ASSERT_EQ(jumps(), "-A lan2wan -j grp_1\n-A lan2wan -j grp_3\n");
  sb.set("tod2_enabled", "1");  // switched on earlier, out of its window now
  sb.run("iptables -I lan2wan -j grp_2");

  const std::vector<std::string> unload{"rmmod", "fast-classifier"};
  const std::vector<std::string> load{"insmod", "shortcut-fe"};
  auto count = [&](const char *cmd, const std::vector<std::string> &first) {
    int n = 0;
    for (const auto &a : sb.recorded(cmd)) n += a.size() > 1 && a[0] == first[0] && a[1] == first[1];
    return n;
  };
  const int unloads = count("rmmod", unload), loads = count("insmod", load);

  sbx::Result r = sb.exec({"/sbin/service", "filtersync", "main"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sb.get("tod1_enabled"), "1");
  EXPECT_FALSE(sb.has("tod2_enabled"));
  EXPECT_FALSE(sb.has("tod3_enabled"));
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_1\n-A lan2wan -j grp_3\n");
  EXPECT_EQ(sb.read_file("/tmp/.rule"), "1,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  // A change was due: the fast path was stopped around it and started again.
  EXPECT_EQ(count("rmmod", unload), unloads + 1);
  EXPECT_EQ(count("insmod", load), loads + 1);

  // Nothing due: no change and sfe left alone.
  r = sb.exec({"/sbin/service", "filtersync", "main"}, env);
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_1\n-A lan2wan -j grp_3\n");
  EXPECT_EQ(count("rmmod", unload), unloads + 1);
  EXPECT_EQ(count("insmod", load), loads + 1);

  // At 16:00 rule 1 has ended and rule 2 begun.
  r = sb.exec({"/sbin/service", "filtersync", "main"}, {{"TZ", tz_at_hour(16)}});
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_2\n-A lan2wan -j grp_3\n");
  EXPECT_FALSE(sb.has("tod1_enabled"));
  EXPECT_EQ(sb.get("tod2_enabled"), "1");

  // Without /tmp/.rule, nothing.
  sb.run("rm /tmp/.rule");
  r = sb.exec({"/sbin/service", "filtersync", "main"}, env);
  EXPECT_EQ(jumps(), "-A lan2wan -j grp_2\n-A lan2wan -j grp_3\n");
  EXPECT_EQ(sb.get("tod2_enabled"), "1");
}

TEST_F(Restrictions, NdpiTestReportsEachProtocol) {
  sbx::Result r = sb.service({"test_ndpi", "start"});
  EXPECT_TRUE(contains(r.err, "error in facebook\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "error in bittorrent\n")) << r.err;
  EXPECT_FALSE(contains(r.err, "error in http\n")) << r.err;  // not an nDPI protocol
  EXPECT_FALSE(contains(filter_rules(), "testchain"));
}

}  // namespace
