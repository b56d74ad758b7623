// The login database and the password commands.
// Reads http_passwd, unblock; setuserpasswd sets http_username and
// http_passwd (MD5-crypt hashes) and unblock. Writes /tmp/etc/passwd (0600:
// it holds the root hash), /tmp/etc/group, the resolver files, the cron and
// log directories; starts telnetd and sshd once the factory password is gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "boot/boot.h"
#include "boot/defaults.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/log.h"
#include "platform/store.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

// Replaced whole, so a login never reads half of the file.
bool write_login_file(const char *path, mode_t mode, const std::string &text) {
  if (write_file_atomic(path, text, mode) == 0) return true;
  perror(path);
  return false;
}

// A field of /etc/passwd: a ':' or a line break in it would add fields or
// whole accounts.
bool fits_passwd_field(const char *v) {
  for (const char *p = v; *p; p++)
    if (*p == ':' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
  return true;
}

void make_dir(const char *path) {
  if (!f_exists(path)) mkdir(path, 0700);
}

void touch(const char *path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

}  // namespace

int start_mkfiles(void) {
  for (const char *d : {"/tmp/root", "/tmp/root/.ssh", "/tmp/etc"}) make_dir(d);

  const char *hash = nvram_safe_get("http_passwd");
  if (!fits_passwd_field(hash)) {
    // Without a usable hash the accounts get none that matches ("*").
    ost_loginfo("init", "http_passwd holds a ':' or control character, login disabled");
    hash = "*";
  }
  std::string h = hash;
  std::string text = "root:" + h + ":0:0:Root User,,,:/tmp/root:/bin/sh\n" + "reboot:" + h +
                     ":0:0:Root User,,,:/tmp/root:/sbin/reboot\n" + "nobody:x:99:99:Nobody:/:/bin/false\n";
  if (!write_login_file("/tmp/etc/passwd", 0600, text)) return 0;
  if (!write_login_file("/tmp/etc/group", 0644, "root:x:0:\nnobody:x:99:\n")) return 0;

  for (const char *d : {"/var/spool", "/var/spool/cron", "/var/lock", "/var/lock/subsys", "/var/spool/cron/crontabs"})
    make_dir(d);
  touch("/var/spool/cron/crontabs/root");
  for (const char *d : {"/var/lib", "/var/lib/misc", "/var/tmp", "/var/log"}) make_dir(d);
  touch("/var/log/messages");
  chmod("/tmp", 0777);

  dns_to_resolv();

  if (nvram_matchi("unblock", 1)) {
    nvram_unset("unblock");
    start_telnetd();
    start_sshd();
  }
  return 0;
}

int setpasswd_main(int, char **) {
  start_mkfiles();
  return 0;
}

int setuserpasswd_main(int argc, char **argv) {
  // An empty password would open telnet and ssh with no password at all.
  if (argc < 3 || !argv[1] || !argv[2] || !*argv[1] || !*argv[2]) {
    fprintf(stderr, "usage: setuserpasswd [username] [password]\n");
    return 22;
  }
  std::string user = zencrypt(argv[1]);
  std::string pass = zencrypt(argv[2]);
  if (user.empty() || pass.empty()) {
    // An empty hash would leave root without a password.
    fprintf(stderr, "setuserpasswd: the crypt library made no hash, nothing changed\n");
    return 1;
  }
  if (nvram_match("http_passwd", default_passwd_hash())) nvram_set("unblock", "1");
  nvram_set("http_username", user.c_str());
  nvram_set("http_passwd", pass.c_str());
  nvram_async_commit();
  start_mkfiles();
  return 0;
}
