// Mesh parameters: iw is a recorder; two fixture phys, one radio disabled.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

using Args = std::vector<std::string>;

TEST(MeshParams, EachMeshPointGetsTheTableInOrderAndBadValuesAreSkipped) {
  sbx::Sandbox box;
  box.fixture("/sys/class/ieee80211/phy0/index", "0\n");
  box.fixture("/sys/class/ieee80211/phy1/index", "1\n");
  box.recorder("iw");
  for (const char *kv : {"wlan0_mode=mesh", "wlan0_net_mode=mixed", "wlan0_mesh_ttl=7",
                         "wlan0_mesh_power_mode=deep; reboot", "wlan0_mesh_rssi_threshold=-70",
                         "wlan0_vifs=wlan0.1 ../x wlan0.2 wlan0.3", "wlan0.1_mode=mesh", "wlan0.2_mode=ap",
                         "wlan0.3_mode=mesh", "wlan0.3_net_mode=disabled", "wlan1_mode=disabled"})
    box.set(kv);
  ASSERT_EQ(box.service({"mesh_params", "main"}).status, 0);

  std::vector<Args> iw = box.recorded("iw");
  ASSERT_EQ(iw.size(), 27u + 28u);
  EXPECT_EQ(iw.front(), (Args{"iw", "dev", "wlan0", "set", "mesh_param", "mesh_fwding", "1"}));
  EXPECT_EQ(iw[6], (Args{"iw", "dev", "wlan0", "set", "mesh_param", "mesh_ttl", "7"}));
  EXPECT_EQ(iw[19], (Args{"iw", "dev", "wlan0", "set", "mesh_param", "mesh_rssi_threshold", "-70"}));
  // The refused power mode is skipped alone: the awake window follows.
  EXPECT_EQ(iw[22], (Args{"iw", "dev", "wlan0", "set", "mesh_param", "mesh_awake_window", "10"}));
  EXPECT_EQ(iw[27], (Args{"iw", "dev", "wlan0.1", "set", "mesh_param", "mesh_fwding", "1"}));
  EXPECT_EQ(iw[27 + 22], (Args{"iw", "dev", "wlan0.1", "set", "mesh_param", "mesh_power_mode", "active"}));
  EXPECT_EQ(iw.back(), (Args{"iw", "dev", "wlan0.1", "set", "mesh_param", "mesh_connected_to_as", "0"}));
  const std::string log = box.syslog();
  EXPECT_NE(log.find("wlan0_mesh_power_mode \"deep; reboot\" refused"), std::string::npos) << log;
  EXPECT_NE(log.find("wlan0_vifs \"../x\" refused"), std::string::npos) << log;
}

}  // namespace
