// A router sandbox for the PPP methods: the WAN box with the PPP daemons
// replaced by recorders, and the check of an options file by Debian's pppd.
// This kernel has no PPP: "pppd file F dryrun nodetach" parses F and stops
// at the missing /dev/ppp with status 4; 2 names a bad option.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include "tests/wan/wan_box.h"

namespace ppptest {

using wantest::Args;
using wantest::contains;
using wantest::Env;
using wantest::trim;

// Options of the board's pppd that Debian's lacks, and the plugins that will
// not load here with their options: dropped from the copy pppd checks,
// checked as text.
inline bool board_only(const std::string &line) {
  static const char *const words[] = {"mppc", "nomppc", "lzs", "nolzs", "ms-ignore-domain", "chap-secrets",
                                      "pap-secrets", "plugin", "radius-config-file"};
  std::string first = line.substr(0, line.find(' '));
  for (const char *w : words)
    if (first == w) return true;
  return line.rfind("nic-", 0) == 0 || (first == "mppe" && line != "mppe");
}

class PppBox : public wantest::WanBox {
 protected:
  void SetUp() override {
    WanBox::SetUp();
    for (const char *cmd : {"pppoecd", "ping", "bpalogin", "xl2tpd", "udhcpc", "pptpd", "pppoe-server",
                            "pppoe-relay"})
      box.recorder(cmd);
    box.recorder("redial", {}, {"/sbin/redial"});
  }
  // Status and messages of Debian's pppd on the file (less the board's own
  // options), with "pty /bin/true" when it names no device.
  sbx::Result pppd_check(const std::string &path) {
    std::istringstream in(box.read_file(path));
    std::string line, copy;
    bool device = false;
    while (std::getline(in, line)) {
      if (board_only(line)) continue;
      if (line.rfind("pty ", 0) == 0) device = true;
      copy += line + "\n";
    }
    box.write_file("/tmp/pppd-check.opt", copy, 0600);
    Args argv = {"/usr/sbin/pppd", "file", "/tmp/pppd-check.opt", "dryrun", "nodetach"};
    if (!device) argv.insert(argv.end(), {"pty", "/bin/true"});
    return box.exec(argv);
  }
  void expect_pppd_accepts(const std::string &path) {
    auto r = pppd_check(path);
    EXPECT_EQ(r.status, 4) << path << ": " << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "unrecognized")) << r.out << r.err;
    EXPECT_FALSE(contains(r.out + r.err, "In file")) << r.out << r.err;
  }
  std::string nvget(const std::string &k) { return trim(box.get(k)); }
};

}  // namespace ppptest
