// Settings written out to files.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/nvram_internal.h"
#include "platform/store.h"

int nvram_mkdirs(const std::string &dir, mode_t mode) {
  if (mkdir(dir.c_str(), mode) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT) return -1;
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return -1;
  if (nvram_mkdirs(dir.substr(0, slash), mode) < 0) return -1;
  return mkdir(dir.c_str(), mode) == 0 || errno == EEXIST ? 0 : -1;
}

// Created 0600: what settings hold for files is often a key or a
// certificate's secret half, and a caller may widen a file, never narrow
// one that has been readable.
int write_nvram(const char *path, const char *key) {
  if (!path || !key) {
    errno = EINVAL;
    return -1;
  }
  return write_file_atomic(path, nvram_safe_get(key), 0600);
}

int writenvram(const char *key, const char *path) { return write_nvram(path, key); }

int nvram2file(const char *key, const char *path) { return write_nvram(path, key); }

int fwritenvram(const char *key, FILE *stream) {
  if (!key || !stream) {
    errno = EINVAL;
    return -1;
  }
  const char *v = nvram_safe_get(key);
  size_t n = strlen(v);
  return fwrite(v, 1, n, stream) == n ? 0 : -1;
}
