// Heartbeat login: "/tmp/bpalogin.conf" (0600: it holds the password) and
// bpalogin, whose login and logout come back as hb_connect and
// hb_disconnect.
// Reads: wan_proto, hb_server_ip, wan_get_domain, wan_gateway,
// ppp_username, ppp_passwd, ppp_demand. Writes: hb_server_name.
#include <errno.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// The provider's login service: its regional login domains and the label
// of the login host within each.
constexpr std::string_view hb_domains[] = {"nsw.bigpond.net.au", "vic.bigpond.net.au", "qld.bigpond.net.au",
                                           "sa.bigpond.net.au", "wa.bigpond.net.au"};
constexpr const char *hb_host = "sm-server";
static_assert(std::size(hb_domains) == 5);

// Opens the system log under ident for one scope, so that each later return of start_heartbeat
// closes it again. openlog may keep the pointer instead of a copy, so ident must outlive the
// object, as a string literal does.
class syslog_as {
 public:
  explicit syslog_as(const char *ident) { openlog(ident, LOG_PID | LOG_NDELAY, LOG_DAEMON); }
  ~syslog_as() { closelog(); }
  // A copy's destructor would close the log while the first object is still in use.
  syslog_as(const syslog_as &) = delete;
  syslog_as &operator=(const syslog_as &) = delete;
};

// Settings shown in the log, without the bytes that could forge a line.
std::string printable(std::string v) {
  // The cast keeps bytes from 0x80 up out of the test where char is signed: UTF-8 text stays
  // whole, while a newline turns into "?".
  for (char &ch : v)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
  return v;
}

}  // namespace

// The DHCP client's bound handler calls this with mode 0 after storing the lease, because the
// domain and the gateway read here can come from that lease.
int start_heartbeat(int mode) {
  if (!nvram_match("wan_proto", "heartbeat")) return 0;
  syslog_as log("heartbeat");
  std::string ip = nvram_safe_get("hb_server_ip");
  std::string domain = nvram_safe_get("wan_get_domain");
  syslog(LOG_DEBUG, "hb_server_ip[%s] wan_get_domain[%s]\n", printable(ip).c_str(), printable(domain).c_str());
  std::string server;
  if (!ip.empty() && ip != "0.0.0.0") {
    server = ip;
    // From here on an empty domain means that server stands alone: no suffix in hb_server_name and
    // no authdomain line.
    domain.clear();
  } else if (std::ranges::find(hb_domains, std::string_view(domain)) != std::end(hb_domains)) {
    server = hb_host;
  } else {
    syslog(LOG_ERR, "Can't find HB server from domain! Use gateway.\n");
    server = nvram_safe_get("wan_gateway");
    domain.clear();
  }
  if (!parse_ipv4(server) && !parse_domain(server)) {
    log_refused("heartbeat", "hb_server_ip", server, "not a host name or IPv4 address");
    return -1;
  }
  server.resize(std::min<size_t>(server.size(), 20));
  // With "vic.bigpond.net.au" as domain this gives "sm-server.vic.bigpond.net.au"; the file below
  // carries the two parts on separate lines.
  std::string name = domain.empty() ? server : server + "." + domain;
  nvram_set("hb_server_name", name.c_str());
  syslog(LOG_INFO, "Connecting to HB server [%s]\n", name.c_str());

  config_lines c("heartbeat");
  std::string user = nvram_safe_get("ppp_username");
  std::string pass = nvram_safe_get("ppp_passwd");
  c.add("ppp_username", "username " + user.substr(0, 79));
  // A refused password ends the start here, before the file is written or bpalogin runs.
  if (!c.add("ppp_passwd", "password " + pass.substr(0, 79))) return -1;
  c.fixed("authserver " + server);
  if (!domain.empty()) c.fixed("authdomain " + domain);
  c.fixed("localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\nmaxheartbeatinterval 420\n"
          "connectedprog hb_connect\ndisconnectedprog hb_disconnect");
  if (!c.ok() || write_file_atomic("/tmp/bpalogin.conf", c.text(), 0600)) {
    // syslog may change errno, and perror has to report the failed write.
    int e = errno;
    syslog(LOG_ERR, "Can't write %s\n", "/tmp/bpalogin.conf");
    errno = e;
    perror("/tmp/bpalogin.conf");
    return -1;
  }
  make_ppp_dir();
  argv_builder b("bpalogin");
  b.add("-c", "/tmp/bpalogin.conf");
  b.add_if(f_exists("/tmp/hb_connect_success"), "-t");
  b.log_run();
  if (mode == 0 && !nvram_matchi("ppp_demand", 1)) start_redial();
  return 0;
}
