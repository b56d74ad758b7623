// Kernel settings from the store: the network settings of every boot, the
// connection-tracking limits, and user overrides of any /proc/sys setting.
// Reads tcp_congestion_control, net.ipv4.vegas_alpha, net.ipv4.vegas_beta,
// ip_conntrack_max, ip_conntrack_tcp_timeouts, ip_conntrack_udp_timeouts and
// a key per kernel setting (sysctl_apply's naming). Runs /etc/preinit and
// writes under /proc/sys/net and, for overrides, anywhere under /proc/sys.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "boot/boot.h"
#include "boot/boot_steps.h"
#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

void write_each(const char *value, std::initializer_list<const char *> keys) {
  for (const char *k : keys) writeprocsysnet(k, value);
}

void apply_override(const char *dir, const char *key, const char *file, int mode) {
  if (mode == 1) {
    if (nvram_get(key)) nvram_unset(key);
    return;
  }
  const char *value = nvram_safe_get(key);
  if (!*value) return;
  char path[128];
  int n = snprintf(path, sizeof path, "%s/%s", dir, file);
  // A cut path would name some other setting.
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)!write(fd, value, strlen(value));
  close(fd);
}

}  // namespace

int start_conntrack(void) {
  write_each(nvram_safe_get("ip_conntrack_max"),
             {"ipv4/ip_conntrack_max", "ipv4/netfilter/ip_conntrack_max", "nf_conntrack_max"});
  write_each(nvram_safe_get("ip_conntrack_tcp_timeouts"),
             {"ipv4/netfilter/ip_conntrack_tcp_timeout_established", "netfilter/nf_conntrack_tcp_timeout_established"});
  write_each(nvram_safe_get("ip_conntrack_udp_timeouts"),
             {"ipv4/netfilter/ip_conntrack_udp_timeout", "netfilter/nf_conntrack_udp_timeout"});
  return 0;
}

void set_kernel_net_params(void) {
  eval_va("/etc/preinit", nullptr);
  start_conntrack();
  const char *cc = nvram_default_get("tcp_congestion_control", "westwood");
  if (f_exists("/proc/sys/net/ipv4/tcp_available_congestion_control")) {
    writeprocsysnet("ipv4/tcp_congestion_control", cc);
    return;
  }
  // Older kernels switch each algorithm on its own.
  bool westwood = !strcmp(cc, "westwood"), bic = !strcmp(cc, "bic");
  writeprocsysnet("ipv4/tcp_westwood", westwood ? "1" : "0");
  writeprocsysnet("ipv4/tcp_bic", bic ? "1" : "0");
  writeprocsysnet("ipv4/tcp_vegas_cong_avoid", !westwood && !bic ? "1" : "0");
  writeprocsysnet("ipv4/tcp_vegas_alpha", nvram_default_get("net.ipv4.vegas_alpha", "3"));
  writeprocsysnet("ipv4/tcp_vegas_beta", nvram_default_get("net.ipv4.vegas_beta", "3"));
}

int start_sysctl_config(void) {
  sysctl_apply(0, apply_override);
  return 0;
}

int start_sysctl_cleanup(void) {
  sysctl_apply(1, apply_override);
  return 0;
}
