// Password hashes in MD5-crypt (as the web server and login compare them)
// and bus fingerprints in SHA-1, both on nettle.
#include <fcntl.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/hash.h"

namespace {

// High nibble first, two characters a byte: 0xa7 gives "a7", so a 20-byte digest gives 40
// characters.
std::string hex_of(const uint8_t *d, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

constexpr char crypt64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void md5_add(md5_ctx &ctx, std::string_view s) {
  md5_update(&ctx, s.size(), reinterpret_cast<const uint8_t *>(s.data()));
}

// Appends the low 6-bit groups of v, least significant first.
void put64(std::string &out, uint32_t v, int chars) {
  // With chars 2, v = 64 gives "./": the low six bits are 0, then 64 >> 6 leaves 1.
  while (chars-- > 0) {
    out += crypt64[v & 0x3f];
    v >>= 6;
  }
}

}  // namespace

std::string md5_crypt(std::string_view key, std::string_view salt) {
  constexpr std::string_view magic = "$1$";
  // Without a "$" find returns npos and the minimum is 8; "ab$cd" is cut to "ab".
  salt = salt.substr(0, std::min(salt.find('$'), size_t{8}));
  uint8_t alt[MD5_DIGEST_SIZE], sum[MD5_DIGEST_SIZE];
  md5_ctx ctx;
  md5_init(&ctx);
  md5_add(ctx, key);
  md5_add(ctx, salt);
  md5_add(ctx, key);
  md5_digest(&ctx, sizeof alt, alt);

  md5_init(&ctx);
  md5_add(ctx, key);
  md5_add(ctx, magic);
  md5_add(ctx, salt);
  // One byte of the first digest goes in per byte of key, starting over every 16: a 20-byte key
  // adds 16 bytes, then 4.
  for (size_t left = key.size(); left > 0; left -= std::min(left, size_t{MD5_DIGEST_SIZE}))
    md5_update(&ctx, std::min(left, size_t{MD5_DIGEST_SIZE}), alt);
  // The algorithm's own quirk: a NUL byte or the key's first, by the bits
  // of the key's length.
  for (size_t bits = key.size(); bits; bits >>= 1) {
    const uint8_t first = key.empty() ? 0 : static_cast<uint8_t>(key[0]);
    const uint8_t zero = 0;
    // A key of 5 bytes (binary 101) adds NUL, its first byte, NUL; an empty key never gets here.
    md5_update(&ctx, 1, bits & 1 ? &zero : &first);
  }
  md5_digest(&ctx, sizeof sum, sum);

  // A thousand rounds, to make guessing slow.
  for (int i = 0; i < 1000; i++) {
    md5_init(&ctx);
    // Each round hashes the sum of the round before, so none can be skipped. Round 0 takes sum,
    // key; round 1 takes key, salt, key, sum.
    if (i & 1)
      md5_add(ctx, key);
    else
      md5_update(&ctx, sizeof sum, sum);
    if (i % 3) md5_add(ctx, salt);
    if (i % 7) md5_add(ctx, key);
    if (i & 1)
      md5_update(&ctx, sizeof sum, sum);
    else
      md5_add(ctx, key);
    md5_digest(&ctx, sizeof sum, sum);
  }

  std::string out(magic);
  out.append(salt);
  out += '$';
  // The order in which MD5-crypt emits the digest bytes, three to four characters. Byte 11 is left
  // over and gives two more: 5 * 4 + 2 = 22 characters.
  constexpr int groups[5][3] = {{0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}, {4, 10, 5}};
  for (const auto &g : groups) put64(out, uint32_t{sum[g[0]]} << 16 | uint32_t{sum[g[1]]} << 8 | sum[g[2]], 4);
  put64(out, sum[11], 2);
  // A plain memset of buffers that are not read again could be optimised away.
  explicit_bzero(alt, sizeof alt);
  explicit_bzero(sum, sizeof sum);
  explicit_bzero(&ctx, sizeof ctx);
  return out;
}

std::string zencrypt(const char *text) {
  uint8_t random[8];
  if (!text || getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return "";
  std::string salt;
  // 256 is a multiple of 64, so masking keeps all salt characters equally likely.
  for (uint8_t r : random) salt += crypt64[r & 0x3f];
  return md5_crypt(text, salt);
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
  // Zero is the end of the file, negative a read error; a digest of half a file must not pass for
  // a fingerprint.
  if (n < 0) return "";
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  return hex_of(digest, sizeof digest);
}
