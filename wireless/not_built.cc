// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

// Gives each operation a body that does no work: it ignores its arguments and passes its own name
// to not_built, whose result the int functions return. Callers can thus link against these names
// already. The name strings are typed by hand, so a renamed function needs its string changed too.
int radio_off(int radio) {
  (void)radio;
  return not_built("radio_off");
}
int radio_on(int radio) {
  (void)radio;
  return not_built("radio_on");
}
int check_hostapd(int mode) {
  (void)mode;
  return not_built("check_hostapd");
}
int beep_main(int, char **) { return not_built("beep_main"); }
int start_configurewifi(void) { return not_built("start_configurewifi"); }
int start_deconfigurewifi(void) { return not_built("start_deconfigurewifi"); }
int ledtracking_main(int, char **) { return not_built("ledtracking_main"); }
int start_radio_timer(void) { return not_built("start_radio_timer"); }
int start_ses_led_control(void) { return not_built("start_ses_led_control"); }
int supplicant_main(int, char **) { return not_built("supplicant_main"); }
int start_usteer(void) { return not_built("start_usteer"); }
int vhtcaps_main(int, char **) { return not_built("vhtcaps_main"); }
int start_vifs(void) { return not_built("start_vifs"); }
int stop_vifs(void) { return not_built("stop_vifs"); }
int start_wifi_drivers(void) { return not_built("start_wifi_drivers"); }
int start_wland(void) { return not_built("start_wland"); }
// The two void functions drop the result of not_built, so their callers can't tell from the call
// that nothing was done.
void write_hostapd_conf(const char *, int, int) { not_built("write_hostapd_conf"); }
void configure_single_legacy(int) { not_built("configure_single_legacy"); }
