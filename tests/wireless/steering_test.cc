// Band steering: ubus, usteerd and wland are recorders; the configuration
// the steering daemon is handed is read back from the recorded ubus call by
// jq, and the security LEDs from the recorded ledtool calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

class Steering : public ::testing::Test {
 protected:
  void SetUp() override {
    box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
    box.fixture("/sys/class/ieee80211/phy1/index", "1\n");
    for (const char *r : {"ubus", "usteerd"}) box.recorder(r);
  }
  void steer(const std::string &ifname, const std::string &ssid) {
    for (const char *k : {"_80211k", "_80211v", "_usteer"}) box.set(ifname + k, "1");
    box.set(ifname + "_ssid", ssid);
  }
  void set_all(const std::vector<std::string> &kvs) {
    for (const std::string &kv : kvs) box.set(kv);
  }
  // The JSON of the recorded set_config call; fails the test without one.
  std::string handed_config() {
    for (const Args &a : box.recorded("ubus"))
      if (a.size() == 5 && a[1] == "call" && a[2] == "usteer" && a[3] == "set_config") return a[4];
    ADD_FAILURE() << "no set_config call";
    return "";
  }
  std::string jq(const std::string &filter, const std::string &json) {
    auto r = box.run("jq -c " + filter, json);
    EXPECT_EQ(r.status, 0) << r.err << json;
    return r.out;
  }
  sbx::Sandbox box;
};

TEST_F(Steering, WaitsForEachHostapdThenHandsTheConfigurationToTheDaemon) {
  steer("wlan0", "home");
  steer("wlan1", "home");
  ASSERT_EQ(box.service({"usteer", "start"}).status, 0);
  std::vector<Args> ubus = box.recorded("ubus");
  ASSERT_EQ(ubus.size(), 4u);
  EXPECT_EQ(ubus[0], (Args{"ubus", "-t", "10", "wait_for", "hostapd.wlan0"}));
  EXPECT_EQ(ubus[1], (Args{"ubus", "-t", "10", "wait_for", "hostapd.wlan1"}));
  EXPECT_EQ(ubus[2], (Args{"ubus", "-t", "10", "wait_for", "usteer"}));
  EXPECT_EQ(box.recorded("usteerd"), (std::vector<Args>{{"usteerd", "-i", "br0", "-s", "-v", "1"}}));
  // Two radios with one SSID steer one network.
  EXPECT_EQ(jq("'.ssid_list'", handed_config()), "[\"home\"]\n");
}

// The data model's keys in order, each with its default.
TEST_F(Steering, UnsetSettingsGiveTheDefaultsInTheDaemonsKeyOrder) {
  steer("wlan0", "home");
  ASSERT_EQ(box.service({"usteer", "start"}).status, 0);
  EXPECT_EQ(jq(".", handed_config()),
            "{\"syslog\":true,\"debug_level\":1,\"ipv6\":false,\"local_mode\":false,\"sta_block_timeout\":30000,"
            "\"local_sta_timeout\":120000,\"local_sta_update\":1000,\"max_neighbor_reports\":6,\"max_retry_band\":6,"
            "\"seen_policy_timeout\":30000,\"measurement_report_timeout\":120000,\"load_balancing_threshold\":0,"
            "\"band_steering_threshold\":0,\"remote_update_interval\":1000,\"remote_node_timeout\":50,"
            "\"assoc_steering\":false,\"min_connect_snr\":0,\"min_snr\":15,\"min_snr_kick_delay\":5000,"
            "\"steer_reject_timeout\":60000,\"roam_process_timeout\":5000,\"roam_scan_snr\":20,\"roam_scan_tries\":6,"
            "\"roam_scan_timeout\":60000,\"roam_scan_interval\":15000,\"roam_trigger_snr\":15,"
            "\"roam_trigger_interval\":180000,\"roam_kick_delay\":100,\"signal_diff_threshold\":12,"
            "\"initial_connect_delay\":0,\"load_kick_enabled\":false,\"load_kick_threshold\":75,"
            "\"load_kick_delay\":10000,\"load_kick_min_clients\":10,\"load_kick_reason_code\":5,"
            "\"band_steering_interval\":120000,\"band_steering_min_snr\":20,\"link_measurement_interval\":30000,"
            "\"budget_5ghz\":5,\"prefer_5ghz\":false,\"prefer_he\":false,\"interfaces\":[\"br0\"],"
            "\"ssid_list\":[\"home\"],"
            "\"event_log_types\":[\"auth_req_deny\",\"assoc_req_deny\",\"load_kick_client\",\"signal_kick\"]}\n");
}

TEST_F(Steering, SettingsReplaceTheDefaultsAndARefusedOneKeepsIt) {
  struct Case {
    std::vector<std::string> settings;
    const char *filter;
    const char *value;
  } cases[] = {
      {{"usteer_min_snr=22"}, ".min_snr", "22"},
      {{"usteer_debug_level=3"}, ".debug_level", "3"},
      {{"usteer_prefer_5ghz=1"}, ".prefer_5ghz", "true"},
      {{"usteer_local_mode=1"}, ".local_mode", "true"},
      {{"usteer_ipv6=1", "ipv6_enable=0"}, ".ipv6", "false"},
      {{"usteer_ipv6=1", "ipv6_enable=1"}, ".ipv6", "true"},
      {{"usteer_ipv6=0", "ipv6_enable=1"}, ".ipv6", "false"},
      {{"usteer_roam_scan_snr=20\"}"}, ".roam_scan_snr", "20"},
      {{"usteer_load_kick_enabled=yes"}, ".load_kick_enabled", "false"},
  };
  steer("wlan0", "home");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.settings[0]);
    box.run("rm -f /sbx/log/ubus.log");
    set_all(c.settings);
    ASSERT_EQ(box.service({"usteer", "start"}).status, 0);
    const std::string json = handed_config();
    EXPECT_EQ(jq(c.filter, json), std::string(c.value) + "\n");
    EXPECT_EQ(jq("'keys_unsorted|length'", json), "44\n");
  }
  EXPECT_NE(box.syslog().find("usteer_roam_scan_snr \"20\\x22}\" refused"), std::string::npos) << box.syslog();
  EXPECT_NE(box.syslog().find("usteer_load_kick_enabled \"yes\" refused"), std::string::npos) << box.syslog();
}

// SSIDs are JSON strings, compared by their value: a quote, a backslash or
// non-ASCII text stays itself, and one network is listed once.
TEST_F(Steering, SsidsStayThemselvesAndAreListedOnce) {
  const std::string odd = "caf\xc3\xa9 \"quoted\" back\\slash /x";
  steer("wlan0", odd);
  steer("wlan1", odd);
  set_all({"wlan1_vifs=wlan1.1 wlan1.2", "wlan1.1_mode=ap", "wlan1.2_mode=ap"});
  steer("wlan1.1", "guest");
  steer("wlan1.2", odd);
  ASSERT_EQ(box.service({"usteer", "start"}).status, 0);
  const std::string json = handed_config();
  EXPECT_EQ(box.run("jq -j '.ssid_list[0]'", json).out, odd);
  EXPECT_EQ(box.run("jq -j '.ssid_list[1]'", json).out, "guest");
  EXPECT_EQ(jq("'.ssid_list|length'", json), "2\n");
}

TEST(SteeringChoice, OnlyInterfacesWithRoamingAidsAndSteeringOnAreSteered) {
  struct Case {
    const char *name;
    std::vector<std::string> settings;
    const char *ssids;  // nullptr: the daemon is not started
  } cases[] = {
      {"802.11k off", {"wlan0_80211k=0"}, nullptr},
      {"802.11v unset", {"wlan0_80211v="}, nullptr},
      {"steering off", {"wlan0_usteer=0"}, nullptr},
      {"radio disabled", {"wlan0_net_mode=disabled"}, nullptr},
      {"mode disabled", {"wlan0_mode=disabled"}, nullptr},
      {"steering off, a virtual interface on", {"wlan0_usteer=0", "wlan0_vifs=wlan0.1"}, "[\"guest\"]"},
      {"a virtual interface disabled", {"wlan0_vifs=wlan0.1", "wlan0.1_mode=disabled"}, "[\"home\"]"},
      {"a virtual interface without 802.11v", {"wlan0_vifs=wlan0.1", "wlan0.1_80211v=0"}, "[\"home\"]"},
      {"the radio's aids off hide its virtual interfaces", {"wlan0_80211k=0", "wlan0_vifs=wlan0.1"}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sbx::Sandbox one;
    one.fixture("/sys/class/ieee80211/phy0/index", "0\n");
    for (const char *r : {"ubus", "usteerd"}) one.recorder(r);
    for (const char *k : {"wlan0_80211k=1", "wlan0_80211v=1", "wlan0_usteer=1", "wlan0_ssid=home", "wlan0.1_80211k=1",
                          "wlan0.1_80211v=1", "wlan0.1_usteer=1", "wlan0.1_ssid=guest"})
      one.set(k);
    for (const std::string &kv : c.settings) one.set(kv);
    ASSERT_EQ(one.service({"usteer", "start"}).status, 0);
    if (!c.ssids) {
      EXPECT_TRUE(one.recorded("usteerd").empty());
      EXPECT_TRUE(one.recorded("ubus").empty());
      continue;
    }
    std::string json;
    for (const Args &a : one.recorded("ubus"))
      if (a.size() == 5 && a[1] == "call") json = a[4];
    EXPECT_EQ(one.run("jq -c .ssid_list", json).out, std::string(c.ssids) + "\n");
  }
}

TEST_F(Steering, TheDebugCopyIsWrittenOnlyWithDebugOn) {
  steer("wlan0", "home");
  for (const char *debug : {"", "0", "1"}) {
    SCOPED_TRACE(debug);
    box.run("rm -f /sbx/log/ubus.log /tmp/usteer.json");
    box.set("usteer_debug", debug);
    ASSERT_EQ(box.service({"usteer", "start"}).status, 0);
    const std::string json = handed_config();
    if (std::string(debug) == "1") {
      EXPECT_EQ(box.read_file("/tmp/usteer.json"), json);
    } else {
      EXPECT_FALSE(box.exists("/tmp/usteer.json"));
    }
  }
}

TEST_F(Steering, TheBusAndTheStatusDaemonStartInTheBackground) {
  box.recorder("ubusd", {.stay_alive = true});
  box.recorder("wland", {.stay_alive = true});
  // A daemon still being started is not yet a running one: each next step
  // waits for it under its name.
  auto running = [&](const char *name) {
    box.run(std::string("for i in $(seq 50); do pidof ") + name + " >/dev/null && break; sleep 0.1; done");
  };
  ASSERT_EQ(box.service({"ubus", "start"}).status, 0);
  ASSERT_EQ(box.service({"wland", "start"}).status, 0);
  running("wland");
  // A second start stops the running wland first.
  ASSERT_EQ(box.service({"wland", "start"}).status, 0);
  running("ubusd");
  for (int i = 0; i < 50 && (box.recorded("wland").size() < 2 || box.recorder_signals("wland").empty()); i++)
    box.run("sleep 0.1");
  EXPECT_EQ(box.recorded("ubusd"), (std::vector<Args>{{"ubusd"}}));
  EXPECT_EQ(box.recorded("wland"), (std::vector<Args>{{"wland"}, {"wland"}}));
  EXPECT_EQ(box.recorder_signals("wland"), (std::vector<int>{15}));
  ASSERT_EQ(box.service({"ubus", "stop"}).status, 0);
  EXPECT_EQ(box.recorder_signals("ubusd"), (std::vector<int>{15}));
}

// The security LEDs: both off first, then lit for each radio whose access
// point or any virtual interface is secured.
TEST(SecurityLed, LitForTheRadiosWithASecuredInterface) {
  struct Case {
    const char *name;
    std::vector<std::string> settings;
    std::vector<Args> lit;
  } cases[] = {
      {"open radios", {}, {}},
      {"wpa2 on wlan0", {"wlan0_akm=psk2"}, {{"ledtool", "17", "0"}}},
      {"one word of several", {"wlan1_akm=disabled wpa3-192"}, {{"ledtool", "18", "0"}}},
      {"wep", {"wlan0_akm=wep"}, {{"ledtool", "17", "0"}}},
      {"a word that only contains one", {"wlan0_akm=psk2x"}, {}},
      {"a client radio", {"wlan0_mode=sta", "wlan0_akm=psk2"}, {}},
      {"a secured virtual interface of a client radio", {"wlan0_mode=sta", "wlan0_vifs=wlan0.1", "wlan0.1_akm=owe"},
       {{"ledtool", "17", "0"}}},
      {"a disabled radio", {"wlan1_net_mode=disabled", "wlan1_akm=psk2"}, {}},
      {"both", {"wlan0_mode=wdsap", "wlan0_akm=psk", "wlan1_mode=apup", "wlan1_akm=wpa2-sha384"},
       {{"ledtool", "17", "0"}, {"ledtool", "18", "0"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sbx::Sandbox box;
    box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
    box.fixture("/sys/class/ieee80211/phy1/index", "1\n");
    box.recorder("ledtool");
    for (const std::string &kv : c.settings) box.set(kv);
    ASSERT_EQ(box.service({"ses_led_control", "start"}).status, 0);
    std::vector<Args> expected = {{"ledtool", "17", "1"}, {"ledtool", "18", "1"}};
    expected.insert(expected.end(), c.lit.begin(), c.lit.end());
    EXPECT_EQ(box.recorded("ledtool"), expected);
  }
}

}  // namespace
