// samba3: SMB file sharing by the in-kernel ksmbd server, its user-space
// helper ksmbd.mountd and the wsdd2 discovery daemon.
// Reads: samba3_enable, samba3_advanced, samba3_conf, samba3_srvstr,
// samba3_workgrp, samba3_guest, samba3_min_proto, samba3_max_proto,
// samba3_encrypt, samba3_connlimit, module_testing, router_name, OST_BOARD,
// os_version; samba3_users and samba3_shares (storage/shares.h).
// Writes: /tmp/smb.conf, /tmp/smb.db (through ksmbd.adduser), users in
// /etc/passwd, txworkq.
// Runs: mkfiles, smbpasswd, ksmbd.adduser, insmod, wsdd2, ksmbd.mountd.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "storage/sharing_conf.h"
#include "storage/storage.h"

namespace {

constexpr char tag[] = "samba3";
constexpr char conf_path[] = "/tmp/smb.conf";
constexpr char db_path[] = "/tmp/smb.db";
// The guest account's password, a value of the build: guests are let in by
// "map to guest", never by this password, so it only has to be set.
constexpr char guest_password[] = "ostrel-guest";

// Handed to insmod as one blank-separated string in a single call, ahead of ksmbd itself. The
// adjacent literals join into one, so every line but the last must keep its trailing blank, or two
// module names would fuse.
constexpr char crypto_modules[] =
    "oid_registry nls_base nls_utf8 crypto_hash crypto_null aead aead2 sha256_generic sha512_generic geniv seqiv "
    "arc4 ecb hmac cmac md4 md5 gf128mul ctr ghash-generic gcm ccm libdes des_generic aes_generic aes-arm "
    "aes-arm-ce aes-arm-bs sha256-arm sha512-arm ghash-ce aes-ce-cipher aes-ce-ccm aes-ce-blk aes-neon-blk "
    "aes-i586 aes-x86_64 aesni-intel ghash-clmulni-intel sha256-ssse3 sha512-ssse3 sha256-mb sha512-mb libcrc32c "
    "asn1_decoder";

// A dialect name as smb.conf spells it ("SMB2", "SMB3_11", "NT1").
bool protocol_ok(std::string_view p) {
  // Empty text is refused first because all_of over an empty range is true. "SMB3_11" passes;
  // "smb3" fails on its lower-case letters.
  return !p.empty() && std::all_of(p.begin(), p.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// A user with flags 2 (FTP only) does not count, as 2 & 1 is 0. The search goes on past such an
// entry, so a later one of the same name with the SMB bit still matches.
bool is_smb_user(const std::vector<share_user> &users, const std::string &name) {
  for (const share_user &u : users)
    if (u.name == name && (u.flags & SHARE_USER_SMB)) return true;
  return false;
}

// The caller's line must bring its own newline. Mode "a" keeps the accounts already in the file,
// and "e" keeps the descriptor from the commands run later.
void append_passwd(const std::string &line) {
  if (FILE *f = fopen("/etc/passwd", "ae")) {
    fputs(line.c_str(), f);
    fclose(f);
  } else {
    ost_loginfo(tag, "cannot add to /etc/passwd: %m");
  }
}

// The user in smbpasswd and in ksmbd's database; the password never shows
// in a logged command line.
void add_smb_user(const char *name, const char *password) {
  // Has to come before the three commands, since each of them carries the password as an argument.
  log_mask_secret(password);
  eval_va("smbpasswd", name, password, nullptr);
  eval_va("ksmbd.adduser", "-a", name, "-p", password, "-i", db_path, nullptr);
  // The update after the add covers a name the database already holds: it ends with the present
  // password either way.
  eval_va("ksmbd.adduser", "-u", name, "-p", password, "-i", db_path, nullptr);
}

}  // namespace

// Touches no file: start_samba3 writes the returned text and makes the accounts. passwd_users is
// appended to, not cleared, so pass an empty vector. The order of the calls is the order of the
// lines, and a line belongs to the last section header before it, so all global lines must precede
// the first share.
std::string build_smb_config(const std::vector<share_user> &users, const std::vector<share> &shares,
                             std::vector<smb_user> *passwd_users) {
  int uid = 1000;
  // Only SMB users use up a uid. With ann (flags 1), bob (2) and eve (3), ann gets 1000, eve 1001
  // and bob none, so a uid depends on the place in the list.
  for (const share_user &u : users)
    if (u.flags & SHARE_USER_SMB) passwd_users->push_back({u.name, uid++});
  config_lines c(tag);
  const char *min = nvram_safe_get("samba3_min_proto"), *max = nvram_safe_get("samba3_max_proto");
  // Refusals are only logged here; the matching line is left out further down. An empty setting is
  // refused too.
  for (auto [key, v] : {std::pair{"samba3_min_proto", min}, std::pair{"samba3_max_proto", max}})
    if (!protocol_ok(v)) log_refused(tag, key, v, "not a protocol name");
  c.fixed("[global]\nlog level = 1");
  c.addf("router_name", "netbios name = %s", nvram_safe_get("router_name"));
  c.addf("samba3_srvstr", "server string = %s", nvram_safe_get("samba3_srvstr"));
  c.fixed("syslog = 10\nencrypt passwords = true\npreferred master = yes\nuse sendfile = yes\naio read size = 2048\n"
          "aio write size = 2048\nlarge readwrite = yes\nsecurity = user\noplocks = no\nmangled names = no\n"
          "max stat cache size = 64");
  c.addf("samba3_workgrp", "workgroup = %s", nvram_safe_get("samba3_workgrp"));
  c.fixed("bind interfaces only = yes\nguest account = nobody");
  c.addf("samba3_guest", "map to guest = %s", nvram_safe_get("samba3_guest"));
  c.fixed("smb passwd file = /var/samba/smbpasswd\nprivate dir = /var/samba\npassdb backend = smbpasswd\n"
          "log file = /var/smbd.log\nmax log size = 1000\n"
          "socket options = TCP_NODELAY IPTOS_LOWDELAY SO_SNDBUF=262144 SO_RCVBUF=262144\nread raw = yes\n"
          "write raw = yes\nmax xmit = 65536\ndead time = 15\ngetwd cache = yes\nlpq cache time = 30");
  if (protocol_ok(min)) c.addf("samba3_min_proto", "server min protocol = %s", min);
  if (protocol_ok(max)) c.addf("samba3_max_proto", "server max protocol = %s", max);
  c.fixed("vfs objects = streams_xattr\nprinting = none\nload printers = No\nusershare allow guests = Yes");
  // Written only for a maximum in the SMB3 family: "SMB3_11" gets the line, "SMB2_10" does not.
  // Any value other than "off" means yes.
  if (std::string_view(max).starts_with("SMB3"))
    c.addf("samba3_encrypt", "smb3 encryption = %s", nvram_match("samba3_encrypt", "off") ? "no" : "yes");
  for (const share &s : shares) {
    std::string valid;
    // Names without an SMB account are dropped. The first one brings its own blank, so "ann" and
    // "bob" give " ann, bob", ready to follow "valid users =".
    for (const std::string &u : s.users)
      if (is_smb_user(users, u)) valid += (valid.empty() ? " " : ", ") + u;
    // A private share with no usable user is left out whole, because an empty "valid users" would
    // mean no restriction at all.
    if (!s.pub && valid.empty()) continue;
    c.addf("samba3_shares", "[%s]", s.label.c_str());
    c.addf("samba3_shares", "comment = %s", s.label.c_str());
    // "/mnt/sda1" with subdir "media" gives "/mnt/sda1/media"; an empty subdir shares the mount
    // point itself, without a trailing slash.
    c.addf("samba3_shares", "path = %s%s%s", s.mountpoint.c_str(), s.subdir.empty() ? "" : "/", s.subdir.c_str());
    c.fixed(s.rw ? "read only = no" : "read only = yes");
    c.fixed(s.pub ? "guest ok = yes" : "guest ok = no");
    if (!s.pub) c.add("samba3_shares", "valid users =" + valid);
    c.fixed("force user = root");
  }
  return c.text();
}

// The user-space processes go first, then the kernel server is told to shut down, and only then is
// the module removed, as a module still in use cannot be unloaded. No result is checked, so
// calling this with nothing running still returns 0.
int stop_samba3(void) {
  stop_process("wsdd2", "windows service discovery daemon");
  stop_process("ksmbd.mountd", "daemon");
  writestr("/sys/class/ksmbd-control/kill_server", "hard");
  rmmod("ksmbd");
  unlink("/tmp/ksmbd.lock");
  return 0;
}

// With samba3_enable off this acts as a stop, so one call brings the system in line with the
// setting either way. Returns -1 when smb.conf cannot be written, 0 after a reload, otherwise the
// result of starting ksmbd.mountd.
int start_samba3(void) {
  if (!nvram_matchi("samba3_enable", 1)) {
    // txworkq is kept at 1 while the service is enabled and removed when it is not. Both branches
    // test it first, so repeated starts do not commit the store again.
    if (nvram_matchi("txworkq", 1)) {
      nvram_unset("txworkq");
      nvram_async_commit();
    }
    return stop_samba3();
  }
  update_timezone();
  if (!nvram_matchi("txworkq", 1)) {
    nvram_seti("txworkq", 1);
    nvram_async_commit();
  }
  eval_va("service", "mkfiles", "start", nullptr);
  // The generated smb.conf names nobody as its guest account, so it needs a passwd line. "*"
  // matches no password hash.
  append_passwd("nobody:*:65534:65534:nobody:/var:/bin/false\n");
  // Parents stand before their children, since mkdir makes one level at a time. Directories left
  // from an earlier start just fail with EEXIST, which is ignored.
  for (const char *d : {"/var/samba", "/var/run", "/var/run/samba", "/var/cache", "/var/cache/samba"}) mkdir(d, 0700);
  // Creates the file when it is missing and keeps the entries of an existing one.
  if (FILE *f = fopen("/var/samba/smbpasswd", "ae")) fclose(f);
  add_smb_user("nobody", guest_password);

  std::string text;
  // Advanced mode takes samba3_conf word for word. The user and share lists are not read then, so
  // nobody is the only account added here.
  if (nvram_matchi("samba3_advanced", 1)) {
    text = nvram_safe_get("samba3_conf");
  } else {
    std::vector<share_user> users = getsamba3users();
    std::vector<smb_user> passwd_users;
    // Shares that lead off their disk are removed before the text is built, so they never get a
    // section.
    text = build_smb_config(users, shares_on_their_disks(getsamba3shares(), tag), &passwd_users);
    for (const smb_user &p : passwd_users) {
      char line[256];
      // The first user, ann, becomes "ann:*:1000:1000:ann:/var:/bin/false".
      snprintf(line, sizeof line, "%s:*:%d:1000:%s:/var:/bin/false\n", p.name.c_str(), p.uid, p.name.c_str());
      append_passwd(line);
      // smb_user carries no password, so it is looked up by name in the original list.
      for (const share_user &u : users)
        if (u.name == p.name) add_smb_user(u.name.c_str(), u.password.c_str());
    }
  }
  // Comes before any module is loaded or daemon started, so a failure here leaves at once with
  // neither touched.
  if (write_file_atomic(conf_path, text, 0644) != 0) {
    ost_loginfo(tag, "cannot write %s: %m", conf_path);
    return -1;
  }
  chmod("/jffs", 0777);
  insmod(crypto_modules);
  // "0" or "70000" falls outside the range, is logged, and the module is loaded with connlimit=16,
  // the same number an unset key gives.
  auto limit = parse_int(nvram_default_get("samba3_connlimit", "16"), 1, 65535);
  if (!limit) log_refused(tag, "samba3_connlimit", nvram_safe_get("samba3_connlimit"), "not 1 to 65535");
  argv_builder("insmod")
      .add(nvram_matchi("module_testing", 1) ? "/jffs/modules_debug/ksmbd.ko" : "ksmbd")
      .addf("connlimit=%lld", limit.value_or(16))
      .run();

  // Linux host names have at most 64 bytes; the zeroed extra byte keeps the text terminated even
  // at full length.
  char host[65] = {};
  if (gethostname(host, sizeof host - 1) == 0 && *host) {
    // Host and workgroup reach wsdd2 only on its command line, so a running one has to be replaced
    // to pick up changes.
    stop_process("wsdd2", "windows service discovery daemon");
    const char *wg = nvram_safe_get("samba3_workgrp");
    argv_builder("wsdd2")
        .add("-d", "-N", host, "-G", *wg ? wg : "WORKGROUP", "-b")
        .addf("vendor:ostrel,model:%s,sku:%s", nvram_safe_get("OST_BOARD"), nvram_safe_get("os_version"))
        .log_run();
  }
  int ret = 0;
  // A daemon that takes the reload keeps running and ret stays 0; a new one is started only when
  // the reload fails.
  if (reload_process("ksmbd.mountd") != 0) {
    ret = argv_builder("ksmbd.mountd").add("-c", conf_path, "-u", db_path).log_run();
    ost_logstart("ksmbd.mountd", ret);
  }
  return ret;
}
