// Small commands: the operations the service table and other subsystems call.
#pragma once

int start_crashtest(void);
int get_nfmark_main(int argc, char **argv);
int get_wanface_main(int argc, char **argv);
int get_wanip_main(int argc, char **argv);
int getbridge_main(int argc, char **argv);
int getipmask_main(int argc, char **argv);
int getmask_main(int argc, char **argv);
int gpio_main(int argc, char **argv);
int ipfmt_main(int argc, char **argv);
int setportprio_main(int argc, char **argv);
