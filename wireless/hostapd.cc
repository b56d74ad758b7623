// write_hostapd_conf: the radio's hostapd file, one BSS per call.
//
// Reads the radio's settings (wlanN_net_mode, _channel, _channel2,
// _channelbw, _shortgi, _gf, _ldpc, _smps, _subf, _mubf, _bss_color*,
// _twt_required, _bcn, _vifs, _at_policy, _turbo_qam, wlan0_regdomain) and
// each BSS's (_ssid, _akm and the security keys, _mode, _closed, _maxassoc,
// _dtim, _hwaddr, _macmode, _maclist, _owe_ifname, the 802.11v/k and MBO
// switches, _config). Writes "/tmp/<primary>_hostap.conf" (0600) and the MAC
// lists "/tmp/<bss>_deny" or "/tmp/<bss>_accept"; stores each BSS's address
// in <bss>_hwaddr. Runs insmod for the crypto modules, ifconfig up before an
// automatic channel choice, and ledtool for the security LED.
//
// The calls for one radio come in one run, first BSS first. The run keeps
// the radio's text so far, and each call writes the whole of it again,
// aside and renamed into place, so hostapd never reads a part of a section
// and the file after the last call holds every BSS. A call with no first
// BSS before it in this run appends to the file as it is.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "platform/board.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/store.h"
#include "platform/words.h"
#include "wireless/hostapd.h"
#include "wireless/radio.h"
#include "wireless/security.h"

namespace {

constexpr const char *tag = "hostapd";

struct radio_file {
  bool open = false;  // the radio section and first BSS were written
  std::string text;
  hostapd_channel chan;
};

std::map<std::string, radio_file> &radio_files() {
  static std::map<std::string, radio_file> files;
  return files;
}

bool akm_has(const std::string &bss, std::string_view word) {
  return has_word(nvram_safe_get((bss + "_akm").c_str()), word);
}

// The security LED of the first two radios goes on for a WEP or WPA BSS.
void security_led(const std::string &bss) {
  bool secured = false;
  for (const char *w : {"wep", "psk", "psk2", "psk3", "wpa", "wpa2", "wpa3", "owe", "wpa3-128", "wpa3-192",
                        "wpa2-sha256", "wpa2-sha384", "psk2-sha256"})
    secured = secured || akm_has(bss, w);
  if (!secured) return;
  if (bss.compare(0, 5, "wlan0") == 0) led_control(LED_SEC0, LED_ON);
  if (bss.compare(0, 5, "wlan1") == 0) led_control(LED_SEC1, LED_ON);
}

}  // namespace

std::string hostapd_bss_name(const char *primary, bool first, int bss_index) {
  return first && bss_index == 0 ? std::string(primary) : std::string(primary) + "." + std::to_string(bss_index);
}

hostapd_text hostapd_conf_text(const char *primary, bool first, int bss_index, const hostapd_phy &phy,
                               hostapd_channel &chan, const std::string &before) {
  const std::string b = hostapd_bss_name(primary, first, bss_index);
  std::string text;
  if (first) {
    const bool virtual_header = bss_index != 0 && !nvram_match((std::string(primary) + "_mode").c_str(), "mesh");
    text = hostapd_radio_section(primary, b, virtual_header, phy, chan);
  } else {
    text = before + "bss=" + b + "\n";
  }
  hostapd_text t = hostapd_bss_section(primary, b, bss_index, first, phy, chan);
  if (!t.refused) t.conf = text + t.conf;
  return t;
}

void write_hostapd_conf(const char *primary, int first, int bss_index) {
  const std::string x = primary, b = hostapd_bss_name(primary, first, bss_index);
  load_crypto_modules(b);
  const std::string path = "/tmp/" + x + "_hostap.conf";
  radio_file &rf = radio_files()[x];
  if (nvram_match((b + "_akm").c_str(), "8021X")) {
    // No access point; nor one of an earlier file for hostapd to start.
    if (first) {
      unlink(path.c_str());
      rf = radio_file{};
    }
    return;
  }
  if (first) {
    rf = radio_file{};
    const bool placeholder = bss_index != 0 && !nvram_match((x + "_mode").c_str(), "mesh");
    // The automatic choice looks at a radio that is up.
    if (!placeholder && nvram_default_geti((x + "_channel").c_str(), 0) == 0) ifconfig(primary, IFUP, nullptr, nullptr);
  } else if (!rf.open) {
    rf.text = file_to_string(path.c_str());
    if (rf.text.empty()) {
      ost_loginfo(tag, "%s left out: the radio's file has no first BSS\n", b.c_str());
      return;
    }
    rf.open = true;
  }

  const hostapd_text t = hostapd_conf_text(primary, first, bss_index, hostapd_phy_of(primary), rf.chan, rf.text);
  if (t.refused) {
    // Without its first BSS the radio gets no file at all: hostapd must
    // not start on an older one.
    if (first) {
      unlink(path.c_str());
      rf.open = false;
    }
    return;
  }
  security_led(b);
  for (const auto &[file, content] : t.files)
    if (write_file_atomic(file.c_str(), content, 0644) != 0)
      ost_loginfo(tag, "%s: %s\n", file.c_str(), strerror(errno));
  if (write_file_atomic(path.c_str(), t.conf, 0600) != 0) {
    ost_loginfo(tag, "%s: %s\n", path.c_str(), strerror(errno));
    rf.open = false;
    return;
  }
  rf.text = t.conf;
  rf.open = true;
}
