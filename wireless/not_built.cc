// Operations of this subsystem that are not built yet.
#include "platform/log.h"
#include "wireless/radio.h"
#include "wireless/wireless.h"

int start_configurewifi(void) { return not_built("start_configurewifi"); }
int start_deconfigurewifi(void) { return not_built("start_deconfigurewifi"); }
int site_survey_main(int, char **) { return not_built("site_survey_main"); }
int supplicant_main(int, char **) { return not_built("supplicant_main"); }
int vhtcaps_main(int, char **) { return not_built("vhtcaps_main"); }
int start_vifs(void) { return not_built("start_vifs"); }
int stop_vifs(void) { return not_built("stop_vifs"); }
int start_wifi_drivers(void) { return not_built("start_wifi_drivers"); }
void write_hostapd_conf(const char *, int, int) { not_built("write_hostapd_conf"); }
void configure_single_legacy(int) { not_built("configure_single_legacy"); }
