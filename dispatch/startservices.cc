// startservices and stopservices: the services that run with the system,
// started after the LAN is up and stopped first at shutdown. Each goes
// through the dispatcher, so the skip rule applies to the starts, and each
// service's own start decides from its settings whether it runs.
#include <cstddef>
#include <iterator>

#include "boot/boot.h"
#include "dispatch/dispatcher.h"
#include "platform/run.h"

namespace {

constexpr const char *system_services[] = {
    "cron",    "dnsmasq", "sshd",        "telnetd",    "snmp",        "upnp",
    "lltd",    "mactelnetd", "igmprt",   "zebra",      "olsrd",       "pptpd",
    "pppoeserver", "openvpnserversys", "tor", "privoxy", "wol",       "process_monitor",
    "watchdog", "wland",
};

int each(const char *method, const char *name) {
  argv_builder a("service");
  return service_dispatch(3, a.add(name, method).argv());
}

}  // namespace

int startservices_main(int, char **) {
  for (const char *s : system_services) each("start", s);
  return 0;
}

// In reverse, so a service goes before those it was started after.
int stopservices_main(int, char **) {
  for (size_t i = std::size(system_services); i-- > 0;) each("stop", system_services[i]);
  return 0;
}
