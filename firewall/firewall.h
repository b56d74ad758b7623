// Packet filter: the operations the service table and other subsystems call.
#pragma once

int filter_main(int argc, char **argv);
int filtersync_main(int argc, char **argv);
int start_firewall(void);
int stop_firewall(void);
// The stop half without touching the rules in force, then the start.
int restart_firewall(void);
int start_loadfwmodules(void);
int start_sfe(void);
int stop_sfe(void);
int start_test_ndpi(void);
