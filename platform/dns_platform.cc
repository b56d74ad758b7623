// Default configuration paths of the daemons.
#include "dns_platform.h"

#include <cstdio>

const char *getdefaultconfig(const char *, char *buf, size_t size, const char *name) {
  snprintf(buf, size, "/tmp/%s", name);
  return buf;
}
