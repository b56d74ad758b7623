// One radio (radio 0 on phy4) through configurewifi, case by case: the
// commands a setting must give and must not give, the kernel switches
// written (fixture files read back), the settings stored and the refusals
// logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/support/wifi_board.h"

namespace {

using Args = std::vector<std::string>;

// Runs the configurewifi service once per table row, in a new sandbox with one fake phy, and
// compares the outcome with what the row lists. A row's settings go into the store, the service
// runs, and then the recorded commands, switch files, stored settings, log and hostapd starts are
// checked in turn. File holds a name with its expected text and serves both for files and for
// settings, where path is the key. Rows with malformed values also show that the service still
// succeeds and that no part of a value is run by a shell.
struct File {
  std::string path, content;
};

// Rows name the fields they use, and C++ requires those names in the order declared here, so a new
// field must be placed with that in mind. A list left out is empty and checks nothing, but driver
// and hostapd have defaults that apply to each row that does not set them.
struct EdgeCase {
  // Also becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char *name;
  // Each entry is key=value and is stored unchanged, including newlines, quotes and semicolons in
  // the malformed cases.
  std::vector<std::string> settings;
  std::vector<Args> given;      // runs of iw, iwconfig, ifconfig or wpa_supplicant
  // Useful next to given: mesh_psk2_has_no_mesh_id wants the plain interface add and rejects the
  // same command with mesh_id, which an open mesh would use.
  std::vector<Args> not_given;
  std::vector<File> files;      // content after the run ("" for left as the fixture had it)
  std::vector<File> stored;     // settings after the run
  // Parts of log lines, not whole ones, so an entry can stop before a newline or a long tail:
  // "wlan0_txantenna \"999" covers a value of 300 nines.
  std::vector<std::string> logged;
  // Decides which channel width switch is written: for ath5k the 40 goes to ath5k/chanbw, while
  // the ath9k file keeps its "-".
  const char *driver = "ath9k";
  bool hostapd = true;          // hostapd started on the radio's file
};

// Has to match the phy name the test registers, and has to be defined before the two tables below,
// which build their paths from it while globals are initialised in order.
const std::string dbg = "/sys/kernel/debug/ieee80211/phy4/";
// The kernel switches the radio may write, each a fixture holding "-".
const std::vector<std::string> switches = {
    dbg + "ath9k/chanbw", dbg + "ath5k/chanbw", dbg + "ath9k/ani", dbg + "airtime_flags",
    dbg + "turboqam", dbg + "ath10k/turboqam", dbg + "mt76/turboqam", dbg + "brcmfmac/turboqam",
    "/proc/sys/dev/nss/general/redirect", "/sys/kernel/debug/ieee80211/phy0/ath11k/ext_rx_stats"};

// Widths of 0 and 1 write 2, and 40 is cut to 20 on ath9k but kept on ath5k. For wide channels the
// centre is worked out from the first 20 MHz channel: 5180 at 80 MHz lies 30 above its lowest
// channel centre, giving 5210, and 5500 at 160 MHz gives 5570, which is 70 above. wlan0_fc picks
// the compression: 1 is lzo, 4 is zstd and 7 is off, with a threshold of 512 when none is set. A
// refused threshold turns compression off.
const EdgeCase edge_cases[] = {
    {.name = "distance_0_is_automatic",
     .settings = {"wlan0_distance=0"},
     .given = {{"iw", "phy", "phy4", "set", "distance", "auto"}}},
    {.name = "distance_below_0_is_automatic",
     .settings = {"wlan0_distance=-3"},
     .given = {{"iw", "phy", "phy4", "set", "distance", "auto"}}},
    {.name = "distance_unset_is_500",
     .settings = {},
     .given = {{"iw", "phy", "phy4", "set", "distance", "500"}},
     .stored = {{"wlan0_distance", "500"}}},
    {.name = "chanbw_5_on_ath9k",
     .settings = {"wlan0_channelbw=5"},
     .files = {{dbg + "ath9k/chanbw", "5"}, {dbg + "ath5k/chanbw", "-"}}},
    {.name = "chanbw_0_writes_2", .settings = {"wlan0_channelbw=0"}, .files = {{dbg + "ath9k/chanbw", "2"}}},
    {.name = "chanbw_1_writes_2", .settings = {"wlan0_channelbw=1"}, .files = {{dbg + "ath9k/chanbw", "2"}}},
    {.name = "chanbw_40_on_ath9k_is_20", .settings = {"wlan0_channelbw=40"}, .files = {{dbg + "ath9k/chanbw", "20"}}},
    {.name = "chanbw_40_on_ath5k_is_40",
     .settings = {"wlan0_channelbw=40"},
     .files = {{dbg + "ath5k/chanbw", "40"}, {dbg + "ath9k/chanbw", "-"}, {dbg + "ath9k/ani", "-"}},
     .driver = "ath5k"},
    {.name = "fc_7_is_off",
     .settings = {"wlan0_fc=7", "wlan0_fc_th=100"},
     .given = {{"iw", "dev", "wlan0", "set", "compr", "off"}}},
    {.name = "fc_4_is_zstd",
     .settings = {"wlan0_fc=4", "wlan0_fc_th=1024"},
     .given = {{"iw", "dev", "wlan0", "set", "compr", "zstd", "1024"}}},
    {.name = "fc_1_default_threshold",
     .settings = {"wlan0_fc=1"},
     .given = {{"iw", "dev", "wlan0", "set", "compr", "lzo", "512"}}},
    {.name = "sfe_4_redirect_off", .settings = {"sfe=4"}, .files = {{"/proc/sys/dev/nss/general/redirect", "0"}}},
    {.name = "sfe_5_redirect_on", .settings = {"sfe=5"}, .files = {{"/proc/sys/dev/nss/general/redirect", "1"}}},
    {.name = "sfe_3_redirect_on", .settings = {"sfe=3"}, .files = {{"/proc/sys/dev/nss/general/redirect", "1"}}},
    {.name = "mesh_psk2_has_no_mesh_id",
     .settings = {"wlan0_mode=mesh", "wlan0_akm=psk2", "wlan0_ssid=m", "wlan0_channel=2437"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "mp"},
               {"iw", "dev", "wlan0", "set", "freq", "2437", "HT20"},
               {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-b", "br0", "-B", "-Dnl80211", "-iwlan0",
                "-c", "/tmp/wlan0_wpa_supplicant.conf"}},
     .not_given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "mp", "mesh_id", "m"}},
     .hostapd = false},
    {.name = "mesh_open_has_mesh_id",
     .settings = {"wlan0_mode=mesh", "wlan0_akm=disabled", "wlan0_ssid=m", "wlan0_channel=2437", "wlan0_bridged=0"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "mp", "mesh_id", "m"},
               {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-B", "-Dnl80211", "-iwlan0", "-c",
                "/tmp/wlan0_wpa_supplicant.conf"}},
     .hostapd = false},
    {.name = "mesh_80_plus_80",
     .settings = {"wlan0_mode=mesh", "wlan0_ssid=m", "wlan0_channel=5180", "wlan0_channelbw=80+80",
                  "wlan0_net_mode=ac-only"},
     .given = {{"iw", "dev", "wlan0", "set", "freq", "5180", "80+80MHz", "5210", "5775"}},
     .hostapd = false},
    {.name = "mesh_160",
     .settings = {"wlan0_mode=mesh", "wlan0_ssid=m", "wlan0_channel=5500", "wlan0_channelbw=160",
                  "wlan0_net_mode=ac-only"},
     .given = {{"iw", "dev", "wlan0", "set", "freq", "5500", "160MHz", "5570"}},
     .hostapd = false},
    {.name = "adhoc_80_plus_80",
     .settings = {"wlan0_mode=adhoc", "wlan0_ssid=cell", "wlan0_channel=5745", "wlan0_channelbw=80+80",
                  "wlan0_net_mode=mixed"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "ibss"},
               {"ifconfig", "wlan0", "up"},
               {"iw", "dev", "wlan0", "ibss", "join", "cell", "5745", "80+80MHz", "5775", "5775"}}},
    {.name = "adhoc_ht40_above",
     .settings = {"wlan0_mode=infra", "wlan0_ssid=cell", "wlan0_channel=2412", "wlan0_channelbw=40",
                  "wlan0_nctrlsb=upper"},
     .given = {{"iw", "dev", "wlan0", "ibss", "join", "cell", "2412", "HT40+"}},
     .hostapd = false},
    {.name = "adhoc_wep_is_noht",
     .settings = {"wlan0_mode=adhoc", "wlan0_ssid=cell", "wlan0_channel=2412", "wlan0_channelbw=40",
                  "wlan0_akm=wep"},
     .given = {{"iw", "dev", "wlan0", "ibss", "join", "cell", "2412", "NOHT"}}},
    {.name = "wdssta_four_address_bridged",
     .settings = {"wlan0_mode=wdssta"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "managed", "4addr", "on", "mtikwds", "off"},
               {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-b", "br0", "-B", "-Dnl80211", "-iwlan0",
                "-c", "/tmp/wlan0_wpa_supplicant.conf"}},
     .hostapd = false},
    {.name = "wdssta_mtik_debug_2",
     .settings = {"wlan0_mode=wdssta_mtik", "wlan0_bridged=0", "wlan0_wpa_debug=2"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "managed", "4addr", "on", "mtikwds", "on"},
               {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-Bdds", "-Dnl80211", "-iwlan0", "-c",
                "/tmp/wlan0_wpa_supplicant.conf"}},
     .hostapd = false},
    {.name = "sta_with_every_vif_disabled",
     .settings = {"wlan0_mode=sta", "wlan0_vifs=wlan0.1 wlan0.2", "wlan0.1_mode=disabled", "wlan0.2_mode=ap",
                  "wlan0.2_net_mode=disabled"},
     .given = {{"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-B", "-Dnl80211", "-iwlan0", "-c",
                "/tmp/wlan0_wpa_supplicant.conf"}},
     .not_given = {{"iw", "phy4", "interface", "add", "wlan0.1", "type", "managed"},
                   {"iw", "phy4", "interface", "add", "wlan0.2", "type", "managed"}},
     .hostapd = false},
    {.name = "tdma_with_no_vif_starts_nothing",
     .settings = {"wlan0_mode=tdma", "wlan0_ssid=t"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "ibss"}},
     .hostapd = false},
    {.name = "mesh_vif_of_an_access_point",
     .settings = {"wlan0_vifs=wlan0.1", "wlan0.1_mode=mesh", "wlan0.1_ssid=mv", "wlan0.1_akm=psk2 sae"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0.1", "type", "mp"},
               {"wpa_supplicant", "-b", "br0", "-B", "-Dnl80211", "-iwlan0.1", "-c",
                "/tmp/wlan0.1_wpa_supplicant.conf"},
               {"ifconfig", "wlan0.1", "0.0.0.0", "up"}}},
    {.name = "disabled_radio_only_touches_its_marker",
     .settings = {"wlan0_net_mode=disabled", "wlan0_channelbw=5"},
     .not_given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "managed"}},
     .files = {{dbg + "ath9k/chanbw", "-"}},
     .hostapd = false},
    {.name = "turbo_qam_and_airtime_and_noise_immunity",
     .settings = {"wlan0_turbo_qam=1", "wlan0_atf=0", "wlan0_intmit=0"},
     .files = {{dbg + "turboqam", "1"}, {dbg + "ath10k/turboqam", "1"}, {dbg + "mt76/turboqam", "1"},
               {dbg + "brcmfmac/turboqam", "1"}, {dbg + "airtime_flags", "0"}, {dbg + "ath9k/ani", "0"}}},
    {.name = "defaults_of_the_switches",
     .settings = {},
     .files = {{dbg + "turboqam", "0"}, {dbg + "airtime_flags", "3"}, {dbg + "ath9k/ani", "1"},
               {"/proc/sys/dev/nss/general/redirect", "0"},
               {"/sys/kernel/debug/ieee80211/phy0/ath11k/ext_rx_stats", "1"}}},
    {.name = "antennas_clamped_and_stored",
     .settings = {"wlan0_txantenna=7", "wlan0_rxantenna=1"},
     .given = {{"iw", "phy", "phy4", "set", "antenna", "3", "1"}},
     .stored = {{"wlan0_txantenna", "3"}, {"wlan0_rxantenna", "1"}}},
    {.name = "antennas_within_the_hardware",
     .settings = {"wlan0_txantenna=2", "wlan0_rxantenna=1"},
     .given = {{"iw", "phy", "phy4", "set", "antenna", "2", "1"}}},
    {.name = "rts_on",
     .settings = {"wlan0_rts=1", "wlan0_rtsvalue=2000"},
     .given = {{"iwconfig", "wlan0", "rts", "2000"}}},
    {.name = "hostile_vif_names_are_skipped",
     .settings = {"wlan0_mode=sta", "wlan0_vifs=../x $(reboot) wlan0.3 waytoolonginterfacename",
                  "wlan0.3_mode=ap"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0.3", "type", "managed"},
               {"wpa_supplicant", "-P", "/var/run/wlan0_wpa_supplicant.pid", "-B", "-Dnl80211", "-iwlan0", "-H",
                "/var/run/hostapd/wlan0.3", "-c", "/tmp/wlan0_wpa_supplicant.conf"}},
     .logged = {"wlan0_vifs \"../x\" refused", "wlan0_vifs \"$(reboot)\" refused",
                "wlan0_vifs \"waytoolonginterfacename\" refused"}},
    {.name = "hostile_wds_links_are_skipped",
     .settings = {"wlan0_wds1_enable=1", "wlan0_wds1_if=x;touch /tmp/pwned", "wlan0_wds1_hwaddr=00:11:22:33:44:55",
                  "wlan0_wds2_enable=1", "wlan0_wds2_if=wds2", "wlan0_wds2_hwaddr=00:11:22:33:44:55 up",
                  "wlan0_wds3_enable=1", "wlan0_wds3_if=wds3", "wlan0_wds3_hwaddr=00:11:22:33:44:66"},
     .given = {{"iw", "phy4", "interface", "add", "wds3", "type", "wds"},
               {"iw", "dev", "wds3", "set", "peer", "00:11:22:33:44:66"}},
     .not_given = {{"iw", "phy4", "interface", "add", "x;touch /tmp/pwned", "type", "wds"},
                   {"iw", "phy4", "interface", "add", "wds2", "type", "wds"}},
     .stored = {{"wlan0_wds4_enable", "0"}},
     .logged = {"wlan0_wds1_if \"x;touch /tmp/pwned\" refused", "wlan0_wds2_hwaddr \"00:11:22:33:44:55 up\" refused"}},
    {.name = "hostile_numbers_are_refused",
     .settings = {"wlan0_distance=500; touch /tmp/pwned", "wlan0_txpwrdbm=1e3", "wlan0_rts=1", "wlan0_rtsvalue=9999",
                  "wlan0_intmit=1 > /etc/passwd", "wlan0_channelbw=5", "wlan0_fc=2", "wlan0_fc_th=-1"},
     .given = {{"iw", "dev", "wlan0", "set", "compr", "off"}},
     .not_given = {{"iwconfig", "wlan0", "rts", "9999"}, {"iwconfig", "wlan0", "rts", "off"}},
     .files = {{dbg + "ath9k/ani", "-"}, {dbg + "ath9k/chanbw", "5"}},
     .logged = {"wlan0_distance \"500; touch /tmp/pwned\" refused", "wlan0_txpwrdbm \"1e3\" refused",
                "wlan0_rtsvalue \"9999\" refused", "wlan0_intmit \"1 > /etc/passwd\" refused",
                "wlan0_fc_th \"-1\" refused"}},
    // Newlines, ";", "$(...)" and 300 characters in the values of a routed
    // mesh point: each value is one word of its command or refused.
    {.name = "hostile_values_of_a_mesh_point",
     .settings = {"wlan0_mode=mesh", "wlan0_akm=disabled", "wlan0_ssid=m\"; touch /tmp/pwned #",
                  "wlan0_channel=2437\ntouch /tmp/pwned", "wlan0_channelbw=$(touch /tmp/pwned)",
                  "wlan0_txantenna=" + std::string(300, '9'), "wlan0_rxantenna=1;touch /tmp/pwned",
                  "wlan0_txpwrdbm=16\n", "wlan0_fc=1", "wlan0_fc_th=512$(touch /tmp/pwned)", "wlan0_bridged=0",
                  "wlan0_ipaddr=10.0.0.1;touch /tmp/pwned", "wlan0_netmask=255.255.255.0", "wlan0_wds1_enable=1",
                  "wlan0_wds1_if=wdsx", "wlan0_wds1_ipaddr=10.1.1.1\n", "wlan0_wds1_netmask=255.0.0.0"},
     .given = {{"iw", "phy4", "interface", "add", "wlan0", "type", "mp", "mesh_id", "m\"; touch /tmp/pwned #"},
               {"iw", "phy", "phy4", "set", "antenna", "3", "3"},
               {"iw", "dev", "wlan0", "set", "compr", "off"}},
     .not_given = {{"ifconfig", "wdsx", "10.1.1.1\n", "broadcast", "10.255.255.255", "netmask", "255.0.0.0", "up"}},
     .files = {{dbg + "ath9k/chanbw", "2"}},
     .stored = {{"wlan0_txantenna", "3"}, {"wlan0_rxantenna", "3"}},
     .logged = {"wlan0_channel \"2437", "wlan0_txantenna \"999", "wlan0_rxantenna \"1;touch", "wlan0_txpwrdbm \"16",
                "wlan0_fc_th \"512$(touch", "wlan0_ipaddr \"10.0.0.1;touch", "wlan0_wds1_ipaddr \"10.1.1.1"},
     .hostapd = false},
};

// Used for failure messages only. The checks compare word lists, because joined text could not
// tell one argument containing a space from two arguments.
std::string words_of(const Args &a) {
  std::string s;
  for (const std::string &w : a) s += (s.empty() ? "" : " ") + w;
  return s;
}

// GoogleTest finds this function through the namespace of EdgeCase and prints the case name
// instead of the raw bytes of the struct.
void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

// Holds no state: the sandbox is created in the test body, so nothing stored or written by one
// case can reach another.
class Edge : public ::testing::TestWithParam<EdgeCase> {};

// The order matters: the phy, the switch files, the bridge and the settings must all be in place
// before the service runs, and everything is read back after it.
TEST_P(Edge, ConfigureGivesWhatTheSettingsSay) {
  const EdgeCase &c = GetParam();
  sbx::Sandbox box;
  sbx::WifiBoard board(box);
  // The two antenna masks of 0x3 are what the antenna settings are clamped to: a wlan0_txantenna
  // of 7 becomes 3, while 2 and 1 fit and stay.
  board.phy({.name = "phy4", .index = 4, .driver = c.driver, .description = "antennas 0x3 0x3\n"});
  // Every switch is created whatever the driver, so a file that still holds "-" after the run
  // shows that the service did not write it.
  for (const std::string &f : switches) box.fixture(f, "-");
  // The bridge must really exist, since lan_ifname names it and bridged cases expect br0 in their
  // commands.
  ASSERT_EQ(box.run("ip link add br0 type bridge").status, 0);
  box.set("lan_ifname", "br0");
  for (const std::string &kv : c.settings) box.set(kv);
  // A status of 0 is required for the malformed cases too: a refused value is logged and skipped
  // or replaced, and does not fail the service.
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);

  const std::vector<std::vector<std::string>> runs = board.sequence();
  // Collects all the commands that ran, so that a missing one can be compared with them in the
  // failure message.
  std::string shown;
  for (const Args &a : runs) shown += words_of(a) + "\n";
  // A command must match word for word, but neither its place in the sequence nor how often it ran
  // is checked.
  for (const Args &a : c.given)
    EXPECT_NE(std::find(runs.begin(), runs.end(), a), runs.end()) << "missing: " << words_of(a) << "\nran:\n" << shown;
  // Only a run with exactly these words counts as unwanted; a command that differs in one argument
  // does not match.
  for (const Args &a : c.not_given)
    EXPECT_EQ(std::find(runs.begin(), runs.end(), a), runs.end()) << "unwanted: " << words_of(a);
  // The text is compared untrimmed, so a switch must hold "5" and not "5" with a newline.
  for (const File &f : c.files) EXPECT_EQ(box.read_file(f.path), f.content) << f.path;
  // Settings that were corrected must be stored in their corrected form, such as wlan0_distance,
  // which becomes 500 when unset.
  for (const File &s : c.stored) EXPECT_EQ(box.get(s.path), s.content) << s.path;
  const std::string log = box.syslog();
  for (const std::string &l : c.logged) EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
  // hostapd is read from its own record and compared as a whole list, so a second start or a
  // different argument fails as surely as a missing one.
  const std::vector<Args> hostapd = box.recorded("hostapd");
  // Expected for plain access points and for mode adhoc, but not for mode infra, though both of
  // the latter join an ad hoc cell; mesh, station and disabled radios start none either.
  if (c.hostapd)
    EXPECT_EQ(hostapd, (std::vector<Args>{{"hostapd", "-B", "-P", "/var/run/wlan0_hostapd.pid", "/tmp/wlan0_hostap.conf"}}));
  else
    EXPECT_EQ(hostapd, std::vector<Args>{});
  // The marker is required in all cases, even for a disabled radio, which otherwise leaves its
  // switches alone.
  EXPECT_TRUE(box.exists("/tmp/wlan0_configured"));
  // No setting reached a shell.
  EXPECT_FALSE(box.exists("/tmp/pwned"));
}

// ValuesIn copies the table into one test per row, and the function names each test after its row,
// so a single case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, Edge, ::testing::ValuesIn(edge_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
