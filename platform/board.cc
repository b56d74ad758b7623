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
// Boards of one code share what callers test the code for: 11023 the
// Kendin KS8995M switch on SPI, 10511 a single Ethernet port (ixp0),
// 15895 a LAN MAC derived from the radio's, 48409 the WAN MAC kept with
// the PCI Ethernet device.
constexpr board boards[] = {
    {"GW2355", "Gateworks Avila GW2355", 11023},
    {"GW2345", "Gateworks Avila GW2345", 11023},
    {"GW2348", "Gateworks Avila GW2348-4", 11024},
    {"GW2358", "Gateworks Cambria GW2358-4", 11031},
    {"GW2350", "Gateworks Cambria GW2350", 11032},
    {"Avila", "Gateworks Avila", 11020},
    {"Cambria", "Gateworks Cambria", 11030},
    {"Pronghorn Metro", "ADI Engineering Pronghorn Metro", 10521},
    {"Pronghorn", "ADI Engineering Pronghorn", 10520},
    {"Coyote", "ADI Engineering Coyote", 10522},
    {"NSLU2", "Linksys NSLU2", 10511},
    {"WG302", "Netgear WG302", 15895},
    {"GTWX5715", "Linksys WRV54G", 48409},
    {"WP18", "Compex WP188", 10530},
};
constexpr board generic = {"", "Intel IXP4xx", 10500};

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
