// A router sandbox for IPv6: recorders for the board commands and for the
// three daemons (the real ones kept aside as checkers), br0 as a bridge,
// and the daemons' own checks of the files written.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace ipv6test {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

inline bool contains(const std::string &text, const std::string &needle) {
  return text.find(needle) != std::string::npos;
}

inline std::string trim(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// A system log line of tag ("radvd[12]: text") that holds text.
inline bool logged(const std::string &log, const std::string &tag, const std::string &text) {
  for (const std::string &l : lines_of(log)) {
    size_t at = l.find(" " + tag + "[");
    if (at != std::string::npos && l.find("]: ", at) != std::string::npos &&
        contains(l.substr(l.find("]: ", at)), text))
      return true;
  }
  return false;
}

inline bool wait_until(const std::function<bool()> &pred, int seconds) {
  for (int i = 0; i < seconds * 5; i++) {
    if (pred()) return true;
    usleep(200000);
  }
  return pred();
}

// Each daemon's own verdict on a file: radvd's check mode; the DHCPv6
// daemons have none, so they run in the foreground, where a file they
// take keeps them up (status 124 from timeout) and one they refuse ends
// them at once with status 1.
struct Verdict {
  bool ok;
  std::string out;
};

inline Verdict check_radvd(sbx::Sandbox &box, const std::string &path) {
  auto r = box.run("/usr/sbin/radvd --configtest -C " + path + " 2>&1");
  return {r.status == 0 && contains(r.out, "syntax ok"), r.out};
}

inline Verdict check_dhcp6(sbx::Sandbox &box, const std::string &daemon, const std::string &path,
                           const std::string &ifname) {
  auto r = box.run("timeout 1 /usr/sbin/" + daemon + " -f -c " + path + " " + ifname + " 2>&1");
  return {r.status == 124 && !contains(r.out, "syntax error"), r.out};
}

class Ipv6Box : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *cmd : {"ledtool", "insmod", "rmmod", "modprobe", "vconfig", "startservice", "stopservice"})
      box.recorder(cmd);
    for (const char *d : {"dhcp6c", "dhcp6s", "radvd", "smartdns"}) box.recorder(d);
    ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up"
                      " && ip link add br1 type bridge && ip link add wlan0 type veth peer name wlan0p"
                      " && ip link add eth1 type veth peer name eth1p && ip link set eth1 up && ip link set eth1p up")
                  .status,
              0);
    // The daemons' control keys, as the firmware image carries them.
    ASSERT_EQ(box.run("mkdir -p /etc/wide-dhcpv6 && head -c 32 /dev/urandom | base64 > /etc/wide-dhcpv6/dhcp6sctlkey"
                      " && chmod 600 /etc/wide-dhcpv6/dhcp6sctlkey")
                  .status,
              0);
  }
  void set_all(const std::vector<std::string> &kvs) {
    for (const std::string &kv : kvs) box.set(kv);
  }
  std::string nvget(const std::string &k) { return trim(box.get(k)); }
  std::string sh(const std::string &line) { return box.run(line).out; }
  sbx::Sandbox box;
};

}  // namespace ipv6test
