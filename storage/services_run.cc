/*
 * Runs the external start and stop commands one name after another, in the caller's order,
 * ignoring their results.
 */
#include "storage/services_run.h"

#include "platform/run.h"

void storage_startservices(std::initializer_list<const char *> names) {
  for (const char *n : names) eval_va("startservice", n, "-f", nullptr);
}

void storage_stopservices(std::initializer_list<const char *> names) {
  for (const char *n : names) eval_va("stopservice", n, nullptr);
}
