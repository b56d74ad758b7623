// The ubus message bus and the wireless status daemon wland. Both stay in
// the foreground, so they are started in the background.
#include "platform/proc.h"
#include "platform/run.h"
#include "wireless/wireless.h"

int start_ubus(void) {
  pid_t pid;
  return argv_builder("ubusd").log_run_bg(&pid);
}

int start_wland(void) {
  stop_process("wland", "daemon");
  pid_t pid;
  return argv_builder("wland").log_run_bg(&pid);
}
