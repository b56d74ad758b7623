// Board facts: which IXP4xx board this is, its flash partitions, LEDs,
// GPIO pins and the persistent flash file system.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/run.h"
#include "platform/store.h"

namespace {

struct board {
  const char *hardware;  // found in the "Hardware" line of /proc/cpuinfo
  const char *name;      // what OST_BOARD reports
  int code;
};

// Most specific first: a kernel that names the model wins over the family.
constexpr board boards[] = {
    {"GW2355", board_name::avila_gw2355, BOARD_KENDIN_SWITCH},
    {"GW2345", board_name::avila_gw2345, BOARD_KENDIN_SWITCH},
    {"GW2348", board_name::avila_gw2348, BOARD_AVILA_GW2348},
    {"GW2358", board_name::cambria_gw2358, BOARD_CAMBRIA_GW2358},
    {"GW2350", board_name::cambria_gw2350, BOARD_CAMBRIA_GW2350},
    {"Avila", board_name::avila, BOARD_AVILA},
    {"Cambria", board_name::cambria, BOARD_CAMBRIA},
    {"Pronghorn Metro", board_name::pronghorn_metro, BOARD_PRONGHORN_METRO},
    {"Pronghorn", board_name::pronghorn, BOARD_PRONGHORN},
    {"Coyote", board_name::coyote, BOARD_COYOTE},
    {"NSLU2", board_name::nslu2, BOARD_SINGLE_PORT},
    {"WG302", board_name::wg302, BOARD_RADIO_LAN_MAC},
    {"GTWX5715", board_name::wrv54g, BOARD_PCI_WAN_MAC},
    {"WP18", board_name::wp188, BOARD_WP188},
};
constexpr board generic = {"", board_name::generic, BOARD_GENERIC};

const board *board_of_hardware(const char *cpuinfo) {
  if (!cpuinfo) return nullptr;
  for (const char *line = cpuinfo; *line;) {
    const char *end = strchr(line, '\n');
    size_t len = end ? static_cast<size_t>(end - line) : strlen(line);
    if (!strncmp(line, "Hardware", 8)) {
      std::string hw(line, len);
      for (const board &b : boards)
        if (hw.find(b.hardware) != std::string::npos) return &b;
      return nullptr;
    }
    line += len + (end ? 1 : 0);
  }
  return nullptr;
}

const board *board_named(const char *name) {
  for (const board &b : boards)
    if (name && !strcmp(name, b.name)) return &b;
  return nullptr;
}

const board &this_board() {
  static const board *b = nullptr;
  if (!b) {
    std::string cpuinfo = file_to_string("/proc/cpuinfo");
    const char *name = nullptr;
    router_brand_of(cpuinfo.c_str(), nvram_safe_get("OST_BOARD"), &name);
    b = board_named(name);
    if (!b) b = &generic;
    if (!nvram_match("OST_BOARD", b->name)) nvram_set("OST_BOARD", b->name);
  }
  return *b;
}

std::string gpio_path(int pin, const char *file) {
  char p[64];
  snprintf(p, sizeof p, "/sys/class/gpio/gpio%d/%s", pin, file);
  return p;
}

bool export_gpio(int pin) {
  if (pin < 0) return false;
  if (f_exists(gpio_path(pin, "value").c_str())) return true;
  char n[16];
  snprintf(n, sizeof n, "%d", pin);
  writeproc("/sys/class/gpio/export", n);
  return f_exists(gpio_path(pin, "value").c_str());
}

}  // namespace

// The hardware decides when the kernel names a known board; otherwise
// (an unknown kernel, a development host) a board name already stored
// stands, and failing that the generic IXP4xx board.
int router_brand_of(const char *cpuinfo, const char *ost_board, const char **name) {
  const board *b = board_of_hardware(cpuinfo);
  if (!b) b = board_named(ost_board);
  if (!b) b = &generic;
  if (name) *name = b->name;
  return b->code;
}

int getRouterBrand(void) { return this_board().code; }

const char *getRouterName(void) { return this_board().name; }

int mtd_index_of(const char *mtd, const char *name) {
  if (!mtd || !name) return -1;
  std::string quoted = std::string("\"") + name + "\"";
  for (const char *line = mtd; *line;) {
    const char *end = strchr(line, '\n');
    std::string l(line, end ? static_cast<size_t>(end - line) : strlen(line));
    int index;
    size_t q = l.find('"');
    if (sscanf(l.c_str(), "mtd%d:", &index) == 1 && q != std::string::npos && l.compare(q, std::string::npos, quoted) == 0)
      return index;
    if (!end) break;
    line = end + 1;
  }
  return -1;
}

int getMTD(const char *name) { return mtd_index_of(file_to_string("/proc/mtd").c_str(), name); }

int led_control(int led, int action) {
  char l[16], a[16];
  snprintf(l, sizeof l, "%d", led);
  snprintf(a, sizeof a, "%d", action);
  return eval_va("ledtool", l, a, nullptr);
}

int get_gpio(int pin) {
  if (!export_gpio(pin)) return -1;
  std::string v = file_to_string(gpio_path(pin, "value").c_str());
  return v.empty() ? -1 : atoi(v.c_str());
}

// "high" and "low" make the pin an output at that level in one step, so it
// never shows the wrong level in between.
int set_gpio(int pin, int value) {
  if (!export_gpio(pin)) return -1;
  if (!writeproc(gpio_path(pin, "direction").c_str(), value ? "high" : "low")) return 0;
  return writeproc(gpio_path(pin, "value").c_str(), value ? "1" : "0");
}

int mounted_at(const char *mounts, const char *dir) {
  if (!mounts || !dir) return 0;
  for (const char *line = mounts; *line;) {
    const char *end = strchr(line, '\n');
    std::string l(line, end ? static_cast<size_t>(end - line) : strlen(line));
    size_t a = l.find(' ');
    if (a != std::string::npos) {
      size_t b = l.find(' ', a + 1);
      if (l.compare(a + 1, b == std::string::npos ? std::string::npos : b - a - 1, dir) == 0) return 1;
    }
    if (!end) break;
    line = end + 1;
  }
  return 0;
}

// The kernel's mount table, not the jffs_mounted setting: the setting says
// what the last jffs2 start achieved, the table what is there now.
int jffs_mounted(void) { return mounted_at(file_to_string("/proc/mounts").c_str(), "/jffs"); }
