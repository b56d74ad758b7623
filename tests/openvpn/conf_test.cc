// The server's and the client's files against their golden texts, each
// configuration then run by the real openvpn as the start launched it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/openvpn/ovpn_box.h"

namespace ovpntest {
namespace {

// Starts the OpenVPN server or client once for each row of a settings table, compares the files
// written with golden texts and then checks whether openvpn stays up on them. cases() supplies the
// rows, and a row's name selects its golden files. A row lists only its differences, which are
// laid over the base settings of its side. The order inside the test matters: the box is prepared,
// the bridge added and the settings stored before the service starts, and the process is looked
// for last.
struct ConfCase {
  const char *name;
  bool server;
  Settings changes;
  // Files beyond the three compared for every case of that side, such as the login file of a case
  // with users.
  std::vector<std::pair<const char *, const char *>> files;  // path, golden
  bool runs;  // whether openvpn takes the file
};

// Path and golden suffix. The full golden name adds the side and the case: the first entry of
// ServerPkcs12 is compared with golden/server_ServerPkcs12.conf.
const char *const kServerFiles[][2] = {{"/tmp/openvpn/openvpn.conf", "conf"},
                                       {"/tmp/openvpn/route-up.sh", "up"},
                                       {"/tmp/openvpn/route-down.sh", "down"}};
const char *const kClientFiles[][2] = {{"/tmp/openvpncl/openvpn.conf", "conf"},
                                       {"/tmp/openvpncl/route-up.sh", "up"},
                                       {"/tmp/openvpncl/route-down.sh", "down"}};

// Mixes usable lines with broken ones: addresses, an interface, a destination and a port stand
// among a commented-out address, a /33 prefix, an octet of 300, an address of three parts and
// valid beginnings with more text behind them. The last line ends in \r\n, so a carriage return
// reaches the reader of the list too.
const char kPolicy[] =
    "192.168.1.10\n192.168.1.0/24\n10.0.0.5 # the printer\n#192.168.1.11\niif br1\n192.168.1.0/33\n"
    "192.168.1.300\n10.0.0\niif br1; reboot\n10.0.0.5 -j ACCEPT\nto 8.8.8.8\ndport 443\r\n";

// Renaming a row means renaming its golden files. Some values carry shell syntax on purpose, such
// as pa$(id)`x` among the server's logins and pw$(reboot) as the client's password, so the golden
// texts pin how such characters are written out.
std::vector<ConfCase> cases() {
  return {
      {"ServerTlsAuthDhFile", true, {}, {}, true},
      {"ServerSwitchOffStaticKey",
       true,
       {{"openvpn_switch", "0"}, {"openvpn_tls_btn", "2"}, {"openvpn_static", "@static.key"},
        {"openvpn_config", "dev tun2\nifconfig 10.9.0.1 10.9.0.2\ncipher AES-256-CBC"}},
       {},
       true},
      {"ServerTlsCryptNoDhLanRouteLogins",
       true,
       {{"openvpn_tls_btn", "1"}, {"openvpn_dh_btn", "1"}, {"openvpn_dc1", "AES-256-GCM"},
        {"openvpn_dc2", ""}, {"openvpn_dc3", "CHACHA20-POLY1305"}, {"openvpn_redirgate", "2"},
        {"openvpn_enuserpass", "1"}, {"openvpn_userpassnum", "2"},
        {"openvpn_userpass", "alice=s3cret bob=pa$(id)`x`\\'\"*"}, {"openvpn_fw", "1"},
        {"openvpn_allowcnlan", "1"}, {"openvpn_dupcn", "1"}, {"openvpn_cl2cl", "1"}},
       {{"/tmp/openvpn/openvpn-auth", "users"}, {"/tmp/openvpn/quickAuth.sh", "auth"}},
       true},
      {"ServerTcpTapProxyTlsCryptV2",
       true,
       {{"openvpn_proto", "tcp-server"}, {"openvpn_fragment", "1300"}, {"openvpn_tuntap", "tap"},
        {"openvpn_proxy", "1"}, {"openvpn_redirgate", "0"}, {"openvpn_blockmulticast", "1"},
        {"openvpn_dhcpbl", "1"}, {"openvpn_tls_btn", "4"}, {"openvpn_tlsauth", "@v2srv.key"},
        {"openvpn_lzo", "compress lz4-v2"}},
       {},
       true},
      {"ServerTapBridgePoolRedirect",
       true,
       {{"openvpn_tuntap", "tap"}, {"openvpn_gateway", "192.168.1.1"}, {"openvpn_mask", "255.255.255.0"},
        {"openvpn_startip", "192.168.1.200"}, {"openvpn_endip", "192.168.1.220"}, {"openvpn_redirgate", "1"},
        {"openvpn_dhcpbl", "1"}, {"openvpn_lzo", "adaptive"}, {"wshaper_enable", "1"}},
       {},
       true},
      {"ServerTapProxyRedirectGateway",
       true,
       {{"openvpn_tuntap", "tap"}, {"openvpn_proxy", "1"}, {"openvpn_redirgate", "1"}, {"openvpn_dupcn", "0"}},
       {},
       true},
      {"ServerIpv6RedirectMasquerade",
       true,
       {{"ipv6_enable", "1"}, {"openvpn_v6netmask", "fd00:8::/64"}, {"openvpn_redirgate", "1"},
        {"openvpn_allowcnwan", "1"}, {"openvpn_allowcnlan", "1"}},
       {},
       true},
      // Debian's openvpn has no "scramble": the text only.
      {"ServerScramble", true, {{"openvpn_scramble", "xormask 5"}}, {}, false},
      {"ServerPkcs12", true, {{"openvpn_pkcs", "1"}, {"openvpn_pkcs12", "@srv.p12.b64"}}, {}, true},
      {"ClientTlsAuth", false, {}, {}, true},
      {"ClientPkcs12", false, {{"openvpncl_pkcs", "1"}, {"openvpncl_pkcs12", "@cli.p12.b64"}}, {}, true},
      {"ClientStaticKeyNoClientLine",
       false,
       {{"openvpncl_tls_btn", "2"}, {"openvpncl_static", "@static.key"}, {"openvpncl_tuntap", "tap"},
        {"openvpncl_ip", "192.168.9.2"}, {"openvpncl_mask", "255.255.255.0"},
        {"openvpncl_certtype", "0"},
        {"openvpncl_cipher", "AES-256-CBC"}, {"openvpncl_config", "ifconfig 10.9.0.2 255.255.255.0"}},
       {},
       true},
      {"ClientPolicyKillSwitchSplitDns",
       false,
       {{"openvpncl_route", kPolicy}, {"openvpncl_spbr", "1"}, {"openvpncl_killswitch", "1"},
        {"openvpncl_splitdns", "1"}},
       {{"/tmp/openvpncl/policy_ips", "policy"}},
       true},
      {"ClientAccessPointWanEscape",
       false,
       {{"wan_proto", "disabled"}, {"openvpncl_route", "192.168.1.20\ndport 443\n"}, {"openvpncl_spbr", "2"},
        {"openvpncl_killswitch", "1"}, {"openvpncl_splitdns", "1"}, {"wan_dns", "100.64.0.1 9.9.9.9"}},
       {},
       true},
      {"ClientRemotesLoginTlsCrypt",
       false,
       {{"openvpncl_multirem", "1"}, {"openvpncl_randomsrv", "1"}, {"openvpncl_remoteip2", "100.64.0.3"},
        {"openvpncl_remoteport2", "1195"}, {"openvpncl_remoteip4", "100.64.0.4"}, {"openvpncl_upauth", "1"},
        {"openvpncl_user", "carol"}, {"openvpncl_pass", "pw$(reboot)"}, {"openvpncl_tls_btn", "1"},
        {"openvpncl_lzo", "compress lz4-v2"}, {"openvpncl_proto", "tcp-client"}, {"openvpncl_fragment", "1300"},
        {"openvpncl_tlscip", "TLS-ECDHE-ECDSA-WITH-AES-256-GCM-SHA384"}},
       {{"/tmp/openvpncl/credentials", "credentials"}},
       true},
      {"ClientBridgedTapScrambleObfuscate",
       false,
       {{"openvpncl_tuntap", "tap"}, {"openvpncl_bridge", "1"}, {"openvpncl_nat", "0"},
        {"openvpncl_blockmulticast", "1"}, {"openvpncl_scramble", "obfuscate"}, {"openvpncl_scrmblpw", "k3y"}},
       {},
       false},
  };
}

class ConfGolden : public ::testing::TestWithParam<ConfCase> {
 protected:
  // The fixture is built anew for each case, so no files, settings or processes of one case reach
  // the next.
  sbx::Sandbox box;
};

TEST_P(ConfGolden, StartWritesTheGoldenFilesAndOpenvpnTakesThem) {
  const ConfCase &c = GetParam();
  prepare(box);
  // A bridge for the tap cases, as the LAN has it.
  ASSERT_EQ(box.run("ip link add br0 type bridge && ip link set br0 up").status, 0);
  set_all(box, with(c.server ? server_base() : client_base(), c.changes));
  // Status 0 tells only that the start command ended well, not that a daemon lives: the scramble
  // cases have to pass here as well and are then expected to have no process.
  ASSERT_EQ(box.service({c.server ? "openvpnserver" : "openvpn", "start"}).status, 0);
  std::string prefix = std::string(c.server ? "server_" : "client_") + c.name + ".";
  // The conditional needs both arrays to have the same type, so a fourth file on one side alone
  // would no longer compile in this loop.
  for (const auto &f : c.server ? kServerFiles : kClientFiles)
    EXPECT_TRUE(sbx::matches_golden(box.read_file(f[0]), "golden/" + prefix + f[1])) << f[0];
  // For example, /tmp/openvpncl/policy_ips is compared with
  // golden/client_ClientPolicyKillSwitchSplitDns.policy.
  for (const auto &[path, golden] : c.files)
    EXPECT_TRUE(sbx::matches_golden(box.read_file(path), "golden/" + prefix + golden)) << path;

  // The server's process goes by openvpnserver and the client's by openvpn. pidof matches whole
  // names, so a look for one does not find the other.
  const char *process = c.server ? "openvpnserver" : "openvpn";
  auto alive = [&] { return box.run(std::string("pidof ") + process).status == 0; };
  if (c.runs) {
    // The process has to appear and still be there 1.5 seconds later. The first check alone would
    // pass for a daemon that comes up and then quits over its configuration.
    ASSERT_TRUE(wait_until(alive, 5)) << box.syslog();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(alive()) << box.syslog();
    // The server has its tunnel device from the start.
    if (c.server) {
      // openvpn_tuntap decides between tun2 and tap2; the shell's || gives status 0 as soon as one
      // of them exists.
      EXPECT_EQ(box.run("ip link show tun2 || ip link show tap2").status, 0) << box.syslog();
    }
  } else {
    // Nothing signals that a process will not come, so the test allows a second before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_FALSE(alive());
    // Ties the missing process to the scramble directive; without this, a failure for some other
    // reason would pass too.
    EXPECT_NE(box.syslog().find("scramble"), std::string::npos) << box.syslog();
  }
}

// Names each test after its row, so a failure reads ClientPkcs12 and not an index. gtest wants
// these names unique and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Files, ConfGolden, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovpntest
