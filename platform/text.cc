// Bounded text helpers and whole-file writes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/words.h"

namespace {

// A file being written beside its final name; removed unless committed.
class temp_file {
 public:
  explicit temp_file(const char *target) : path_(std::string(target) + ".XXXXXX") {
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
  }
  ~temp_file() {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(path_.c_str());
  }
  temp_file(const temp_file &) = delete;
  temp_file &operator=(const temp_file &) = delete;

  bool write_all(const char *text, size_t len) {
    if (fd_ < 0) return false;
    while (len) {
      ssize_t n = ::write(fd_, text, len);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text += n;
      len -= static_cast<size_t>(n);
    }
    return true;
  }

  bool commit(const char *target, mode_t mode) {
    if (fd_ < 0 || fchmod(fd_, mode)) return false;
    int r = close(fd_);
    fd_ = -1;
    if (r || rename(path_.c_str(), target)) return false;
    committed_ = true;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

}  // namespace

int ost_snprintf(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

char *ost_strncat(char *buf, size_t size, const char *text) {
  if (!size || !text) return buf;
  size_t len = strnlen(buf, size);
  if (len >= size) return buf;
  size_t room = size - 1 - len;
  size_t n = strnlen(text, room);
  memcpy(buf + len, text, n);
  buf[len + n] = '\0';
  return buf;
}

void *ost_malloc(size_t size) {
  void *p = malloc(size ? size : 1);
  if (!p) {
    fprintf(stderr, "out of memory allocating %zu bytes\n", size);
    abort();
  }
  return p;
}

// A word that does not fit whole is left out: half a module or interface
// name in a list is worse than a missing one.
char *strspcattach(char *buf, size_t size, const char *word) {
  if (!size || !word || !*word) return buf;
  size_t len = strnlen(buf, size);
  size_t need = (len ? 1 : 0) + strlen(word);
  if (len >= size || need > size - 1 - len) return buf;
  if (len) buf[len++] = ' ';
  memcpy(buf + len, word, strlen(word) + 1);
  return buf;
}

char *chomp(char *s) {
  if (!s) return s;
  size_t n = strlen(s);
  while (n && strchr("\n\r \t", s[n - 1])) s[--n] = '\0';
  return s;
}

int f_exists(const char *path) {
  struct stat st;
  return path && !stat(path, &st);
}

int buf_to_file(const char *path, const char *text) {
  if (!path || !text) return -1;
  temp_file f(path);
  return f.write_all(text, strlen(text)) && f.commit(path, 0644) ? 0 : -1;
}

std::string file_to_string(const char *path) {
  std::string text;
  FILE *f = path ? fopen(path, "re") : nullptr;
  if (!f) return text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  return text;
}

const char *getdefaultconfig(const char *, char *buf, size_t size, const char *name) {
  snprintf(buf, size, "/tmp/%s", name);
  return buf;
}
