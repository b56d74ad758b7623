// The sandbox's boot, run by sbx-init before it becomes PID 1's init.
#pragma once
#include <string>

// Builds the sandbox's root under fresh namespaces and execs the init.
[[noreturn]] int sbx_boot(const std::string &build_dir);
// Drops the capabilities that reach past the namespaces from the bounding
// set (effective at the next exec) and empties the inheritable and ambient sets.
