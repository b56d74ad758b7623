// The WAN lease arriving while the router's dnsmasq is inside its DHCP ping
// check for a LAN client (3 s in which it does not act on signals), from an
// ISP that answers at once. Two things must hold through every WAN-up: the
// LAN keeps DHCP and DNS (the dnsmasq restarted at WAN-up must not race the
// old one), and nothing from the LAN reaches the ISP with its private source
// address (no forwarding before the rule set with the NAT is in force).
#include "tests/box/box_net.h"
#include "tests/box/capture.h"

namespace boxtest {
namespace {

constexpr int kRounds = 20;
constexpr const char *kWebAddr = "100.64.0.80";

std::string join(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

// The router's log lines about daemons that failed or were killed; all of
// dnsmasq's when there are none.
std::string trouble_lines(const std::string &log) {
  std::string out, all;
  for (const std::string &l : lines_of(log)) {
    if (contains(l, "hanging") || contains(l, "failed") || contains(l, "FAILED") || contains(l, "already in use"))
      out += "    " + l + "\n";
    if (contains(l, "dnsmasq")) all += "    " + l + "\n";
  }
  return out.empty() ? all : out;
}

TEST_F(RouterBox, LeaseArrivesDuringThePingCheck) {
  role(isp, "isp-dhcp start no-ping");
  // The boot's own WAN-up with no client asking yet, so that it cannot fail
  // the set-up; the rounds below are the measured WAN-ups.
  boot_router();
  ASSERT_TRUE(wait_until([&] { return nvget("wanup") == "1"; }, 30)) << router.syslog();
  role(client, "client");
  ASSERT_TRUE(wait_until([&] { return client_leased(); }, 30)) << client.read_file("/tmp/client.log") << router.syslog();
  ASSERT_TRUE(wait_until([&] { return client_gets_page(); }, 20)) << diagnosis();

  packet_capture isp_side(isp.host_pid(), "eth0");
  ASSERT_EQ(isp_side.error(), "");
  // The laptop keeps opening new flows to the ISP: one datagram from a fresh
  // socket every 20 ms, so each gets its own NAT decision.
  client.run("setsid bash -c 'while :; do echo x >/dev/udp/" + std::string(kWebAddr) +
             "/9; sleep 0.02; done' </dev/null >/dev/null 2>&1 &");

  auto ping_check_running = [&] { return !router.run("ip -4 neigh show dev br0 nud incomplete").out.empty(); };
  auto resolves = [&] {
    return contains(client.run("busybox nslookup -type=a www.isp.example 192.168.1.1").out, kWebAddr);
  };

  std::vector<std::string> lost, unnatted, down_unnatted;
  int natted = 0;
  // Notes what reached the ISP from LAN addresses since the last look; the
  // number of packets from the router's WAN address.
  auto note_lan_sources = [&](const std::string &when, std::vector<std::string> &into) {
    const std::string wan_ip = nvget("wan_ipaddr");
    int from_wan = 0;
    for (const auto &[src, seen] : isp_side.take()) {
      if (src.rfind("192.168.1.", 0) == 0)
        into.push_back(when + std::to_string(seen.packets) + " packets from " + src + ", first " + seen.first);
      if (src == wan_ip) from_wan += seen.packets;
    }
    return from_wan;
  };
  auto log_since = [&](size_t from) {
    std::string log = router.syslog();
    return log.erase(0, std::min(from, log.size()));
  };
  auto last_ping = std::chrono::steady_clock::now() - std::chrono::seconds(10);
  for (int round = 1; round <= kRounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string name = "round " + std::to_string(round) + ": ";
    // As the boot leaves it before the first lease: no WAN, the firewall
    // built without one, dnsmasq serving the LAN.
    ASSERT_EQ(router.service({"wan", "stop"}).status, 0);
    ASSERT_EQ(router.service({"firewall", "start"}).status, 0);
    const size_t log_from = router.syslog().size();
    note_lan_sources(name + "taking the WAN down: ", down_unnatted);

    // dnsmasq pings at most 6 new addresses in 30 s; paced so that each
    // round's laptop is pinged for.
    while (std::chrono::steady_clock::now() - last_ping < std::chrono::milliseconds(5200)) usleep(100000);
    // A laptop never seen before asks (a client id of its own, so a new
    // address is picked and pinged); it gives up after about 12 s.
    char id[8];
    snprintf(id, sizeof id, "ff%02x", round);
    client.run("rm -f /tmp/probe.status; setsid sh -c 'busybox udhcpc -f -q -n -i eth0 -s /bin/true -t 12 -T 1 -x 0x3d:" +
               std::string(id) + "; echo $? >/tmp/probe.status' </dev/null >/tmp/probe.log 2>&1 &");
    ASSERT_TRUE(wait_until(ping_check_running, 5)) << "dnsmasq did not ping the new laptop's address\n"
                                                   << log_since(log_from);
    last_ping = std::chrono::steady_clock::now();

    // The lease arrives now, the ISP answering at once.
    ASSERT_EQ(router.service({"wan_boot", "start"}).status, 0);
    ASSERT_TRUE(wait_until([&] { return nvget("wanup") == "1"; }, 30)) << log_since(log_from);

    bool leased = wait_until([&] { return client.exists("/tmp/probe.status"); }, 30) &&
                  trim(client.read_file("/tmp/probe.status")) == "0";
    bool resolved = wait_until(resolves, 10);
    std::string log = log_since(log_from);
    if (!leased || !resolved) {
      lost.push_back(name + (leased ? "" : "no lease for the new laptop; ") + (resolved ? "" : "no name resolved; ") +
                     "the router's log:\n" + trouble_lines(log));
      // Serving again, so that the next round shows its own WAN-up.
      ASSERT_EQ(router.service({"dnsmasq", "restart"}).status, 0);
      ASSERT_TRUE(wait_until(resolves, 15)) << log_since(log_from);
    }

    natted += note_lan_sources(name, unnatted);
  }

  // The capture sees what the router sends: the laptop's traffic, NATed.
  EXPECT_GT(natted, 0) << "the ISP-side capture saw nothing from the router's WAN address";
  EXPECT_TRUE(lost.empty()) << "fault at WAN-up: the LAN lost DHCP and DNS in " << lost.size() << " of " << kRounds
                            << " rounds (dnsmasq restarted while the old one was in its ping check)\n"
                            << join(lost);
  EXPECT_TRUE(unnatted.empty()) << "fault at WAN-up: forwarded without NAT, the ISP saw a LAN source address in "
                                << unnatted.size() << " of " << kRounds << " rounds\n"
                                << join(unnatted);
  // Not the WAN-up itself, but the same guarantee.
  EXPECT_TRUE(down_unnatted.empty()) << "forwarded without NAT while the WAN was taken down\n" << join(down_unnatted);
}

}  // namespace
}  // namespace boxtest
