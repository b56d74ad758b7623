// Settings written out to files, and the atomic writer the store's own
// files use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/nvram_internal.h"
#include "platform/store.h"

atomic_file::atomic_file(const std::string &path, mode_t mode, bool fixed_temp)
    : path_(path), mode_(mode) {
  if (fixed_temp) {
    temp_ = path + ".new";
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } else {
    temp_ = path + ".XXXXXX";
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  }
  // The final mode from the start: a secret is never readable by others,
  // not even for a moment, whatever the umask or an old leftover said.
  if (fd_ >= 0 && fchmod(fd_, mode_) < 0) failed_ = true;
  if (fd_ < 0) failed_ = true;
}

atomic_file::~atomic_file() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temp_.c_str());
  }
}

bool atomic_file::write(std::string_view data) {
  while (!failed_ && !data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return !failed_;
}

int atomic_file::commit(bool durable) {
  if (failed_ || (durable && fsync(fd_) < 0)) return -1;
  int fd = fd_;
  fd_ = -1;
  if (close(fd) < 0 || rename(temp_.c_str(), path_.c_str()) < 0) {
    int e = errno;
    unlink(temp_.c_str());
    errno = e;
    return -1;
  }
  if (durable) {
    size_t slash = path_.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash ? path_.substr(0, slash) : "/";
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return -1;
    int r = fsync(dfd);
    close(dfd);
    return r;
  }
  return 0;
}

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
  atomic_file f(path, 0600);
  return f.write(nvram_safe_get(key)) ? f.commit(false) : -1;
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
