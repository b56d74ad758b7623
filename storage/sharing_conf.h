// The file-sharing daemons' configurations, each built whole as text from
// the settings and the user and share lists, for the starts and the tests.
#pragma once
#include <string>
#include <vector>

#include "storage/shares.h"

// A share bound under an FTP user's home: source (below mountpoint) on target.
struct ftp_bind {
  std::string source, target, mountpoint;
};

struct ftp_files {
  std::string passwd;  // /tmp/proftpd/etc/passwd (password hashes: 0600)
  std::string conf;    // /tmp/proftpd/etc/proftpd.conf (may hold the RADIUS key: 0600)
  std::vector<std::string> homes;  // directories to make, in order
  std::vector<ftp_bind> binds;
  bool ok = true;  // false when a setting was refused
};
// hash gives each password's MD5-crypt hash (zencrypt in the program).
ftp_files build_proftpd_files(const std::vector<share_user> &users, const std::vector<share> &shares,
                              std::string (*hash)(const char *));

struct smb_user {
  std::string name;
  int uid;
};
// /tmp/smb.conf from the samba3_* settings and the lists; *passwd_users the
// file-sharing users with the uids they get in /etc/passwd.
std::string build_smb_config(const std::vector<share_user> &users, const std::vector<share> &shares,
                             std::vector<smb_user> *passwd_users);

// /tmp/minidlna.conf; db_dir is the database directory ("" for the
// default place).
std::string build_minidlna_config(const std::vector<dlna_share> &shares, const std::string &db_dir);
