// The router in a box: an ISP sandbox (dnsmasq handing out WAN leases and
// serving DNS for www.isp.example, busybox httpd with the page), the router
// sandbox with its board ports "ixp1" (WAN) and "ixp0" (LAN) as veth pairs,
// and a LAN client running busybox udhcpc. The router boots as the
// firmware's init boots it, from an empty store; its board commands are
// recorders, its network tools and daemons are real. Each part comes from
// sandbox/box-role, which the demo uses too.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sandbox.h"

namespace boxtest {

inline const std::string kRole = std::string(TEST_DATA_DIR) + "/../../sandbox/box-role";
inline const std::string kPage = "hello from www.isp.example\n";

inline bool contains(const std::string &text, const std::string &needle) {
  return text.find(needle) != std::string::npos;
}

inline std::string trim(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline bool has_line(const std::string &text, const std::string &line) {
  for (const std::string &l : lines_of(text))
    if (l == line) return true;
  return false;
}

// Polls pred every 200 ms for at most `seconds`.
inline bool wait_until(const std::function<bool()> &pred, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    usleep(200000);
  }
  return pred();
}

// The last octet of a dotted IPv4 address, -1 when it is none.
inline int last_octet(const std::string &ip) {
  std::smatch m;
  static const std::regex re("^\\d+\\.\\d+\\.\\d+\\.(\\d+)$");
  return std::regex_match(ip, m, re) ? std::stoi(m[1]) : -1;
}

class RouterBox : public ::testing::Test {
 protected:
  void SetUp() override {
    router.link("ixp1", isp, "eth0");
    router.link("ixp0", client, "eth0");
    role(isp, "isp");
    role(router, "router");
  }

  void role(sbx::Sandbox &where, const std::string &args) {
    auto r = where.run("sh " + kRole + " " + args);
    ASSERT_EQ(r.status, 0) << args << "\n" << r.out << r.err;
  }

  // The client is plugged in and asking before the router boots, as a
  // person would have it; then the firmware's init runs its four steps.
  void boot() {
    role(client, "client");
    boot_router();
  }
  void boot_router() {
    for (const char *step : {"devinit", "sysinit", "post_sysinit", "init_start"}) {
      // The board has no ath11k radio and no Atheros PCI card: the radio
      // drivers have nothing to wait for.
      if (std::string_view(step) == "init_start") router.set("noath11k", "1");
      auto r = router.service({step, "start"});
      ASSERT_EQ(r.status, 0) << step << "\n" << r.err;
    }
  }

  std::string nvget(const std::string &key) { return trim(router.get(key)); }
  void nvset(const std::string &kv) { router.set(kv); }

  // What the client's DHCP script noted: "ip=A router=B dns=C".
  std::string lease_field(const std::string &name) {
    std::smatch m;
    std::string lease = client.read_file("/tmp/lease");
    std::regex re("(^| )" + name + "=([^ \n]*)");
    return std::regex_search(lease, m, re) ? std::string(m[2]) : "";
  }
  std::string client_ip() { return lease_field("ip"); }
  bool client_leased() { return !client_ip().empty(); }

  // An HTTP GET with a short bound; the body, or "" when nothing answered.
  static std::string fetch(sbx::Sandbox &from, const std::string &url) {
    auto r = from.exec({"curl", "-s", "--connect-timeout", "2", "-m", "3", url});
    return r.status == 0 ? r.out : "";
  }
  bool client_gets_page() { return fetch(client, "http://www.isp.example/") == kPage; }
  // The address the ISP's web server saw the client's request come from.
  std::string seen_by_isp() { return trim(fetch(client, "http://www.isp.example/cgi-bin/whoami")); }

  // Boots and waits for the first page through the router.
  void boot_until_page() {
    boot();
    ASSERT_TRUE(wait_until([&] { return nvget("wanup") == "1"; }, 30))
        << router.syslog() << isp.read_file("/tmp/isp.log");
    ASSERT_TRUE(wait_until([&] { return client_leased(); }, 30))
        << client.read_file("/tmp/client.log") << router.syslog();
    ASSERT_TRUE(wait_until([&] { return client_gets_page(); }, 20)) << diagnosis();
  }

  std::string saved(const char *table) { return router.run(std::string("iptables-save -t ") + table).out; }

  std::string diagnosis() {
    return "--- router syslog:\n" + router.syslog() + "--- router addresses:\n" + router.run("ip -4 -o addr; ip route").out +
           "--- client lease: " + client.read_file("/tmp/lease") + "--- client resolv.conf:\n" +
           client.read_file("/etc/resolv.conf") + "--- nat:\n" + saved("nat");
  }

  sbx::Sandbox isp;
  sbx::Sandbox router;
  sbx::Sandbox client;
};

}  // namespace boxtest
