// Running commands: argument vectors without a shell, the logging runner,
// and shell lines with the one quoting helper.
#pragma once
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))
#define UT_SENTINEL __attribute__((sentinel))

// Argument vectors, never a shell. Each returns the exit status (a signal
// death counts as 128 + signal), or -1 when the program could not be run.
int eval_va(const char *prog, ...) UT_SENTINEL;
int log_eval_va(const char *prog, ...) UT_SENTINEL;      // logs the line first
int eval_va_silence(const char *prog, ...) UT_SENTINEL;  // output to /dev/null
// argv null-ended; outfile: stdout/stderr go there when not null (">file"
// and "file" truncate, ">>file" appends, "/dev/null" silences); timeout in
// seconds, 0 none (an overrun child is killed: 128 + SIGKILL); with pidp the
// child is not waited for, its pid is stored and 0 returned. The logging
// runners log the words under the program's basename, quoted where needed.
int _evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp);
int _log_evalpid(char *const argv[], const char *outfile, int timeout, pid_t *pidp);
// A value that must never appear in a logged command line (a password, a
// key): registered values are shown as "***" by the logging runners.
void log_mask_secret(const char *value);
// The line the logging runners log for argv.
std::string loggable_command(char *const argv[]);
// A variable command line: the builder owns its words, so a value with
// blanks, quotes or ";" stays one word, and runs them through the runners
// above. outfile and timeout as for _evalpid.
class argv_builder {
 public:
  explicit argv_builder(std::string_view prog) { words_.emplace_back(prog); }
  template <typename... W>
  argv_builder &add(const W &...w) {
    (words_.emplace_back(w), ...);
    return *this;
  }
  template <typename... W>
  argv_builder &add_if(bool cond, const W &...w) {
    if (cond) add(w...);
    return *this;
  }
  argv_builder &addf(const char *fmt, ...) UT_PRINTF(2, 3);

  const std::vector<std::string> &words() const { return words_; }
  // Null-ended, valid until the next add.
  char **argv();
  std::string loggable() { return loggable_command(argv()); }

  int run(const char *outfile = nullptr, int timeout = 0) { return _evalpid(argv(), outfile, timeout, nullptr); }
  int log_run(const char *outfile = nullptr, int timeout = 0) {
    return _log_evalpid(argv(), outfile, timeout, nullptr);
  }
  // Not waited for: the child's pid goes to *pid.
  int run_bg(pid_t *pid, const char *outfile = nullptr) { return _evalpid(argv(), outfile, 0, pid); }
  int log_run_bg(pid_t *pid, const char *outfile = nullptr) { return _log_evalpid(argv(), outfile, 0, pid); }

 private:
  std::vector<std::string> words_;
  std::vector<char *> ptrs_;
};

// Shell lines, only for what needs a shell. Every value from a setting or an
// event goes through shquote first.
int sysprintf(const char *fmt, ...) UT_PRINTF(1, 2);
int ost_system(const char *line);
std::string shquote(std::string_view s);  // 'single quoted' for /bin/sh
