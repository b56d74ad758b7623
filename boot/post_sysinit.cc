// post_sysinit: after early initialisation, the store is migrated and
// merged with the defaults, forwarding and the kernel's network settings
// applied, the login files and host name written.
// Reads OST_BOARD, alternate_name, vm.dirty_writeback_centisecs,
// router_name, wan_domain. Writes /tmp/loginprompt and, through mkfiles,
// /tmp/etc/passwd and group; sets ntp_done, vlan2hwname; LEDs through
// ledtool; the kernel's host and domain name.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "boot/boot.h"
#include "boot/boot_steps.h"
#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/store.h"

namespace {

constexpr int boot_leds_off[] = {LED_SES, LED_SES2, LED_DIAG, LED_BRIDGE, LED_WLAN0, LED_WLAN1, LED_WLAN2,
                                 LED_CONNECTED, LED_DMZ, LED_VPN, LED_WLAN, LED_SEC0, LED_SEC1};
constexpr int et0_vlan2_boards[] = {18199, 23318};

void write_loginprompt(void) {
  const char *key = nvram_get("alternate_name") ? "alternate_name" : "OST_BOARD";
  const char *board = nvram_safe_get(key);
  for (const char *p = board; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      // The prompt is shown before login: a line break would let the
      // setting print text of its own there.
      ost_loginfo("init", "%s holds a control character, left out of /tmp/loginprompt", key);
      board = "";
      break;
    }
  std::string text = "OSTREL v3.0-r58892 std\nRelease: 12/25/24\nBoard: ";
  text += board;
  text += '\n';
  if (buf_to_file("/tmp/loginprompt", text.c_str())) perror("/tmp/loginprompt");
}

}  // namespace

int start_hostname(void) {
  const char *name = nvram_safe_get("router_name");
  if (!*name) name = "ostrel";
  if (sethostname(name, strlen(name)) != 0) ost_loginfo("hostname", "%s: %s\n", name, strerror(errno));
  const char *domain = nvram_safe_get("wan_domain");
  if (*domain && setdomainname(domain, strlen(domain)) != 0)
    ost_loginfo("hostname", "domain %s: %s\n", domain, strerror(errno));
  return 0;
}

int start_post_sysinit(void) {
  nvram_set("ntp_done", "0");
  led_control(LED_POWER, LED_ON);
  for (int led : boot_leds_off) led_control(led, LED_OFF);
  start_nvram();
  int brand = getRouterBrand();
  for (int b : et0_vlan2_boards)
    if (brand == b) nvram_set("vlan2hwname", "et0");
  start_restore_defaults();
  set_ip_forward('1');
  set_kernel_net_params();
  writeprocsys("vm/dirty_writeback_centisecs", nvram_default_get("vm.dirty_writeback_centisecs", "1500"));
  start_mkfiles();
  start_hostname();
  stop_httpd();
  write_loginprompt();
  return 0;
}
