// Routines of other subsystems the LAN calls that have no home yet.
#include "lan/lan_internal.h"
#include "platform/log.h"

const char *get_wan_default_hwaddr(char *, size_t) {
  not_built("get_wan_default_hwaddr");
  return nullptr;
}
