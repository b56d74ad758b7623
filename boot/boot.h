// Boot and shutdown: the operations the service table and other subsystems call.
#pragma once

int start_check_bootfails(void);
int start_conntrack(void);
int start_defaults(void);
int start_detectdrivers(void);
int start_devinit(void);
int start_hostname(void);
int start_init_restart(void);
int start_init_start(void);
int start_init_stop(void);
int start_mkfiles(void);
int start_modules(void);
int start_modules_wait(void);
int start_nvram(void);
int start_post_sysinit(void);
int start_reset_bootfails(void);
int start_restore_defaults(void);
int start_run_rc_shutdown(void);
int start_run_rc_startup(void);
int start_run_rc_usb(void);
int setpasswd_main(int argc, char **argv);
int setuserpasswd_main(int argc, char **argv);
int start_sysctl_cleanup(void);
int start_sysctl_config(void);
int start_sysinit(void);
int start_wanup(void);

// User scripts for other subsystems. kind is "K**" (rc-style stop scripts),
// "S**" (start scripts) or a suffix (".prewall", ".firewall", ".ipup", ...):
// the matching scripts of every script directory, in order.
void run_user_scripts(const char *kind);
// Writes the stored script text of key ("rc_firewall", ...) to /tmp/.<key>,
// mode 0700; an empty setting leaves an older file as it is.
void write_script_text(const char *key);
