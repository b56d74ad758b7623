// Driver loading: the Atheros PCI ids of slots 0-f pick the ath9k and ath5k
// families (with the compression and mac80211 modules they need), each
// driver that brings no radio is unloaded again, then the ath11k family;
// reads rate_control, no_ath9k, power_overdrive and noath11k.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/board.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

namespace {

constexpr std::string_view ath9k_ids[] = {"0x0023", "0x0024", "0x0027", "0x0029", "0x002a", "0x002b", "0x002c",
                                          "0x002d", "0x002e", "0x0030", "0x0031", "0x0032", "0x0033", "0x0034",
                                          "0x0035", "0x0036", "0x0037", "0x0038", "0x000b", "0xabcd"};
constexpr std::string_view ath5k_ids[] = {"0x001b", "0x0013", "0x0207", "0x0007", "0xff16", "0x0012", "0x1014",
                                          "0x101a", "0x0015", "0x0016", "0x0017", "0x0018", "0x0019", "0x001a",
                                          "0x018a", "0x001c", "0x001d", "0x9013", "0xff1a"};
constexpr char pci_slots[] = "0123456789abcdef";

// The compression modules frame compression needs, in load order; compat
// last, as the rest of the stack depends on it.
constexpr const char *compression_modules[] = {
    "xxhash",      "zstd_common",    "zstd_compress", "zstd_decompress", "lzo_compress", "lzo_decompress",
    "lz4_compress", "lz4_decompress", "lzma_compress", "lzma_decompress"};

template <size_t n>
bool listed(const std::string_view (&ids)[n], std::string_view id) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

// The phys the kernel knows, and whether the last driver brought one more
// than any count seen so far in this run. Phys alone: a wireless-extensions
// parent wifiN is a radio no driver loaded here brought.
struct radio_census {
  int highest = 0;
  int drivers_with_radios = 0;
  bool new_radio() {
    const int count = static_cast<int>(wifi_radios().size());
    if (count == 0 || count <= highest) return false;
    highest = count;
    drivers_with_radios++;
    return true;
  }
};

// insmod of one module; the exit status.
int load(const char *module) { return eval_va("insmod", module, nullptr); }

}  // namespace

int start_wifi_drivers(void) {
  bool ath9k_seen = false, ath5k_seen = false;
  for (const char *s = pci_slots; *s; s++) {
    const std::string id = pci_slot_device_at("", *s);
    ath9k_seen |= listed(ath9k_ids, id);
    ath5k_seen |= listed(ath5k_ids, id);
  }
  nvram_default_get("rate_control", "minstrel");
  radio_census census;
  if (ath9k_seen || ath5k_seen) {
    ost_loginfo("sysinit", "load ATH9K 802.11n Driver");
    for (const char *m : compression_modules) load(m);
    if (load("compat")) return 0;
    for (const char *m : {"compat_firmware_class", "cfg80211", "mac80211", "ath"}) load(m);
    if (ath5k_seen) {
      ost_loginfo("sysinit", "load ATH5K 802.11 Driver");
      load("ath5k");
      if (!census.new_radio()) eval_va("rmmod", "ath5k", nullptr);
    }
    if (!nvram_match("no_ath9k", "1")) {
      const char *overdrive = nvram_safe_get("power_overdrive");
      const auto level = parse_int(*overdrive ? overdrive : "0", 0, 1000);
      if (!level) log_refused("sysinit", "power_overdrive", overdrive, "not a number from 0 to 1000");
      argv_builder("insmod").add("ath9k").addf("overdrive=%lld", level.value_or(0)).run();
      if (!census.new_radio()) eval_va("rmmod", "ath9k", nullptr);
      load("ath9k_htc");
      if (!census.new_radio()) eval_va("rmmod", "ath9k_htc", nullptr);
    }
    if (!census.drivers_with_radios) eval_va("rmmod", "ath", nullptr);
    // The drivers make interfaces of their own; configurewifi makes them anew.
    delete_ath9k_devices(nullptr);
  }
  for (const char *m : {"thermal_sys", "hwmon"}) load(m);
  const bool ath11k = !nvram_match("noath11k", "1");
  if (ath11k)
    for (const char *m : {"ath11k", "qrtr", "mhi", "qrtr-mhi", "ath11k_pci"}) load(m);
  // Only a driver loaded here can still bring a radio: a board with none
  // (every LAN start comes here) is not kept waiting for nothing.
  if (ath9k_seen || ath5k_seen || ath11k)
    for (int i = 0; i < 6 && !getdevicecount(); i++) sleep(1);
  return 0;
}
