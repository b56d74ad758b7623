// Radios on and off, and the radio schedule daemon.
// Reads radio{0,1,2}_timer_enable and wlan{0,1,2}_net_mode; switches the
// radios' soft rfkill (platform/wifi_radio.h) and starts "radio_timer",
// which reads the schedule settings itself.
#include "platform/run.h"
#include "platform/store.h"
#include "platform/wifi_radio.h"
#include "wireless/wireless.h"

int radio_off(int radio) { return radio_switch(radio, false); }

int radio_on(int radio) { return radio_switch(radio, true); }

int start_radio_timer(void) {
  bool timer = false, enabled = false;
  for (int n = 0; n < 3; n++) {
    timer |= nvram_ngeti("radio%d_timer_enable", n) != 0;
    enabled |= !nvram_nmatch("disabled", "wlan%d_net_mode", n);
  }
  if (!timer || !enabled) return 0;
  pid_t pid;
  return argv_builder("radio_timer").log_run_bg(&pid);
}
