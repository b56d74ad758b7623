// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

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
int ledtracking_main(int, char **) { return not_built("ledtracking_main"); }
int start_radio_timer(void) { return not_built("start_radio_timer"); }
int start_ses_led_control(void) { return not_built("start_ses_led_control"); }
int site_survey_main(int, char **) { return not_built("site_survey_main"); }
int start_usteer(void) { return not_built("start_usteer"); }
int start_wland(void) { return not_built("start_wland"); }
