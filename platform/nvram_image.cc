// The persistent image of the store, also the format of backups. Loading
// trusts nothing: a torn write, a flipped bit or someone else's file must
// all read as "not an image", never as settings.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/nvram_internal.h"

namespace {

constexpr char image_magic[4] = {'N', 'V', 'R', 'C'};
constexpr uint32_t image_version = 1;
constexpr size_t image_header = 16;

constexpr std::array<uint32_t, 256> crc_table = [] {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

void put_le32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t get_le32(const char *p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

bool valid_pairs(std::string_view pairs) {
  while (!pairs.empty()) {
    size_t end = pairs.find('\0');
    if (end == std::string_view::npos) return false;
    std::string_view pair = pairs.substr(0, end);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || !nvram_valid_key(pair.substr(0, eq))) return false;
    pairs.remove_prefix(end + 1);
  }
  return true;
}

uint32_t crc32(std::string_view data) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : data) c = crc_table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

}  // namespace

std::string nvram_image_encode(std::string_view pairs) {
  std::string out(image_magic, sizeof image_magic);
  put_le32(out, image_version);
  put_le32(out, static_cast<uint32_t>(pairs.size()));
  put_le32(out, crc32(pairs));
  out.append(pairs);
  return out;
}

const char *nvram_image_decode(std::string_view image, std::string_view *pairs) {
  if (image.size() < image_header) return "shorter than its header";
  if (memcmp(image.data(), image_magic, sizeof image_magic)) return "bad magic";
  if (get_le32(image.data() + 4) != image_version) return "unknown version";
  size_t length = get_le32(image.data() + 8);
  if (length > nvram_live_capacity) return "larger than the live store";
  if (length != image.size() - image_header) return "length does not match the file";
  std::string_view body = image.substr(image_header);
  if (crc32(body) != get_le32(image.data() + 12)) return "checksum mismatch";
  // A matching checksum over garbage we wrote ourselves would be a bug,
  // but a foreign file could still get here.
  if (!valid_pairs(body)) return "malformed pairs";
  *pairs = body;
  return nullptr;
}

const char *nvram_image_read(const char *path, std::string *image, std::string_view *pairs) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return strerror(errno);
  // One byte past the largest image tells an oversized file apart.
  const size_t limit = image_header + nvram_live_capacity + 1;
  image->clear();
  char buf[65536];
  ssize_t n;
  while (image->size() < limit && (n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      errno = e;
      return strerror(e);
    }
    image->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  const char *cause = nvram_image_decode(*image, pairs);
  if (cause) errno = EINVAL;
  return cause;
}
