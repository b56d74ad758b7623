// The DNS, DHCP and dynamic-DNS builders in process, over a store of their
// own: the same settings as the sandbox's starts give the same golden texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "services/dns_conf.h"
#include "tests/dns/conf_cases.h"

namespace {

// Resolved from this source file: two steps up to tests/, then dns.
const std::string golden_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "dns";

// The parameter is the whole case, settings and golden name included. Each test gets a new store
// in its own directory, so keys a case leaves out are not filled in by an earlier one.
class DnsConf : public ::testing::TestWithParam<dnstest::ConfCase> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dns_conf_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    nvram_use_paths((dir + "/live").c_str(), (dir + "/nvram.img").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// Settings are stored first because the builders take their input from the store, and so does the
// argument for inadyn, ddns_enable. A service other than dnsmasq or smartdns falls through to the
// inadyn builder, so a new service needs its own branch.
TEST_P(DnsConf, BuilderGivesTheGoldenText) {
  const dnstest::ConfCase &c = GetParam();
  for (const std::string &kv : c.settings) {
    size_t eq = kv.find('=');
    ASSERT_EQ(nvram_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str()), 0) << kv;
  }
  std::string text;
  if (std::string(c.service) == "dnsmasq")
    text = build_dnsmasq_config(false).text;
  else if (std::string(c.service) == "smartdns")
    text = build_smartdns_config(false);
  else
    text = build_inadyn_config(static_cast<int>(nvram_geti("ddns_enable")));
  std::string golden = file_to_string((golden_dir + "/" + c.golden).c_str());
  ASSERT_FALSE(golden.empty()) << c.golden;
  EXPECT_EQ(text, golden);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, DnsConf, ::testing::ValuesIn(dnstest::conf_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
