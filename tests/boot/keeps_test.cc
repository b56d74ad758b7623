// What the factory resets keep (the board, the LAN values that were set)
// and what the password command refuses, case by case; each case in a
// sandbox of its own, since a reset sleeps until init reboots.
#include <map>
#include <optional>

#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

const std::string usage = "usage: setuserpasswd [username] [password]\n";

struct KeepCase {
  const char *name;
  std::map<std::string, std::string> settings;
  Args command;
  int status;
  std::optional<std::string> err;                          // nullopt: not checked
  std::map<std::string, std::optional<std::string>> want;  // nullopt: unset
};

const KeepCase keep_cases[] = {
    {"DefaultsKeepTheBoard", {{"OST_BOARD", "Gateworks Cambria"}}, {"defaults", "start"}, 0, std::nullopt,
     {{"OST_BOARD", "Gateworks Cambria"}, {"lan_ipaddr", "192.168.1.1"}}},
    {"BootFailureResetKeepsTheBoard",
     {{"OST_BOARD", "Linksys NSLU2"}, {"boot_fails", "5"}},
     {"check_bootfails", "start"}, 0, std::nullopt,
     {{"OST_BOARD", "Linksys NSLU2"}, {"boot_fails", "6"}}},
    {"KeepIpResetWritesOnlyWhatWasSet",
     {{"boot_fails", "5"}, {"boot_fail_keepip", "1"}, {"lan_ipaddr", "10.9.0.1"}},
     {"check_bootfails", "start"}, 0, std::nullopt,
     {{"lan_ipaddr", "10.9.0.1"}, {"lan_netmask", "255.255.255.0"}, {"lan_gateway", "0.0.0.0"}}},
    {"EmptyUserAndPassword", {}, {"setuserpasswd", "main", "", ""}, 22, usage,
     {{"http_username", std::nullopt}, {"http_passwd", std::nullopt}, {"unblock", std::nullopt}}},
    {"EmptyPassword", {}, {"setuserpasswd", "main", "boss", ""}, 22, usage,
     {{"http_username", std::nullopt}, {"http_passwd", std::nullopt}}},
    {"EmptyUser", {}, {"setuserpasswd", "main", "", "s3cret"}, 22, usage,
     {{"http_username", std::nullopt}, {"http_passwd", std::nullopt}}},
};

class Keeps : public BootBox, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(Keeps, WhatTheCommandKeepsOrRefuses) {
  const KeepCase &c = GetParam();
  for (const auto &[k, v] : c.settings) nvset(k, v);
  auto r = box.service(c.command);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.err) {
    EXPECT_EQ(r.err, *c.err);
  }
  for (const auto &[k, v] : c.want) {
    EXPECT_EQ(nvhas(k), v.has_value()) << k;
    if (v) {
      EXPECT_EQ(nvget(k), *v) << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Keeps, ::testing::ValuesIn(keep_cases),
                         [](const ::testing::TestParamInfo<KeepCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace boot_test
