// Word lists, ">"-separated entries and small text helpers.
#pragma once
#include <cstddef>
#include <cstring>

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))

// Copies the first word of list (separated by any of seps) into word (at
// most size-1 bytes, longer words truncated) and returns a cursor for
// foreach_last; the walk ends when word comes back empty.
const char *foreach_first(const char *list, char *word, const char *seps, size_t size);
const char *foreach_last(const char *cursor, char *word, const char *seps, size_t size);
// Field idx (from 0) of a ">"-separated entry, or nullptr when absent or
// empty; cut to size-1 bytes.
char *getentrybyidx(char *buf, size_t size, const char *entry, int idx);
// The same with any of delims separating fields.
char *getentrybyidx_d(char *buf, size_t size, const char *entry, int idx, const char *delims);

int ost_snprintf(char *buf, size_t size, const char *fmt, ...) UT_PRINTF(3, 4);
char *ost_strncat(char *buf, size_t size, const char *text);
void *ost_malloc(size_t size);
// Appends word to the blank-separated list in buf; a word that does not fit
// whole is left out.
char *strspcattach(char *buf, size_t size, const char *word);
char *chomp(char *s);  // strips trailing newlines, CRs and blanks
// Equal C strings; a null string equals only another null.
inline bool is(const char *a, const char *b) { return a && b ? !strcmp(a, b) : a == b; }
