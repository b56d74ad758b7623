// The service table and the operations the dispatcher and the subsystems
// call across folders.
#pragma once

struct service_entry {
  const char *name;
  int (*start)(void);
  const char *(*deps)(void);
  const char *(*proc)(void);
  int (*stop)(void);
  int (*main)(int argc, char **argv);
  int (*restart)(void);
};

extern const service_entry *const services;
extern const int service_count;

int service_dispatch(int argc, char **argv);

// The firmware's startservices and stopservices commands.
int startservices_main(int argc, char **argv);
int stopservices_main(int argc, char **argv);
// Which services the next start would run, and why; records nothing.
int changes_main(int argc, char **argv);
