// dhcpfwd: relays DHCP between the LAN side and a server elsewhere.
// Reads dhcpfwd_enable, mdhcpd, mdhcpd_count, lan_ifname, dhcpfwd_ifname,
// wan_proto, wan_ifname, 3gdata, dhcpfwd_ip. Sets lan_proto to "static".
// Writes /tmp/dhcp-fwd/dhcp-fwd.conf.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

constexpr const char *tag = "dhcpfwd";
constexpr const char *conf = "/tmp/dhcp-fwd/dhcp-fwd.conf";

// The extra DHCP interfaces (mdhcpd: "ifname>state>..." entries) in the
// forwarding state.
std::vector<std::string> forwarded_interfaces(void) {
  // Used both to decide whether the relay is needed and to build its file. The count limits how
  // many entries are looked at, not how many are accepted: with a count of 1, "br1>off br2>fwd"
  // yields nothing, because br1 uses up the count. A count of 0 yields an empty list.
  std::vector<std::string> out;
  long long n = nvram_geti("mdhcpd_count"), idx = 0;
  for (std::string_view e : words(nvram_safe_get("mdhcpd"), " ")) {
    if (idx++ >= n) break;
    auto ifname = entry_field(e, 0), state = entry_field(e, 1);
    if (!ifname || !state || *state != "fwd") continue;
    if (auto i = checked_ifname(tag, "mdhcpd", *ifname)) out.push_back(*i);
  }
  return out;
}

// The server side, by how the WAN is reached.
std::string server_interface(void) {
  // An explicit setting wins over everything derived below. It is returned unchecked;
  // build_dhcpfwd_config checks the name whatever its source.
  if (!nvram_empty("dhcpfwd_ifname")) return nvram_safe_get("dhcpfwd_ifname");
  std::string_view proto = nvram_safe_get("wan_proto");
  if (proto == "pppoe" || proto == "pptp" || proto == "pppoe_dual" || proto == "l2tp" || proto == "heartbeat")
    return "ppp0";
  if (proto == "3g") return nvram_match("3gdata", "qmi") ? "wwan0" : "ppp0";
  // getSTA is tested before its result is returned, because a std::string cannot be made from a
  // null pointer. When it gives nothing, these protocols fall through to wan_ifname.
  if ((proto == "dhcp" || proto == "static" || proto == "dhcp_auth") && getSTA()) return getSTA();
  return nvram_safe_get("wan_ifname");
}

}  // namespace

std::string build_dhcpfwd_config(void) {
  config_lines l(tag);
  l.fixed("user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\nlogfile\t\t/tmp/dhcp-fwd.log\nloglevel\t1\n"
          "pidfile\t\t/var/run/dhcp-fwd.pid\nulimit core\t0\nulimit stack\t64K\nulimit data\t32K\n"
          "ulimit rss\t200K\nulimit nproc\t0\nulimit nofile\t0\nulimit as\t0");
  // The LAN bridge joins only when the main switch is on, so the relay can also run for extra
  // interfaces alone.
  std::vector<std::string> clients;
  if (nvram_matchi("dhcpfwd_enable", 1)) {
    if (auto lan = checked_ifname(tag, "lan_ifname", nvram_safe_get("lan_ifname"))) clients.push_back(*lan);
  }
  for (std::string &i : forwarded_interfaces()) clients.push_back(std::move(i));
  // The first two flags tell the sides apart: client interfaces get true and false, the server
  // interface below gets false and true.
  for (const std::string &i : clients) l.addf("lan_ifname", "if\t%s\ttrue\tfalse\ttrue", i.c_str());
  const std::string server = server_interface();
  if (parse_ifname(server))
    l.addf("dhcpfwd_ifname", "if\t%s\tfalse\ttrue\ttrue", server.c_str());
  else
    log_refused(tag, "dhcpfwd_ifname", server, "not an interface name");
  for (const std::string &i : clients) l.addf("lan_ifname", "name\t%s\tws-c", i.c_str());
  // An address that fails the check leaves out the server line, but the rest of the file is still
  // built.
  if (auto ip = checked_ipv4(tag, "dhcpfwd_ip", nvram_safe_get("dhcpfwd_ip")))
    l.addf("dhcpfwd_ip", "server\tip\t%s", nvram_safe_get("dhcpfwd_ip"));
  return l.text();
}

// Returns 0 when there is nothing to relay, -1 when the file cannot be written, and otherwise the
// status of the launched command.
int start_dhcpfwd(void) {
  if (!nvram_matchi("dhcpfwd_enable", 1) && forwarded_interfaces().empty()) return 0;
  // Comes before the bridge test, so lan_proto changes even when no relay is then started.
  nvram_set("lan_proto", "static");
  if (getWET()) return 0;  // a client bridge relays nothing itself
  mkdir("/tmp/dhcp-fwd", 0755);
  // mkdir creates one level at a time, so the parent must come before the chroot directory named
  // in the configuration. Results are ignored because the directories may already exist.
  mkdir("/var/run", 0755);
  mkdir("/var/run/dhcp-fwd", 0700);
  if (write_file_atomic(conf, build_dhcpfwd_config(), 0644)) {
    ost_loginfo(tag, "cannot write %s: %s; not started\n", conf, strerror(errno));
    return -1;
  }
  int ret = log_eval_va("dhcpfwd", "-c", conf, nullptr);
  ost_logstart(tag, ret);
  return ret;
}
