// Single questions for shell scripts: WAN face and address, an interface's
// bridge, a service class's firewall mark, bridge port settings, GPIO pins.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "commands/commands.h"
#include "platform/board.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"

int get_wanface_main(int, char **) {
  char face[32];
  printf("%s", safe_get_wan_face(face, sizeof face));
  return 0;
}

int get_wanip_main(int, char **) {
  printf("%s", get_wan_ipaddr());
  return 0;
}

int getbridge_main(int argc, char **argv) {
  if (argc == 1) {
    fprintf(stderr, "syntax: getbridge [ifname]\n");
    return -1;
  }
  char bridge[32];
  printf("%s\n", getBridge(argv[1], bridge, sizeof bridge));
  return 0;
}

int get_nfmark_main(int argc, char **argv) {
  if (argc <= 2) {
    fprintf(stderr,
            "usage: get_nfmark <service> <mark>\n\n\tservices: FORWARD\n\t\t  HOTSPOT\n\t\t  "
            "QOS\n\n\teg: get_nfmark QOS 10\n");
    return 1;
  }
  auto n = parse_int(argv[2], 0, 0xffffffffLL);
  if (!n) {
    fprintf(stderr, "get_nfmark: mark \"%s\" is not a number from 0 to 4294967295\n", argv[2]);
    return 1;
  }
  char mark[32];
  printf("%s\n", get_NFServiceMark(mark, sizeof mark, argv[1], static_cast<unsigned long>(*n)));
  return 0;
}

int setportprio_main(int argc, char **argv) {
  if (argc <= 2) {
    fprintf(stderr, "syntax: setportprio [bridge] [ifname]\n");
    return -1;
  }
  const char *bridge = argv[1];
  const char *port = argv[2];
  // The ranges of the bridge port files; a field out of them is refused.
  static const struct {
    int idx;
    const char *what;
    long long lo, hi;
    int (*set)(const char *, const char *, int);
  } options[] = {{2, "bridgesif port priority", 0, 1023, br_set_port_prio},
                 {3, "bridgesif hairpin mode", 0, 1, br_set_port_hairpin},
                 {4, "bridgesif port stp", 0, 1, br_set_port_stp},
                 {5, "bridgesif path cost", 1, 65535, br_set_path_cost}};
  for (std::string_view entry : words(nvram_safe_get("bridgesif"), " ")) {
    if (entry_field(entry, 1) != port) continue;
    for (const auto &o : options) {
      std::string_view v = entry_field(entry, o.idx).value_or("");
      if (v.empty()) continue;
      if (auto n = checked_int("setportprio", o.what, v, o.lo, o.hi)) o.set(bridge, port, static_cast<int>(*n));
    }
  }
  return 0;
}

int gpio_main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "%s <poll | enable | disable> <pin>\n", argv[0]);
    return 1;
  }
  std::string_view op = argv[1];
  auto pin_number = parse_int(argv[2], 0, 0x7fffffff);
  if (!pin_number) {
    fprintf(stderr, "%s <poll | enable | disable> <pin>\n", argv[0]);
    return 1;
  }
  int pin = static_cast<int>(*pin_number);
  if (op == "poll") {
    // The first reading is printed whatever it is (-1 for a pin that cannot
    // be read). Reading without a pause would take a whole CPU, and for a
    // pin that cannot be read every reading writes the export file again:
    // a pause short enough for a button press, longer while the pin is
    // unreadable.
    constexpr struct timespec readable_pause = {0, 10 * 1000000}, unreadable_pause = {1, 0};
    std::optional<int> last;
    for (;;) {
      int v = get_gpio(pin);
      if (v != last) {
        printf("%02X\n", v);
        fflush(stdout);
        last = v;
      }
      nanosleep(v < 0 ? &unreadable_pause : &readable_pause, nullptr);
    }
  }
  if (op == "init")
    get_gpio(pin);
  else if (op == "enable")
    set_gpio(pin, 1);
  else if (op == "disable")
    set_gpio(pin, 0);
  return 0;
}

// Dies by a fatal signal so the crash breadcrumb can be examined.
int start_crashtest(void) {
  abort();
}
