// An operation whose subsystem is not built says so and fails.
#include <gtest/gtest.h>

#include "platform/log.h"

TEST(NotBuilt, NamesTheOperationOnStandardErrorAndFails) {
  testing::internal::CaptureStderr();
  const int r = not_built("start_x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "start_x: not built yet\n");
  EXPECT_NE(r, 0);
}
