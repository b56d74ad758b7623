// What every PPP method shares: the directory pppd runs its scripts from and
// the quoting of a value as one word of a pppd options or secrets file.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/value.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

std::optional<std::string> ppp_word(const char *key, std::string_view value) {
  value = value.substr(0, 79);
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) {
      // A password is never shown, not even in a refusal.
      log_refused("ppp", key, strstr(key, "passwd") ? "***" : value,
                  "a control character would end or split the pppd word");
      return std::nullopt;
    }
  }
  // pppd's getword takes a backslash as an escape inside quotes too, so
  // quote and backslash are the two bytes that need one.
  std::string w = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') w += '\\';
    w += c;
  }
  return w + "'";
}

void make_ppp_dir(void) {
  // pppd runs what this directory holds as root: nobody else may write it,
  // whoever created it first.
  mkdir("/tmp/ppp", 0755);
  chmod("/tmp/ppp", 0755);
}

void link_ppp_callbacks(void) {
  make_ppp_dir();
  for (const char *link : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down"}) relink("/sbin/rc", link, "ppp");
}
