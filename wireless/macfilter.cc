// The MAC access list of a BSS: hostapd's deny or accept file.
#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wireless/hostapd.h"

void setMacFilter(config_lines &out, hostapd_text &files, const std::string &bss) {
  ost_debug(1, "mac80211: start %s\n", "setMacFilter");
  const std::string mode = nvram_safe_get((bss + "_macmode").c_str());
  if (mode == "deny" || mode == "allow") {
    const bool deny = mode == "deny";
    const std::string path = "/tmp/" + bss + (deny ? "_deny" : "_accept");
    out.addf("macmode", "%s=%s", deny ? "deny_mac_file" : "accept_mac_file", path.c_str());
    out.fixed(deny ? "macaddr_acl=0" : "macaddr_acl=1");
    // hostapd refuses the whole file for one bad line: a word that is no
    // address is skipped alone.
    const std::string key = bss + "_maclist";
    const std::string list = nvram_safe_get(key.c_str());
    std::string text;
    for (std::string_view w : words(list, " ")) {
      if (!parse_mac(w)) {
        log_refused("hostapd", key.c_str(), w, "not a MAC address");
        continue;
      }
      text.append(w);
      text += '\n';
    }
    files.files.emplace_back(path, text);
  }
  ost_debug(1, "mac80211: leave %s\n", "setMacFilter");
}
