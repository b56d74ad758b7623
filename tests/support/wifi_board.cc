/*
 * Sets up a board's radios from fixture files and recorder snippets, then reads back what the
 * snippets logged. The constructor installs the recorders; the phy, module and PCI methods lay
 * down files that the snippets or the program find later. State passes through files under /sbx:
 * wifi.seq keeps the order of runs, markers.log the markers, and wifi/modules and wifi/fail decide
 * what insmod does.
 */
#include "tests/support/wifi_board.h"

#include <map>

namespace sbx {
namespace {

// Separate logs per command lose the order between commands, so each run also adds its name to one
// common file. sequence() hands these lines to recorded() unchanged.
const char *const kSeq = "echo \"$0\" >> /sbx/log/wifi.seq\n";

// The kernel's side of iw: interfaces come and go as taps, listed under
// their phy as /sys/class/ieee80211/<phy>/device/net/<name>.
const char *const kIw =
    "if [ \"$2\" = interface ] && [ \"$3\" = add ]; then\n"
    "  ip tuntap add dev \"$4\" mode tap 2>/dev/null\n"
    "  [ -d \"/sys/class/ieee80211/$1/device\" ] && mkdir -p \"/sys/class/ieee80211/$1/device/net/$4\"\n"
    "  echo \"$4:$(cd /tmp && ls | grep '_configured$' | tr '\\n' ' ')\" >> /sbx/log/markers.log\n"
    "fi\n"
    "n=\n"
    "[ \"$2\" = del ] && n=$1\n"
    "[ \"$1\" = dev ] && [ \"$3\" = del ] && n=$2\n"
    "if [ -n \"$n\" ]; then ip link del \"$n\" 2>/dev/null; rmdir /sys/class/ieee80211/*/device/net/\"$n\" 2>/dev/null; fi\n"
    "exit 0\n";

// A real hostapd writes its pid file once it runs.
const char *const kHostapd =
    "while [ $# -gt 0 ]; do [ \"$1\" = -P ] && echo \"$SBX_DAEMON_PID\" > \"$2\"; shift; done\n";

// A client started after hostapd finds it up: the supplicant waits (up to
// 5 s) for the pid file of a hostapd that was run.
const char *const kSupplicant =
    "if [ -f /sbx/log/hostapd.log ]; then\n"
    "  for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25; do\n"
    "    ls /var/run/*_hostapd.pid >/dev/null 2>&1 && break; sleep 0.2\n"
    "  done\n"
    "fi\n";

// The fail mark is tested first, so a module with both a mark and phys exits 1 and brings none. An
// unknown module exits 0. The "/." copies the phy directories themselves, not their parent.
const char *const kInsmod =
    "[ -f \"/sbx/wifi/fail/$1\" ] && exit 1\n"
    "[ -d \"/sbx/wifi/modules/$1\" ] && cp -a \"/sbx/wifi/modules/$1/.\" /sys/class/ieee80211/\n"
    "exit 0\n";

// The description goes straight to /etc/wiphy in both modes, so a module's phy has it even before
// insmod runs.
void phy_files(Sandbox &box, const std::string &dir, const FixturePhy &p, bool kernel) {
  auto put = [&](const std::string &path, const std::string &text) {
    if (kernel)
      box.fixture(path, text);
    else
      box.write_file(path, text);
  };
  put(dir + "/" + p.name + "/index", std::to_string(p.index) + "\n");
  put(dir + "/" + p.name + "/device/uevent", "DRIVER=" + p.driver + "\n");
  if (!p.description.empty()) box.write_file("/etc/wiphy/" + p.name, p.description);
}

}  // namespace

WifiBoard::WifiBoard(Sandbox &box) : box_(box) {
  // Makes the class directory exist with no phy declared, so insmod's cp has a target.
  box_.fixture("/sys/class/ieee80211/.fixture", "");
  box_.recorder("iw", {.side_effect = std::string(kSeq) + kIw});
  box_.recorder("iwconfig", {.side_effect = kSeq});
  // kSeq comes first because nothing after exec would run.
  box_.recorder("ifconfig", {.side_effect = std::string(kSeq) + "exec /usr/sbin/ifconfig \"$@\"\n"});
  box_.recorder("wpa_supplicant", {.side_effect = std::string(kSeq) + kSupplicant});
  box_.recorder("hostapd", {.stay_alive = true, .side_effect = kHostapd});
  // side_effect_status carries the snippet's exit 1 to the caller.
  box_.recorder("insmod", {.side_effect = kInsmod, .side_effect_status = true});
  for (const char *tool : {"rmmod", "wlanconfig", "ledtool", "startservice"}) box_.recorder(tool);
}

void WifiBoard::phy(const FixturePhy &p) { phy_files(box_, "/sys/class/ieee80211", p, true); }

void WifiBoard::module_phy(const std::string &module, const FixturePhy &p) {
  phy_files(box_, "/sbx/wifi/modules/" + module, p, false);
}

void WifiBoard::failing_module(const std::string &module) { box_.write_file("/sbx/wifi/fail/" + module, ""); }

// Slot '3' gives 0000:00:03.0.
void WifiBoard::pci(char slot, const std::string &device_id) {
  box_.fixture(std::string("/sys/bus/pci/devices/0000:00:0") + slot + ".0/device", device_id + "\n");
}

// Pairs the n-th line naming a command with the n-th vector recorded for it: lines iw, ifconfig,
// iw yield iw run 0, ifconfig run 0, iw run 1.
std::vector<std::vector<std::string>> WifiBoard::sequence() {
  std::map<std::string, std::vector<std::vector<std::string>>> runs;
  std::map<std::string, size_t> next;
  std::vector<std::vector<std::string>> seq;
  const std::string names = box_.read_file("/sbx/log/wifi.seq");
  size_t pos = 0;
  while (pos < names.size()) {
    size_t eol = names.find('\n', pos);
    if (eol == std::string::npos) eol = names.size();
    const std::string name = names.substr(pos, eol - pos);
    pos = eol + 1;
    if (!runs.count(name)) runs[name] = box_.recorded(name);
    const size_t i = next[name]++;
    if (i < runs[name].size()) {
      std::vector<std::string> argv = runs[name][i];
      argv[0] = name;
      seq.push_back(argv);
    }
  }
  return seq;
}

// The snippet's tr leaves a blank after the last marker, which is trimmed here; an add with no
// markers gives just "X:".
std::vector<std::string> WifiBoard::markers_at_add() {
  std::vector<std::string> lines;
  const std::string text = box_.read_file("/sbx/log/markers.log");
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    pos = eol + 1;
  }
  return lines;
}

}  // namespace sbx
