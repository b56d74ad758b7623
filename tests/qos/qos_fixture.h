// The shaper in the sandbox: tc, iptables and ip6tables run for real behind
// recorders that log their words; "insmod imq" stands in for the module
// with two IFB devices and the WAN port's ingress redirected into imq0.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/sandbox.h"

namespace qos_test {

using Settings = std::vector<std::pair<std::string, std::string>>;
using Vec = std::vector<std::string>;

// The newline ending the text adds no empty element, but a blank line inside it does: "a\n\nb\n"
// gives "a", "", "b". Empty text gives an empty vector.
inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}
inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
// Counts lines, not occurrences: a line with two hits adds one. Since each line is searched alone,
// ^ and $ in the pattern anchor to that line, and a pattern spanning two lines can't match.
inline int count_matching(const std::string &text, const std::string &re) {
  int n = 0;
  std::regex r(re);
  for (const std::string &l : lines_of(text)) n += std::regex_search(l, r);
  return n;
}
// Words aren't quoted, so one holding a space reads like two.
inline std::string joined(const Vec &v) {
  std::string s;
  for (const std::string &w : v) s += (s.empty() ? "" : " ") + w;
  return s;
}

// The module stand-in: what "insmod imq" would make on the router.
inline std::string imq_stand_in(const std::string &wan) {
  // Other module names leave at once with success. A repeated load finds the ingress qdisc in
  // place, so its add fails and && skips the filter; otherwise every start would stack another
  // redirect.
  return "[ \"$1\" = imq ] || exit 0\n"
         "ip link add imq0 type ifb 2>/dev/null\n"
         "ip link add imq1 type ifb 2>/dev/null\n"
         "/usr/sbin/tc qdisc add dev " + wan + " handle ffff: ingress 2>/dev/null &&\n"
         "/usr/sbin/tc filter add dev " + wan + " parent ffff: protocol all prio 1 u32 match u32 0 0 "
         "action mirred egress redirect dev imq0\n";
}

class Shaper : public ::testing::Test {
 protected:
  sbx::Sandbox sb;

  // Each test gets a fresh fixture, so these settings are the baseline a test then overrides. A
  // derived fixture that replaces eth1 must run this first.
  void SetUp() override {
    sb.recorder("insmod", {.side_effect = imq_stand_in("eth1")});
    for (const char *c : {"rmmod", "modprobe", "ifconfig", "wrtbwmon", "vconfig"}) sb.recorder(c);
    sb.recorder("tc", {.pass_through = "/usr/sbin/tc"});
    sb.recorder("iptables", {.pass_through = "/usr/sbin/iptables"});
    sb.recorder("ip6tables", {.pass_through = "/usr/sbin/ip6tables"});
    ASSERT_EQ(sb.run("ip link set lo up && ip link add eth1 type veth peer name eth1p && "
                     "ip link set eth1 up && ip link set eth1p up && ip link add br0 type bridge")
                  .status,
              0);
    set({{"wan_proto", "dhcp"}, {"wan_ifname", "eth1"}, {"wan_ipaddr", "203.0.113.5"}, {"lan_ifname", "br0"},
         {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}, {"sfe", "0"}, {"ipv6_enable", "0"},
         {"wshaper_enable", "1"}, {"wshaper_dev", "WAN"}, {"wshaper_uplink", "2000"},
         {"wshaper_downlink", "8000"}, {"qos_type", "0"}, {"svqos_aqd", "sfq"}, {"svqos_pkts", ""},
         {"svqos_svcs", ""}, {"svqos_macs", ""}, {"svqos_ips", ""}, {"svqos_devs", ""}});
  }

  // Keys left out keep their value, so a test looping over cases must reset whatever an earlier
  // case changed.
  void set(const Settings &kv) {
    for (const auto &[k, v] : kv) sb.set(k, v);
  }
  sbx::Result qos(const char *method) { return sb.service({"qos", method}); }
  std::string classes(const std::string &dev) { return sb.run("tc class show dev " + dev).out; }
  std::string qdiscs(const std::string &dev) { return sb.run("tc qdisc show dev " + dev).out; }
  std::string mangle(bool v6 = false) { return sb.run(std::string(v6 ? "ip6" : "ip") + "tables -t mangle -S").out; }
  // Recorded vectors of tool, each as one line of words (argv[0] left out).
  std::vector<std::string> calls(const std::string &tool) {
    // The program name is dropped so patterns can start with ^ at the first argument; tests
    // reading sb.recorded directly find that argument at index 1.
    std::vector<std::string> out;
    for (Vec v : sb.recorded(tool)) {
      v.erase(v.begin());
      out.push_back(joined(v));
    }
    return out;
  }
  // Counts attempts, including those the kernel refused, and adds up over repeated starts until
  // the log is removed: a rule added once per start counts 2 after two.
  int count_calls(const std::string &tool, const std::string &re) {
    int n = 0;
    std::regex r(re);
    for (const std::string &c : calls(tool)) n += std::regex_search(c, r);
    return n;
  }
};

}  // namespace qos_test
