// What the nvram_*.cc files share beyond the public interface.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/store.h"

constexpr size_t nvram_key_max = 128;
constexpr size_t nvram_space = RC_NVRAM_SPACE;
// What one area of the live store holds: the limit and room for updates
// between compactions. An image of a build with a larger limit loads when
// its pairs fit here; sets then only go through while they shrink it.
constexpr size_t nvram_live_capacity = nvram_space + nvram_space / 2;

// Non-empty, at most nvram_key_max bytes, no "=", no blanks or control
// characters.
bool nvram_valid_key(std::string_view key);

const char *nvram_live_dir();
const char *nvram_image_path();
void nvram_log(const char *fmt, ...) NV_PRINTF(1, 2);

// The image (and backup) format: a 16-byte header (magic, version, length,
// CRC-32 of the pairs, little endian) and the pairs "key=value\0".
std::string nvram_image_encode(std::string_view pairs);
// nullptr when image is a valid store (its pairs in *pairs), else the cause.
const char *nvram_image_decode(std::string_view image, std::string_view *pairs);
// Reads a whole image file: nullptr, or the cause (errno set on I/O errors,
// ENOENT for a missing file).
const char *nvram_image_read(const char *path, std::string *image, std::string_view *pairs);
// The store replaced by the pairs of a valid image file: 0, or -1 with the
// cause in *cause.
int nvram_restore_file(const char *path, const char **cause);

int nvram_mkdirs(const std::string &dir, mode_t mode);
