// A sandbox with the board's Ethernet ports as veth pairs and the board and
// daemon commands of the LAN replaced by recorders.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace lantest {

using Args = std::vector<std::string>;

class LanBox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *cmd : {"gratarp", "ead", "mstpctl", "vconfig", "wl", "killall", "event", "ifenslave", "iwpriv",
                            "insmod", "rmmod", "relayd", "ledtool"})
      box.recorder(cmd);
    box.recorder("cidrroute.sh", {}, {"/etc/cidrroute.sh"});
    // A board without radios or ath11k: the LAN start's radio drivers have
    // nothing to wait for.
    box.set("noath11k", "1");
  }
  void nvset(const std::string &kv) { box.set(kv); }
  std::string nvget(const std::string &k) { return box.get(k); }
  // veth ports named as on the board; the peers stay outside every bridge.
  void ports(const std::vector<std::string> &names) {
    for (const std::string &n : names)
      ASSERT_EQ(box.run("ip link add " + n + " type veth peer name " + n + "-p").status, 0) << n;
  }
  std::string sh(const std::string &line) { return box.run(line).out; }
  std::string master_of(const std::string &ifname) {
    return sh("basename \"$(readlink /sys/class/net/" + ifname + "/master)\" 2>/dev/null | tr -d '\\n'");
  }
  // IFF_UP, whether or not the link has a carrier.
  bool admin_up(const std::string &ifname) {
    return strtoul(box.read_file("/sys/class/net/" + ifname + "/flags").c_str(), nullptr, 16) & 1;
  }
  std::string sysfs(const std::string &path) {
    std::string v = box.read_file(path);
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
    return v;
  }
  sbx::Sandbox box;
};

inline size_t count_of(const std::string &text, const std::string &needle) {
  size_t n = 0;
  for (size_t i = text.find(needle); i != std::string::npos; i = text.find(needle, i + 1)) n++;
  return n;
}

}  // namespace lantest
