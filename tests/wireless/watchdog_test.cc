// The daemon watchdog against live stand-ins: hostapd and wpa_supplicant
// recorders that write their -P pid file and stay alive under the daemon's
// name, so the watchdog finds them by the pid file and /proc.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"

namespace {

using Args = std::vector<std::string>;

const char *const hostapd_pidfile = "/var/run/wlan0_hostapd.pid";

// The daemon's pid goes to the file after -P, as the real daemons do it.
const char *const writes_pidfile =
    "while [ $# -gt 0 ]; do if [ \"$1\" = -P ]; then echo $SBX_DAEMON_PID > \"$2\"; fi; shift; done";

std::vector<Args> runs_of(sbx::Sandbox &box, const char *name, size_t least) {
  std::vector<Args> runs = box.recorded(name);
  for (int i = 0; i < 50 && runs.size() < least; i++) {
    box.run("sleep 0.1");
    runs = box.recorded(name);
  }
  return runs;
}

class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
    for (const char *d : {"hostapd", "wpa_supplicant"})
      box.recorder(d, {.stay_alive = true, .side_effect = writes_pidfile});
    box.recorder("ifconfig");
    for (const char *kv : {"wlan0_mode=ap", "wlan0_net_mode=mixed"}) box.set(kv);
  }
  // hostapd as the radio configuration starts it; its pid.
  int start_hostapd() {
    box.run(std::string("hostapd -B -P ") + hostapd_pidfile + " /tmp/wlan0_hostap.conf");
    return std::stoi(box.read_file(hostapd_pidfile));
  }
  bool alive(int pid) { return box.run("kill -0 " + std::to_string(pid)).status == 0; }
  // Waits until pid is gone (reaped or a zombie); SIGKILL is not caught,
  // so it is seen this way only.
  bool gone(int pid) {
    for (int i = 0; i < 50; i++) {
      auto r = box.run("awk '{print $3}' /proc/" + std::to_string(pid) + "/stat 2>/dev/null");
      if (r.out.empty() || r.out == "Z\n") return true;
      box.run("sleep 0.1");
    }
    return false;
  }
  // hostapd starts in the background: the runs recorded once there are at
  // least `least` of them, or after a few seconds. A run that is not
  // expected shows anyway in the logged command line, written before the
  // start.
  std::vector<Args> hostapd_runs(size_t least = 0) { return runs_of(box, "hostapd", least); }
  sbx::Sandbox box;
};

// The configuration file of each hostapd launch the log shows, in order.
std::vector<std::string> launched_confs(const std::string &log) {
  std::vector<std::string> confs;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t eol = log.find('\n', pos);
    if (eol == std::string::npos) eol = log.size();
    const std::string line = log.substr(pos, eol - pos);
    if (line.find("hostapd -B -P ") != std::string::npos) confs.push_back(line.substr(line.rfind(' ') + 1));
    pos = eol + 1;
  }
  return confs;
}

const Args relaunch = {"hostapd", "-B", "-P", hostapd_pidfile, "/tmp/wlan0_hostap.conf"};

TEST_F(Watchdog, CheckLeavesALiveHostapdAloneAndRestartsItOnceDead) {
  const int pid = start_hostapd();
  ASSERT_EQ(box.service({"checkhostapd", "start"}).status, 0);
  EXPECT_EQ(box.syslog().find("hostapd -B"), std::string::npos) << box.syslog();
  EXPECT_EQ(hostapd_runs().size(), 1u);
  EXPECT_TRUE(alive(pid));
  EXPECT_TRUE(box.recorder_signals("hostapd").empty());

  box.run("kill -9 " + std::to_string(pid));
  ASSERT_TRUE(gone(pid));
  ASSERT_EQ(box.service({"checkhostapd", "start"}).status, 0);
  std::vector<Args> runs = hostapd_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], relaunch);
  EXPECT_NE(box.syslog().find("daemon on wlan0 with pid " + std::to_string(pid) + " died, restarting...."),
            std::string::npos)
      << box.syslog();
  // The new instance answers the next check, once its pid file is written.
  for (int i = 0; i < 50 && box.read_file(hostapd_pidfile) == std::to_string(pid) + "\n"; i++) box.run("sleep 0.1");
  const size_t launches = box.syslog().find("hostapd -B -P");
  ASSERT_EQ(box.service({"checkhostapd", "start"}).status, 0);
  EXPECT_EQ(box.syslog().find("hostapd -B -P", launches + 1), std::string::npos) << box.syslog();
}

TEST_F(Watchdog, ForcedRestartKillsTheLiveHostapdAndStartsItOnTheSameFile) {
  const int pid = start_hostapd();
  ASSERT_EQ(box.service({"restarthostapd", "start"}).status, 0);
  EXPECT_TRUE(gone(pid));
  // Gone without a signal the stand-in could see: SIGKILL, not a request to
  // end that a wedged daemon might ignore.
  EXPECT_TRUE(box.recorder_signals("hostapd").empty());
  std::vector<Args> runs = hostapd_runs(2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1], relaunch);
  for (int i = 0; i < 50 && box.read_file(hostapd_pidfile) == std::to_string(pid) + "\n"; i++) box.run("sleep 0.1");
  const int now = std::stoi(box.read_file(hostapd_pidfile));
  EXPECT_NE(now, pid);
  EXPECT_TRUE(alive(now));
  EXPECT_NE(box.syslog().find("daemon on wlan0 with pid " + std::to_string(pid) + " is forced to be restarted...."),
            std::string::npos)
      << box.syslog();
}

TEST_F(Watchdog, WithoutAPidFileOnlyTheRestartingModesStartHostapd) {
  struct Case {
    const char *service;
    bool restarts;
  } cases[] = {{"checkhostapd", false}, {"restarthostapd_ifneeded", true}, {"restarthostapd", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.service);
    box.run(std::string("rm -f /sbx/log/hostapd.log ") + hostapd_pidfile);
    ASSERT_EQ(box.service({c.service, "start"}).status, 0);
    EXPECT_EQ(hostapd_runs(c.restarts), c.restarts ? std::vector<Args>{relaunch} : std::vector<Args>{});
  }
}

// A pid file whose number now belongs to another process: that process is
// never signalled, and hostapd counts as dead in every mode.
TEST_F(Watchdog, APidFileNamingALiveSleepNeverSignalsIt) {
  for (const char *service : {"checkhostapd", "restarthostapd_ifneeded", "restarthostapd"}) {
    SCOPED_TRACE(service);
    box.run("rm -f /sbx/log/hostapd.log");
    const int sleeper = std::stoi(box.run("sleep 600 </dev/null >/dev/null 2>&1 & echo $!").out);
    box.write_file(hostapd_pidfile, std::to_string(sleeper) + "\n");
    ASSERT_EQ(box.service({service, "start"}).status, 0);
    EXPECT_EQ(box.run("awk '{print $2, $3}' /proc/" + std::to_string(sleeper) + "/stat").out, "(sleep) S\n");
    std::vector<Args> runs = hostapd_runs(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], relaunch);
    box.run("kill " + std::to_string(sleeper));
  }
}

// The restarted hostapd brings its interfaces up without the addresses of
// the routed ones: those get MTU, queue length and address again.
TEST_F(Watchdog, RoutedInterfacesAreReaddressedAfterARestart) {
  for (const char *kv : {"wlan0_bridged=0", "wlan0_ipaddr=10.0.0.1", "wlan0_netmask=255.255.255.0", "wlan0_mtu=1400",
                         "wlan0_txq=200", "wlan0_vifs=wlan0.1 wlan0.2 bad;name", "wlan0.1_bridged=0",
                         "wlan0.1_ipaddr=10.0.1.1", "wlan0.1_netmask=255.255.0.0", "wlan0.2_bridged=1"})
    box.set(kv);
  ASSERT_EQ(box.service({"restarthostapd_ifneeded", "start"}).status, 0);
  EXPECT_EQ(box.recorded("ifconfig"), (std::vector<Args>{
                                          {"ifconfig", "wlan0", "mtu", "1400"},
                                          {"ifconfig", "wlan0", "txqueuelen", "200"},
                                          {"ifconfig", "wlan0", "10.0.0.1", "netmask", "255.255.255.0", "up"},
                                          {"ifconfig", "wlan0.1", "mtu", "1500"},
                                          {"ifconfig", "wlan0.1", "txqueuelen", "1000"},
                                          {"ifconfig", "wlan0.1", "10.0.1.1", "netmask", "255.255.0.0", "up"},
                                      }));
  EXPECT_NE(box.syslog().find("wlan0_vifs \"bad;name\" refused"), std::string::npos) << box.syslog();
}

TEST_F(Watchdog, ABadAddressIsRefusedAndTheOtherCommandsStillRun) {
  for (const char *kv : {"wlan0_bridged=0", "wlan0_ipaddr=10.0.0.1; reboot", "wlan0_netmask=255.255.255.0"})
    box.set(kv);
  ASSERT_EQ(box.service({"restarthostapd", "start"}).status, 0);
  std::vector<Args> ifc = box.recorded("ifconfig");
  ASSERT_EQ(ifc.size(), 2u);
  EXPECT_EQ(ifc[0][2], "mtu");
  EXPECT_EQ(ifc[1][2], "txqueuelen");
  EXPECT_NE(box.syslog().find("wlan0_ipaddr \"10.0.0.1; reboot\" refused"), std::string::npos) << box.syslog();
}

// A client radio's supplicant: its death means a full reconfiguration of the
// radios (hostapd and wpa_supplicant of a radio start together) and the WAN.
TEST_F(Watchdog, ADeadSupplicantReconfiguresEveryRadioThenTheWan) {
  for (const char *kv : {"wlan0_mode=sta", "wan_proto=disabled", "wan_ifname=ixp1"}) box.set(kv);
  // The WAN start waits for the client interface to exist.
  box.run("ip link add wlan0 type veth peer name wlan0p");
  const int dead = std::stoi(box.run("sh -c 'echo $$'").out);
  box.write_file("/var/run/wlan0_wpa_supplicant.pid", std::to_string(dead) + "\n");
  auto r = box.service({"checkhostapd", "start"});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(box.syslog().find("daemon on wlan0 with pid " + std::to_string(dead) + " died, restarting...."),
            std::string::npos)
      << box.syslog();
  // Every radio torn down, then configured again (its trace lines), then
  // the WAN start in boot mode (its first command).
  const size_t deconf = r.err.find("ath9k deconfigure_single: phy0 wlan0");
  const size_t conf = r.err.find("ath9k configure_single: phy0 wlan0");
  ASSERT_NE(deconf, std::string::npos) << r.err;
  ASSERT_NE(conf, std::string::npos) << r.err;
  EXPECT_LT(deconf, conf);
  EXPECT_EQ(r.err.find("not built"), std::string::npos) << r.err;
  const std::vector<Args> ifconfigs = box.recorded("ifconfig");
  EXPECT_NE(std::find(ifconfigs.begin(), ifconfigs.end(), Args{"ifconfig", "ixp1", "allmulti", "promisc"}),
            ifconfigs.end());
  // The configuration started the supplicant again on its file.
  const std::vector<Args> sup = runs_of(box, "wpa_supplicant", 1);
  ASSERT_EQ(sup.size(), 1u);
  EXPECT_NE(std::find(sup[0].begin(), sup[0].end(), "/tmp/wlan0_wpa_supplicant.conf"), sup[0].end());
  EXPECT_EQ(box.syslog().find("hostapd -B"), std::string::npos) << box.syslog();
}

TEST_F(Watchdog, ALiveSupplicantIsLeftAlone) {
  box.set("wlan0_mode=wdssta");
  box.run("wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -Dnl80211 -iwlan0 -c /tmp/wlan0_wpa_supplicant.conf");
  auto r = box.service({"restarthostapd_ifneeded", "start"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find("configurewifi"), std::string::npos) << r.err;
  EXPECT_EQ(box.recorded("wpa_supplicant").size(), 1u);
  EXPECT_EQ(box.syslog().find("hostapd -B"), std::string::npos) << box.syslog();
}

// A radio the count knows but no mac80211 phy describes (a
// wireless-extensions radio) has each virtual interface checked on its own;
// a mac80211 radio's hostapd serves its virtual ones. wlan0 is disabled and
// not checked at all.
TEST(WatchdogRadios, LegacyVirtualInterfacesAreCheckedOneByOne) {
  struct Case {
    const char *name;
    const char *second_phy;  // the file that makes the second radio known
    std::vector<std::string> confs;
  } cases[] = {
      {"mac80211", "/sys/class/ieee80211/phy1/index", {"/tmp/wlan1_hostap.conf"}},
      {"legacy", "/sys/class/ieee80211/phy-legacy/name",
       {"/tmp/wlan1_hostap.conf", "/tmp/wlan1.1_hostap.conf", "/tmp/wlan1.2_hostap.conf"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sbx::Sandbox box;
    box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
    box.fixture(c.second_phy, "1\n");
    box.recorder("hostapd");
    for (const char *kv : {"wlan0_net_mode=disabled", "wlan0_vifs=wlan0.1", "wlan1_vifs=wlan1.1 wlan1.2"}) box.set(kv);
    ASSERT_EQ(box.service({"restarthostapd_ifneeded", "start"}).status, 0);
    // The launches in the order logged (each before its start); the
    // background starts may reach the recorder in another order.
    EXPECT_EQ(launched_confs(box.syslog()), c.confs) << box.syslog();
    std::vector<std::string> started, expected = c.confs;
    for (const Args &a : runs_of(box, "hostapd", c.confs.size())) started.push_back(a.back());
    std::sort(started.begin(), started.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(started, expected);
  }
}

// On a board: the radios configured as at boot, a client on radio 0 and an
// access point on radio 1. The client's supplicant dies; the check tears
// both radios down, configures them again and boots the WAN, in that order
// across the radio tools and ifconfig, and leaves both daemons running on
// new pids.
TEST(WatchdogBoard, ADeadSupplicantTearsDownConfiguresThenBootsTheWan) {
  sbx::Sandbox box;
  sbx::WifiBoard board{box};
  for (auto [name, index] : {std::pair{"phy0", 0}, {"phy1", 1}})
    board.phy({.name = name, .index = index, .description = "antennas 0x3 0x3\n"});
  // The board's supplicant recorder, alive under its name with its pid file.
  box.recorder("wpa_supplicant",
               {.stay_alive = true, .side_effect = std::string("echo \"$0\" >> /sbx/log/wifi.seq\n") + writes_pidfile});
  for (const char *kv : {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_ssid=uplink", "wlan1_mode=ap",
                         "wlan1_net_mode=mixed", "wlan1_ssid=home", "wan_proto=disabled", "wan_ifname=ixp1"})
    box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
  const char *const sup_pidfile = "/var/run/wlan0_wpa_supplicant.pid", *const ap_pidfile = "/var/run/wlan1_hostapd.pid";
  for (int i = 0; i < 50 && !box.exists(ap_pidfile); i++) box.run("sleep 0.1");
  const std::string sup = box.read_file(sup_pidfile), ap = box.read_file(ap_pidfile);
  ASSERT_FALSE(sup.empty());
  ASSERT_FALSE(ap.empty());
  const size_t at_boot = board.sequence().size();

  box.run("kill -9 " + sup);
  for (int i = 0; i < 50 && box.run("kill -0 " + sup).status == 0; i++) box.run("sleep 0.1");
  ASSERT_EQ(box.service({"checkhostapd", "start"}).status, 0);

  const std::vector<Args> all = board.sequence();
  ASSERT_GT(all.size(), at_boot);
  const std::vector<Args> runs(all.begin() + static_cast<long>(at_boot), all.end());
  auto at = [&runs](const Args &argv, size_t from) {
    return static_cast<size_t>(std::find(runs.begin() + static_cast<long>(std::min(from, runs.size())), runs.end(),
                                         argv) -
                               runs.begin());
  };
  const size_t torn = at({"iw", "wlan0", "del"}, 0);
  const size_t made = at({"iw", "phy0", "interface", "add", "wlan0", "type", "managed"}, torn);
  const size_t client = at({"wpa_supplicant", "-P", sup_pidfile, "-B", "-Dnl80211", "-iwlan0", "-c",
                            "/tmp/wlan0_wpa_supplicant.conf"},
                           made);
  const size_t wan = at({"ifconfig", "ixp1", "allmulti", "promisc"}, client);
  std::string shown;
  for (const Args &a : runs) {
    for (const std::string &w : a) shown += w + " ";
    shown += "\n";
  }
  EXPECT_LT(torn, runs.size()) << shown;
  EXPECT_LT(made, runs.size()) << shown;
  EXPECT_LT(client, runs.size()) << shown;
  EXPECT_LT(wan, runs.size()) << shown;
  EXPECT_LT(at({"iw", "wlan1", "del"}, 0), made) << shown;

  // Both daemons back, each a new process answering to its name.
  for (int i = 0; i < 50 && box.read_file(ap_pidfile) == ap; i++) box.run("sleep 0.1");
  for (auto [file, name, old] : {std::tuple{sup_pidfile, "wpa_supplicant", sup}, {ap_pidfile, "hostapd", ap}}) {
    SCOPED_TRACE(name);
    const std::string now = box.read_file(file);
    EXPECT_NE(now, old);
    EXPECT_EQ(box.run("tr '\\0' ' ' < /proc/" + now.substr(0, now.find('\n')) + "/cmdline | cut -d' ' -f1").out,
              std::string(name) + "\n");
  }
}

// A real hostapd writes its pid file only once it has set its radio up.
// The reconfiguration after a dead supplicant has just started every
// radio's daemons: the access point radio checked after it, its pid file
// still naming the hostapd the reconfiguration stopped, is not restarted a
// second time beside the one starting.
TEST(WatchdogBoard, TheReconfigurationsOwnHostapdIsNotStartedTwice) {
  for (const char *service : {"checkhostapd", "restarthostapd_ifneeded"}) {
    SCOPED_TRACE(service);
    sbx::Sandbox box;
    sbx::WifiBoard board{box};
    for (auto [name, index] : {std::pair{"phy0", 0}, {"phy1", 1}})
      board.phy({.name = name, .index = index, .description = "antennas 0x3 0x3\n"});
    box.recorder("wpa_supplicant", {.stay_alive = true, .side_effect = writes_pidfile});
    box.recorder("hostapd", {.stay_alive = true, .side_effect = std::string("sleep 1; ") + writes_pidfile});
    for (const char *kv : {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_ssid=uplink", "wlan1_mode=ap",
                           "wlan1_net_mode=mixed", "wlan1_ssid=home", "wan_proto=disabled", "wan_ifname=ixp1"})
      box.set(kv);
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    const char *const ap_pidfile = "/var/run/wlan1_hostapd.pid";
    for (int i = 0; i < 50 && !box.exists(ap_pidfile); i++) box.run("sleep 0.1");
    const std::string ap = box.read_file(ap_pidfile);
    ASSERT_FALSE(ap.empty());
    const std::string sup = box.read_file("/var/run/wlan0_wpa_supplicant.pid");
    box.run("kill -9 " + sup);
    for (int i = 0; i < 50 && box.run("kill -0 " + sup).status == 0; i++) box.run("sleep 0.1");

    ASSERT_EQ(box.service({service, "start"}).status, 0);
    for (int i = 0; i < 50 && box.read_file(ap_pidfile) == ap; i++) box.run("sleep 0.1");
    box.run("sleep 1.5");
    EXPECT_EQ(box.syslog().find("daemon on wlan1"), std::string::npos) << box.syslog();
    EXPECT_EQ(box.recorded("hostapd").size(), 2u);
    EXPECT_EQ(box.run("ps -eo args | grep -c '^hostapd '").out, "1\n");
  }
}

}  // namespace

