// Password hashes through the system's crypt library (MD5-crypt, as the
// web server and login compare them) and bus fingerprints through nettle's
// SHA-1.
#include <crypt.h>
#include <fcntl.h>
#include <nettle/sha1.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/hash.h"

namespace {

std::string hex_of(const uint8_t *d, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

}  // namespace

std::string zencrypt(const char *text) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null random source makes the library draw the salt from the kernel.
  if (!text || !crypt_gensalt_rn("$1$", 0, nullptr, 0, salt, sizeof salt)) return "";
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  const char *h = crypt_rn(text, salt, &data, sizeof data);
  std::string hash = h && h[0] == '$' ? h : "";
  explicit_bzero(&data, sizeof data);
  return hash;
}

std::string hash_string(std::string_view text) {
  struct sha1_ctx ctx;
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_init(&ctx);
  sha1_update(&ctx, text.size(), reinterpret_cast<const uint8_t *>(text.data()));
  sha1_digest(&ctx, sizeof digest, digest);
  return hex_of(digest, sizeof digest);
}

std::string hash_file_string(const char *path) {
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return "";
  struct sha1_ctx ctx;
  sha1_init(&ctx);
  uint8_t buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) sha1_update(&ctx, static_cast<size_t>(n), buf);
  close(fd);
  if (n < 0) return "";
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  return hex_of(digest, sizeof digest);
}
