// service qos start and stop in the sandbox: the class trees read back from
// the kernel, the class filters and leaves as recorded (this kernel lacks
// the leaves and u32's mark match), the mangle chains, the modes and the
// edge cases of the settings.
#include "tests/qos/qos_fixture.h"

namespace qos_test {
namespace {

// "class htb 1:N parent P ... rate R ceil C" of a tc class listing.
bool has_class(const std::string &list, const std::string &id, const std::string &parent, const std::string &rate,
               const std::string &ceil) {
  return count_matching(list, "^class htb " + id + " parent " + parent + " .*rate " + rate + " ceil " + ceil + " ") == 1;
}

TEST_F(Shaper, WanModeBuildsBothTreesAndTheirFilters) {
  ASSERT_EQ(qos("start").status, 0);
  struct {
    const char *dev, *link;
    const char *rates[5];
  } trees[] = {{"eth1", "2Mbit", {"800Kbit", "600Kbit", "300Kbit", "200Kbit", "100Kbit"}},
               {"imq0", "8Mbit", {"3200Kbit", "2400Kbit", "1200Kbit", "800Kbit", "400Kbit"}}};
  const char *ids[] = {"1:100", "1:10", "1:20", "1:30", "1:40"};
  for (const auto &t : trees) {
    std::string list = classes(t.dev);
    EXPECT_EQ(count_matching(list, std::string("^class htb 1:1 root rate ") + t.link + " ceil " + t.link), 1) << list;
    for (int i = 0; i < 5; i++) EXPECT_TRUE(has_class(list, ids[i], "1:1", t.rates[i], t.link)) << t.dev << list;
    EXPECT_TRUE(contains(qdiscs(t.dev), "qdisc htb 1: root")) << qdiscs(t.dev);
  }
  EXPECT_EQ(classes("imq1"), "");
  EXPECT_EQ(sb.get("qos_done"), "1");

  // Five IPv4 class filters each on the port and imq0 in the order of the
  // classes, the mark of each class at the library's bits.
  const char *marks[] = {"0xc800000", "0x1400000", "0x2800000", "0x3c00000", "0x5000000"};
  const char *prios[] = {"15", "13", "11", "9", "3"};
  for (const char *dev : {"eth1", "imq0"})
    for (int i = 0; i < 5; i++)
      EXPECT_EQ(count_calls("tc", std::string("^filter add dev ") + dev + " protocol ip parent 1: prio " + prios[i] +
                                      " u32 match mark " + marks[i] + " 0xffe00000 flowid " + ids[i] + "$"),
                1)
          << dev << " " << ids[i];
  EXPECT_EQ(count_calls("tc", "^filter add .* protocol ipv6 "), 0);
  EXPECT_EQ(count_calls("tc", "^filter add dev imq1 "), 0);
  EXPECT_EQ(count_calls("tc", "^filter add dev eth1 parent 1: protocol ip prio 1 u32 .* flowid 1:100$"), 1);  // acks
  // What arrives from the WAN goes to imq0 (recorded: no IMQ target here),
  // each rule deleted before it is added.
  for (const char *chain : {"INPUT", "FORWARD"})
    for (const char *op : {"-D", "-A"})
      EXPECT_EQ(count_calls("iptables", std::string("^-t mangle ") + op + " " + chain + " -i eth1 -j IMQ --todev 0$"), 1)
          << op << " " << chain;
  // The leaf the kernel lacks: tried under each class, refused and logged,
  // the class left with HTB's default.
  EXPECT_EQ(count_calls("tc", "^qdisc add dev (eth1|imq0) parent 1:[0-9]+ handle [0-9]+: sfq perturb 10$"), 10);
  std::string log = sb.syslog();
  EXPECT_EQ(count_matching(log, "qos.*refused \\(status [0-9]+\\): tc qdisc add dev eth1 parent 1:30 "), 1);
  // Not in this network namespace: logged, and the start went on.
  EXPECT_TRUE(contains(log, "qos[") && contains(log, "cannot set core/default_qdisc: No such file or directory")) << log;
  // Modules one at a time, in order.
  Vec mods;
  for (const Vec &v : sb.recorded("insmod")) mods.push_back(v[1]);
  Vec want = {"imq", "ipt_IMQ", "xt_IMQ", "sch_red", "sch_hfsc", "sch_htb", "sch_sfq", "sch_tbf", "sch_cbq"};
  ASSERT_GE(mods.size(), want.size());
  EXPECT_EQ(Vec(mods.begin(), mods.begin() + static_cast<long>(want.size())), want);
}

TEST_F(Shaper, ModesAndFamiliesGiveTheFilterCounts) {
  struct {
    const char *dev, *ipv6;
    int wan, imq0, imq1;
  } cases[] = {{"WAN", "0", 5, 5, 0}, {"WAN", "1", 10, 10, 0}, {"LAN", "0", 0, 5, 5}, {"LAN", "1", 0, 10, 10}};
  for (const auto &c : cases) {
    sb.run("rm -f /sbx/log/tc.log");
    set({{"wshaper_dev", c.dev}, {"ipv6_enable", c.ipv6}});
    qos("start");
    std::string ctx = std::string(c.dev) + " ipv6=" + c.ipv6;
    EXPECT_EQ(count_calls("tc", "^filter add dev eth1 protocol .* u32 match mark "), c.wan) << ctx;
    EXPECT_EQ(count_calls("tc", "^filter add dev imq0 protocol .* u32 match mark "), c.imq0) << ctx;
    EXPECT_EQ(count_calls("tc", "^filter add dev imq1 protocol .* u32 match mark "), c.imq1) << ctx;
    EXPECT_EQ(count_matching(classes("imq1"), "^class htb 1:(100|10|20|30|40) parent 1:1 "), c.imq1 ? 5 : 0) << ctx;
    if (std::string(c.ipv6) == "1") {
      EXPECT_EQ(count_calls("tc", "^filter add dev imq0 protocol ipv6 parent 1: prio 16 u32 match mark 0xc800000 "), 1)
          << ctx;
    }
  }
}

TEST_F(Shaper, ClientClassesOnEachShapedDevice) {
  // A MAC client (210), an IP client (220) with upload and download
  // ceilings, and a device (230).
  set({{"wshaper_dev", "LAN"},
       {"svqos_macs", "00:11:22:33:44:55 500 0 unused 0 20 |"},
       {"svqos_ips", "192.168.1.50/32 1000 4000 300 10 |"},
       {"svqos_devs", "eth1p 0 1500 0 40 none |"},
       {"svqos_svcs", "ssh tcp 22 100 |"}});
  ASSERT_EQ(qos("start").status, 0);
  std::string up = classes("eth1"), down = classes("imq0"), lan = classes("imq1");
  EXPECT_TRUE(has_class(up, "1:210", "1:1", "125Kbit", "500Kbit")) << up;  // the port's tree, without filters
  EXPECT_EQ(count_calls("tc", "^filter add dev eth1 protocol ip parent 1: prio (15|13|11|9|3) "), 0);
  EXPECT_TRUE(has_class(lan, "1:210", "1:1", "125Kbit", "500Kbit")) << lan;
  EXPECT_TRUE(has_class(lan, "1:211", "1:210", "250Kbit", "500Kbit")) << lan;
  EXPECT_TRUE(has_class(lan, "1:213", "1:210", "125Kbit", "500Kbit")) << lan;
  EXPECT_TRUE(has_class(down, "1:210", "1:1", "2Mbit", "8Mbit")) << down;  // no download ceiling
  EXPECT_TRUE(has_class(down, "1:220", "1:1", "1Mbit", "4Mbit")) << down;
  EXPECT_TRUE(has_class(lan, "1:220", "1:1", "75Kbit", "300Kbit")) << lan;  // i3 on imq1
  EXPECT_TRUE(has_class(down, "1:233", "1:230", "375Kbit", "1500Kbit")) << down;
  EXPECT_EQ(count_calls("tc", "^filter add dev imq1 protocol ip parent 1: prio 2 u32 match mark 0x1aa00000 0xffe00000 "
                              "flowid 1:213$"),
            1);
  EXPECT_EQ(count_matching(sb.syslog(), "refused \\(status [0-9]+\\): tc (class|filter) add"), 0);

  std::string m = mangle();
  EXPECT_TRUE(contains(m, "-A FILTER_IN -m mac --mac-source 00:11:22:33:44:55 -m mark --mark 0x0/0xffe00000 -j MARK "
                          "--set-xmark 0x1aa00000/0xffe00000"))
      << m;
  EXPECT_TRUE(contains(m, "-A FILTER_IN -p tcp -m mac --mac-source 00:11:22:33:44:55 -m tcp --dport 22 -j MARK "
                          "--set-xmark 0x1a600000/0xffe00000"))
      << m;
  for (const char *r : {"-A FILTER_OUT -s 192.168.1.50/32", "-A FILTER_OUT -d 192.168.1.50/32",
                        "-A FILTER_IN -s 192.168.1.50/32", "-A FILTER_IN -d 192.168.1.50/32"})
    EXPECT_TRUE(contains(m, std::string(r) + " -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark 0x1be00000/0xffe00000"))
        << r << "\n" << m;
  EXPECT_TRUE(contains(m, "-A FILTER_IN -i eth1p -j FILTER_eth1p_IN")) << m;
  EXPECT_TRUE(contains(m, "-A FILTER_eth1p_IN -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark 0x1d200000/0xffe00000"))
      << m;
  EXPECT_TRUE(contains(m, "-A FILTER_eth1p_OUT -p tcp -m tcp --sport 22 -j MARK --set-xmark 0x1ce00000/0xffe00000"))
      << m;
  EXPECT_EQ(sb.read_file("/tmp/aqos_macs"), "00:11:22:33:44:55\n");
  EXPECT_EQ(sb.read_file("/tmp/aqos_ips"), "192.168.1.50/32\n");
}

// A bridged device in LAN mode: taken down while its rules go in, up
// again afterwards, matched by physdev.
TEST_F(Shaper, BridgedDeviceInLanMode) {
  ASSERT_EQ(sb.run("ip link set eth1p master br0 && ip link set br0 up").status, 0);
  set({{"wshaper_dev", "LAN"}, {"eth1p_bridged", "1"}, {"svqos_devs", "eth1p 0 0 0 30 |"}});
  ASSERT_EQ(qos("start").status, 0);
  std::string m = mangle();
  EXPECT_TRUE(contains(m, "-A FILTER_IN -m physdev --physdev-in eth1p -j FILTER_eth1p_IN")) << m;
  EXPECT_TRUE(contains(m, "-A FILTER_OUT -m physdev --physdev-out eth1p --physdev-is-bridged -j FILTER_eth1p_OUT")) << m;
  EXPECT_TRUE(contains(m, "-A FILTER_eth1p_OUT -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark 0x1aa00000/0xffe00000"))
      << m;
  EXPECT_EQ(count_calls("iptables", "^-t mangle -A FORWARD -m physdev --physdev-in eth1p -j IMQ --todev 0$"), 1);
  EXPECT_TRUE(contains(sb.run("ip link show eth1p").out, ",UP")) << sb.run("ip link show eth1p").out;
}

TEST_F(Shaper, ServicesAndSmallPackets) {
  set({{"ipv6_enable", "1"},
       {"svqos_svcs", "dns udp 53 10 | web both 8000:8080 30 | bittorrent p2p 0 40 | "
                      "windows-telemetry dpi 0 40 | Gnutella p2p 0 20 |"},
       {"svqos_pkts", "ICMP |ACK |SYN |"}});
  ASSERT_EQ(qos("start").status, 0);
  for (bool v6 : {false, true}) {
    std::string m = mangle(v6);
    EXPECT_EQ(count_matching(m, "^-A SVQOS_SVCS -p udp -m udp --[ds]port 53 -j MARK --set-xmark 0x1400000/0xffe00000$"), 2)
        << m;
    EXPECT_EQ(count_matching(m, "^-A SVQOS_SVCS -p (udp|tcp) -m (udp|tcp) --[ds]port 8000:8080 -j MARK "), 4) << m;
    EXPECT_TRUE(contains(m, "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:64 -j CLASSIFY "
                            "--set-class 0001:0100"))
        << m;
    EXPECT_TRUE(contains(m, v6 ? "-A FILTER_OUT -p ipv6-icmp -j CLASSIFY --set-class 0001:0100"
                               : "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 0001:0100"))
        << m;
    EXPECT_TRUE(contains(m, "-A SVQOS_SVCS -j RETURN")) << m;
  }
  // The router's own matches, as recorded: ipp2p per name (case aside),
  // nothing for the telemetry names.
  EXPECT_EQ(count_calls("iptables", "-A SVQOS_SVCS -p tcp -m ipp2p --bit -j MARK --set-mark 0x5000000/0xffe00000$"), 1);
  EXPECT_EQ(count_calls("ip6tables", "-A SVQOS_SVCS -p tcp -m ipp2p --gnu -j MARK --set-mark 0x2800000/0xffe00000$"), 1);
  EXPECT_EQ(count_calls("iptables", "ndpi"), 0);
}

TEST_F(Shaper, EdgeCasesOfTheSettings) {
  struct {
    const char *name;
    Settings kv;
    bool tree_on_port, tree_on_imq0;
    const char *done;
  } cases[] = {
      {"shaping off", {{"wshaper_enable", "0"}}, false, false, ""},
      {"no separate WAN", {{"wan_proto", "disabled"}, {"wshaper_dev", "LAN"}}, false, true, "1"},
      {"WAN is the bridge", {{"wan_ifname", "br0"}}, false, true, "1"},
      {"client bridge, WAN mode", {{"wlan0_mode", "wet"}}, false, false, ""},
      {"missing uplink", {{"wshaper_uplink", ""}}, false, false, ""},
      {"bad downlink", {{"wshaper_downlink", "8000;reboot"}}, false, false, ""},
      {"hostile WAN name", {{"wan_ifname", "eth1;reboot"}}, false, true, "1"},
  };
  ASSERT_EQ(sb.run("ip link add wlan0 type veth peer name wlan0p").status, 0);
  for (const auto &c : cases) {
    sbx::Sandbox &s = sb;
    s.run("rm -f /sbx/log/*.log; tc qdisc del dev eth1 root; tc qdisc del dev imq0 root");
    s.unset("qos_done");
    set({{"wshaper_enable", "1"}, {"wan_proto", "dhcp"}, {"wan_ifname", "eth1"}, {"wshaper_dev", "WAN"},
         {"wshaper_uplink", "2000"}, {"wshaper_downlink", "8000"}, {"wlan0_mode", "ap"}});
    set(c.kv);
    qos("start");
    EXPECT_EQ(contains(qdiscs("eth1"), "htb 1: root"), c.tree_on_port) << c.name;
    EXPECT_EQ(contains(qdiscs("imq0"), "htb 1: root"), c.tree_on_imq0) << c.name;
    EXPECT_EQ(s.get("qos_done"), c.done) << c.name;
    for (const char *tool : {"tc", "iptables"})
      for (const std::string &call : calls(tool)) EXPECT_FALSE(contains(call, ";")) << c.name << ": " << call;
    EXPECT_EQ(count_calls("tc", "dev (br0|xx)"), 0) << c.name;
  }
  // "br0" as WAN in LAN mode: everything arriving goes to imq1.
  set({{"wan_proto", "disabled"}, {"wshaper_dev", "LAN"}});
  qos("start");
  std::string m = mangle();
  EXPECT_TRUE(contains(m, "-A INPUT -j IMQ --todev 1") || count_calls("iptables", "^-t mangle -A INPUT -j IMQ --todev 1$") == 1)
      << m;
}

TEST_F(Shaper, HfscTreeAsRecorded) {
  set({{"qos_type", "1"}, {"svqos_aqd", "fq_codel"}});
  qos("start");
  EXPECT_EQ(count_calls("tc", "^qdisc add dev eth1 root handle 1: hfsc default 30$"), 1);
  EXPECT_EQ(count_calls("tc", "^class add dev imq0 parent 1:1 classid 1:10 hfsc sc rate 2400kbit ul rate 8000kbit$"), 1);
  EXPECT_EQ(count_calls("tc", "^qdisc add dev imq0 parent 1:40 handle 40: fq_codel$"), 1);
  EXPECT_EQ(count_calls("insmod", "^sch_fq_codel$"), 1);
  EXPECT_FALSE(contains(qdiscs("eth1"), "htb"));
  EXPECT_TRUE(contains(sb.syslog(), "refused (status 2): tc qdisc add dev eth1 root handle 1: hfsc default 30"));
}

TEST_F(Shaper, RepeatedStartsAndStopLeaveOneState) {
  set({{"ipv6_enable", "1"}, {"wshaper_dev", "LAN"}, {"block_loopback", "0"}, {"wanup", "1"},
       {"svqos_ips", "192.168.1.50 1000 4000 0 10 |"}, {"svqos_devs", "eth1p 0 0 0 0 |"},
       {"svqos_svcs", "dns udp 53 10 |"}, {"svqos_pkts", "ICMP |"}});
  qos("start");
  std::string m4 = mangle(false), m6 = mangle(true), up = classes("imq1"), down = classes("imq0");
  qos("start");
  EXPECT_EQ(mangle(false), m4);
  EXPECT_EQ(mangle(true), m6);
  // The loopback mark, deleted before it is added: once after two starts.
  EXPECT_EQ(count_matching(m4, "^-A PREROUTING -d 203.0.113.5/32 ! -i eth1 -j MARK --set-xmark 0x100/0xff00$"), 1) << m4;
  for (const std::string &m : {m4, m6})
    EXPECT_EQ(count_matching(m, "^-A PREROUTING -j CONNMARK --save-mark"), 1) << m;
  EXPECT_EQ(classes("imq1"), up);
  EXPECT_EQ(classes("imq0"), down);
  // The negation as today's iptables reads it, once each family (recorded:
  // the kernel here has no IMQ target).
  for (const char *tool : {"iptables", "ip6tables"}) {
    EXPECT_EQ(count_calls(tool, "^-t mangle -A FORWARD ! -i eth1 ! -o eth1 -j IMQ --todev 1$"), 2) << tool;
    EXPECT_EQ(count_calls(tool, "!eth1"), 0) << tool;
  }

  ASSERT_EQ(qos("stop").status, 0);
  for (const char *dev : {"eth1", "imq0", "imq1"}) EXPECT_FALSE(contains(qdiscs(dev), "htb")) << qdiscs(dev);
  EXPECT_EQ(sb.get("qos_done"), "0");
  // The shaper's own modules; each start also stops the fast path.
  Vec unloads;
  for (const Vec &v : sb.recorded("rmmod"))
    if (v[1].find("shortcut-fe") == std::string::npos && v[1] != "fast-classifier") unloads.push_back(v[1]);
  EXPECT_EQ(unloads, (Vec{"xt_IMQ", "ipt_IMQ", "imq", "sch_codel", "sch_fq_codel", "sch_fq_codel_fast", "sch_cake",
                          "sch_red", "sch_hfsc", "sch_htb", "sch_sfq", "sch_tbf", "sch_cbq"}));
  EXPECT_EQ(mangle(false), m4);  // the chains stay until the next firewall build
  for (const char *f : {"arptables", "ip6tables", "iptables"}) {
    std::string path = std::string("/proc/sys/net/bridge/bridge-nf-call-") + f;
    EXPECT_EQ(sb.read_file(path).substr(0, 1), "0") << path;
  }
}

// The firewall build replaces the mangle table and starts qos again; its
// stop stops qos. Each restart leaves the same chains and tree.
TEST_F(Shaper, FirewallRestartsKeepOneSetOfRules) {
  set({{"ipv6_enable", "1"}, {"wk_mode", "gateway"}, {"filter", "on"}, {"block_loopback", "0"}, {"log_enable", "0"},
       {"http_lanport", "80"}, {"remote_ip_any", "1"}, {"svqos_svcs", "dns udp 53 10 |"},
       {"svqos_ips", "192.168.1.50 1000 4000 0 10 |"}});
  sb.recorder("ebtables");
  sb.service({"firewall", "start"});
  std::string m4 = mangle(false), m6 = mangle(true), tree = classes("eth1");
  EXPECT_EQ(count_matching(m4, "^-A PREROUTING -j FILTER_IN$"), 1) << m4;
  EXPECT_EQ(count_matching(m6, "^-A POSTROUTING -j FILTER_OUT$"), 1) << m6;
  EXPECT_TRUE(contains(tree, "class htb 1:210 ")) << tree;
  for (int i = 0; i < 2; i++) {
    sb.service({"firewall", "restart"});
    EXPECT_EQ(mangle(false), m4);
    EXPECT_EQ(mangle(true), m6);
    EXPECT_EQ(classes("eth1"), tree);
  }
  EXPECT_EQ(sb.get("qos_done"), "1");
}

TEST_F(Shaper, HostileRecordsDropAlone) {
  set({{"svqos_svcs", "ok tcp 80 10 | $(reboot) tcp 81 10 | web;id tcp 82 10 | x tcp 8x;id 10 | y tcp 83 7 | "
                      "z tc`p 84 10 | " + std::string(40, 'a') + " tcp 85 10 | last udp 86 20 |"},
       {"svqos_ips", "10.0.0.1;reboot 1 2 3 10 | 10.0.0.2 1 2 3 10 |"},
       {"svqos_macs", "00:11:22:33:44:5g 1 2 x 3 10 | 00:11:22:33:44:66 1 2 x 3 10 |"},
       {"svqos_devs", "eth1p\nx 0 0 0 0 | eth1p 0 0 0 0 filt|er |"},
       {"svqos_pkts", "ICMP |A;B |SYN |"},
       {"svqos_aqd", "sfq;reboot"}});
  ASSERT_EQ(qos("start").status, 0);
  EXPECT_EQ(count_calls("tc", "^qdisc add dev \\S+ parent "), 0);  // no leaf at all
  EXPECT_TRUE(contains(classes("eth1"), "class htb 1:30 "));
  for (const char *tool : {"tc", "iptables", "ip6tables"})
    for (const std::string &c : calls(tool))
      for (const char *bad : {";", "$(", "`", "\n", "5g"}) EXPECT_FALSE(contains(c, bad)) << tool << ": " << c;
  std::string m = mangle();
  EXPECT_TRUE(contains(m, "--dport 80 -j MARK")) << m;
  EXPECT_TRUE(contains(m, "--dport 86 -j MARK")) << m;
  EXPECT_EQ(count_matching(m, "--dport 8[1-5] "), 0) << m;
  // Refused records keep their class numbers: the good MAC is 220, the good
  // IP 240 (after the two MAC records and the refused IP).
  EXPECT_TRUE(contains(m, "--mac-source 00:11:22:33:44:66 -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark "
                          "0x1be00000/0xffe00000"))
      << m;
  EXPECT_TRUE(contains(m, "-A FILTER_IN -s 10.0.0.2/32 -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark "
                          "0x1e600000/0xffe00000"))
      << m;
  EXPECT_TRUE(contains(m, "--tcp-flags SYN SYN")) << m;
  std::string log = sb.syslog();
  for (const char *r : {"svqos_svcs \"$(reboot)\" refused", "svqos_svcs \"web;id\" refused",
                        "svqos_svcs \"8x;id\" refused", "svqos_svcs \"7\" refused", "svqos_svcs \"tc`p\" refused",
                        "svqos_ips \"10.0.0.1;reboot\" refused", "svqos_macs \"00:11:22:33:44:5g\" refused",
                        "svqos_pkts \"A;B\" refused", "svqos_aqd \"sfq;reboot\" refused"})
    EXPECT_TRUE(contains(log, r)) << r << "\n" << log;
}

// A record short of fields ends its list and counts no class: the IP
// client after it is the first client, 210.
TEST_F(Shaper, ShortRecordEndsItsList) {
  set({{"svqos_macs", "00:11:22:33:44:55 1 2 x 3 | 00:11:22:33:44:66 1 2 x 3 10 |"},
       {"svqos_ips", "10.0.0.9 1000 2000 0 10 |"}});
  ASSERT_EQ(qos("start").status, 0);
  EXPECT_EQ(count_calls("iptables", "--mac-source"), 0);
  EXPECT_EQ(sb.read_file("/tmp/aqos_macs"), "");
  EXPECT_TRUE(contains(mangle(), "-A FILTER_IN -s 10.0.0.9/32 -m mark --mark 0x0/0xffe00000 -j MARK --set-xmark "
                                 "0x1aa00000/0xffe00000"))
      << mangle();
}

TEST_F(Shaper, ClientsPastTheMarkFieldAreRefused) {
  // Classes 210, 220, ...: the field holds numbers up to 2047 and a client
  // uses its class number plus 3, so the client of class 2050 (the 185th)
  // is the first without room.
  std::string ips;
  for (int i = 0; i < 185; i++) ips += "10.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1) + " 0 0 0 0 |";
  set({{"wshaper_dev", "WAN"}, {"svqos_ips", ips}});
  ASSERT_EQ(qos("start").status, 0);
  EXPECT_TRUE(has_class(classes("eth1"), "1:2040", "1:1", "500Kbit", "2Mbit"));
  EXPECT_EQ(count_calls("tc", "match mark 0xff600000 0xffe00000 flowid 1:2043$"), 4);  // 2 devices, 2 families
  EXPECT_EQ(count_matching(classes("eth1"), "^class htb 1:2050 "), 0);
  EXPECT_TRUE(contains(sb.syslog(), "client class 2050 refused: past the mark field"));
  EXPECT_EQ(count_calls("iptables", "10\\.1\\.0\\.185"), 0);
  EXPECT_EQ(count_calls("iptables", "10\\.1\\.0\\.184"), 4);
}

}  // namespace
}  // namespace qos_test
