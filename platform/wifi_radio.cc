// The radios' soft switches and the stations file of an interface.
#include "platform/wifi_radio.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "platform/words.h"

// Controls each radio's soft rfkill switch and reads the stations and noise of an interface from
// its text file. Switching resolves a radio number to a phy through the sorted radio list and then
// to its switch path. The station calls parse the file anew each time, so they share no cached
// state.
std::string radio_switch_at(const std::string &root, int radio) {
  std::vector<wifi_radio> radios = wifi_radios_at(root);
  if (radio < 0 || radio >= static_cast<int>(radios.size())) return "";
  const std::string dir = root + "/sys/class/ieee80211/" + radios[radio].phy;
  DIR *d = opendir(dir.c_str());
  if (!d) return "";
  std::string found;
  while (struct dirent *e = readdir(d)) {
    std::string_view n = e->d_name;
    // parse_int gives an optional, so "rfkill0" passes on having a value, even though the value is
    // 0.
    if (n.starts_with("rfkill") && parse_int(n.substr(6), 0, 1 << 20)) {
      found = dir + "/" + std::string(n) + "/soft";
      break;
    }
  }
  closedir(d);
  return found;
}

int radio_switch(int radio, bool on) {
  const int first = radio < 0 ? 0 : radio;
  // Without radios last is -1, so the loop does not run and the result is 0.
  const int last = radio < 0 ? static_cast<int>(wifi_radios().size()) - 1 : radio;
  int r = 0;
  for (int n = first; n <= last; n++) {
    const std::string path = radio_switch_at("", n);
    // A failure is remembered but does not stop the loop, so the remaining radios are still
    // switched.
    if (path.empty() || writeproc(path.c_str(), on ? "0" : "1") != 0) r = -1;
  }
  return r;
}

wifi_link parse_wifi_link(std::string_view text) {
  wifi_link link;
  for (std::string_view line : words(text, "\n")) {
    std::vector<std::string_view> w;
    for (std::string_view x : words(line, " \t")) w.push_back(x);
    if (w.empty() || w[0].starts_with("#")) continue;
    if (w[0] == "station" && w.size() == 3) {
      auto mac = parse_mac(w[1]);
      auto signal = parse_int(w[2], -150, 50);
      // A station is kept only when both address and signal are valid.
      if (mac && signal) link.stations.push_back({.mac = *mac, .signal = static_cast<int>(*signal)});
    } else if (w[0] == "noise" && w.size() == 2) {
      if (auto noise = parse_int(w[1], -150, 50)) link.noise = static_cast<int>(*noise);
    }
  }
  return link;
}

wifi_link wifi_link_at(const std::string &root, std::string_view ifname) {
  if (!parse_ifname(ifname)) return {};
  const std::string path = root + "/etc/wiphy/" + std::string(ifname) + ".stations";
  return parse_wifi_link(file_to_string(path.c_str()));
}

int getassoclist(const char *ifname, unsigned char *buf, size_t size) {
  if (!ifname || !buf || size < 4) return -1;
  const std::string path = "/etc/wiphy/" + std::string(ifname) + ".stations";
  if (!parse_ifname(ifname) || !f_exists(path.c_str())) return -1;
  wifi_link link = wifi_link_at("", ifname);
  const uint32_t count = static_cast<uint32_t>(link.stations.size());
  memcpy(buf, &count, 4);
  // The stored count may exceed the addresses copied: a 16-byte buffer holds (16 - 4) / 6 = 2 of
  // them, whatever the count says.
  const size_t fit = std::min(link.stations.size(), (size - 4) / 6);
  for (size_t i = 0; i < fit; i++) memcpy(buf + 4 + 6 * i, link.stations[i].mac.data(), 6);
  return static_cast<int>(count);
}

int getWifiInfo(const char *ifname, const unsigned char *mac, int what) {
  if (!ifname || !mac) return 0;
  wifi_link link = wifi_link_at("", ifname);
  // Noise belongs to the interface, so it is answered without looking for mac among the stations.
  if (what == WIFI_INFO_NOISE) return link.noise.value_or(0);
  if (what != WIFI_INFO_SIGNAL) return 0;
  for (const wifi_station &s : link.stations)
    if (!memcmp(s.mac.data(), mac, 6)) return s.signal;
  return 0;
}
