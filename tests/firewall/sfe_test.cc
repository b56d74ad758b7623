// The fast-path service: only the software engine (mode 1) loads modules;
// a stop unloads them in the reverse order whatever the mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

TEST(Sfe, OnlyTheSoftwareEngineLoadsAndStopUnloadsInReverse) {
  struct Case {
    const char *mode;  // nullptr: unset
    std::vector<Args> loads;
  };
  const std::vector<Args> software{{"insmod", "shortcut-fe"}, {"insmod", "shortcut-fe-ipv6"},
                                   {"insmod", "fast-classifier"}};
  const Case cases[] = {{nullptr, {}}, {"0", {}}, {"1", software}, {"3", {}}, {"5", {}}};
  for (const Case &c : cases) {
    sbx::Sandbox sb;
    sb.recorder("insmod");
    sb.recorder("rmmod");
    if (c.mode) sb.set("sfe", c.mode);
    EXPECT_EQ(sb.exec({"/sbin/service", "sfe", "start"}).status, 0);
    EXPECT_EQ(sb.recorded("insmod"), c.loads) << (c.mode ? c.mode : "unset");
    EXPECT_EQ(sb.exec({"/sbin/service", "sfe", "stop"}).status, 0);
    EXPECT_EQ(sb.recorded("rmmod"),
              (std::vector<Args>{{"rmmod", "fast-classifier"}, {"rmmod", "shortcut-fe-ipv6"}, {"rmmod", "shortcut-fe"}}));
  }
}

}  // namespace
