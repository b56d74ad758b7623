// A disposable router for tests: private mount, network, PID, UTS and IPC
// namespaces over an overlay of the host's root, the program installed at
// its real paths, recorders standing in for board and daemon commands, and
// the system log captured. Everything it does is gone after destruction.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace sbx {

struct Result {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

struct RecorderOptions {
  int exit_status = 0;
  // Forks into the background under the command's name and stays until
  // killed, as a daemon would; the foreground part exits with exit_status.
  bool stay_alive = false;
  bool ignore_term = false;  // a stay_alive recorder that ignores SIGTERM
  // Shell commands the recorder runs (inside the sandbox) before exiting,
  // e.g. to create an interface the real command would have made.
  std::string side_effect;
  bool side_effect_status = false;  // exit with the side effect's status
  // Logs the vector, then runs the real tool at this path with it (tc,
  // iptables: the test reads both the words and the kernel's state).
  std::string pass_through;
};

class Sandbox {
 public:
  Sandbox();  // boots a fresh sandbox and installs the program
  ~Sandbox();
  Sandbox(const Sandbox &) = delete;
  Sandbox &operator=(const Sandbox &) = delete;

  // A shell line run by /bin/sh inside the sandbox.
  Result run(const std::string &line, const std::string &input = "");
  // An argument vector run inside the sandbox, with extra environment.
  Result exec(const std::vector<std::string> &argv,
              const std::map<std::string, std::string> &env = {},
              const std::string &input = "");
  // Shorthand for exec({"/sbin/service", args...}).
  Result service(const std::vector<std::string> &args);

  // Settings in the sandbox's store, through its own nvram command. set and
  // unset fail the test when the command refuses.
  void set(const std::string &key, const std::string &value);
  void set(const std::string &key_value);  // "key=value"
  void unset(const std::string &key);
  std::string get(const std::string &key);  // "" when unset
  bool has(const std::string &key);         // set at all, to "" too

  void write_file(const std::string &path, const std::string &content, mode_t mode = 0644);
  std::string read_file(const std::string &path);  // "" when missing
  bool exists(const std::string &path);
  mode_t mode_of(const std::string &path);  // permission bits, 0 when missing
  // Places a file at any path, /proc and /sys included (bind mount).
  void fixture(const std::string &path, const std::string &content);

  // Replaces command `name` (found first on PATH, and at each path given in
  // `also_at`) by a recorder.
  void recorder(const std::string &name, const RecorderOptions &opt = {},
                const std::vector<std::string> &also_at = {});
  // Argument vectors recorded for `name`, argv[0] first, oldest first.
  std::vector<std::vector<std::string>> recorded(const std::string &name);
  // Signals the stay_alive daemons of recorder `name` received, in order.
  std::vector<int> recorder_signals(const std::string &name);

  std::string syslog();         // captured system log, one message a line
  std::vector<int> init_signals();  // signals PID 1 received, in order
  pid_t host_pid() const { return pid_; }  // the sandbox's init seen from the host

  // A veth pair: `ifname` here, `peer_ifname` inside `other`.
  void link(const std::string &ifname, Sandbox &other, const std::string &peer_ifname);

 private:
  pid_t pid_ = -1;
  std::string dir_;  // the sandbox's root as the host sees it (/proc/PID/root)
  pid_t launcher_ = -1;  // host-side parent of init; returns when the sandbox is gone
  int lifeline_ = -1;    // write end of the pipe whose closing ends the sandbox
  int initfd_ = -1;      // pidfd of init, so teardown cannot signal a reused pid
};

// Whether `text` equals the golden file at `path`; on a mismatch the message
// shows the lines that differ, with some context. With RC_UPDATE_GOLDEN=1 in
// the environment the file is rewritten with `text` instead.
::testing::AssertionResult matches_golden_file(const std::string &text, const std::string &path);

#ifdef TEST_DATA_DIR
// `name` is relative to the suite's own folder.
inline ::testing::AssertionResult matches_golden(const std::string &text, const std::string &name) {
  return matches_golden_file(text, std::string(TEST_DATA_DIR) + "/" + name);
}
#endif

}  // namespace sbx
