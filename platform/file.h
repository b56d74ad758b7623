// Files: whole-file reads, the one atomic writer and the one line writer of
// line-based configuration.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))

// A file written beside its path under a name of its own ("<path>.XXXXXX",
// created exclusively) and renamed over the path on commit, so that no
// reader ever sees part of it and concurrent writers of one path never
// collide. The final mode is set before the first byte, whatever the umask.
// Not committed, the temporary is removed.
class atomic_file {
 public:
  atomic_file(std::string path, mode_t mode);
  ~atomic_file();
  atomic_file(const atomic_file &) = delete;
  atomic_file &operator=(const atomic_file &) = delete;

  // The whole of data, or false (errno set); a failed file never commits.
  bool write(std::string_view data);
  // durable: the content and the rename reach the medium before success
  // (what must survive a power loss). 0, or -1 with errno; on failure path
  // keeps its old content, except that a durable commit whose directory
  // cannot be flushed has already replaced it.
  int commit(bool durable = false);

  // For a file shaped in place (sized, mapped) rather than written in order.
  int fd() const { return fd_; }
  const std::string &temp_path() const { return temp_; }

 private:
  bool fail();

  std::string path_, temp_;
  int fd_ = -1;
  int error_ = 0;
};

// text as the whole content of path, by atomic_file: 0, or -1 with errno.
int write_file_atomic(const char *path, std::string_view text, mode_t mode, bool durable = false);

// Removes the temporaries that killed writers of path left behind. Only for
// a caller whose writers of path are serialised by a lock it holds: any
// other writer's temporary is live.
void remove_dead_temps(const char *path);

// Written atomically (mode 0644): 0, or -1.
int buf_to_file(const char *path, const char *text);
// path made anew as a symbolic link to target; a failure is logged under tag.
// 0, or -1.
int relink(const char *target, const char *path, const char *tag);

// The lines of a line-based configuration file, collected for one atomic
// write. A line whose variable part comes from a setting is refused, by the
// writer itself, when it holds a newline, a CR or another control byte (TAB
// excepted): a value with a newline would add a directive of its own choosing
// to the daemon's file, and a CR or other control byte ends or splits the
// line for some parsers. A refused line is left out and logged under the tag
// as `<setting> "<value>" refused: <why>`.
class config_lines {
 public:
  explicit config_lines(const char *tag) : tag_(tag) {}

  // A line built from setting's value; false when refused.
  bool add(const char *setting, std::string_view line);
  bool addf(const char *setting, const char *fmt, ...) UT_PRINTF(3, 4);
  // Constant text of the program, taken as it is (it may span lines).
  void fixed(std::string_view line);

  // Every line, each ending in a newline.
  const std::string &text() const { return text_; }
  bool ok() const { return refusals_.empty(); }
  size_t refused() const { return refusals_.size(); }
  // The refusals as logged (without the tag), for a caller that also shows
  // them to the user.
  const std::vector<std::string> &refusals() const { return refusals_; }

 private:
  const char *tag_;
  std::string text_;
  std::vector<std::string> refusals_;
};

int f_exists(const char *path);
// A whole (small) file; "" when it cannot be read.
std::string file_to_string(const char *path);

// /tmp/<name>; written into buf and returned.
const char *getdefaultconfig(const char *service, char *buf, size_t size, const char *name);
