// The web interface's flags and the daemons that take no file: each runs
// when its setting says so, with the command line it should have.
#include <unistd.h>

#include "tests/daemons/daemons_box.h"

namespace daemontest {
namespace {

class Plain : public DaemonBox {};

TEST_F(Plain, HttpdFlagsFollowTheProtocols) {
  struct Case {
    std::vector<std::string> settings;
    std::vector<Args> started;
  } cases[] = {
      {{"http_enable=1", "https_enable=0", "http_lanport=80"}, {{"httpd", "-n", "-p", "80"}}},
      {{"http_enable=1", "https_enable=1", "http_lanport=8080", "https_lanport=8443"},
       {{"httpd", "-n", "-S", "-p", "8080", "-m", "8443"}}},
      {{"http_enable=0", "https_enable=1", "http_lanport=80", "https_lanport=443"}, {{"httpd", "-S", "-m", "443"}}},
      {{"http_enable=1", "https_enable=0", "http_lanport="}, {{"httpd", "-n"}}},
      {{"http_enable=0", "https_enable=0"}, {}},
      {{"http_enable=1", "http_lanport=80 -S"}, {}},
      {{"http_enable=1", "http_lanport=70000"}, {}},
  };
  for (const Case &c : cases) {
    sbx::Sandbox fresh;
    fresh.recorder("httpd", {.stay_alive = true, .side_effect = "pwd >/tmp/httpd.cwd"});
    fresh.run("mkdir -p /www");
    for (const std::string &kv : c.settings) fresh.set(kv);
    fresh.service({"httpd", "start"});
    EXPECT_EQ(fresh.recorded("httpd"), c.started) << c.settings[0];
    if (!c.started.empty()) {
      EXPECT_EQ(fresh.read_file("/tmp/httpd.cwd"), "/www\n");
    }
  }
}

TEST_F(Plain, DaemonsRunWhenTheirSettingSaysSo) {
  struct Case {
    std::string service, on, off, prog;
    Args argv;
  } cases[] = {
      {"process_monitor", "pmonitor_enable=1", "pmonitor_enable=0", "process_monitor", {"process_monitor"}},
      {"notifier", "warn_enabled=1", "warn_enabled=0", "notifier", {"notifier"}},
      {"wol", "wol_enable=1", "wol_enable=0", "wol", {"wol"}},
      {"iptqueue", "iptqueue_enable=1", "iptqueue_enable=0", "iptqueue", {"iptqueue"}},
      {"nstxd", "nstxd_enable=1", "nstxd_enable=0", "nstxd", {"nstxd"}},
      {"lltd", "lltd_enabled=1", "lltd_enabled=0", "lld2d", {"lld2d", "br0"}},
      {"watchdog", "disable_watchdog=0", "disable_watchdog=1", "watchdog", {"watchdog"}},
      {"ttraff", "ttraff_enable=1", "ttraff_enable=0", "ttraff", {"ttraff"}},
      {"upnp", "upnp_enable=1", "upnp_enable=0", "upnp", {"upnp", "-D", "-W", "eth1"}},
  };
  set_all({"lan_ifname=br0", "wan_proto=dhcp", "wan_ifname=eth1"});
  for (const Case &c : cases) {
    record_daemon(c.prog);
    set(c.off);
    start(c.service);
    EXPECT_TRUE(box.recorded(c.prog).empty()) << c.service;
    set(c.on);
    start(c.service);
    EXPECT_EQ(box.recorded(c.prog), (std::vector<Args>{c.argv})) << c.service;
  }
  record_daemon("resetbutton");
  start("resetbutton");
  EXPECT_EQ(box.recorded("resetbutton"), (std::vector<Args>{{"resetbutton"}}));
}

TEST_F(Plain, EdgeCases) {
  record_daemon("ttraff");
  record_daemon("upnp");
  record_daemon("watchdog");
  // ttraff without a WAN counts only on an interface of its own.
  set_all({"ttraff_enable=1", "wan_proto=disabled"});
  start("ttraff");
  EXPECT_TRUE(box.recorded("ttraff").empty());
  set("ttraff_iface=eth0");
  start("ttraff");
  EXPECT_EQ(box.recorded("ttraff").size(), 1u);
  // upnp: a running one is told to re-read, not started again.
  // (The second start comes once the first daemon runs under its name: a
  // daemon still being started is not yet a running one.)
  auto running = [&](const char *name) {
    box.run(std::string("for i in $(seq 50); do pidof ") + name + " >/dev/null && break; sleep 0.1; done");
  };
  set_all({"wan_proto=dhcp", "wan_ifname=eth1", "upnp_enable=1"});
  start("upnp");
  running("upnp");
  start("upnp");
  EXPECT_EQ(box.recorded("upnp").size(), 1u);
  // The stand-in notes the signal when it arrives, after the start returns.
  for (int i = 0; i < 50 && box.recorder_signals("upnp").empty(); i++) usleep(100000);
  EXPECT_EQ(box.recorder_signals("upnp"), (std::vector<int>{10}));
  // watchdog: one only.
  start("watchdog");
  running("watchdog");
  start("watchdog");
  EXPECT_EQ(box.recorded("watchdog").size(), 1u);
}

}  // namespace
}  // namespace daemontest
