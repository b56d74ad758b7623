// Whole configuration files against their golden texts, written by the
// program's start in the sandbox.
#include <gtest/gtest.h>

#include "tests/dns/conf_cases.h"
#include "tests/dns/dns_box.h"

namespace dnstest {
namespace {

class ConfGolden : public DnsBox, public ::testing::WithParamInterface<ConfCase> {};

TEST_P(ConfGolden, StartWritesTheGoldenText) {
  const ConfCase &c = GetParam();
  set_all(c.settings);
  ASSERT_EQ(box.service({c.service, "start"}).status, 0);
  EXPECT_TRUE(sbx::matches_golden(box.read_file(c.path), c.golden));
}

INSTANTIATE_TEST_SUITE_P(Files, ConfGolden, ::testing::ValuesIn(conf_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dnstest
