// Files: whole-file reads and writes.
#pragma once
#include <cstddef>
#include <string>

int f_exists(const char *path);
// Written aside and renamed over path (mode 0644): 0, or -1.
int buf_to_file(const char *path, const char *text);
// A whole (small) file; "" when it cannot be read.
std::string file_to_string(const char *path);

// /tmp/<name>; written into buf and returned.
const char *getdefaultconfig(const char *service, char *buf, size_t size, const char *name);
