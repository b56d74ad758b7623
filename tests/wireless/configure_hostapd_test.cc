// hostapd's start: the instance its pid file names is signalled only when
// that process is a hostapd.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"

namespace {

using Args = std::vector<std::string>;

TEST(LaunchHostapd, APidFileNamingAnotherProcessIsLeftAlone) {
  sbx::Sandbox box;
  sbx::WifiBoard board(box);
  board.phy({.name = "phy0", .index = 0});
  for (const char *kv : {"wlan0_mode=ap", "wlan0_wpa_debug=2"}) box.set(kv);
  // setsid and the redirections detach the sleep from the shell that starts it, so the process
  // outlives that command and its pid can stand in the pid file during the start.
  const std::string pid = box.run("setsid sleep 300 >/dev/null 2>&1 < /dev/null & echo $!").out;
  ASSERT_FALSE(pid.empty());
  box.write_file("/var/run/wlan0_hostapd.pid", pid);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);

  // Signal 0 delivers nothing and only asks whether the process exists, so status 0 means the
  // sleep is still running.
  EXPECT_EQ(box.run("kill -0 " + pid).status, 0) << "the sleep was signalled";
  // wlan0_wpa_debug=2 accounts for -dd and the -f log file; the next test leaves it unset and
  // expects neither.
  EXPECT_EQ(box.recorded("hostapd"), (std::vector<Args>{{"hostapd", "-B", "-P", "/var/run/wlan0_hostapd.pid", "-dd",
                                                         "-f", "/tmp/wlan0_debug", "/tmp/wlan0_hostap.conf"}}));
}

TEST(LaunchHostapd, TheSecondStartOfAnAdhocRadioEndsTheFirst) {
  sbx::Sandbox box;
  sbx::WifiBoard board(box);
  board.phy({.name = "phy0", .index = 0});
  for (const char *kv : {"wlan0_mode=infra", "wlan0_ssid=cell", "wlan0_bridged=0", "wlan0_vifs=wlan0.1",
                         "wlan0.1_mode=ap"})
    box.set(kv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);

  const Args start = {"hostapd", "-B", "-P", "/var/run/wlan0_hostapd.pid", "/tmp/wlan0_hostap.conf"};
  EXPECT_EQ(box.recorded("hostapd"), (std::vector<Args>{start, start}));
  // The first instance had written its pid file and was a hostapd.
  std::vector<int> signals;
  // The signal is recorded some time after the service returns, so this polls up to 100 times at
  // 20 ms, about two seconds.
  for (int i = 0; i < 100 && signals.empty(); i++) {
    signals = box.recorder_signals("hostapd");
    if (signals.empty()) usleep(20000);
  }
  // 15 is SIGTERM. A single entry means one instance was ended, and pidof below shows that another
  // still runs.
  EXPECT_EQ(signals, std::vector<int>{15});
  EXPECT_NE(box.run("pidof hostapd").out, "");
  const std::vector<Args> runs = board.sequence();
  EXPECT_NE(std::find(runs.begin(), runs.end(),
                      Args{"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-B", "-Dnl80211", "-iwlan0",
                           "-c", "/tmp/wlan0_wpa_supplicant.conf"}),
            runs.end());
}

}  // namespace
