// The steering daemon's configuration against golden texts: the defaults,
// and settings that replace them with SSIDs that need escaping.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/unit/store_fixture.h"
#include "platform/file.h"
#include "platform/store.h"
#include "platform/store_paths.h"
#include "wireless/steering.h"

namespace {

const std::string &golden_dir = unittest::wireless_golden;

class UsteerConfig : public unittest::StoreTest {
 protected:
  // The JSON is printed without its last newline; the file has one.
  void expect_golden(const std::string &text, const char *name) {
    unittest::expect_golden(text + "\n", golden_dir + "/" + name);
  }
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
