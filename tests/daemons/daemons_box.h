// A router sandbox for the auxiliary daemons: helpers to read the files they
// are given and to keep a real daemon aside as the file's checker before a
// recorder takes its name.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace daemontest {

using Args = std::vector<std::string>;

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

inline bool has_line(const std::string &text, const std::string &line) {
  for (const std::string &l : lines_of(text))
    if (l == line) return true;
  return false;
}

inline bool contains(const std::string &text, const std::string &piece) {
  return text.find(piece) != std::string::npos;
}

// Values that try to add a line, a directive, a comment, a block end or a
// shell command to whatever they are written into.
inline const std::vector<std::string> &hostile_values() {
  static const std::vector<std::string> v = {
      "x\nextend evil /bin/touch /tmp/pwned",
      "x\rinclude /etc/shadow",
      "a\"b'c$(touch /tmp/pwned)`touch /tmp/pwned`",
      "# hidden ; touch /tmp/pwned",
      "} evil {",
  };
  return v;
}

class DaemonBox : public ::testing::Test {
 protected:
  // A copy of the real program as a checker, then a recorder in its place
  // that stays up as the daemon would.
  void keep_checker(const std::string &prog) {
    ASSERT_EQ(box.run("cp \"$(command -v " + prog + ")\" /tmp/" + prog + "-check").status, 0) << prog;
  }
  void record_daemon(const std::string &prog) { box.recorder(prog, {.stay_alive = true}); }
  void set(const std::string &kv) { box.set(kv); }
  void set_all(const std::vector<std::string> &kvs) {
    for (const std::string &kv : kvs) box.set(kv);
  }
  sbx::Result start(const std::string &service) { return box.service({service, "start"}); }
  // The factory's settings and credentials.
  void factory() { ASSERT_EQ(box.service({"restore_defaults", "start"}).status, 0); }
  void own_credentials() { ASSERT_EQ(box.service({"setuserpasswd", "main", "boss", "s3cret"}).status, 0); }

  sbx::Sandbox box;
};

}  // namespace daemontest
