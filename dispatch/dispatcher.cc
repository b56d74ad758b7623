// `service <name> start|stop|restart|main [args...] [-f]`: finds the entry
// and runs the method's operation. A start is skipped when the entry's
// dependency keys are unchanged since its last start and its daemon still
// runs, unless forced.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "dispatch/dispatcher.h"
#include "platform/crash.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/store.h"
#include "platform/words.h"

namespace {

// Set by service_dispatch and read only by dispatch_start, so -f has no effect on stop or restart.
bool force_flag = false;

// Tabs bring the label to column 32 with tab stops every 8: "lan" ends at column 11 and needs
// three, a name of 8 to 15 characters two, one of 16 to 23 a single tab.
void print_entry(const char *name, const char *label) {
  size_t len = strlen(name);
  if (len > 15)
    printf("\t%s\t%s\n", name, label);
  else if (len >= 8)
    printf("\t%s\t\t%s\n", name, label);
  else
    printf("\t%s\t\t\t%s\n", name, label);
}

int usage(const char *self) {
  printf("%s servicename start|stop|restart|main args... [-f]\n", self);
  printf("options:\n");
  printf("-f : force start of service, no matter if neccessary\n");
  printf("List of services:\n");
  for (const service_entry &s : services) {
    // Rows with only a main routine are left for the second list; a row with both kinds, such as
    // pptpd, appears in each.
    if (!s.start && !s.stop) continue;
    char label[128] = "";
    if (s.start) ost_strncat(label, sizeof label, "[start] ");
    if (s.stop) ost_strncat(label, sizeof label, "[stop] ");
    if (s.restart)
      ost_strncat(label, sizeof label, "[restart] (native) ");
    else if (s.start && s.stop)
      ost_strncat(label, sizeof label, "[restart] (emulated) ");
    print_entry(s.name, label);
  }
  printf("\nList of main routines:\n");
  for (const service_entry &s : services)
    if (s.main) print_entry(s.name, "[main]");
  return -1;
}

const service_entry *find_service(const char *name) {
  for (const service_entry &s : services)
    if (!strcmp(s.name, name)) return &s;
  return nullptr;
}

int dispatch_start(const service_entry &s) {
  ost_debug(2, "call start for %s\n", s.name);
  if (!s.deps) {
    s.start();
    return 0;
  }
  const char *keys = s.deps();
  ost_debug(2, "%s_deps exists, check nvram params %s\n", s.name, keys);
  bool changed = nvram_states(keys);
  // A missing process matters only when the keys are unchanged, since changed keys lead to a start
  // anyway. Without proc, as for vpn_modules, the keys alone decide.
  if (!changed && s.proc) {
    ost_debug(2, "%s_proc exists, check process\n", s.name);
    if (pidof(s.proc()) == -1) {
      ost_debug(2, "process died or is not existing, trigger restart\n");
      s.start();
      nvram_states(keys);
      return 0;
    }
  }
  if (changed || force_flag) {
    s.start();
    nvram_states(keys);
  }
  // 0 also when the start was skipped; what start returned is not passed on.
  return 0;
}

// For "service gpio main poll 5" argc is 5: vec becomes gpio, poll, 5, null, null, and gpio_main
// gets the count of 3 it insists on.
int dispatch_main(const service_entry &s, int argc, char **argv) {
  ost_debug(2, "call main for %s\n", s.name);
  // Entry 0 is the service name, then the words after the method; the two
  // spare entries stay null, as main routines expect.
  std::vector<char *> vec(argc, nullptr);
  // The cast only fits the argv type: the name is a string literal in the table, so a main routine
  // must not write to argv[0].
  vec[0] = const_cast<char *>(s.name);
  for (int i = 3; i < argc; i++) vec[i - 2] = argv[i];
  return s.main(argc - 2, vec.data());
}

}  // namespace

int service_dispatch(int argc, char **argv) {
  airbag_init();
  if (argc < 3) return usage(argv[0]);
  const char *name = argv[1];
  const char *method = argv[2];
  ost_debug(2, "call service for %s\n", name);
  // Seen only directly after the method; for main the word also stays among the routine's
  // arguments.
  if (argc > 3 && !strcmp(argv[3], "-f")) force_flag = true;
  airbag_setpostinfo(name);

  const service_entry *s = find_service(name);
  if (!s) {
    ost_debug(2, "function %s_%s not found\n", method, name);
    fprintf(stderr, "method %s not found\n", name);
    return -1;
  }
  std::string_view m = method;
  if (m == "start" && s->start) return dispatch_start(*s);
  if (m == "stop" && s->stop) {
    ost_debug(2, "call stop for %s\n", s->name);
    s->stop();
    return 0;
  }
  // A native restart wins over the stop and start pair. Either way dispatch_start is bypassed, so
  // no key or process check is made here.
  if (m == "restart" && (s->restart || (s->start && s->stop))) {
    ost_debug(2, "call restart for %s\n", s->name);
    if (s->restart) {
      s->restart();
    } else {
      s->stop();
      s->start();
    }
    return 0;
  }
  if (m == "main" && s->main) return dispatch_main(*s, argc, argv);
  ost_debug(2, "function %s_%s not found\n", method, name);
  return -1;
}
