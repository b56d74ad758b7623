// The IPv6 builders in process, over a store of their own: the same
// settings as the sandbox's starts give the same golden texts; and the
// DUID files' bytes.
#include "wan/ipv6_conf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "tests/ipv6/conf_cases.h"

namespace {

// Climbs from this source file to tests/unit, then to tests, and so to tests/ipv6. The path is the
// one given to the compiler, so the golden texts are read from the source tree at run time.
const std::string golden_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "ipv6";

class OwnStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ipv6_conf_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    nvram_use_paths((dir + "/live").c_str(), (dir + "/nvram.img").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void set_all(const std::vector<std::string> &kvs) {
    // Splits at the first '=', so "a=b=c" would set a to "b=c". Each entry needs an '='. A failed
    // assertion here leaves this helper only, and the calling test goes on.
    for (const std::string &kv : kvs) {
      size_t eq = kv.find('=');
      ASSERT_EQ(nvram_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str()), 0) << kv;
    }
  }
  std::string dir;
};

class Ipv6Conf : public OwnStore, public ::testing::WithParamInterface<ipv6test::ConfCase> {};

TEST_P(Ipv6Conf, BuilderGivesTheGoldenText) {
  const ipv6test::ConfCase &c = GetParam();
  set_all(c.settings);
  const std::string service = c.service;
  // Any service other than the two DHCPv6 names is built as radvd's.
  std::optional<std::string> text = service == "dhcp6c"   ? build_dhcp6c_config()
                                    : service == "dhcp6s" ? build_dhcp6s_config()
                                                          : build_radvd_config();
  ASSERT_TRUE(text);
  std::string golden = file_to_string((golden_dir + "/" + c.golden).c_str());
  // Without this check an empty golden file would pass against a builder that returned empty text.
  ASSERT_FALSE(golden.empty()) << c.golden;
  EXPECT_EQ(*text, golden);
}

// Those naming the LAN's own address are the sandbox's alone.
std::vector<ipv6test::ConfCase> in_process_cases() {
  std::vector<ipv6test::ConfCase> out;
  for (const ipv6test::ConfCase &c : ipv6test::conf_cases())
    if (!c.sandbox_only) out.push_back(c);
  return out;
}

// The case's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, Ipv6Conf, ::testing::ValuesIn(in_process_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Duid, LengthInHostOrderThenTypeHardwareAndMac) {
  auto d = duid_of_mac("00:1A:2b:3c:4d:5e");
  ASSERT_TRUE(d);
  // Two bytes of length, two of type, two of hardware and six of MAC make 12. The length counts
  // only the ten after itself.
  ASSERT_EQ(d->size(), 12u);
  uint16_t len;
  memcpy(&len, d->data(), 2);
  EXPECT_EQ(len, 10);
  // The explicit size 10 is needed because the literal begins with a NUL, which would otherwise
  // end it at once.
  EXPECT_EQ(d->substr(2), std::string("\x00\x03\x00\x01\x00\x1a\x2b\x3c\x4d\x5e", 10));
  for (const char *bad : {"", "00:1a:2b:3c:4d", "00:1a:2b:3c:4d:5e:6f", "zz:1a:2b:3c:4d:5e", "001a2b3c4d5e"})
    EXPECT_FALSE(duid_of_mac(bad)) << bad;
}

class DuidMac : public OwnStore {};

TEST_F(DuidMac, SystemMacPortSwapAndTheSafeCopy) {
  struct {
    std::vector<std::string> settings;
    const char *mac;
  } cases[] = {
      {{"et0macaddr=00:11:22:33:44:50"}, "00:11:22:33:44:50"},
      {{"et0macaddr=00:11:22:33:44:50", "port_swap=1", "et1macaddr=00:11:22:33:44:60"}, "00:11:22:33:44:60"},
      {{"et0macaddr=00:11:22:33:44:ff", "port_swap=1"}, "00:11:22:33:45:00"},
  };
  for (const auto &c : cases) {
    // The cases share one store. Without this, et1macaddr from the second case would still be set
    // in the third and hide its fallback.
    for (const char *k : {"et0macaddr", "et1macaddr", "port_swap"}) nvram_unset(k);
    set_all(c.settings);
    EXPECT_EQ(dhcp6c_duid_mac(), c.mac) << c.settings.back();
  }
}

}  // namespace
