// Password and fingerprint hashes.
#pragma once
#include <string>
#include <string_view>

// MD5-crypt ("$1$" salt "$" hash, 34 characters) of text with a fresh
// random salt; "" when no random salt can be had.
std::string zencrypt(const char *text);
// MD5-crypt of key with the given salt (its first 8 characters, up to a
// "$"), as crypt(3) computes it for a "$1$" setting.
std::string md5_crypt(std::string_view key, std::string_view salt);
// Lower-case hex SHA-1 (40 characters) of text, or of a file's contents
// ("" when the file cannot be read).
std::string hash_string(std::string_view text);
std::string hash_file_string(const char *path);
