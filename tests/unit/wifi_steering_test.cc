// The steering daemon's configuration against golden texts: the defaults,
// and settings that replace them with SSIDs that need escaping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "wireless/steering.h"

namespace {

const std::string golden_dir = std::filesystem::path(__FILE__).parent_path().parent_path() / "wireless" / "golden";

class UsteerConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wifi_steering_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    nvram_use_paths((dir + "/live").c_str(), (dir + "/nvram.img").c_str());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void expect_golden(const std::string &text, const char *name) {
    const std::string path = golden_dir + "/" + name;
    // RC_UPDATE_GOLDEN=1 rewrites the file from the text, as in the suites.
    if (getenv("RC_UPDATE_GOLDEN")) {
      ASSERT_EQ(write_file_atomic(path.c_str(), text + "\n", 0644), 0);
    }
    EXPECT_EQ(text + "\n", file_to_string(path.c_str())) << name;
  }
  std::string dir;
};

TEST_F(UsteerConfig, DefaultsInTheDaemonsKeyOrder) {
  expect_golden(usteer_config({"home"}), "usteer_defaults.json");
}

TEST_F(UsteerConfig, SettingsAndSsidsThatNeedEscaping) {
  for (const char *kv : {"usteer_debug_level=4", "usteer_ipv6=1", "ipv6_enable=1", "usteer_local_mode=1",
                         "usteer_min_snr=-5", "usteer_prefer_he=1", "usteer_roam_kick_delay=250"}) {
    std::string s = kv;
    size_t eq = s.find('=');
    ASSERT_EQ(nvram_set(s.substr(0, eq).c_str(), s.substr(eq + 1).c_str()), 0) << kv;
  }
  expect_golden(usteer_config({"caf\xc3\xa9 \"quoted\"", "back\\slash/x", "tab\there"}), "usteer_settings.json");
}

}  // namespace
