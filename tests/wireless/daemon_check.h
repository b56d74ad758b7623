// Debian's hostapd and wpa_supplicant as the wireless files' checkers.
// Neither has a check mode: each runs in the foreground on an absent
// interface with the nl80211 driver (the kernel here has none), and a file
// is accepted when the daemon reaches the driver's failure with no
// complaint about a line or the file.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/sandbox.h"

namespace wifitest {

inline std::string host_file(const std::string &path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

struct Verdict {
  bool accepted;
  std::string out;
};

inline bool reached_driver(const std::string &out) {
  return out.find("Failed to initialize driver 'nl80211'") != std::string::npos &&
         out.find("Line ") == std::string::npos &&
         out.find("errors found in configuration file") == std::string::npos &&
         out.find("Failed to read or parse configuration") == std::string::npos;
}

inline std::string single_quoted(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The daemon on a copy of text at path; edit is a sed script applied to
// the copy first ("" for none), for what Debian's 2.10 lacks.
inline Verdict daemon_reads(sbx::Sandbox &box, const std::string &text, const std::string &path,
                            const std::string &edit, const std::string &command) {
  box.write_file(path, text, 0600);
  const std::string copy = "/tmp/check_debian.conf";
  auto r = box.run("sed -E " + single_quoted(edit) + " " + path + " > " + copy +
                   " && timeout 20 " + command + " " + copy + " 2>&1");
  return {reached_driver(r.out), r.out};
}

inline Verdict hostapd_reads_text(sbx::Sandbox &box, const std::string &text, const std::string &edit = "") {
  return daemon_reads(box, text, "/tmp/check_hostap.conf", edit, "/usr/sbin/hostapd");
}

inline Verdict supplicant_reads_text(sbx::Sandbox &box, const std::string &text, const std::string &edit = "") {
  return daemon_reads(box, text, "/tmp/check_supplicant.conf", edit,
                      "/usr/sbin/wpa_supplicant -D nl80211 -i wlan9 -c");
}

}  // namespace wifitest
