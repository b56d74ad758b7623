// Password and fingerprint hashes.
#pragma once
#include <string>
#include <string_view>

// MD5-crypt ("$1$" salt "$" hash, 34 characters) of text with a fresh
// random salt; "" when the system's crypt library refuses.
std::string zencrypt(const char *text);
// Lower-case hex SHA-1 (40 characters) of text, or of a file's contents
// ("" when the file cannot be read).
std::string hash_string(std::string_view text);
std::string hash_file_string(const char *path);
