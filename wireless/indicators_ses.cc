// The security LEDs: lit for wlan0 (LED 17) and wlan1 (LED 18) when an
// access point of that radio, or any of its virtual interfaces, is secured.
// Reads wlanN_net_mode, wlanN_mode, wlanN_akm, wlanN_vifs and each virtual
// interface's _akm; runs ledtool through led_control.
#include <array>
#include <string>
#include <string_view>

#include "platform/board.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wireless/wireless.h"

namespace {

constexpr std::array<std::string_view, 12> secured_akms = {
    "psk",      "psk2",     "psk3",     "owe",         "psk2-sha256", "wpa",
    "wpa2",     "wpa3",     "wpa3-128", "wpa3-192",    "wpa2-sha256", "wpa2-sha384",
};

bool secured(const std::string &ifname) {
  const std::string_view akm = nvram_safe_get((ifname + "_akm").c_str());
  if (akm == "wep") return true;
  for (std::string_view w : words(akm, " "))
    for (std::string_view s : secured_akms)
      if (w == s) return true;
  return false;
}

void light_for(std::string_view ifname) {
  if (ifname.starts_with("wlan0")) led_control(LED_SEC0, LED_ON);
  else if (ifname.starts_with("wlan1")) led_control(LED_SEC1, LED_ON);
}

}  // namespace

int start_ses_led_control(void) {
  led_control(LED_SEC0, LED_OFF);
  led_control(LED_SEC1, LED_OFF);
  const int count = getdevicecount();
  for (int n = 0; n < count; n++) {
    const std::string primary = "wlan" + std::to_string(n);
    if (nvram_match((primary + "_net_mode").c_str(), "disabled")) continue;
    const char *set = nvram_get((primary + "_mode").c_str());
    const std::string_view mode = set ? set : "ap";
    if ((mode == "ap" || mode == "wdsap" || mode == "apup") && secured(primary)) light_for(primary);
    const std::string vifs_key = primary + "_vifs";
    for (std::string_view v : words(nvram_safe_get(vifs_key.c_str()), " ")) {
      auto vif = checked_ifname("ses_led_control", vifs_key.c_str(), v);
      if (vif && secured(*vif)) light_for(*vif);
    }
  }
  return 0;
}
