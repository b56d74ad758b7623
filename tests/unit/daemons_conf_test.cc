// The auxiliary daemons' builders in process, over a store of their own:
// the settings the sandbox's starts use give the same golden texts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "services/services.h"
#include "tests/daemons/conf_cases.h"

namespace {

// Two steps up from this source file is tests/, so the goldens are read from the source tree. The
// path comes from __FILE__; if the compiler was given a relative one, the test must run from a
// matching directory.
const std::string golden_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "daemons" / "golden";

// The parameter is only a case name; the test looks the case up by it. A fresh store for each test
// keeps one case's settings from leaking into the next one's text.
class DaemonsConf : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/daemons_conf_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Has to come before the first nvram_set, which would otherwise go to whatever store was in
    // use.
    nvram_use_paths((dir + "/live").c_str(), (dir + "/nvram.img").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

// Each builder's texts, in the order of the case's golden files.
std::vector<std::string> build(const std::string &name) {
  if (name == "snmpd") return {build_snmpd_config()};
  if (name == "tor") return {build_torrc("192.168.1.1", "0.0.0.0", "/tmp/tor")};
  if (name == "privoxy") return {build_privoxy_config(true)};
  if (name == "lighttpd") return {build_lighttpd_config()};
  if (name == "routing") {
    std::vector<std::string> out;
    // This order is part of the contract: texts are matched to goldens by position, so a daemon
    // added or moved here needs the same change in the case's list.
    for (const char *d : {"zebra", "ripd", "ospfd", "ospf6d", "bgpd"}) out.push_back(build_routing_config(d));
    return out;
  }
  if (name == "dhcpfwd") return {build_dhcpfwd_config()};
  if (name == "olsrd") return {build_olsrd_config()};
  if (name == "wifidog") return {build_wifidog_config()};
  if (name == "nodogsplash") return {build_nodogsplash_config()};
  if (name == "radius") return {build_radius_clients(), build_radius_users()};
  if (name == "chilli") return {build_chilli_config()};
  if (name == "hotss") return {build_hotss_config()};
  // An unknown name gives no texts, which the size check in the test turns into a failure.
  return {};
}

TEST_P(DaemonsConf, BuilderGivesTheGoldenText) {
  const daemontest::ConfCase &c = daemontest::conf_case(GetParam());
  ASSERT_FALSE(c.goldens.empty());
  for (const std::string &kv : c.settings) {
    // Splits at the first "=", so a value may hold more of them: "a=b=c" sets a to "b=c".
    size_t eq = kv.find('=');
    ASSERT_EQ(nvram_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str()), 0) << kv;
  }
  const std::vector<std::string> texts = build(c.name);
  // Fatal, since the loop indexes both lists by the same i.
  ASSERT_EQ(texts.size(), c.goldens.size());
  for (size_t i = 0; i < texts.size(); i++) {
    const std::string golden = file_to_string((golden_dir + "/" + c.goldens[i]).c_str());
    // Keeps an empty golden from agreeing with a builder that returned nothing.
    ASSERT_FALSE(golden.empty()) << c.goldens[i];
    EXPECT_EQ(texts[i], golden) << c.goldens[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DaemonsConf, ::testing::ValuesIn(daemontest::conf_case_names()),
                         [](const auto &info) { return info.param; });

}  // namespace
