// A private settings store for an in-process test, and the golden-file
// check of the texts the program builds.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"

namespace unittest {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rc_unit_store.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    nvram_use_paths((dir + "/live").c_str(), (dir + "/nvram.img").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // "key=value" each.
  void set_all(const std::vector<std::string> &settings) {
    for (const std::string &kv : settings) {
      size_t eq = kv.find('=');
      ASSERT_EQ(nvram_set(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str()), 0) << kv;
    }
  }
  std::string dir;
};

// The wireless suite's golden folder, which the in-process builders share
// with the daemons' checks there.
inline const std::string wireless_golden =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "wireless" / "golden";

// RC_UPDATE_GOLDEN=1 rewrites the file from the text, as in the suites.
inline void expect_golden(const std::string &text, const std::string &path) {
  if (getenv("RC_UPDATE_GOLDEN")) {
    ASSERT_EQ(write_file_atomic(path.c_str(), text, 0644), 0);
  }
  const std::string golden = file_to_string(path.c_str());
  ASSERT_FALSE(golden.empty()) << path;
  EXPECT_EQ(text, golden) << path;
}

}  // namespace unittest
