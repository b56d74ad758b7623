// The system log and the debug trace.
#pragma once

#define UT_PRINTF(a, b) __attribute__((format(printf, a, b)))

void ost_loginfo(const char *tag, const char *fmt, ...) UT_PRINTF(2, 3);
// On standard error when level <= the number in /tmp/.debug_level, read
// once per process (missing or 0: nothing).
void ost_debug(int level, const char *fmt, ...) UT_PRINTF(2, 3);
// Under the service's tag: "successfully started" for result 0, else
// "failed to start (status N)".
void ost_logstart(const char *service, int result);

// Marks an operation whose subsystem is not built yet: "<op>: not built yet"
// on standard error, non-zero.
int not_built(const char *op);
