// ftpsrv: proftpd serving the shares to their FTP users, each share bound
// under the user's home, which is the user's root.
// Reads: proftpd_enable, proftpd_port, proftpd_anon, proftpd_anon_dir,
// proftpd_rad, proftpd_authserverip, proftpd_authserverport,
// proftpd_acctserverport, proftpd_sharedkey, lan_ipaddr; samba3_users and
// samba3_shares (storage/shares.h).
// Writes: /tmp/proftpd/etc/passwd and proftpd.conf (both 0600: hashes, the
// RADIUS key), /tmp/proftpd/users/<user>/<label> bind mounts; usb_reason.
// Runs: proftpd, run_rc_usb.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "storage/sharing_conf.h"
#include "storage/storage.h"

namespace {

// Turns the Samba user and share lists into a password file, a proftpd configuration and a list of
// bind mounts, then puts them in place and starts or reloads the server. build_proftpd_files only
// computes and logs: its ftp_files result carries the texts, the directories, the binds and an ok
// flag. start_ftpsrv writes nothing from a result whose flag is false. After that the order
// counts: files, directories, binds, and the server last.
constexpr char tag[] = "proftpd";
constexpr char passwd_path[] = "/tmp/proftpd/etc/passwd";
constexpr char conf_path[] = "/tmp/proftpd/etc/proftpd.conf";
constexpr char users_dir[] = "/tmp/proftpd/users";

bool is_ftp_user(const std::vector<share_user> &users, const std::string &name) {
  for (const share_user &u : users)
    if (u.name == name && (u.flags & SHARE_USER_FTP)) return true;
  return false;
}

// An empty sub adds no slash: "/mnt/sda1" with "music" gives "/mnt/sda1/music", and with "" stays
// "/mnt/sda1".
std::string join_path(const std::string &mp, const std::string &sub) { return sub.empty() ? mp : mp + "/" + sub; }

}  // namespace

ftp_files build_proftpd_files(const std::vector<share_user> &users, const std::vector<share> &shares,
                              std::string (*hash)(const char *)) {
  ftp_files f;
  for (const share_user &u : users) {
    if (!(u.flags & SHARE_USER_FTP)) continue;
    std::string h = hash(u.password.c_str());
    // An empty password field in a passwd line means no password at all, so the user gets no line.
    // Clearing ok also keeps the server from starting, while the loop goes on and logs further
    // users with the same trouble.
    if (h.empty()) {
      ost_loginfo(tag, "no password hash for %s: user left out", u.name.c_str());
      f.ok = false;
      continue;
    }
    f.homes.push_back(std::string(users_dir) + "/" + u.name);
    // The home named here must be the directory queued in homes just above, because DefaultRoot ~
    // locks the user into it. With uid and gid 0 file modes do not restrict these users; the Limit
    // blocks of the configuration do.
    f.passwd += u.name + ":" + h + ":0:0:Ftp User,,,:" + users_dir + "/" + u.name + ":/bin/sh\n";
  }
  bool anon = nvram_matchi("proftpd_anon", 1);
  // No password hashes to "x", so this account has no password login and serves the Anonymous
  // block below.
  if (anon) f.passwd += "ftp:x:0:0:Ftp Anon,,,:/tmp/root:/bin/sh\n";

  config_lines c(tag);
  const char *lan = nvram_safe_get("lan_ipaddr");
  const char *port = nvram_default_get("proftpd_port", "21");
  // A bad value clears ok but the build goes on, so one run logs the other bad settings too.
  if (!parse_ipv4(lan)) {
    log_refused(tag, "lan_ipaddr", lan, "not an IPv4 address");
    f.ok = false;
  }
  if (!parse_port(port)) {
    log_refused(tag, "proftpd_port", port, "not a port");
    f.ok = false;
  }
  c.fixed("ServerName      OSTREL");
  c.addf("lan_ipaddr", "DefaultAddress  %s", lan);
  c.fixed("ServerType      standalone\nDefaultServer   on\nScoreboardFile  /tmp/proftpd/etc/proftpd.scoreboard");
  c.addf("proftpd_port", "Port            %s", port);
  // Writing is denied for the whole server here; the Directory block of a read-write share lifts
  // that for its own tree.
  c.fixed("Umask           022\nMaxInstances    10\nMaxLoginAttempts 3\nUser            root\nGroup           root\n"
          "UseReverseDNS   off\nRootLogin       on\nAllowOverwrite  on\nAllowRetrieveRestart  on\n"
          "AllowStoreRestart  on\n<Limit WRITE>\n  DenyAll\n</Limit>\n<Limit SITE_CHMOD>\n  DenyAll\n</Limit>\n"
          "DelayEngine     off\nWtmpLog         off\nDefaultRoot     ~");
  for (const share &s : shares) {
    // A share with no FTP user among its users gets neither a Directory block nor a bind.
    bool any = false;
    for (const std::string &u : s.users) any = any || is_ftp_user(users, u);
    if (!any) continue;
    // proftpd expands ~ to the home of whoever logs in, so one block serves all users of the
    // share. The label must stay the last part of the bind target below.
    c.addf("samba3_shares", "<Directory      \"~/%s\">", s.label.c_str());
    if (s.rw) c.fixed("  <Limit WRITE>\n    AllowAll\n  </Limit>");
    for (const std::string &u : s.users) {
      if (!is_ftp_user(users, u)) continue;
      std::string target = std::string(users_dir) + "/" + u + "/" + s.label;
      f.homes.push_back(target);
      // For user u1, mount point /mnt/sda1, subdir music and label songs, /mnt/sda1/music is bound
      // on /tmp/proftpd/users/u1/songs. The mount point travels along for the check made before
      // mounting.
      f.binds.push_back({join_path(s.mountpoint, s.subdir), target, s.mountpoint});
    }
    c.fixed("</Directory>");
  }
  if (nvram_geti("proftpd_rad") != 0) {
    const char *ip = nvram_safe_get("proftpd_authserverip"), *aport = nvram_safe_get("proftpd_authserverport"),
               *cport = nvram_safe_get("proftpd_acctserverport"), *key = nvram_safe_get("proftpd_sharedkey");
    // The Radius lines are split at blanks, so a key "a b" would be read as the key "a" followed
    // by another field.
    bool ok = parse_ipv4(ip) && parse_port(aport) && parse_port(cport) && *key && !strpbrk(key, " \t");
    if (!ok) {
      log_refused(tag, "proftpd_authserverip", ip, "RADIUS server, ports or key incomplete");
      f.ok = false;
    }
    c.fixed("AuthOrder mod_radius.c\nRadiusEngine\ton");
    c.addf("proftpd_sharedkey", "RadiusAuthServer\t%s:%s\t%s 5", ip, aport, key);
    c.addf("proftpd_sharedkey", "RadiusAcctServer\t%s:%s\t%s 5", ip, cport, key);
    c.fixed("RadiusUserInfo 0 0 /mnt /bin/false");
  } else {
    c.fixed("AuthUserFile\t/tmp/proftpd/etc/passwd");
  }
  if (anon) {
    const char *dir = nvram_safe_get("proftpd_anon_dir");
    if (!share_mountpoint_ok(dir)) {
      log_refused(tag, "proftpd_anon_dir", dir, "not a plain absolute path");
      f.ok = false;
    } else {
      c.addf("proftpd_anon_dir", "<Anonymous      \"%s\">", dir);
      c.fixed("User           ftp\nGroup          root\nUserAlias      anonymous ftp\n</Anonymous>");
    }
  }
  // Faults noted by the line builder count like those found here.
  f.ok = f.ok && c.ok();
  f.conf = c.text();
  return f;
}

namespace {

void mkdir_p(const std::string &path, mode_t mode) {
  // Starts at 1 to pass over the leading slash: "/a/b" makes "/a", then "/a/b". Errors are
  // ignored, as a directory that exists already is the usual one.
  for (size_t i = 1; i <= path.size(); i++)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), mode);
}

}  // namespace

int start_ftpsrv(void) {
  if (!nvram_matchi("proftpd_enable", 1)) return stop_ftpsrv();
  for (const char *d : {"/tmp/proftpd", "/tmp/proftpd/etc", "/tmp/proftpd/var"}) mkdir(d, 0700);
  ftp_files f = build_proftpd_files(getsamba3users(), getsamba3shares(), [](const char *pw) { return zencrypt(pw); });
  if (!f.ok) {
    ost_loginfo(tag, "settings refused: FTP server not started");
    return -1;
  }
  // The list holds the same array pointers as the constants, so comparing addresses is enough to
  // pick the text.
  for (const char *p : {passwd_path, conf_path})
    if (write_file_atomic(p, p == passwd_path ? f.passwd : f.conf, 0600) != 0) {
      ost_loginfo(tag, "cannot write %s: %m", p);
      return -1;
    }
  // A bind needs an existing target, so the directories come before the mounts.
  for (const std::string &h : f.homes) mkdir_p(h, 0755);
  // A restart finds the binds of the last start still in place.
  std::string mounts = file_to_string("/proc/mounts");
  for (const ftp_bind &b : f.binds) {
    // The blanks on both sides make this match a whole field: a target ending in /song is not
    // found in one ending in /songs.
    if (mounts.find(" " + b.target + " ") != std::string::npos) continue;
    // A refused or failed bind is logged and the loop goes on; it does not change the return
    // value.
    if (!share_path_inside(b.source, b.mountpoint))
      ost_loginfo(tag, "%s leads outside %s: not shared", b.source.c_str(), b.mountpoint.c_str());
    else if (mount(b.source.c_str(), b.target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      ost_loginfo(tag, "cannot bind %s on %s: %m", b.source.c_str(), b.target.c_str());
  }
  int ret = 0;
  // Zero from reload_process means no new server is started; otherwise proftpd is launched with
  // the new configuration.
  if (reload_process("proftpd") != 0) {
    ret = eval_va("proftpd", "-c", conf_path, nullptr);
    if (ret == 0) ost_loginfo(tag, "server successfully started");
  }
  // Set before run_rc_usb is launched, so that it can find the reason in the store.
  nvram_set("usb_reason", "proftp_start");
  eval_va("service", "run_rc_usb", "start", nullptr);
  return ret;
}
