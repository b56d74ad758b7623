// User scripts: files in the script directories and texts kept in the store.
// Reads rc_startup, rc_shutdown, rc_usb, rc_custom (and rc_firewall for the
// firewall), usb_reason, usb_dev. Writes /tmp/.rc_startup, /tmp/.rc_shutdown,
// /tmp/.rc_usb, /tmp/.rc_custom (0700) and runs them, the rcS scripts and
// the directory scripts of each kind ("S**", "K**", ".startup", ".wanup").
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

constexpr const char *script_dirs[] = {
    "/etc/config",          "/jffs/etc/config", "/mmc/etc/config", "/tmp/etc/config",
    "/usr/local/etc/config", "/sd/etc/config",  "/opt/etc/init.d",
};

// "K**" and "S**" take rc-style names: the letter and exactly two digits
// in front (K10foo, not K1foo or K100foo).
bool rc_style(const char *name, char letter) {
  const char allowed[] = {letter, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '\0'};
  if (strlen(name) < 4 || name[0] != letter) return false;
  for (int i = 0; i < 3; i++)
    if (!strchr(allowed, name[i])) return false;
  return !strchr(allowed, name[3]);
}

bool ends_with(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

bool owner_may_run(const char *path) {
  struct stat st;
  return !stat(path, &st) && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

void run_dir_scripts(const char *dir, const char *kind) {
  struct dirent **entries;
  int n = scandir(dir, &entries, nullptr, alphasort);
  if (n < 0) return;
  char letter = 0;
  if (!strcmp(kind, "K**")) letter = 'K';
  if (!strcmp(kind, "S**")) letter = 'S';
  for (int i = 0; i < n; i++) {
    const char *name = entries[i]->d_name;
    char path[128];
    int len = snprintf(path, sizeof path, "%s/%s", dir, name);
    // A cut path would name some other file.
    bool fits = len > 0 && static_cast<size_t>(len) < sizeof path;
    if (letter) {
      if (fits && rc_style(name, letter) && owner_may_run(path)) eval_va_silence(path, nullptr);
    } else if (fits && ends_with(name, kind)) {
      eval_va_silence(path, nullptr);
    }
    free(entries[i]);
  }
  free(entries);
}

std::string script_path(const char *key) { return std::string("/tmp/.") + key; }

void run_if_there(const char *path) {
  if (f_exists(path)) eval_va(path, nullptr);
}

}  // namespace

void run_user_scripts(const char *kind) {
  if (!kind || !*kind) return;
  for (const char *dir : script_dirs) run_dir_scripts(dir, kind);
}

// The text is a program only as a file's content: it is never put on a
// command line, so nothing in it reaches a shell except as the script.
void write_script_text(const char *key) {
  const char *text = nvram_safe_get(key);
  if (!*text) return;
  std::string path = script_path(key);
  unlink(path.c_str());
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) {
    perror(path.c_str());
    return;
  }
  std::string body;
  if (!(strlen(text) > 2 && !strncmp(text, "#!", 2))) body = "#!/bin/sh\n";
  for (const char *p = text; *p; p++)
    if (*p != '\r') body += *p;
  bool ok = write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  // The umask may have taken bits off; the owner must be able to run it.
  if (fchmod(fd, 0700)) ok = false;
  if (close(fd)) ok = false;
  if (!ok) perror(path.c_str());
}

int start_modules(void) {
  run_user_scripts(".startup");
  return 0;
}

int start_wanup(void) {
  run_user_scripts(".wanup");
  return 0;
}

int start_run_rc_startup(void) {
  write_script_text("rc_startup");
  run_if_there("/tmp/.rc_startup");
  run_dir_scripts("/opt/etc/init.d", "S**");
  return 0;
}

int start_run_rc_shutdown(void) {
  led_control(LED_DIAG, LED_ON);
  run_user_scripts("K**");
  write_script_text("rc_shutdown");
  run_if_there("/tmp/.rc_shutdown");
  return 0;
}

int start_run_rc_usb(void) {
  write_script_text("rc_usb");
  if (f_exists("/tmp/.rc_usb")) {
    std::string reason = nvram_safe_get("usb_reason");
    std::string dev = nvram_safe_get("usb_dev");
    eval_va("/tmp/.rc_usb", reason.c_str(), dev.c_str(), nullptr);
  }
  nvram_unset("usb_reason");
  nvram_unset("usb_dev");
  return 0;
}

int start_modules_wait(void) {
  for (const char *rcs : {"/etc/init.d/rcS", "/opt/etc/init.d/rcS", "/jffs/etc/init.d/rcS", "/mmc/etc/init.d/rcS"})
    run_if_there(rcs);
  start_modules();
  if (!nvram_empty("rc_custom")) {
    nvram2file("rc_custom", "/tmp/.rc_custom");
    chmod("/tmp/.rc_custom", 0700);
  }
  start_run_rc_startup();
  return 0;
}
