// One executable, many names: the name it was invoked by picks the role.
// Callback names (pppd's ip-up, the DHCP client's script, cron's filter
// lines) are mapped onto the dispatcher's own command line.
#include <cstdio>
#include <cstring>
#include <string_view>

#include "boot/boot.h"
#include "dispatch/dispatcher.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

// invoked_as is compared with the name after the last slash; service and method become the first
// two words of the dispatcher's command line.
struct alias {
  const char *invoked_as;
  const char *service;
  const char *method;
};

// Names that reach a service's main routine with their own arguments.
constexpr alias main_aliases[] = {
    {"ip-up", "ipup", "main"},
    {"ip-down", "ipdown", "main"},
    {"dhcpc", "dhcpc", "main"},
    {"dhcpc_tv", "dhcpc_tv", "main"},
    {"filter", "filter", "main"},
    {"dhcp6c-state", "dhcp6c_state", "main"},
    {"ddns_success", "ddns_success", "main"},
    {"get_wanface", "get_wanface", "main"},
};

// Puts together self, service, method, then -f, then the caller's words. -f must come directly
// after the method because service_dispatch looks for it only there. "ip-up ppp0" becomes "ip-up
// ipup main ppp0".
int redispatch(const char *self, const char *service, const char *method, int argc, char **argv,
               bool force) {
  argv_builder v(self);
  v.add(service, method).add_if(force, "-f");
  for (int i = 0; i < argc; i++) v.add(argv[i]);
  return service_dispatch(static_cast<int>(v.words().size()), v.argv());
}

int service_control(const char *self, std::string_view as, int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <service>%s\n", self, as == "startservice" ? " [-f]" : "");
    return 1;
  }
  // Words after the service name are dropped for a stop.
  if (as == "stopservice") return redispatch(self, argv[1], "stop", 0, nullptr, false);
  bool force = as == "startservice_f" || (argc > 2 && !strcmp(argv[2], "-f"));
  return redispatch(self, argv[1], "start", 0, nullptr, force);
}

}  // namespace

int main(int argc, char **argv) {
  // A program can be started with an empty argument list, which makes argv[0] null; strrchr needs
  // a string.
  const char *self = argv[0] ? argv[0] : "service";
  const char *slash = strrchr(self, '/');
  std::string_view as = slash ? slash + 1 : self;

  if (as == "nvram") return nvram_main(argc, argv);
  if (as == "startservices") return startservices_main(argc, argv);
  if (as == "stopservices") return stopservices_main(argc, argv);
  if (as == "changes") return changes_main(argc, argv);
  // Without a service name this falls through to service_dispatch, which prints the usage.
  if (as == "restart" && argc > 1) return redispatch(self, argv[1], "restart", argc - 2, argv + 2, false);
  if (as == "startservice" || as == "startservice_f" || as == "stopservice")
    return service_control(self, as, argc, argv);
  // argv + 1 leaves out the invoked name, since dispatch_main puts the service name in its place.
  for (const alias &a : main_aliases)
    if (as == a.invoked_as) return redispatch(self, a.service, a.method, argc - 1, argv + 1, false);
  return service_dispatch(argc, argv);
}
