// PPTP link: the options file "/tmp/ppp/options.pptp", whose pty line pppd
// runs through a shell, and the PPTP stop.
// Reads: wan_ipaddr, ppp_username, ppp_demand, ppp_idletime, mtu_enable,
// wan_mtu, pptp_reorder, pptp_synchronous, pptp_encrypt,
// pptp_extraoptions, wan_ifname, pptp_server_ip.
// Writes /tmp/ppp (ip-up, ip-down, connect-errors links), options.pptp.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/store.h"
#include "platform/value.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// The server and the local address reach the pty line, which pppd hands
// to /bin/sh: only an address or a host name may stand there.
std::optional<std::string> pty_server(const char *server) {
  if (parse_ipv4(server) || parse_domain(server)) return std::string(server);
  log_refused("pptp", "pptp_server_name", server, "not a host name or IPv4 address");
  return std::nullopt;
}

std::string pptp_options_text(const char *server_text) {
  auto server = pty_server(server_text);
  auto local = checked_ipv4("pptp", "wan_ipaddr", nvram_safe_get("wan_ipaddr"));
  auto user = ppp_word("ppp_username", nvram_safe_get("ppp_username"));
  if (!server || !local || !user) return "";
  config_lines c("pptp");
  c.fixed("defaultroute\nusepeerdns");
  std::string pty = "pty 'pptp " + *server + " --localbind " + nvram_safe_get("wan_ipaddr") + " --nolaunchpppd";
  if (nvram_match("pptp_reorder", "0")) pty += " --nobuffer";
  pty += nvram_matchi("pptp_synchronous", 1) ? " --sync'\nsync" : "'";
  c.fixed(pty);
  c.fixed("user " + *user);
  if (nvram_matchi("mtu_enable", 1)) {
    if (auto m = checked_int("pptp", "wan_mtu", nvram_safe_get("wan_mtu"), 1, 65535))
      c.fixed("mtu " + std::to_string(*m));
  }
  if (nvram_matchi("ppp_demand", 1)) {
    long long idle = checked_int("pptp", "ppp_idletime", nvram_safe_get("ppp_idletime"), 0, 35791394).value_or(0);
    c.fixed("idle " + std::to_string(idle * 60) +
            "\ndemand\npersist\n10.64.64.64:10.112.112.112\nipcp-accept-remote\nipcp-accept-local\nconnect "
            "true\nnoipdefault\nktune");
  }
  c.fixed(nvram_match("pptp_encrypt", "0") ? "nomppe\nnoccp" : "mppe required,stateless");
  c.fixed("default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
          "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth");
  // The admin's own pppd options, as given.
  std::string text = c.text() + nvram_safe_get("pptp_extraoptions");
  return text;
}

}  // namespace

int write_pptp_options(const char *server) {
  link_ppp_callbacks();
  relink("/dev/null", "/tmp/ppp/connect-errors", "pptp");
  std::string text = pptp_options_text(server);
  if (text.empty()) {
    unlink("/tmp/ppp/options.pptp");
    ost_loginfo("pptp", "/tmp/ppp/options.pptp not written: a value was refused\n");
    return -1;
  }
  if (!nvram_matchi("ppp_demand", 1)) start_redial();
  if (write_file_atomic("/tmp/ppp/options.pptp", text, 0644)) {
    perror("/tmp/ppp/options.pptp");
    return -1;
  }
  return 0;
}

int stop_pptp(void) {
  route_del(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("pptp_server_ip"), nullptr, "255.255.255.255");
  unlink("/tmp/ppp/link");
  stop_process("pppd", "daemon");
  stop_process("pptp", "daemon");
  stop_process("listen", "activity daemon");
  return 0;
}
