// The boot-failure counter: five boots in a row that never reach the end of
// init_start reset the router to factory settings and reboot it.
// Reads and writes boot_fails, boot_last_fail; reads no_bootfails,
// boot_fail_open, boot_fail_keepip, lan_ipaddr, lan_netmask, lan_gateway.
// After a reset: the factory defaults, wlan%d_net_mode and wl%d_net_mode "disabled" unless
// boot_fail_open; SIGTERM to init.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include "boot/boot.h"
#include "boot/defaults.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"

namespace {

constexpr int fails_before_reset = 5;
constexpr int after_reset = 6;

// A value that is no number (garbage, an overlong text) counts as 0, so a
// damaged counter restarts instead of tripping a reset.
int stored_count(const char *key) {
  const char *v = nvram_safe_get(key);
  return static_cast<int>(parse_int(v, -1000000, 1000000).value_or(0));
}

// A value that is not set is not kept: writing it back would replace the
// default with "".
std::optional<std::string> kept(const char *key) {
  const char *v = nvram_get(key);
  if (!v) return std::nullopt;
  return std::string(v).substr(0, 31);
}

void reset_and_reboot(void) {
  ost_loginfo("init", "boot failed %d times, do reset and reboot", fails_before_reset);
  constexpr const char *lan_keys[] = {"lan_ipaddr", "lan_netmask", "lan_gateway"};
  std::optional<std::string> lan[std::size(lan_keys)];
  for (size_t i = 0; i < std::size(lan_keys); i++) lan[i] = kept(lan_keys[i]);
  int open_radios = nvram_geti("boot_fail_open");
  int keepip = nvram_geti("boot_fail_keepip");
  // The factory settings go in at once: a store left empty would be
  // restored in full at the next boot, which would wipe the counter and
  // the LAN address kept here.
  clear_store();
  for (const nvram_tuple &t : load_defaults()) nvram_set(t.name, t.value);
  nvram_seti("boot_last_fail", after_reset);
  nvram_seti("boot_fails", after_reset);
  if (!open_radios)
    for (int i = 0; i < 4; i++) {
      nvram_nset("disabled", "wlan%d_net_mode", i);
      nvram_nset("disabled", "wl%d_net_mode", i);
    }
  if (keepip)
    for (size_t i = 0; i < std::size(lan_keys); i++)
      if (lan[i]) nvram_set(lan_keys[i], lan[i]->c_str());
  nvram_commit();
  kill(1, SIGTERM);
  sleep(20);
}

}  // namespace

int start_check_bootfails(void) {
  int n = stored_count("boot_fails");
  if (nvram_match("no_bootfails", "1")) return 0;
  if (n == 0) {
    ost_loginfo("init", "no previous bootfails detected! (all ok)");
    nvram_seti("boot_fails", 1);
    nvram_async_commit();
  } else if (n < fails_before_reset) {
    ost_loginfo("init", "boot failed %d times, will reset after 5 attempts", n);
    if (n + 1 == fails_before_reset) {
      reset_and_reboot();
    } else {
      nvram_seti("boot_last_fail", n + 1);
      nvram_seti("boot_fails", n + 1);
      nvram_async_commit();
    }
  } else if (n == fails_before_reset) {
    reset_and_reboot();
  } else {
    ost_loginfo("init", "boot still failed after reset. hopeless. do not alter count anymore");
  }
  return 0;
}

// A damaged counter is cleared too: the boot has completed.
int start_reset_bootfails(void) {
  if (nvram_get("boot_fails") && !nvram_match("boot_fails", "0")) {
    nvram_seti("boot_fails", 0);
    nvram_async_commit();
  }
  return 0;
}
