// The settings of one wireless interface, keyed "<name>_<key>", as the
// station and wireless-extensions writers read them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/store.h"
#include "platform/words.h"

struct if_settings {
  const std::string &name;
  std::string key(const char *k) const { return name + "_" + k; }
  // The value; an unset key gets a non-empty def stored first.
  std::string get(const char *k, const char *def = "") const { return nvram_default_get(key(k).c_str(), def); }
  // def when unset, which stays unset: a fallback of the writer's own.
  std::string get_or(const char *k, const char *def) const {
    const char *v = nvram_get(key(k).c_str());
    return v ? v : def;
  }
  // Whether the interface's security set (`_akm`, "disabled" when unset)
  // holds w, or any of ws.
  bool has(std::string_view w) const { return has_word(get("akm", "disabled"), w); }
  bool any(std::initializer_list<std::string_view> ws) const {
    for (std::string_view w : ws)
      if (has(w)) return true;
    return false;
  }
};
