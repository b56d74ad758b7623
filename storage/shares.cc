// The file-sharing user and share lists (formats in storage/shares.h).
#include "storage/shares.h"

#include <limits.h>
#include <stdlib.h>

#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

namespace {

constexpr char tag[] = "sharing";

// Plain char may be signed. Without the cast, bytes from 0x80 up, as in UTF-8 names, would be
// negative and count as control bytes.
bool bad_byte(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ' ';
}

// Each "/"-separated component of text a share name; empty components (a
// doubled or trailing "/") are allowed and mean nothing.
bool components_ok(std::string_view text) {
  for (std::string_view c : words(text, "/"))
    if (!share_name_ok(c)) return false;
  return true;
}

// Only the exact texts "0" and "1" count; *out is left unset on anything else, so callers must
// test the result first.
bool flag_field(std::string_view f, bool *out) {
  if (f != "0" && f != "1") return false;
  *out = f == "1";
  return true;
}

}  // namespace

bool share_name_ok(std::string_view name) {
  // Refusing a leading dot also rules out "." and "..", which is what keeps the paths checked by
  // components_ok from climbing.
  if (!parse_path_component(name) || name.front() == '.') return false;
  for (char c : name)
    if (bad_byte(c) || std::string_view(":\"'`\\],").find(c) != std::string_view::npos) return false;
  return true;
}

std::optional<std::string> share_subdir(std::string_view text) {
  // "/media/tv" becomes "media/tv", ready to be joined to a mount point with a "/". Empty text is
  // valid and stands for the mount point itself.
  if (!text.empty() && text.front() == '/') text.remove_prefix(1);
  if (!components_ok(text)) return std::nullopt;
  return std::string(text);
}

bool share_mountpoint_ok(std::string_view path) {
  // The size test excludes "/" alone, which components_ok would let through as it has no component
  // to refuse.
  return path.size() > 1 && path.front() == '/' && components_ok(path);
}

std::vector<share_user> parse_share_users(std::string_view list) {
  std::vector<share_user> users;
  for (std::string_view e : words(list, " ")) {
    auto name = entry_field(e, 0), pw = entry_field(e, 1), fl = entry_field(e, 2);
    // A fourth field refuses the entry. That also catches a ">" inside a password: "ann>p>w>1"
    // splits into four fields, not three.
    if (!name || !pw || !fl || entry_field(e, 3)) {
      log_refused(tag, "samba3_users", e, "not name>password>flags");
      continue;
    }
    if (!share_name_ok(*name)) {
      log_refused(tag, "samba3_users", *name, "not a plain user name");
      continue;
    }
    auto flags = parse_int(*fl, 0, 3);
    bool pw_ok = !pw->empty();
    for (char c : *pw) pw_ok = pw_ok && !bad_byte(c);
    if (!flags || !pw_ok) {
      log_refused(tag, "samba3_users", *name, "needs a password without control bytes and flags 0 to 3");
      continue;
    }
    users.push_back({std::string(*name), std::string(*pw), static_cast<int>(*flags)});
  }
  return users;
}

// An entry is added only after all its checks have passed, so callers never see a half-filled
// share. The order of the setting is kept.
std::vector<share> parse_shares(std::string_view list) {
  std::vector<share> shares;
  for (std::string_view e : words(list, " ")) {
    auto mp = entry_field(e, 0), sub = entry_field(e, 1), label = entry_field(e, 2), access = entry_field(e, 3),
         pub = entry_field(e, 4), users = entry_field(e, 5);
    // Testing the last field is enough, since a sixth field implies the five before it. It may be
    // present but empty: "/mnt/sda1>>disk>ro>1>" is a complete entry.
    if (!users || entry_field(e, 6)) {
      log_refused(tag, "samba3_shares", e, "not mountpoint>subdir>label>access>public>users");
      continue;
    }
    share s;
    auto subdir = share_subdir(*sub);
    if (!share_mountpoint_ok(*mp) || !subdir) {
      log_refused(tag, "samba3_shares", e, "path leaves its mount point");
      continue;
    }
    if (!share_name_ok(*label)) {
      log_refused(tag, "samba3_shares", *label, "label is not a plain name");
      continue;
    }
    // flag_field stores straight into s.pub; on a refusal the whole of s is dropped, so the order
    // does not matter.
    if ((*access != "ro" && *access != "rw") || !flag_field(*pub, &s.pub)) {
      log_refused(tag, "samba3_shares", e, "access is ro or rw, public 0 or 1");
      continue;
    }
    bool users_ok = true;
    // One bad name refuses the whole share instead of shortening its user list. An empty field
    // yields no words and leaves s.users empty, which for a private share means build_smb_config
    // writes no section.
    for (std::string_view u : words(*users, ",")) {
      if (!share_name_ok(u)) users_ok = false;
      s.users.emplace_back(u);
    }
    if (!users_ok) {
      log_refused(tag, "samba3_shares", *users, "user is not a plain name");
      continue;
    }
    s.mountpoint = *mp;
    s.subdir = *subdir;
    s.label = *label;
    s.rw = *access == "rw";
    shares.push_back(std::move(s));
  }
  return shares;
}

std::vector<dlna_share> parse_dlna_shares(std::string_view list) {
  std::vector<dlna_share> shares;
  for (std::string_view e : words(list, " ")) {
    auto mp = entry_field(e, 0), sub = entry_field(e, 1), types = entry_field(e, 2);
    if (!types || entry_field(e, 3)) {
      log_refused(tag, "dlna_shares", e, "not mountpoint>subdir>types");
      continue;
    }
    auto subdir = share_subdir(*sub);
    // 7 is 1+2+4, all three media types; 0 is accepted as well.
    auto mask = parse_int(*types, 0, 7);
    if (!share_mountpoint_ok(*mp) || !subdir || !mask) {
      log_refused(tag, "dlna_shares", e, "path leaves its mount point or types not 0 to 7");
      continue;
    }
    shares.push_back({std::string(*mp), *subdir, static_cast<int>(*mask)});
  }
  return shares;
}

std::vector<share_user> getsamba3users(void) { return parse_share_users(nvram_safe_get("samba3_users")); }
std::vector<share> getsamba3shares(void) { return parse_shares(nvram_safe_get("samba3_shares")); }
std::vector<dlna_share> getdlnashares(void) { return parse_dlna_shares(nvram_safe_get("dlna_shares")); }

// Both sides are resolved before they are compared, so links in either are followed. If
// /mnt/sda1/media is a link to /etc, the path resolves to "/etc" and the answer is false.
bool share_path_inside(const std::string &path, const std::string &mountpoint) {
  char rp[PATH_MAX], rm[PATH_MAX];
  if (!realpath(path.c_str(), rp)) return true;
  // The path exists but its mount point does not resolve, so there is nothing to compare with and
  // the share is refused.
  if (!realpath(mountpoint.c_str(), rm)) return false;
  std::string p = rp, m = rm;
  // The added "/" keeps a neighbour with a longer name out: "/mnt/sda10/x" begins with "/mnt/sda1"
  // but not with "/mnt/sda1/".
  return p == m || p.starts_with(m + "/");
}

namespace {

// Shared by both overloads below; S needs only mountpoint and subdir. The predicate returns true
// for what is to be removed, the opposite of share_path_inside.
template <typename S>
std::vector<S> on_their_disks(std::vector<S> shares, const char *log_tag) {
  std::erase_if(shares, [log_tag](const S &s) {
    std::string path = s.subdir.empty() ? s.mountpoint : s.mountpoint + "/" + s.subdir;
    if (share_path_inside(path, s.mountpoint)) return false;
    ost_loginfo(log_tag, "%s leads outside %s: not shared", path.c_str(), s.mountpoint.c_str());
    return true;
  });
  return shares;
}

}  // namespace

std::vector<share> shares_on_their_disks(std::vector<share> shares, const char *log_tag) {
  return on_their_disks(std::move(shares), log_tag);
}

std::vector<dlna_share> shares_on_their_disks(std::vector<dlna_share> shares, const char *log_tag) {
  return on_their_disks(std::move(shares), log_tag);
}
