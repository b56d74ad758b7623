// A router sandbox for the DNS services: the real dnsmasq, smartdns and
// inadyn are kept aside as checkers before recorders take their names.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace dnstest {

using Args = std::vector<std::string>;

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

inline bool has_line(const std::string &text, const std::string &line) {
  for (const std::string &l : lines_of(text))
    if (l == line) return true;
  return false;
}

// Lines that begin with prefix.
inline std::vector<std::string> lines_with(const std::string &text, const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &l : lines_of(text))
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

// The LAN as the factory sets it up, with one static lease.
inline const std::vector<std::string> &lan_defaults() {
  static const std::vector<std::string> kv = {
      "lan_ifname=br0",        "lan_ipaddr=192.168.1.1", "lan_netmask=255.255.255.0",
      "lan_proto=dhcp",        "dhcpfwd_enable=0",       "dnsmasq_enable=1",
      "dhcp_start=192.168.1.100", "dhcp_num=50",         "dhcp_lease=1440",
      "dns_dnsmasq=1",         "auth_dnsmasq=1",         "wan_proto=dhcp",
      "wan_ifname=eth1",       "static_leasenum=1",
      "static_leases=00:11:22:33:44:55=printer=192.168.1.20=",
  };
  return kv;
}

// A recorder that stays up under the daemon's name.
inline sbx::RecorderOptions daemon() {
  sbx::RecorderOptions o;
  o.stay_alive = true;
  return o;
}

class DnsBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(box.run("cp /usr/sbin/dnsmasq /tmp/dnsmasq-check && cp /usr/sbin/inadyn /tmp/inadyn-check"
                      " && cp /usr/sbin/smartdns /tmp/smartdns-check")
                  .status,
              0);
    box.recorder("dnsmasq", daemon());
    box.recorder("smartdns", daemon());
    box.recorder("dnscrypt-proxy", daemon());
    sbx::RecorderOptions inadyn = daemon();
    // inadyn's check of its file ends at once; only a start stays up.
    inadyn.side_effect = "[ \"$1\" != --check-config ] || kill \"$SBX_DAEMON_PID\"";
    box.recorder("inadyn", inadyn);
    // Files of the firmware image that the forwarder's configuration names.
    box.write_file("/etc/rfc6761.conf", "server=/test/\nserver=/onion/\nserver=/invalid/\n");
    ASSERT_EQ(box.run("cp /usr/share/dnsmasq-base/trust-anchors.conf /etc/trust-anchors.conf").status, 0);
  }

  void set(const std::string &kv) { box.set(kv); }
  void set_all(const std::vector<std::string> &kvs) {
    for (const std::string &kv : kvs) set(kv);
  }
  void unset(const std::string &k) { box.unset(k); }
  std::string get(const std::string &k) { return box.get(k); }
  bool running(const std::string &name) { return box.run("busybox pidof " + name + " >/dev/null").status == 0; }

  std::string dnsmasq_conf() { return box.read_file("/tmp/dnsmasq.conf"); }
  // The real dnsmasq's own check of the file written.
  void expect_dnsmasq_accepts() {
    auto r = box.run("/tmp/dnsmasq-check --test -C /tmp/dnsmasq.conf 2>&1");
    EXPECT_EQ(r.status, 0) << r.out << "\n--- /tmp/dnsmasq.conf:\n" << dnsmasq_conf();
    EXPECT_NE(r.out.find("syntax check OK"), std::string::npos) << r.out;
  }

  sbx::Sandbox box;
};

}  // namespace dnstest
