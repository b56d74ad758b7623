// Whole configuration files against their golden texts, written by the
// program's start in the sandbox, and each loaded by the real daemon.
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
  // smartdns has no check mode: it stays in the foreground when its file
  // loads and exits at once when it does not.
  const std::string service = c.service;
  std::string check = service == "dnsmasq"    ? "/tmp/dnsmasq-check --test -C "
                      : service == "smartdns" ? "timeout 2 /tmp/smartdns-check -f -x -p - -c "
                                              : "/tmp/inadyn-check --check-config -f ";
  auto r = box.run(check + c.path + " 2>&1");
  EXPECT_EQ(r.status, service == "smartdns" ? 124 : 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Files, ConfGolden, ::testing::ValuesIn(conf_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dnstest
