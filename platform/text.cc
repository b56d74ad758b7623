// Bounded text helpers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/words.h"

int ost_snprintf(char *buf, size_t size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

char *ost_strncat(char *buf, size_t size, const char *text) {
  if (!size || !text) return buf;
  size_t len = strnlen(buf, size);
  if (len >= size) return buf;
  size_t room = size - 1 - len;
  size_t n = strnlen(text, room);
  memcpy(buf + len, text, n);
  buf[len + n] = '\0';
  return buf;
}

void *ost_malloc(size_t size) {
  void *p = malloc(size ? size : 1);
  if (!p) {
    fprintf(stderr, "out of memory allocating %zu bytes\n", size);
    abort();
  }
  return p;
}

// A word that does not fit whole is left out: half a module or interface
// name in a list is worse than a missing one.
char *strspcattach(char *buf, size_t size, const char *word) {
  if (!size || !word || !*word) return buf;
  size_t len = strnlen(buf, size);
  size_t need = (len ? 1 : 0) + strlen(word);
  if (len >= size || need > size - 1 - len) return buf;
  if (len) buf[len++] = ' ';
  memcpy(buf + len, word, strlen(word) + 1);
  return buf;
}

char *chomp(char *s) {
  if (!s) return s;
  size_t n = strlen(s);
  while (n && strchr("\n\r \t", s[n - 1])) s[--n] = '\0';
  return s;
}
