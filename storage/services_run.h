// The sharing services around a storage change, each run as the external
// command the other processes see ("startservice <name> -f", "stopservice
// <name>"), in the order given at each call.
#pragma once
#include <initializer_list>

void storage_startservices(std::initializer_list<const char *> names);
void storage_stopservices(std::initializer_list<const char *> names);
