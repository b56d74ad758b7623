// Wireless: the operations the service table and other subsystems call.
#pragma once

// Declares the wireless entry points: those ending in _main take a command line, the others a
// radio number, a mode, an interface name or nothing.
int radio_off(int radio);
int radio_on(int radio);
// Returns 0 on every path, so the result doesn't tell whether a daemon was restarted.
int check_hostapd(int mode);
int beep_main(int argc, char **argv);
int start_configurewifi(void);
int start_deconfigurewifi(void);
int ledtracking_main(int argc, char **argv);
int mesh_params_main(int argc, char **argv);
void set_mesh_params(const char *ifname);
int start_radio_timer(void);
int start_ses_led_control(void);
int site_survey_main(int argc, char **argv);
int supplicant_main(int argc, char **argv);
int start_ubus(void);
int start_usteer(void);
int vhtcaps_main(int argc, char **argv);
int start_vifs(void);
int stop_vifs(void);
int start_wifi_drivers(void);
int start_wland(void);
