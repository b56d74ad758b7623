// The users and shares of the file-sharing services, from settings, each
// list parsed once per run into typed entries. A bad entry is skipped alone
// and logged; the others still count.
//
//   samba3_users   blank-separated "name>password>flags"; flags 1 = file
//                  sharing (SMB), 2 = FTP, 3 = both. A password holds no
//                  blank, ">" or control byte.
//   samba3_shares  blank-separated "mountpoint>subdir>label>access>public>users";
//                  access "ro" or "rw", public "0" or "1", users the allowed
//                  user names joined by "," (may be empty); subdir may be
//                  empty and is taken below the mount point.
//   dlna_shares    blank-separated "mountpoint>subdir>types"; types a mask
//                  of 1 audio, 2 video, 4 pictures.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum { SHARE_USER_SMB = 1, SHARE_USER_FTP = 2 };

struct share_user {
  std::string name, password;
  int flags;
};

struct share {
  std::string mountpoint, subdir, label;  // subdir without a leading "/"
  bool rw, pub;
  std::vector<std::string> users;
};

struct dlna_share {
  std::string mountpoint, subdir;
  int types;
};

std::vector<share_user> parse_share_users(std::string_view list);
std::vector<share> parse_shares(std::string_view list);
std::vector<dlna_share> parse_dlna_shares(std::string_view list);

// From the settings above.
std::vector<share_user> getsamba3users(void);
std::vector<share> getsamba3shares(void);
std::vector<dlna_share> getdlnashares(void);

// A name that is one path component and safe in every file it reaches
// (passwd lines, smb.conf section headers, proftpd's quoted paths): no "/",
// no leading ".", none of : " ' ` \ ] , and no blank or control byte.
bool share_name_ok(std::string_view name);
// A directory below a mount point, one leading "/" dropped: every component
// a share name, so it cannot climb out. nullopt when it would.
std::optional<std::string> share_subdir(std::string_view text);
// An absolute path whose components are share names ("/mnt/sda1").
bool share_mountpoint_ok(std::string_view path);
// Whether path, as the disk's own links resolve it, stays on mountpoint;
// a path that does not exist (yet) passes, as nothing can be reached there.
bool share_path_inside(const std::string &path, const std::string &mountpoint);
// The shares whose paths stay on their disks; the others are logged under
// tag and left out.
std::vector<share> shares_on_their_disks(std::vector<share> shares, const char *tag);
std::vector<dlna_share> shares_on_their_disks(std::vector<dlna_share> shares, const char *tag);
