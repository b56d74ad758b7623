// A router sandbox for the WAN: the WAN port "ixp1" as a veth pair, the
// board and daemon commands the WAN runs replaced by recorders, and small
// helpers for the store, the kernel's state and waiting on callbacks.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace wantest {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

inline bool contains(const std::string &text, const std::string &needle) {
  return text.find(needle) != std::string::npos;
}

inline std::string trim(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

class WanBox : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char *cmd : {"ledtool", "gratarp", "wl", "vconfig", "pppd", "listen", "comgt", "insmod", "rmmod",
                            "modprobe", "startservice", "stopservice"})
      box.recorder(cmd);
    box.recorder("cidrroute.sh", {}, {"/etc/cidrroute.sh"});
    // The factory defaults the WAN relies on.
    nvset_all({"wan_mtu=1500", "mtu_enable=0", "dhcpc_121=1", "ipv6_enable=0"});
    nvset("et0macaddr=00:11:22:33:44:50");
    nvset("lan_ifname=br0");
    nvset("lan_ipaddr=192.168.1.1");
    nvset("lan_netmask=255.255.255.0");
  }
  void nvset(const std::string &kv) { box.set(kv); }
  void nvset_all(const std::vector<std::string> &kvs) {
    for (const std::string &kv : kvs) nvset(kv);
  }
  std::string nvget(const std::string &k) { return trim(box.get(k)); }
  bool nvexists(const std::string &k) { return box.has(k); }
  std::string sh(const std::string &line) { return box.run(line).out; }
  void port(const std::string &name) {
    ASSERT_EQ(
        box.run("ip link add " + name + " type veth peer name " + name + "p && ip link set " + name + "p up").status, 0)
        << name;
  }
  std::string addr_of(const std::string &ifname) { return sh("ip -4 -o addr show dev " + ifname); }
  std::string default_route() { return trim(sh("ip -4 route show default")); }
  std::string mac_of(const std::string &ifname) { return trim(box.read_file("/sys/class/net/" + ifname + "/address")); }
  int mtu_of(const std::string &ifname) { return atoi(box.read_file("/sys/class/net/" + ifname + "/mtu").c_str()); }
  bool udhcpc_running() { return box.run("busybox pidof udhcpc >/dev/null").status == 0; }
  // Polls the store until key holds value; the callbacks run asynchronously.
  bool wait_nv(const std::string &key, const std::string &value, int seconds) {
    for (int i = 0; i < seconds * 5; i++) {
      if (nvget(key) == value) return true;
      usleep(200000);
    }
    return false;
  }
  template <typename F>
  bool wait_until(F pred, int seconds) {
    for (int i = 0; i < seconds * 5; i++) {
      if (pred()) return true;
      usleep(200000);
    }
    return false;
  }
  // The real DHCP client, run by the name "udhcpc" from the recorder
  // directory that comes first on the sandbox's PATH.
  void real_udhcpc() { ASSERT_EQ(box.run("ln -sf /usr/bin/busybox /sbx/rec/udhcpc").status, 0); }
  sbx::Sandbox box;
};

}  // namespace wantest
