// Fields of untrusted byte ranges (beacon elements, the legacy driver's scan
// table), assembled from their bytes whatever the host's byte order. The
// caller has checked that the range holds the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

using survey_bytes = std::span<const uint8_t>;

inline uint16_t le16(survey_bytes b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
inline uint32_t le32(survey_bytes b, size_t at) { return le16(b, at) | static_cast<uint32_t>(le16(b, at + 2)) << 16; }
inline uint64_t le64(survey_bytes b, size_t at) { return le32(b, at) | static_cast<uint64_t>(le32(b, at + 4)) << 32; }

inline bool oui_is(survey_bytes b, uint8_t x, uint8_t y, uint8_t z) {
  return b.size() >= 3 && b[0] == x && b[1] == y && b[2] == z;
}

// At most n bytes of from (fewer when from ends first) into a zero-ended
// field of size cap, the rest zero.
inline void copy_text(char *field, size_t cap, survey_bytes from, size_t n) {
  std::memset(field, 0, cap);
  if (n > from.size()) n = from.size();
  if (n > cap - 1) n = cap - 1;
  std::memcpy(field, from.data(), n);
}

// Each element of a range: id, payload. The walk ends at the first element
// that the range does not hold whole.
template <typename F>
void for_each_element(survey_bytes ies, F &&f) {
  while (ies.size() >= 2) {
    const uint8_t id = ies[0], len = ies[1];
    if (ies.size() - 2 < len) break;
    f(id, ies.subspan(2, len));
    ies = ies.subspan(2 + len);
  }
}
