// Where the settings store lives, for unit tests and benchmarks that run
// the store in a directory of their own. The program itself never calls
// these: its paths are build settings.
#pragma once

// Drops this process's view of the store; the next access opens the live
// store under live_dir, created from image when missing.
void nvram_use_paths(const char *live_dir, const char *image);
// Messages the store would log go to sink instead (nullptr: the log again).
void nvram_use_logger(void (*sink)(const char *message));
