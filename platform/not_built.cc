/*
 * Reports an operation as not built on standard error and returns -1.
 */
#include <cstdio>

#include "platform/log.h"

int not_built(const char *op) {
  fprintf(stderr, "%s: not built yet\n", op);
  return -1;
}
