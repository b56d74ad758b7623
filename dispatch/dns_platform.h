// Where a daemon's configuration file lives, for the DNS services.
#pragma once
#include <cstddef>

// /tmp/<name>; written into buf and returned.
const char *getdefaultconfig(const char *service, char *buf, size_t size, const char *name);
