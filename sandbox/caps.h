// Capabilities that reach past the sandbox's namespaces: the clock, reboot,
// modules, the kernel log, raw I/O. Dropped for everything that runs inside,
// by the boot and by every later entry.
#pragma once
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

inline void drop_outreaching_caps() {
  for (int cap : {CAP_SYS_TIME, CAP_SYS_BOOT, CAP_SYS_MODULE, CAP_SYSLOG, CAP_SYS_RAWIO})
    prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct d[2]{};
  if (syscall(SYS_capget, &h, d) == 0) {
    d[0].inheritable = d[1].inheritable = 0;
    syscall(SYS_capset, &h, d);
  }
}
