// The walk over the kernel's settings under /proc/sys that lets a stored
// key override any of them (sysctl_config) or forget the overrides
// (sysctl_cleanup).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel.h"

namespace {

constexpr const char root[] = "/proc/sys";
// Deep enough for net/ipv6/conf/<if>/<setting> and neigh; a loop of
// bind mounts cannot make the walk endless.
constexpr int max_depth = 8;

void walk(const std::string &dir, const std::string &rel, int depth, int mode, sysctl_callback cb) {
  if (depth > max_depth) return;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  DIR *d = fdopendir(dfd);
  if (!d) {
    close(dfd);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  // Same order on every run, whatever the file system gives.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    struct stat st;
    if (fstatat(dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW)) continue;
    std::string sub = rel.empty() ? name : rel + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      walk(dir + "/" + name, sub, depth + 1, mode, cb);
    } else if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR)) {
      cb(dir.c_str(), sysctl_key(sub).c_str(), name.c_str(), mode);
    }
  }
  closedir(d);
}

}  // namespace

std::string sysctl_key(std::string_view path) {
  std::string key(path);
  for (char &c : key) {
    if (c == '.')
      c = '/';
    else if (c == '/')
      c = '.';
  }
  return key;
}

void sysctl_apply(int mode, sysctl_callback cb) {
  if (cb) walk(root, "", 0, mode, cb);
}
