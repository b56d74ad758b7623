// Whole-file reads, the atomic writer and the line writer.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/value.h"

namespace {

// mkostemp's six characters after "<path>.".
constexpr size_t temp_suffix = 7;

// The directory part of a path, for flushing and scanning it. "/tmp/a" gives "/tmp", "/a" gives
// "/" and a bare "a" gives ".", so opendir and open never get an empty name.
std::string dir_of(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash ? path.substr(0, slash) : "/";
}

// Why a line cannot go into a line-based file, or nullptr.
const char *line_fault(std::string_view line) {
  for (char ch : line) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') return "it holds a newline";
    if (c == '\r') return "it holds a carriage return";
    if ((c < 0x20 && c != '\t') || c == 0x7f) return "it holds a control byte";
  }
  return nullptr;
}

}  // namespace

// path_ is declared before temp_, so it is already filled when temp_ is built from it. mkostemp
// overwrites the six X characters in place, which leaves the real name in temp_. The temporary
// shares the target's directory because rename cannot cross file systems.
atomic_file::atomic_file(std::string path, mode_t mode) : path_(std::move(path)), temp_(path_ + ".XXXXXX") {
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    // Nothing was created, so the destructor must find no name to unlink.
    temp_.clear();
    return;
  }
  // Before the first byte: a secret is never readable by others, not even
  // for a moment.
  if (fchmod(fd_, mode) < 0) fail();
}

// Closing and unlinking may change errno, and write_file_atomic's caller reads errno after this
// has run, so it is put back.
atomic_file::~atomic_file() {
  int e = errno;
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
  errno = e;
}

// The first error sticks: later calls restore that errno instead of a newer one, and write and
// commit refuse to go on once it is set.
bool atomic_file::fail() {
  if (!error_) error_ = errno ? errno : EIO;
  errno = error_;
  return false;
}

bool atomic_file::write(std::string_view data) {
  if (error_) return fail();
  // A write may take only part of the data, so the rest is offered again until none is left.
  while (!data.empty()) {
    ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail();
    if (n == 0) {
      errno = ENOSPC;
      return fail();
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int atomic_file::commit(bool durable) {
  if (error_ || (durable && fsync(fd_) < 0)) {
    fail();
    return -1;
  }
  int fd = fd_;
  // Given up before close, whatever close returns, so the destructor cannot close a number that
  // may by then belong to another file.
  fd_ = -1;
  if (close(fd) < 0 || rename(temp_.c_str(), path_.c_str()) < 0) {
    fail();
    return -1;
  }
  // After the rename the temporary name is no longer ours, and the destructor must not unlink it.
  temp_.clear();
  if (!durable) return 0;
  int dfd = open(dir_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int r = dfd < 0 ? -1 : fsync(dfd);
  if (r < 0) fail();
  if (dfd >= 0) close(dfd);
  return r < 0 ? -1 : 0;
}

int write_file_atomic(const char *path, std::string_view text, mode_t mode, bool durable) {
  if (!path || !*path) {
    errno = EINVAL;
    return -1;
  }
  atomic_file f(path, mode);
  return f.write(text) ? f.commit(durable) : -1;
}

void remove_dead_temps(const char *path) {
  std::string p = path;
  size_t slash = p.rfind('/');
  std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  DIR *d = opendir(dir_of(p).c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    // For "a.conf" this keeps only names shaped like "a.conf.Ab12Cd": the base, a dot and six more
    // characters, which must then all be letters or digits.
    if (name.size() != base.size() + temp_suffix || !name.starts_with(base) || name[base.size()] != '.')
      continue;
    bool temp = true;
    for (char c : name.substr(base.size() + 1))
      if (!isalnum(static_cast<unsigned char>(c))) temp = false;
    if (temp) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

int buf_to_file(const char *path, const char *text) {
  if (!text) {
    errno = EINVAL;
    return -1;
  }
  return write_file_atomic(path, text, 0644);
}

bool config_lines::add(const char *setting, std::string_view line) {
  if (const char *why = line_fault(line)) {
    refusals_.push_back(refusal_text(setting, line, why));
    ost_loginfo(tag_, "%s", refusals_.back().c_str());
    return false;
  }
  text_ += line;
  text_ += '\n';
  return true;
}

bool config_lines::addf(const char *setting, const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) {
    refusals_.push_back(refusal_text(setting, fmt, "it cannot be formatted"));
    ost_loginfo(tag_, "%s", refusals_.back().c_str());
    return false;
  }
  // A result of 511 bytes still fits beside its NUL. A longer one is formatted again at its exact
  // size, with the arguments restarted because the first pass consumed them.
  if (static_cast<size_t>(n) < sizeof buf) return add(setting, std::string_view(buf, n));
  std::string line(static_cast<size_t>(n), '\0');
  va_start(ap, fmt);
  vsnprintf(line.data(), line.size() + 1, fmt, ap);
  va_end(ap);
  return add(setting, line);
}

void config_lines::fixed(std::string_view line) {
  text_ += line;
  text_ += '\n';
}

int f_exists(const char *path) {
  struct stat st;
  return path && !stat(path, &st);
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

int relink(const char *target, const char *path, const char *tag) {
  // A missing path is no error here. If something cannot be unlinked, such as a directory, symlink
  // fails on it and that failure is logged.
  unlink(path);
  if (symlink(target, path) == 0) return 0;
  ost_loginfo(tag, "%s: %s\n", path, strerror(errno));
  return -1;
}
