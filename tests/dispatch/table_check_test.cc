// The compile-time checks of the service table, run on small tables: each
// must refuse a row moved, lost, added or named twice.
#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "dispatch/dispatcher.h"

namespace {

constexpr service_entry three[] = {{.name = "ddns_success"}, {.name = "ddns"}, {.name = "dnsmasq"}};
constexpr service_entry swapped[] = {{.name = "ddns"}, {.name = "ddns_success"}, {.name = "dnsmasq"}};
constexpr service_entry twice[] = {{.name = "ddns"}, {.name = "dnsmasq"}, {.name = "ddns"}};

TEST(ServiceTableChecks, OrderFollowsTheListingWordForWord) {
  static_assert(names_follow(three, "ddns_success ddns dnsmasq"));
  struct {
    std::span<const service_entry> table;
    std::string_view listing;
    bool follows;
  } cases[] = {
      {three, "ddns_success ddns dnsmasq", true},
      {three, "ddns_success  ddns dnsmasq ", true},  // blanks only separate
      {swapped, "ddns_success ddns dnsmasq", false},
      {std::span(three).first(2), "ddns_success ddns dnsmasq", false},  // a row lost
      {three, "ddns_success ddns", false},                               // a row added
      {three, "ddns_success ddns dns", false},                           // a prefix is not the name
      {three, "ddns_success ddns dnsmasqd", false},
      {three, "", false},
      {{}, "", true},
  };
  for (const auto &c : cases) EXPECT_EQ(names_follow(c.table, c.listing), c.follows) << c.listing;
}

TEST(ServiceTableChecks, NamesUnique) {
  static_assert(names_unique(three));
  EXPECT_TRUE(names_unique(three));
  EXPECT_FALSE(names_unique(twice));
}

}  // namespace
