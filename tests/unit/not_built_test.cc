// An operation whose subsystem is not built says so and fails.
#include <gtest/gtest.h>

#include "platform/log.h"

TEST(NotBuilt, NamesTheOperationOnStandardErrorAndFails) {
  testing::internal::CaptureStderr();
  const char *op = "start_x";
  const int r = not_built(op);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "start_x: not built yet\n");
  EXPECT_NE(r, 0);
}
