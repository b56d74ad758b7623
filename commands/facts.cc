// Single questions for shell scripts: WAN face and address, an interface's
// bridge, a service class's firewall mark, bridge port settings, GPIO pins.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "commands/commands.h"
#include "platform/board.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/store.h"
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
  char mark[32];
  printf("%s\n", get_NFServiceMark(mark, sizeof mark, argv[1], atol(argv[2])));
  return 0;
}

int setportprio_main(int argc, char **argv) {
  if (argc <= 2) {
    fprintf(stderr, "syntax: setportprio [bridge] [ifname]\n");
    return -1;
  }
  const char *bridge = argv[1];
  const char *port = argv[2];
  char word[256];
  const char *list = nvram_safe_get("bridgesif");
  for (const char *next = foreach_first(list, word, " ", sizeof word); *word;
       next = foreach_last(next, word, " ", sizeof word)) {
    char field[64];
    const char *ifname = getentrybyidx(field, sizeof field, word, 1);
    if (!ifname || std::string_view(ifname) != port) continue;
    char v[64];
    if (getentrybyidx(v, sizeof v, word, 2)) br_set_port_prio(bridge, port, atoi(v));
    if (getentrybyidx(v, sizeof v, word, 3)) br_set_port_hairpin(bridge, port, atoi(v));
    if (getentrybyidx(v, sizeof v, word, 4)) br_set_port_stp(bridge, port, atoi(v));
    if (getentrybyidx(v, sizeof v, word, 5)) br_set_path_cost(bridge, port, atoi(v));
  }
  return 0;
}

int gpio_main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "%s <poll | enable | disable> <pin>\n", argv[0]);
    return 1;
  }
  std::string_view op = argv[1];
  int pin = atoi(argv[2]);
  if (op == "poll") {
    int last = -1;
    for (;;) {
      int v = get_gpio(pin);
      if (v != last) {
        printf("%02X\n", v);
        fflush(stdout);
        last = v;
      }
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
