// The three IPv6 files as the starts write them, against their golden texts,
// each then read by its own daemon; the custom texts; the DUID files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/ipv6/conf_cases.h"
#include "tests/ipv6/ipv6_box.h"

namespace ipv6test {
namespace {

// Starts services in a sandbox, compares the configuration files they write with the expected
// text, and lets the real daemons parse them. ConfGolden runs one conf_cases row per test on
// Ipv6Box, whose SetUp creates the interfaces and puts recorders in place of the daemons. Settings
// have to be stored before a start, since the start turns them into the file. A deliberately bad
// file shows that the parser checks can fail, and the last test compares the binary DUID files.
class ConfGolden : public Ipv6Box, public ::testing::WithParamInterface<ConfCase> {};

TEST_P(ConfGolden, StartWritesTheGoldenTextItsDaemonReads) {
  const ConfCase &c = GetParam();
  if (c.sandbox_only) {
    // Without nodad the address would stay tentative during duplicate address detection, and the
    // service might start before it is usable.
    ASSERT_EQ(box.run("ip -6 addr add 2001:db8:0:100::1/64 dev br0 nodad").status, 0);
  }
  set_all(c.settings);
  box.service({c.service, "start"});
  const std::string path = conf_path(c.service);
  const std::string text = box.read_file(path);
  EXPECT_TRUE(sbx::matches_golden(text, c.golden));
  const std::string service = c.service;
  // The client passes for the moment, because whether its parser can be used depends on the text
  // and is settled below.
  Verdict v = service == "radvd"    ? check_radvd(box, path)
              : service == "dhcp6s" ? check_dhcp6(box, "dhcp6s", path, "br0")
                                    : Verdict{true, ""};
  // Debian's client has no raw options: those files are checked as text.
  if (service == "dhcp6c" && !contains(text, "raw-option")) v = check_dhcp6(box, "dhcp6c", path, "eth1");
  EXPECT_TRUE(v.ok) << v.out << "\n--- " << path << ":\n" << text;
  // Exactly one recorded run: a start that writes the right file but launches nothing, or launches
  // twice, fails here.
  EXPECT_EQ(box.recorded(c.service).size(), 1u) << box.syslog();
}

// The row's name completes the test's, as in
// Files/ConfGolden.StartWritesTheGoldenTextItsDaemonReads/ClientFactoryBr0Len56.
INSTANTIATE_TEST_SUITE_P(Files, ConfGolden, ::testing::ValuesIn(conf_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Ipv6Box, CustomTextsAreWrittenAsGiven) {
  set_all(base_settings());
  set_all({"ipv6_typ=ipv6pd", "dhcp6s_enable=1"});
  struct {
    const char *service, *custom, *conf, *text;
  } cases[] = {
      {"dhcp6c", "dhcp6c_custom", "dhcp6c_conf", "interface eth1 {\n send ia-pd 0;\n};\nid-assoc pd 0 { };\n"},
      {"dhcp6s", "dhcp6s_custom", "dhcp6s_conf", "interface br0 {\n\tallow rapid-commit;\n};\n"},
      {"radvd", "radvd_custom", "radvd_conf", "interface br0\n{\n AdvSendAdvert on;\n};\n"},
  };
  // Each text must come back unchanged, tabs and newlines included, once its custom flag is 1.
  for (const auto &c : cases) {
    box.set(std::string(c.custom) + "=1");
    box.set(std::string(c.conf) + "=" + c.text);
    box.service({c.service, "start"});
    EXPECT_EQ(box.read_file(conf_path(c.service)), c.text) << c.service;
  }
  EXPECT_TRUE(check_radvd(box, "/tmp/radvd.conf").ok);
  EXPECT_TRUE(check_dhcp6(box, "dhcp6c", "/tmp/dhcp6c.conf", "eth1").ok);
  EXPECT_TRUE(check_dhcp6(box, "dhcp6s", "/tmp/dhcp6s.conf", "br0").ok);
}

TEST_F(Ipv6Box, RefusedFileNamesItsLine) {
  // What the checks above rely on: a file the daemon refuses fails them.
  box.write_file("/tmp/bad.conf", "interface br0 {\n};\nfoo bar;\n");
  for (const char *d : {"dhcp6c", "dhcp6s"}) {
    auto r = box.run(std::string("timeout 1 /usr/sbin/") + d + " -f -c /tmp/bad.conf br0 2>&1");
    EXPECT_EQ(r.status, 1) << d << r.out;
    // The 3 is the line of "foo bar;" in the file written above.
    EXPECT_TRUE(contains(r.out, "/tmp/bad.conf 3: syntax error")) << r.out;
    EXPECT_TRUE(contains(r.out, "failed to parse configuration file")) << r.out;
  }
  auto r = box.run("/usr/sbin/radvd --configtest -C /tmp/bad.conf 2>&1");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "/tmp/bad.conf:3 error: syntax error")) << r.out;
  EXPECT_FALSE(check_radvd(box, "/tmp/bad.conf").ok);
}

// Builds the file's expected bytes: a two-byte length in host order, then the DUID. The length 10
// is the four header bytes plus six of MAC and leaves out its own two, so the file has 12 bytes.
// The header's explicit size 4 is needed because its first byte is NUL.
std::string duid(const std::string &mac_bytes) {
  const uint16_t len = 10;
  return std::string(reinterpret_cast<const char *>(&len), 2) + std::string("\x00\x03\x00\x01", 4) + mac_bytes;
}

TEST_F(Ipv6Box, DuidFilesByteForByte) {
  set_all(base_settings());
  set_all({"ipv6_typ=ipv6pd", "dhcp6s_enable=1", "lan_hwaddr=00:11:22:33:44:51"});
  struct {
    std::vector<std::string> settings;
    std::string client;  // "" for no file
  } cases[] = {
      {{"et0macaddr=00:11:22:33:44:50"}, duid(std::string("\x00\x11\x22\x33\x44\x50", 6))},
      {{"port_swap=1", "et1macaddr=02:00:00:00:00:0A"}, duid(std::string("\x02\x00\x00\x00\x00\x0a", 6))},
      {{"et1macaddr="}, duid(std::string("\x00\x11\x22\x33\x44\x51", 6))},
      {{"port_swap=0", "et0macaddr=", "et0macaddr_safe=00:11:22:33:44:5a"},
       duid(std::string("\x00\x11\x22\x33\x44\x5a", 6))},
      {{"et0macaddr_safe=not-a-mac"}, ""},
  };
  // Settings pile up from row to row, so the order matters. Row three empties et1macaddr while
  // port_swap is still 1, and the result falls back to lan_hwaddr. Row five only spoils
  // et0macaddr_safe, with et0macaddr already empty, and must also remove the file row four left.
  for (const auto &c : cases) {
    set_all(c.settings);
    box.service({"dhcp6c", "start"});
    EXPECT_EQ(box.exists("/var/dhcp6c_duid"), !c.client.empty()) << c.settings.back();
    EXPECT_EQ(box.read_file("/var/dhcp6c_duid"), c.client) << c.settings.back();
  }
  box.service({"dhcp6s", "start"});
  EXPECT_EQ(box.read_file("/var/dhcp6s_duid"), duid(std::string("\x00\x11\x22\x33\x44\x51", 6)));
  // Five octets are no MAC, so the file checked just above has to disappear.
  box.set("lan_hwaddr=00:11:22:33:44");
  box.service({"dhcp6s", "start"});
  EXPECT_FALSE(box.exists("/var/dhcp6s_duid"));
}

}  // namespace
}  // namespace ipv6test
