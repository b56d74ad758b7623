// A sandbox for the boot services: store access, and recorders that also
// append to one journal, so the order of different commands can be seen.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/store.h"
#include "tests/support/sandbox.h"

namespace boot_test {

using Args = std::vector<std::string>;

class BootBox : public ::testing::Test {
 protected:
  void nvset(const std::string &key, const std::string &value) { box.set(key, value); }
  void nvunset(const std::string &key) { box.unset(key); }
  std::string nvget(const std::string &key) { return box.get(key); }
  // Whether the key is set at all (an empty value counts).
  bool nvhas(const std::string &key) { return box.has(key); }

  // A recorder that notes "name arg..." in the journal, then runs side.
  void rec(const std::string &name, int exit_status = 0, const std::string &side = "",
           const std::vector<std::string> &also_at = {}) {
    sbx::RecorderOptions o;
    o.exit_status = exit_status;
    o.side_effect =
        "{ if [ $# -gt 0 ]; then printf '%s %s\\n' \"$0\" \"$*\"; else printf '%s\\n' \"$0\"; fi; } >>/sbx/journal; " +
        (side.empty() ? std::string(":") : side);
    box.recorder(name, o, also_at);
  }
  // The board and daemon commands the boot services run.
  void board_recorders() {
    for (const char *c : {"mount", "insmod", "rmmod", "modprobe", "ledtool", "hwclock", "setmac", "udhcpc",
                          "startservices", "stopservices", "startservice_f"})
      rec(c);
    rec("mstpd", 0, "", {"/sbin/mstpd"});
    rec("tar", 0, "", {"/bin/tar"});
    rec("preinit", 0, "", {"/etc/preinit"});
    rec("postinit", 0, "", {"/etc/postinit"});
    rec("convertnvram", 0, "", {"/usr/sbin/convertnvram"});
    rec("mtd", 0, "", {"/sbin/mtd"});
  }
  std::vector<std::string> journal() {
    std::vector<std::string> lines;
    std::string text = box.read_file("/sbx/journal");
    size_t pos = 0;
    while (pos < text.size()) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string::npos) eol = text.size();
      lines.push_back(text.substr(pos, eol - pos));
      pos = eol + 1;
    }
    return lines;
  }
  // Journal lines that begin with the command name.
  std::vector<std::string> journal_of(const std::string &name) {
    std::vector<std::string> out;
    for (const std::string &l : journal())
      if (l == name || l.rfind(name + " ", 0) == 0) out.push_back(l);
    return out;
  }
  // Position of the first journal line equal to line, or -1.
  int journal_at(const std::string &line) {
    std::vector<std::string> j = journal();
    for (size_t i = 0; i < j.size(); i++)
      if (j[i] == line) return static_cast<int>(i);
    return -1;
  }

  // The service run with extra files directly under /proc (/proc/mtd),
  // where a fixture cannot add one: in a mount namespace of its own (the
  // real mount: "mount" may be a recorder), /proc
  // becomes a tmpfs of links to the real entries plus those files. New
  // processes get no /proc entry there, which the leak checker of sanitizer
  // builds needs at exit.
  sbx::Result service_with_proc(const std::string &name, const std::string &content, const Args &args) {
    box.write_file("/sbx/procfile", content);
    std::string line =
        "unshare -m sh -c 'mkdir -p /sbx/realproc && /usr/bin/mount --rbind /proc /sbx/realproc && "
        "/usr/bin/mount -t tmpfs fakeproc /proc && for e in /sbx/realproc/*; do ln -s \"$e\" /proc/; done && "
        "cp /sbx/procfile /proc/" + name + " && ASAN_OPTIONS=detect_leaks=0 exec /sbin/service \"$@\"' service";
    for (const std::string &a : args) line += " '" + a + "'";
    return box.run(line);
  }

  sbx::Sandbox box;
};

}  // namespace boot_test
