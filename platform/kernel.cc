// Kernel modules and settings files under /proc and /sys.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/words.h"

namespace {

// Each word of a blank-separated list through the outside command; a module
// that is missing or fails to load does not stop the rest.
int each_module(const char *tool, const char *list) {
  char word[128];
  int r = 0;
  for (const char *p = foreach_first(list, word, " ", sizeof word); *word;
       p = foreach_last(p, word, " ", sizeof word))
    if (eval_va_silence(tool, word, nullptr)) r = -1;
  return r;
}

// One write(2) of the whole value: a sysctl file takes what one write gives
// it, so a split write would set a partial value.
int write_once(const char *path, const char *value, int flags) {
  if (!path || !value) return -1;
  int fd = open(path, O_WRONLY | O_CLOEXEC | flags, 0644);
  if (fd < 0) return -1;
  size_t len = strlen(value);
  ssize_t n;
  while ((n = write(fd, value, len)) < 0 && errno == EINTR) {
  }
  int r = close(fd);
  return n == static_cast<ssize_t>(len) && !r ? 0 : -1;
}

}  // namespace

int insmod(const char *list) { return each_module("insmod", list); }

int rmmod(const char *list) { return each_module("rmmod", list); }

int modprobe(const char *name) { return name && *name ? eval_va_silence("modprobe", name, nullptr) : -1; }

// "net.ipv4.ip_forward" and "net/ipv4/ip_forward" name the same file, but a
// key with a slash may hold an interface name with a dot ("conf/wlan0.1/"),
// so dots only become slashes in keys without one.
std::string procsys_path(const char *key) {
  std::string path = "/proc/sys/";
  path += key;
  if (!strchr(key, '/'))
    for (size_t i = 10; i < path.size(); i++)
      if (path[i] == '.') path[i] = '/';
  return path;
}

// O_TRUNC costs nothing on /proc and keeps a copied file (the sandbox's) exact.
int writeproc(const char *path, const char *value) { return write_once(path, value, O_TRUNC); }

int writeprocsys(const char *key, const char *value) {
  return key ? writeproc(procsys_path(key).c_str(), value) : -1;
}

int writeprocsysnet(const char *key, const char *value) {
  if (!key) return -1;
  std::string k = strchr(key, '/') ? "net/" : "net.";
  k += key;
  return writeprocsys(k.c_str(), value);
}

int writevaproc(const char *value, const char *fmt, ...) {
  char path[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(path, sizeof path, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return -1;
  return writeproc(path, value);
}

// Unlike the kernel's files, a plain file may have to be made.
int writestr(const char *path, const char *text) { return write_once(path, text, O_CREAT | O_TRUNC); }

int writeint(const char *path, int n) {
  char v[16];
  snprintf(v, sizeof v, "%d", n);
  return writestr(path, v);
}
