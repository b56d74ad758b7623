#include "nvram.h"
#include <cstdlib>
const char *nvram_get(const char *key) { return getenv(key); }
const char *nvram_safe_get(const char *key) { const char *v = nvram_get(key); return v ? v : ""; }
int nvram_geti(const char *key) { return atoi(nvram_safe_get(key)); }
