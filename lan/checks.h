// Checks for values from settings and events before they reach the kernel,
// a command line or a file. A refused value is logged under the tag with the
// key it came from, and the caller goes on with the next entry.
#pragma once
#include <cstddef>

bool ifname_ok(const char *name);  // kernel interface name without path or shell characters
bool ipv4_ok(const char *text);    // dotted quad
bool netmask_ok(const char *text); // dotted, contiguous ones
// A short token of [A-Za-z0-9._:/+-] (numbers, prefixes, table names, modes).
bool token_ok(const char *text, size_t max = 64);

// The same, logging "<what> \"<value>\" refused" under tag when the check fails.
bool checked_ifname(const char *tag, const char *what, const char *name);
bool checked_ipv4(const char *tag, const char *what, const char *text);
bool checked_netmask(const char *tag, const char *what, const char *text);
bool checked_token(const char *tag, const char *what, const char *text, size_t max = 64);
// A decimal number from lo to hi.
bool checked_number(const char *tag, const char *what, const char *text, long lo, long hi);
