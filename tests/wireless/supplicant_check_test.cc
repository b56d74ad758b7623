// Debian's wpa_supplicant reads each golden station file. With no check
// mode, it runs in the foreground on an absent interface with the nl80211
// driver (the wext driver would keep running) and must reach the driver
// failure with no complaint about a line. First the lines the router's own
// wpa_supplicant knows and Debian's 2.10 refuses are dropped from a copy;
// the golden text keeps them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/sandbox.h"
#include "tests/wireless/daemon_check.h"
#include "tests/support/wifi_board.h"
#include "tests/wireless/supplicant_cases.h"

namespace wifitest {
namespace {

// What the router's own wpa_supplicant knows and Debian's 2.10 refuses.
Verdict supplicant_reads(sbx::Sandbox &box, const std::string &conf) {
  return supplicant_reads_text(box, conf, "/^\\t(smps|disable_he|noscan|htmode|he)=/d");
}

class SupplicantReads : public ::testing::TestWithParam<SupplicantCase> {};

TEST_P(SupplicantReads, GoldenStationFile) {
  sbx::Sandbox box;
  std::string conf = host_file(std::string(TEST_DATA_DIR) + "/golden/" + GetParam().golden);
  ASSERT_FALSE(conf.empty()) << GetParam().golden;
  Verdict v = supplicant_reads(box, conf);
  // WPA-EAP-SHA384 is newer than Debian's wpa_supplicant: the text stays.
  EXPECT_EQ(v.accepted, GetParam().debian_knows) << v.out;
}

INSTANTIATE_TEST_SUITE_P(Files, SupplicantReads, ::testing::ValuesIn(supplicant_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The check must be able to fail; and a mesh point on a pre-shared key is
// refused by Debian's wpa_supplicant ("key_mgmt for mesh network should be
// open or SAE"), which the router's own accepts: such a file is text only.
TEST(SupplicantCheck, RefusesBrokenAndMeshPskNetworks) {
  sbx::Sandbox box;
  Verdict broken = supplicant_reads(box, "network={\n\tssid=\"x\"\n\tkey_mgmt=NOPE\n}\n");
  EXPECT_FALSE(broken.accepted) << broken.out;
  Verdict mesh = supplicant_reads(
      box, "ctrl_interface=/var/run/wpa_supplicant\nnetwork={\n\tssid=\"m\"\n\tmode=5\n\tfrequency=2437\n"
           "\tkey_mgmt=WPA-PSK \n\tpsk=\"correct horse\"\n}\n");
  EXPECT_FALSE(mesh.accepted) << mesh.out;
}


// configurewifi on a "sta" radio whose networks are EAP: the real file and
// certificates it leaves, secret from their first byte, and
// wpa_supplicant's reading of the file.
TEST(StationFiles, ConfigureWritesTheSecretFileAndCertificates) {
  sbx::Sandbox box;
  sbx::WifiBoard board(box);
  board.phy({.name = "phy2", .index = 2, .description = "ht_capab 0x19ef\nantennas 0x3 0x3\nchannel 2437 20\n"});
  const std::string ca = "-----BEGIN CERTIFICATE-----\nQ0E=\n-----END CERTIFICATE-----\n";
  const std::string pem = "-----BEGIN CERTIFICATE-----\nVVNFUg==\n-----END CERTIFICATE-----\n";
  const std::string prv = "-----BEGIN PRIVATE KEY-----\nS0VZ\n-----END PRIVATE KEY-----\n";
  for (const char *kv : {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_akm=peap tls wpa2", "wlan0_ccmp=1",
                         "wlan0_ssid=corp", "wlan0_bridged=0", "wlan0_tls8021xuser=dev@corp",
                         "wlan0_tls8021xpasswd=key pass", "wlan0_peap8021xuser=alice",
                         "wlan0_peap8021xpasswd=wonder land"})
    box.set(kv);
  box.set("wlan0_tls8021xca", ca);
  box.set("wlan0_tls8021xpem", pem);
  box.set("wlan0_tls8021xprv", prv);
  ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);

  const std::string conf = box.read_file("/tmp/wlan0_wpa_supplicant.conf");
  EXPECT_EQ(box.mode_of("/tmp/wlan0_wpa_supplicant.conf"), 0600u);
  EXPECT_NE(conf.find("\teap=TLS\n"), std::string::npos) << conf;
  EXPECT_LT(conf.find("\teap=TLS\n"), conf.find("\teap=PEAP\n")) << conf;
  EXPECT_EQ(box.mode_of("/tmp/wlan0"), 0700u);
  EXPECT_EQ(box.mode_of("/tmp/wlan0/user.prv"), 0600u);
  const std::pair<const char *, const std::string *> certs[] = {
      {"/tmp/wlan0/ca.pem", &ca}, {"/tmp/wlan0/user.pem", &pem}, {"/tmp/wlan0/user.prv", &prv}};
  for (auto [path, text] : certs) EXPECT_EQ(box.read_file(path), *text) << path;
  Verdict v = supplicant_reads(box, conf);
  EXPECT_TRUE(v.accepted) << v.out;
}


// The router's own wpa_supplicant takes a mesh point on a pre-shared key
// and the file keeps it; Debian's refuses the network for its key
// management, and for nothing else.
TEST(StationFiles, AMeshPointOnAPreSharedKeyIsRefusedByDebian) {
  for (const char *akm : {"psk", "psk2"}) {
    sbx::Sandbox box;
    sbx::WifiBoard board(box);
    board.phy({.name = "phy1", .index = 1, .description = "ht_capab 0x19ef\nantennas 0x3 0x3\nchannel 2437 20\n"});
    for (const char *kv : {"wlan0_mode=mesh", "wlan0_net_mode=ng-only", "wlan0_ssid=meshnet", "wlan0_ccmp=1",
                           "wlan0_wpa_psk=correct horse", "wlan0_channel=2437", "wlan0_channelbw=20",
                           "wlan0_bridged=0"})
      box.set(kv);
    box.set("wlan0_akm", akm);
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    const std::string conf = box.read_file("/tmp/wlan0_wpa_supplicant.conf");
    EXPECT_NE(conf.find("\tmode=5\n"), std::string::npos) << akm << "\n" << conf;
    EXPECT_NE(conf.find("\tkey_mgmt=WPA-PSK \n"), std::string::npos) << akm << "\n" << conf;
    Verdict v = supplicant_reads(box, conf);
    EXPECT_FALSE(v.accepted) << akm << "\n" << v.out;
    EXPECT_NE(v.out.find("key_mgmt for mesh network should be open or SAE"), std::string::npos) << akm << "\n" << v.out;
    // Given SAE instead, the same network is read.
    std::string sae = conf;
    sae.replace(sae.find("\tkey_mgmt=WPA-PSK \n"), 19, "\tkey_mgmt=SAE \n");
    EXPECT_TRUE(supplicant_reads(box, sae).accepted) << akm << "\n" << sae;
  }
}

// A quote inside a network name or a key stays inside: wpa_supplicant
// reads a quoted value up to its last quote, so the network it joins has
// the name and key as set (their lengths in its debug dump), and no
// directive is added.
TEST(StationFiles, QuotesInsideNamesAndKeysAreReadWhole) {
  struct Case {
    const char *akm, *key_setting, *key, *dump;
  } cases[] = {
      {"psk2", "wlan0_wpa_psk", "pass\"word1", "PSK (ASCII passphrase) - hexdump_ascii(len=10)"},
      {"psk3", "wlan0_sae_key", "s\"ae", "sae_password - hexdump_ascii(len=4)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.akm);
    sbx::Sandbox box;
    sbx::WifiBoard board(box);
    board.phy({.name = "phy2", .index = 2, .description = "ht_capab 0x19ef\nantennas 0x3 0x3\nchannel 2437 20\n"});
    for (const char *kv : {"wlan0_mode=sta", "wlan0_net_mode=mixed", "wlan0_ccmp=1", "wlan0_bridged=0"}) box.set(kv);
    box.set("wlan0_akm", c.akm);
    box.set("wlan0_ssid", "a\"b");
    box.set(c.key_setting, c.key);
    ASSERT_EQ(box.service({"configurewifi", "start"}).status, 0);
    const std::string conf = box.read_file("/tmp/wlan0_wpa_supplicant.conf");
    EXPECT_NE(conf.find("\tssid=\"a\"b\"\n"), std::string::npos) << conf;
    Verdict v = supplicant_reads(box, conf);
    EXPECT_TRUE(v.accepted) << v.out;
    auto dump = box.run("timeout 20 /usr/sbin/wpa_supplicant -dd -D nl80211 -i wlan9 -c /tmp/check_debian.conf 2>&1");
    EXPECT_NE(dump.out.find("ssid - hexdump_ascii(len=3)"), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find(c.dump), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("id=0 ssid='a\\\"b'"), std::string::npos) << dump.out;
  }
}

}  // namespace
}  // namespace wifitest
