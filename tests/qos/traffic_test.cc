// Shaping real traffic: the router sandbox's WAN port linked to an ISP
// sandbox running iperf3 servers. Rates are asserted as bands of what
// iperf3 measured (5 s, the first second left out), never as test time.
//
// This kernel's u32 accepts "match mark" and then matches every packet, so
// where a test needs marks to pick classes it replays the recorded mark
// filters as BPF filters (same prio, protocol and class).
#include <regex>

#include "tests/qos/qos_fixture.h"

namespace qos_test {
namespace {

double measured_kbit(const std::string &json) {
  std::smatch m;
  static const std::regex r("\"sum_received\":\\s*\\{[^}]*\"bits_per_second\":\\s*([0-9.eE+]+)");
  if (!std::regex_search(json, m, r)) return -1;
  return std::stod(m[1]) / 1000;
}

class Traffic : public Shaper {
 protected:
  sbx::Sandbox isp;

  void SetUp() override {
    Shaper::SetUp();
    ASSERT_EQ(sb.run("ip link del eth1").status, 0);
    sb.link("eth1", isp, "eth0");
    ASSERT_EQ(sb.run("ip addr add 203.0.113.5/24 dev eth1 && ip link set eth1 up").status, 0);
    ASSERT_EQ(isp.run("ip link set lo up && ip addr add 203.0.113.1/24 dev eth0 && ip link set eth0 up && "
                      "iperf3 -s -D -p 5201 && iperf3 -s -D -p 5202")
                  .status,
              0);
    ASSERT_EQ(sb.run("busybox ping -c 1 -W 5 203.0.113.1").status, 0);
  }

  // "iperf3 -c" from the router; extra e.g. "-R" (download).
  std::string iperf_cmd(int port, const std::string &extra) {
    return "iperf3 -c 203.0.113.1 -p " + std::to_string(port) + " -t 5 -O 1 -J " + extra;
  }
  double iperf(int port, const std::string &extra = "") { return measured_kbit(sb.run(iperf_cmd(port, extra)).out); }

  // Every recorded mark filter of dev again, with BPF doing the mark match.
  void replay_as_bpf(const std::string &dev) {
    ASSERT_EQ(sb.run("/usr/sbin/tc filter del dev " + dev).status, 0);
    std::regex r("^filter add dev " + dev + " protocol (\\S+) parent 1: prio (\\d+) u32 match mark 0x([0-9a-f]+) "
                 "0x([0-9a-f]+) flowid (\\S+)$");
    for (const std::string &c : calls("tc")) {
      std::smatch m;
      if (!std::regex_match(c, m, r)) continue;
      std::string prog = "5,32 0 0 4294963220,84 0 0 " + std::to_string(std::stoul(m[4], nullptr, 16)) +
                         ",21 0 1 " + std::to_string(std::stoul(m[3], nullptr, 16)) + ",6 0 0 4294967295,6 0 0 0";
      ASSERT_EQ(sb.run("/usr/sbin/tc filter add dev " + dev + " protocol " + m[1].str() + " parent 1: prio " +
                       m[2].str() + " bpf bytecode '" + prog + "' flowid " + m[5].str())
                    .status,
                0)
          << c;
    }
  }

  long class_packets(const std::string &dev, const std::string &id) {
    std::string out = sb.run("tc -s class show dev " + dev).out;
    std::smatch m;
    std::regex r("class htb " + id + " [^\\n]*\\n Sent \\d+ bytes (\\d+) pkt");
    return std::regex_search(out, m, r) ? std::stol(m[1]) : -1;
  }
};

TEST_F(Traffic, UploadAndDownloadReachTheirRatesAndStopFreesThem) {
  set({{"wshaper_uplink", "2000"}, {"wshaper_downlink", "8000"}});
  ASSERT_EQ(qos("start").status, 0);
  double up = iperf(5201), down = iperf(5201, "-R");
  EXPECT_GE(up, 2000 * 0.8);
  EXPECT_LE(up, 2000 * 1.05);
  EXPECT_GE(down, 8000 * 0.8);
  EXPECT_LE(down, 8000 * 1.05);
  ASSERT_EQ(qos("stop").status, 0);
  double free_up = iperf(5201), free_down = iperf(5201, "-R");
  EXPECT_GT(free_up, up * 10);
  EXPECT_GT(free_down, down * 10);
}

TEST_F(Traffic, ServiceLevelsShareTheUplinkByPriority) {
  set({{"wshaper_uplink", "4000"}, {"svqos_svcs", "fast tcp 5201 10 | slow tcp 5202 40 |"}});
  ASSERT_EQ(qos("start").status, 0);
  replay_as_bpf("eth1");
  auto r = sb.run("(" + iperf_cmd(5201, "") + " > /tmp/fast.json &) ; " + iperf_cmd(5202, "") +
                  " > /tmp/slow.json; sleep 1; while pgrep -x iperf3 >/dev/null; do sleep 0.2; done");
  double fast = measured_kbit(sb.read_file("/tmp/fast.json")), slow = measured_kbit(sb.read_file("/tmp/slow.json"));
  EXPECT_GE(fast, 2 * slow) << fast << " " << slow;
  EXPECT_GE(fast + slow, 4000 * 0.8);
  EXPECT_LE(fast + slow, 4000 * 1.05);
  // The service's mark is on its connection.
  std::string ct = sb.run("conntrack -L -p tcp --dport 5201 2>/dev/null").out;
  EXPECT_TRUE(contains(ct, "mark=20971520")) << ct;  // level 10 at bit 21
  EXPECT_GT(class_packets("eth1", "1:10"), 100);
  EXPECT_GT(class_packets("eth1", "1:40"), 10);
}

TEST_F(Traffic, ClientUploadCeiling) {
  set({{"wshaper_uplink", "4000"}, {"svqos_ips", "203.0.113.5 1000 0 0 0 |"}});
  ASSERT_EQ(qos("start").status, 0);
  replay_as_bpf("eth1");
  double up = iperf(5201);
  EXPECT_GE(up, 1000 * 0.8);
  EXPECT_LE(up, 1000 * 1.05);
  EXPECT_GT(class_packets("eth1", "1:213"), 100);
}

TEST_F(Traffic, SmallPacketsGoToTheTopClass) {
  ASSERT_EQ(qos("start").status, 0);
  sb.run("busybox ping -c 3 203.0.113.1; bash -c 'echo > /dev/tcp/203.0.113.1/9'");
  EXPECT_EQ(class_packets("eth1", "1:100"), 0);  // without the rules, u32 sends all to the first class it tries
  set({{"svqos_pkts", "ICMP |SYN |"}});
  ASSERT_EQ(qos("start").status, 0);
  sb.run("busybox ping -c 3 203.0.113.1");
  EXPECT_EQ(class_packets("eth1", "1:100"), 3);
  sb.run("bash -c 'echo > /dev/tcp/203.0.113.1/9'");  // a SYN, answered by a reset
  EXPECT_EQ(class_packets("eth1", "1:100"), 4);
}

}  // namespace
}  // namespace qos_test
