// User scripts: which directory entries run for each kind, in which order,
// and how stored script texts become files.
#include "platform/store.h"
#include "tests/boot/boot_box.h"

namespace boot_test {
namespace {

// The scripts append to /tmp/ran, so its lines show both which scripts ran and in what order.
class Scripts : public BootBox {
 protected:
  // A script that notes its name (and arguments) in /tmp/ran.
  void script(const std::string &path, mode_t mode = 0755) {
    // The path is fixed when the file is written, while $* is expanded when it runs. With no
    // arguments the space before it remains, hence the space before each newline in the expected
    // texts.
    box.write_file(path, "#!/bin/sh\necho \"" + path + " $*\" >>/tmp/ran\n", mode);
  }
  std::string ran() { return box.read_file("/tmp/ran"); }
};

TEST_F(Scripts, StartupRunsOnlyRcStyleStartScriptsOfOpt) {
  rec("ledtool");
  // Only S, two digits and then a name counts: S1foo has one digit, S100foo three, Sxyfoo none,
  // and K10foo is a stop script.
  for (const char *name : {"S10foo", "S1foo", "Sxyfoo", "S100foo", "S20bar", "K10foo"})
    script(std::string("/opt/etc/init.d/") + name);
  script("/opt/etc/init.d/S30off", 0644);  // not executable
  script("/jffs/etc/config/S40elsewhere");  // rc-style, but not in /opt/etc/init.d
  ASSERT_EQ(box.service({"run_rc_startup", "start"}).status, 0);
  EXPECT_EQ(ran(), "/opt/etc/init.d/S10foo \n/opt/etc/init.d/S20bar \n");
}

TEST_F(Scripts, ShutdownRunsStopScriptsEverywhereThenTheStoredText) {
  rec("ledtool");
  // K20 would sort before K99b, but it runs later because its directory comes after /etc/config.
  script("/tmp/etc/config/K20late");
  script("/etc/config/K10early");
  script("/etc/config/K99b");
  // One digit is too few for stop scripts as well.
  script("/etc/config/K5x");
  script("/opt/etc/init.d/K30opt");
  script("/etc/config/S10start");
  nvset("rc_shutdown", "echo stored >>/tmp/ran");
  ASSERT_EQ(box.service({"run_rc_shutdown", "start"}).status, 0);
  // Directories in their fixed order, entries alphabetical within each.
  EXPECT_EQ(ran(),
            "/etc/config/K10early \n/etc/config/K99b \n/tmp/etc/config/K20late \n/opt/etc/init.d/K30opt \n"
            "stored\n");
  EXPECT_EQ(box.recorded("ledtool"), (std::vector<Args>{{"ledtool", "1", "0"}}));
}

TEST_F(Scripts, SuffixKindsRunWhateverTheirMode) {
  script("/etc/config/b.startup");
  script("/etc/config/a.startup");
  script("/mmc/etc/config/c.startup");
  // The suffix has to end the name, so this one is passed over.
  script("/sd/etc/config/d.startup.bak");
  script("/usr/local/etc/config/e.wanup");
  box.write_file("/tmp/etc/config/f.startup", "echo f >>/tmp/ran\n", 0644);  // cannot be run
  ASSERT_EQ(box.service({"modules", "start"}).status, 0);
  EXPECT_EQ(ran(), "/etc/config/a.startup \n/etc/config/b.startup \n/mmc/etc/config/c.startup \n");
  // Emptied so that the second check sees only what wanup ran.
  box.write_file("/tmp/ran", "");
  ASSERT_EQ(box.service({"wanup", "start"}).status, 0);
  EXPECT_EQ(ran(), "/usr/local/etc/config/e.wanup \n");
}

struct TextCase {
  const char *stored;
  const char *file;
};

TEST_F(Scripts, StoredTextBecomesAnOwnerOnlyScript) {
  // A text without a #! line gets one, and no newline is added at its end. Carriage returns are
  // removed. A first line naming its own interpreter is kept, but a bare "#!" doesn't count as one
  // and gets the header too.
  const TextCase cases[] = {
      {"echo one >>/tmp/ran", "#!/bin/sh\necho one >>/tmp/ran"},
      {"echo a\r\necho b\r\n", "#!/bin/sh\necho a\necho b\n"},
      {"#!/bin/busybox sh\necho own >>/tmp/ran\n", "#!/bin/busybox sh\necho own >>/tmp/ran\n"},
      {"#!", "#!/bin/sh\n#!"},
  };
  for (const TextCase &c : cases) {
    nvset("rc_startup", c.stored);
    box.service({"run_rc_startup", "start"});
    EXPECT_EQ(box.read_file("/tmp/.rc_startup"), c.file) << c.stored;
    EXPECT_EQ(box.mode_of("/tmp/.rc_startup"), 0700u) << c.stored;
  }
  // Only the first and third texts write to this file; the second prints to its output and the
  // fourth is just comment lines.
  EXPECT_EQ(ran(), "one\nown\n");
}

// An empty setting neither overwrites nor removes the file, and the script already there still
// runs.
TEST_F(Scripts, EmptyTextKeepsTheOlderFile) {
  box.write_file("/tmp/.rc_startup", "#!/bin/sh\necho older >>/tmp/ran\n", 0700);
  nvset("rc_startup", "");
  box.service({"run_rc_startup", "start"});
  EXPECT_EQ(ran(), "older\n");
}

// The script and the event values stay data: the values reach the script
// as its two arguments, whatever shell syntax they hold.
TEST_F(Scripts, UsbScriptGetsReasonAndDeviceAsArguments) {
  // The script's own $(echo sub) must still be expanded, which the line "sub" proves, while the
  // same syntax inside the values must not be.
  nvset("rc_usb", "printf '%s|%s\\n' \"$1\" \"$2\" >/tmp/args; echo $(echo sub) >>/tmp/ran");
  nvset("usb_reason", "add; touch /tmp/pwned");
  nvset("usb_dev", "$(touch /tmp/pwned2) `id`");
  ASSERT_EQ(box.service({"run_rc_usb", "start"}).status, 0);
  EXPECT_EQ(box.read_file("/tmp/args"), "add; touch /tmp/pwned|$(touch /tmp/pwned2) `id`\n");
  EXPECT_EQ(ran(), "sub\n");
  // Either file would exist if a value had been run as shell text.
  EXPECT_FALSE(box.exists("/tmp/pwned"));
  EXPECT_FALSE(box.exists("/tmp/pwned2"));
  // The two values belong to one event and are removed once the script has had them.
  EXPECT_FALSE(nvhas("usb_reason"));
  EXPECT_FALSE(nvhas("usb_dev"));
}

TEST_F(Scripts, ModulesWaitOrder) {
  box.write_file("/opt/etc/init.d/rcS", "#!/bin/sh\necho opt-rcS >>/tmp/ran\n", 0755);
  box.write_file("/jffs/etc/init.d/rcS", "#!/bin/sh\necho jffs-rcS >>/tmp/ran\n", 0755);
  script("/etc/config/x.startup");
  script("/opt/etc/init.d/S50last");
  nvset("rc_custom", "echo custom");
  nvset("rc_startup", "echo stored-startup >>/tmp/ran");
  ASSERT_EQ(box.service({"modules_wait", "start"}).status, 0);
  // The rcS files come first, then the .startup files, the stored text, and last the numbered
  // scripts of /opt.
  EXPECT_EQ(ran(), "opt-rcS\njffs-rcS\n/etc/config/x.startup \nstored-startup\n/opt/etc/init.d/S50last \n");
  // Written without a #! line, unlike the rc_startup text.
  EXPECT_EQ(box.read_file("/tmp/.rc_custom"), "echo custom");
  EXPECT_EQ(box.mode_of("/tmp/.rc_custom"), 0700u);
}

}  // namespace
}  // namespace boot_test
