// The live store: one file under the live directory, mapped by every
// process that touches a setting. It holds a log of records, "key=value\0"
// for a set and "key\0" for an unset, the later record winning. Each
// process copies the log once and indexes it; after that a get is a hash
// lookup, and only a changed counter in the mapped header makes it copy the
// records appended since. Writers serialise on a lock and append; a set is
// published by one store of the header's state word, so a writer killed at
// any moment leaves the store as it was or with its record complete.
//
// Two areas take turns: when the log fills its area, the live pairs are
// copied to the other area, which becomes the active one (a new
// generation). Readers copying an area that a later writer reuses see the
// counter move and copy again.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/nvram_internal.h"
#include "platform/store.h"
#include "platform/store_paths.h"

namespace {

constexpr uint32_t live_magic = 0x5643564e;  // "NVCV"
constexpr uint32_t live_version = 1;
// tmpfs only spends what is touched.
constexpr size_t area_size = nvram_live_capacity;
constexpr size_t header_size = 4096;  // keeps the areas page aligned
constexpr size_t live_file_size = header_size + 2 * area_size;
constexpr uint32_t area_bit = 0x80000000u;
static_assert(area_size < area_bit, "log offsets must leave the area bit free");

struct live_header {
  uint32_t magic;
  uint32_t version;
  uint32_t area_size;  // a store built with another limit is not ours
  uint32_t seq;        // moves after every change
  uint32_t gen;        // moves whenever an area is rewritten
  uint32_t state;      // active area (area_bit) | bytes of log in it
};

// The lock file's bytes: writers of the live store, writers of the image.
enum lock_byte { store_lock = 0, commit_lock = 1 };

const char *live_dir = RC_NVRAM_LIVE;
const char *image_path = RC_NVRAM_IMAGE;
void (*log_sink)(const char *) = nullptr;

std::string live_path(const char *name) {
  std::string p = live_dir;
  p += '/';
  p += name;
  return p;
}

size_t pair_size(std::string_view key, std::string_view value) {
  return key.size() + value.size() + 2;
}

// A process-owned (fcntl) lock: unlike flock it is not shared with the
// children a process forks, which set settings of their own.
class held_lock {
 public:
  held_lock(int fd, lock_byte byte) : fd_(fd), byte_(byte) {
    struct flock l = {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = byte_;
    l.l_len = 1;
    int r;
    while ((r = fcntl(fd_, F_SETLKW, &l)) < 0 && errno == EINTR) {
    }
    held_ = r == 0;
  }
  ~held_lock() {
    if (!held_) return;
    int e = errno;
    struct flock l = {};
    l.l_type = F_UNLCK;
    l.l_whence = SEEK_SET;
    l.l_start = byte_;
    l.l_len = 1;
    fcntl(fd_, F_SETLK, &l);
    errno = e;
  }
  held_lock(const held_lock &) = delete;
  held_lock &operator=(const held_lock &) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  lock_byte byte_;
  bool held_;
};

uint32_t load(uint32_t &field, std::memory_order order = std::memory_order_acquire) {
  return std::atomic_ref<uint32_t>(field).load(order);
}

void publish(uint32_t &field, uint32_t value) {
  std::atomic_ref<uint32_t>(field).store(value, std::memory_order_release);
}

class live_store {
 public:
  ~live_store();

  // Brings this process's index up to date with the live store, opening it
  // on first use.
  bool sync();
  const char *get(std::string_view key);
  // value nullptr: unset.
  int write(std::string_view key, const std::string_view *value);
  // The whole store replaced by pairs (already validated).
  int replace(std::string_view pairs);
  int lock_fd();

  size_t live_bytes() {
    ensure_index();
    return live_;
  }
  // Live pairs sorted by key.
  std::vector<std::pair<std::string_view, std::string_view>> sorted();

 private:
  bool attach();
  // Builds the live store from the image. damage: why the store in place
  // is unusable (it is then replaced), nullptr: there is none yet.
  bool create(const char *damage);
  void detach();
  void apply(size_t from, size_t to, bool full);
  void ensure_index();
  const char *scan(std::string_view key) const;
  char *area(uint32_t state) const {
    return map_ + header_size + (state & area_bit ? area_size : 0);
  }
  int rewrite(std::string_view log);

  int fd_ = -1;
  int lock_fd_ = -1;
  char *map_ = nullptr;
  live_header *hdr_ = nullptr;
  // The copy of the active area's log that the index points into. Strings
  // handed out point into it too, so a mirror that handed any out is never
  // overwritten: a new generation gets a new mirror.
  char *mirror_ = nullptr;
  bool handed_ = false;
  bool stale_ = true;  // the mirror is no prefix of the active log
  bool complained_ = false;
  uint32_t seq_ = 0, gen_ = 0, state_ = 0;
  size_t live_ = 0;
  size_t tail_ = 0;  // bytes of log in the mirror
  // Most runs read a handful of settings and exit: they scan the mirror
  // instead of paying for an index of every key. The index is built on the
  // first write or once a process has read more than this many.
  static constexpr unsigned scan_limit = 16;
  unsigned scans_ = 0;
  bool indexed_ = false;
  std::unordered_map<std::string_view, std::string_view> index_;
};

live_store *the_store = nullptr;

// Mirrors that handed out strings, held on to for the life of the process.
void keep_forever(char *mirror) {
  static auto *kept = new std::vector<char *>;
  kept->push_back(mirror);
}

live_store &store() {
  if (!the_store) the_store = new live_store;
  return *the_store;
}

live_store::~live_store() {
  if (map_) munmap(map_, live_file_size);
  if (fd_ >= 0) close(fd_);
  if (lock_fd_ >= 0) close(lock_fd_);
  if (handed_)
    keep_forever(mirror_);
  else
    free(mirror_);
}

int live_store::lock_fd() {
  if (lock_fd_ < 0) {
    if (nvram_mkdirs(live_dir, 0700) < 0) return -1;
    lock_fd_ = open(live_path("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) nvram_log("cannot open the store's lock in %s: %s", live_dir, strerror(errno));
  }
  return lock_fd_;
}

// nullptr when the header is a live store's of this build, else why not.
const char *header_damage(live_header *h) {
  if (h->magic != live_magic || h->version != live_version) return "bad header";
  if (h->area_size != area_size) return "built with another size limit";
  if ((load(h->state) & ~area_bit) > area_size) return "log beyond its area";
  return nullptr;
}

// The live store file mapped, or MAP_FAILED: with *damage set when the file
// is no live store of this build, else with errno (no memory, I/O).
void *map_live(int fd, const char **damage) {
  *damage = nullptr;
  struct stat st;
  if (fstat(fd, &st) < 0) return MAP_FAILED;
  if (static_cast<size_t>(st.st_size) != live_file_size) {
    *damage = "wrong size";
    return MAP_FAILED;
  }
  void *m = mmap(nullptr, live_file_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) return m;
  *damage = header_damage(static_cast<live_header *>(m));
  if (!*damage) return m;
  munmap(m, live_file_size);
  return MAP_FAILED;
}

// Whether path holds a usable live store now; another process may have
// rebuilt it while this one waited for the lock.
bool live_usable(const std::string &path) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const char *damage;
  void *m = map_live(fd, &damage);
  if (m != MAP_FAILED) munmap(m, live_file_size);
  close(fd);
  return m != MAP_FAILED;
}

// A refused image stays beside the image under one name, so the next
// commit cannot take the only copy: a hard link where the file system has
// them (no flash spent until a commit), else a copy. A later refusal
// replaces an earlier one. The kept name, or nullptr.
const char *keep_refused_image(const std::string &image) {
  static std::string kept;
  kept = std::string(image_path) + ".refused";
  struct stat a, b;
  if (stat(image_path, &a) == 0 && stat(kept.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    return kept.c_str();
  std::string linked = kept + ".link";
  unlink(linked.c_str());
  if (link(image_path, linked.c_str()) == 0) {
    if (rename(linked.c_str(), kept.c_str()) == 0) return kept.c_str();
    unlink(linked.c_str());
  }
  return write_file_atomic(kept.c_str(), image, 0600, true) == 0 ? kept.c_str() : nullptr;
}

// Builds the live store from the image aside and renames it into place, so
// a process that finds the file finds it complete.
bool live_store::create(const char *damage) {
  int lfd = lock_fd();
  if (lfd < 0) return false;
  held_lock lock(lfd, store_lock);
  std::string path = live_path("store");
  if (damage ? live_usable(path) : access(path.c_str(), F_OK) == 0) return true;

  std::string image;
  std::string_view pairs;
  const char *cause = nvram_image_read(image_path, &image, &pairs);
  if (cause) {
    if (errno != ENOENT) {
      if (const char *kept = keep_refused_image(image))
        nvram_log("image %s unusable (%s), kept as %s: starting empty", image_path, cause, kept);
      else
        nvram_log("image %s unusable (%s), cannot keep a copy (%s): starting empty", image_path, cause,
                  strerror(errno));
    }
    pairs = {};
  }
  if (damage)
    nvram_log("live store %s unusable (%s): rebuilt from %s", path.c_str(), damage,
              pairs.empty() ? "nothing" : image_path);

  // A killed creator's leftover is of no use to anyone: creators hold the lock.
  remove_dead_temps(path.c_str());
  atomic_file f(path, 0600);
  void *m = MAP_FAILED;
  if (f.fd() >= 0 && ftruncate(f.fd(), live_file_size) == 0)
    m = mmap(nullptr, live_file_size, PROT_READ | PROT_WRITE, MAP_SHARED, f.fd(), 0);
  if (m == MAP_FAILED) {
    nvram_log("cannot create %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  char *base = static_cast<char *>(m);
  if (!pairs.empty()) memcpy(base + header_size, pairs.data(), pairs.size());
  auto *h = reinterpret_cast<live_header *>(base);
  *h = {live_magic, live_version, static_cast<uint32_t>(area_size), 1, 1,
        static_cast<uint32_t>(pairs.size())};
  munmap(m, live_file_size);
  if (f.commit() < 0) {
    nvram_log("cannot install %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// A damaged store (another build's, a stray write) is replaced once, by
// whichever process finds it first; the others find the new one.
bool live_store::attach() {
  std::string path = live_path("store");
  const char *damage = nullptr;
  for (int attempt = 0; attempt < 2; attempt++) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create(nullptr)) fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) break;
    void *m = map_live(fd, &damage);
    if (m == MAP_FAILED) {
      close(fd);
      if (!damage || !create(damage)) break;
      continue;
    }
    if (!mirror_ && !(mirror_ = static_cast<char *>(malloc(area_size)))) {
      munmap(m, live_file_size);
      close(fd);
      return false;
    }
    fd_ = fd;
    map_ = static_cast<char *>(m);
    hdr_ = static_cast<live_header *>(m);
    stale_ = true;
    return true;
  }
  // Every access retries; one line in the log is enough.
  int e = errno ? errno : EIO;
  if (!complained_) {
    if (damage)
      nvram_log("live store %s unusable (%s) and cannot be rebuilt: %s", path.c_str(), damage, strerror(e));
    else
      nvram_log("cannot open %s: %s", path.c_str(), strerror(e));
  }
  complained_ = true;
  errno = e;
  return false;
}

void live_store::detach() {
  munmap(map_, live_file_size);
  close(fd_);
  map_ = nullptr;
  hdr_ = nullptr;
  fd_ = -1;
  stale_ = true;
}

bool live_store::sync() {
  // A header overwritten under us: attaching again rebuilds the store, or
  // finds the one another process rebuilt.
  if (map_ && header_damage(hdr_)) detach();
  if (!map_ && !attach()) return false;
  if (!stale_ && load(hdr_->seq) == seq_ && load(hdr_->state) == state_) return true;
  for (;;) {
    uint32_t seq = load(hdr_->seq);
    uint32_t state = load(hdr_->state);
    uint32_t gen = load(hdr_->gen);
    size_t tail = state & ~area_bit;
    if (tail > area_size) {
      detach();
      return attach() && sync();
    }
    bool append = !stale_ && gen == gen_ && (state & area_bit) == (state_ & area_bit) &&
                  tail >= (state_ & ~area_bit);
    size_t from = append ? state_ & ~area_bit : 0;
    if (!append) {
      if (handed_) {
        char *fresh = static_cast<char *>(malloc(area_size));
        if (!fresh) return false;
        keep_forever(mirror_);
        mirror_ = fresh;
        handed_ = false;
      }
      stale_ = true;
    }
    memcpy(mirror_ + from, area(state) + from, tail - from);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (load(hdr_->seq, std::memory_order_relaxed) != seq) continue;
    if (indexed_) apply(from, tail, !append);
    tail_ = tail;
    seq_ = seq;
    state_ = state;
    gen_ = gen;
    stale_ = false;
    return true;
  }
}

void live_store::apply(size_t from, size_t to, bool full) {
  if (full) {
    index_.clear();
    // Sized once for the whole log (records average well over 16 bytes):
    // rehashing while the index grows is most of a first read's cost.
    index_.reserve((to - from) / 16 + 16);
    live_ = 0;
  }
  const char *p = mirror_ + from, *end = mirror_ + to;
  while (p < end) {
    auto *nul = static_cast<const char *>(memchr(p, '\0', end - p));
    if (!nul) break;
    std::string_view rec(p, nul - p);
    size_t eq = rec.find('=');
    std::string_view key = rec.substr(0, eq);
    auto it = index_.find(key);
    if (it != index_.end()) {
      live_ -= pair_size(it->first, it->second);
      if (eq == std::string_view::npos) index_.erase(it);
    }
    if (eq != std::string_view::npos) {
      std::string_view value = rec.substr(eq + 1);
      if (it != index_.end())
        it->second = value;
      else
        index_.emplace(key, value);
      live_ += pair_size(key, value);
    }
    p = nul + 1;
  }
}

void live_store::ensure_index() {
  if (indexed_) return;
  apply(0, tail_, true);
  indexed_ = true;
}

// The last record of the key in the mirror decides, as in the index.
const char *live_store::scan(std::string_view key) const {
  const char *found = nullptr;
  const char *p = mirror_, *end = mirror_ + tail_;
  while (p < end) {
    auto *nul = static_cast<const char *>(memchr(p, '\0', end - p));
    if (!nul) break;
    size_t len = nul - p;
    if (len >= key.size() && !memcmp(p, key.data(), key.size())) {
      if (len == key.size())
        found = nullptr;
      else if (p[key.size()] == '=')
        found = p + key.size() + 1;
    }
    p = nul + 1;
  }
  return found;
}

const char *live_store::get(std::string_view key) {
  if (!sync()) return nullptr;
  if (!indexed_ && ++scans_ <= scan_limit) {
    const char *v = scan(key);
    if (v) handed_ = true;
    return v;
  }
  ensure_index();
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  handed_ = true;
  return it->second.data();
}

int live_store::write(std::string_view key, const std::string_view *value) {
  if (!nvram_valid_key(key)) {
    errno = EINVAL;
    return -1;
  }
  // Attached and indexed before locking: creating the store takes the lock
  // itself, and indexing under the lock would hold every other writer up.
  if (!sync()) return -1;
  ensure_index();
  int lfd = lock_fd();
  if (lfd < 0) return -1;
  held_lock lock(lfd, store_lock);
  if (!lock.held() || !sync()) return -1;
  ensure_index();

  auto it = index_.find(key);
  if (!value && it == index_.end()) return 0;
  if (value && it != index_.end() && it->second == *value) return 0;
  size_t live = live_ - (it != index_.end() ? pair_size(it->first, it->second) : 0) +
                (value ? pair_size(key, *value) : 0);
  // A store loaded above the limit (another build's image) may still shrink.
  if (live > nvram_space && live > live_) {
    errno = ENOSPC;
    return -1;
  }

  std::string rec(key);
  if (value) {
    rec += '=';
    rec += *value;
  }
  rec += '\0';
  size_t tail = state_ & ~area_bit;
  if (tail + rec.size() > area_size) {
    std::string log;
    log.reserve(live + rec.size());
    for (const auto &[k, v] : index_)
      if (k != key) {
        log.append(k);
        log += '=';
        log.append(v);
        log += '\0';
      }
    if (value) log += rec;
    return rewrite(log);
  }
  memcpy(area(state_) + tail, rec.data(), rec.size());
  memcpy(mirror_ + tail, rec.data(), rec.size());
  uint32_t state = state_ + static_cast<uint32_t>(rec.size());
  publish(hdr_->state, state);
  publish(hdr_->seq, seq_ + 1);
  apply(tail, tail + rec.size(), false);
  tail_ = tail + rec.size();
  state_ = state;
  seq_++;
  return 0;
}

// Under the store lock: log becomes the other area's content and that area
// the active one.
int live_store::rewrite(std::string_view log) {
  uint32_t next = (state_ & area_bit) ^ area_bit;
  if (!log.empty()) memcpy(area(next), log.data(), log.size());
  publish(hdr_->gen, gen_ + 1);
  publish(hdr_->state, next | static_cast<uint32_t>(log.size()));
  publish(hdr_->seq, seq_ + 1);
  // The old area's pages go back to tmpfs; best effort.
  fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
            area(state_) - map_, area_size);
  stale_ = true;
  return sync() ? 0 : -1;
}

int live_store::replace(std::string_view pairs) {
  if (!sync()) return -1;
  int lfd = lock_fd();
  if (lfd < 0) return -1;
  held_lock lock(lfd, store_lock);
  if (!lock.held() || !sync()) return -1;
  return rewrite(pairs);
}

std::vector<std::pair<std::string_view, std::string_view>> live_store::sorted() {
  ensure_index();
  std::vector<std::pair<std::string_view, std::string_view>> v(index_.begin(), index_.end());
  std::sort(v.begin(), v.end());
  return v;
}

std::string sorted_pairs() {
  std::string out;
  out.reserve(store().live_bytes());
  for (const auto &[k, v] : store().sorted()) {
    out.append(k);
    out += '=';
    out.append(v);
    out += '\0';
  }
  return out;
}

}  // namespace

void nvram_use_paths(const char *live, const char *image) {
  delete the_store;
  the_store = nullptr;
  static auto *paths = new std::string[2];
  paths[0] = live;
  paths[1] = image;
  live_dir = paths[0].c_str();
  image_path = paths[1].c_str();
}

void nvram_use_logger(void (*sink)(const char *message)) { log_sink = sink; }

const char *nvram_live_dir() { return live_dir; }
const char *nvram_image_path() { return image_path; }

void nvram_log(const char *fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  if (log_sink)
    log_sink(msg);
  else
    ost_loginfo("nvram", "%s", msg);
}

bool nvram_valid_key(std::string_view key) {
  if (key.empty() || key.size() > nvram_key_max) return false;
  for (unsigned char c : key)
    if (c <= ' ' || c == 0x7f || c == '=') return false;
  return true;
}

const char *nvram_get(const char *key) { return key ? store().get(key) : nullptr; }

int nvram_set(const char *key, const char *value) {
  if (!key) {
    errno = EINVAL;
    return -1;
  }
  std::string_view v = value ? value : "";
  return store().write(key, &v);
}

int nvram_unset(const char *key) {
  if (!key) {
    errno = EINVAL;
    return -1;
  }
  return store().write(key, nullptr);
}

int nvram_clear(void) { return store().replace({}); }

size_t nvram_size(void) { return nvram_live_capacity + 1; }

void nvram_usage(size_t *used, size_t *free_space) {
  size_t live = store().sync() ? store().live_bytes() : 0;
  if (used) *used = live;
  if (free_space) *free_space = live < nvram_space ? nvram_space - live : 0;
}

int nvram_getall(char *buf, size_t size) {
  if (!store().sync()) return -1;
  std::string all = sorted_pairs();
  if (!buf || all.size() + 1 > size) {
    errno = ENOSPC;
    return -1;
  }
  memcpy(buf, all.data(), all.size());
  buf[all.size()] = '\0';
  return 0;
}

int nvram_commit(void) {
  if (!store().sync()) return -1;
  int lfd = store().lock_fd();
  if (lfd < 0) return -1;
  held_lock lock(lfd, commit_lock);
  if (!lock.held() || !store().sync()) return -1;
  std::string image = nvram_image_encode(sorted_pairs());

  // Flash wears: an image that already says this is left alone.
  std::string current;
  std::string_view unused;
  if (!nvram_image_read(image_path, &current, &unused) && current == image) return 0;

  std::string path = image_path;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && nvram_mkdirs(path.substr(0, slash), 0755) < 0) {
    nvram_log("commit: cannot create the directory of %s: %s", image_path, strerror(errno));
    return -1;
  }
  // Commits hold the commit lock: a temporary left beside the image is a
  // killed commit's, and on flash it would take space for good.
  remove_dead_temps(path.c_str());
  if (write_file_atomic(path.c_str(), image, 0600, true) == 0) return 0;
  nvram_log("commit to %s failed: %s", image_path, strerror(errno));
  return -1;
}

int nvram_async_commit(void) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Orphaned at once, so that nobody has to reap the committer.
    if (fork() == 0) _exit(nvram_commit() ? 1 : 0);
    _exit(0);
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

int nvram_backup(const char *path) {
  if (!path || !store().sync()) {
    if (!path) errno = EINVAL;
    return -1;
  }
  return write_file_atomic(path, nvram_image_encode(sorted_pairs()), 0600, true);
}

int nvram_restore_file(const char *path, const char **cause) {
  std::string image;
  std::string_view pairs;
  *cause = nvram_image_read(path, &image, &pairs);
  if (*cause) return -1;
  if (store().replace(pairs) < 0) {
    *cause = strerror(errno);
    return -1;
  }
  return 0;
}

int nvram_restore(const char *path, int flags) {
  if (!path || flags) {
    errno = EINVAL;
    return -1;
  }
  const char *cause;
  int r = nvram_restore_file(path, &cause);
  if (r < 0) {
    int e = errno;
    nvram_log("restore from %s refused: %s", path, cause);
    errno = e;
  }
  return r;
}
