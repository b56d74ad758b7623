// dlna and dlna_rescan: minidlna serving the DLNA shares on the LAN bridge.
// Reads: dlna_enable, dlna_cleandb, dlna_thumb, dlna_merge, dlna_subtitles,
// dlna_no_art, dlna_metadata, dlna_rescan, jffs_mounted, router_name;
// dlna_shares (storage/shares.h). Writes: /tmp/minidlna.conf, the database
// directory. Runs: minidlna.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "storage/sharing_conf.h"
#include "storage/storage.h"

namespace {

// Writes the media server's configuration from the share list and settings, and restarts the
// server with it. start_dlna stops the old instance, picks the database place through
// database_dir, clears an old database where needed, and hands the shares and that directory to
// build_minidlna_config. An empty directory string means that flash is not used; both the cleanup
// and the configuration depend on it. A rescan takes a separate path that leaves the configuration
// as it is.
constexpr char tag[] = "minidlna";
constexpr char conf_path[] = "/tmp/minidlna.conf";

bool yes(const char *key) { return nvram_matchi(key, 1); }

// The database on /jffs only with room to grow there.
std::string database_dir() {
  struct statvfs st;
  if (!yes("jffs_mounted") || statvfs("/jffs", &st) != 0) return "";
  // More than 128 MiB must be free; exactly 134217728 bytes is not enough. The cast makes the
  // product 64 bits wide, so large file systems do not overflow it.
  if (static_cast<unsigned long long>(st.f_bavail) * st.f_frsize <= 134217728ULL) return "";
  return "/jffs/minidlna";
}

}  // namespace

std::string build_minidlna_config(const std::vector<dlna_share> &shares, const std::string &db_dir) {
  config_lines c(tag);
  if (!db_dir.empty()) c.add("jffs_mounted", "db_dir=" + db_dir);
  c.fixed("port=8200\nnetwork_interface=br0");
  for (const dlna_share &s : shares) {
    // Bits 1, 2 and 4 select audio, video and pictures; a share with none of them has nothing to
    // offer.
    if (!(s.types & 7)) continue;
    // Types 3 on /mnt/sda1 with subdir films gives "media_dir=VA,/mnt/sda1/films"; an empty subdir
    // adds no slash.
    c.addf("dlna_shares", "media_dir=%s%s%s,%s%s%s", s.types & 2 ? "V" : "", s.types & 1 ? "A" : "",
           s.types & 4 ? "P" : "", s.mountpoint.c_str(), s.subdir.empty() ? "" : "/", s.subdir.c_str());
  }
  c.addf("router_name", "friendly_name=%s", nvram_safe_get("router_name"));
  if (yes("dlna_thumb"))
    c.fixed("album_art_names=Cover.jpg/cover.jpg/AlbumArtSmall.jpg/albumartsmall.jpg/AlbumArt.jpg/albumart.jpg/"
            "Album.jpg/album.jpg/Folder.jpg/folder.jpg/Thumb.jpg/thumb.jpg");
  c.fixed(yes("dlna_merge") ? "merge_media_dirs=yes" : "merge_media_dirs=no");
  c.fixed(yes("dlna_subtitles") ? "enable_subtitles=yes" : "enable_subtitles=no");
  if (yes("dlna_no_art")) c.fixed("no_album_art=yes");
  c.fixed(yes("dlna_metadata") ? "keep_metadata=yes\nkeep_metadata_with_media=yes"
                               : "keep_metadata=no\nkeep_metadata_with_media=no");
  c.fixed("inotify=yes\nenable_tivo=no\nstrict_dlna=no\nroot_container=B\nmax_connections=10\n"
          "notify_interval=300\nserial=12345678\nmodel_number=AllShare1.0");
  return c.text();
}

int start_dlna(void) {
  stop_dlna();
  if (!yes("dlna_enable")) return 0;
  mkdir("/tmp/db", 0700);
  std::string db = database_dir();
  if (!db.empty()) {
    mkdir(db.c_str(), 0700);
    if (yes("dlna_cleandb")) {
      unlink((db + "/files.db").c_str());
      // Cleaning is a one-time request: left at 1, the setting would delete the database on every
      // start.
      nvram_seti("dlna_cleandb", 0);
    }
  } else {
    // Off flash, the database is dropped at each start and the index is built anew.
    unlink("/tmp/db/files.db");
  }
  // If the write fails, nothing runs, since the old server was stopped above.
  if (write_file_atomic(conf_path, build_minidlna_config(shares_on_their_disks(getdlnashares(), tag), db), 0644) != 0) {
    ost_loginfo(tag, "cannot write %s: %m", conf_path);
    return -1;
  }
  int ret = eval_va("minidlna", "-f", conf_path, nullptr);
  ost_logstart(tag, ret);
  return ret;
}

// Returns 0 without doing anything unless both the server and rescanning are enabled.
int start_dlna_rescan(void) {
  if (!yes("dlna_enable") || !yes("dlna_rescan")) return 0;
  ost_loginfo(tag, "Start rescan of folders");
  return eval_va("minidlna", "-P", "/var/run/minidlna/minidlna.pid", "-U", nullptr);
}
