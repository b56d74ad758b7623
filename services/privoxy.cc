// privoxy: the filtering web proxy, optionally transparent for the LAN.
// Reads privoxy_enable, privoxy_advanced, privoxy_conf, privoxy_transp_enable,
// privoxy_transp_exclude, privoxy_whitel, privoxy_maxclient, lan_ipaddr,
// lan_netmask, http_lanport, <if>_isolation. Writes /tmp/privoxy.conf and /tmp/user.action;
// the transparent mode's NAT rules are replaced on each start.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

constexpr const char *tag = "privoxy";
constexpr const char *conf = "/tmp/privoxy.conf";

// The NAT rules of the transparent mode, each as the words after
// "iptables -t nat -I|-D PREROUTING". The LAN reaches the web interface
// directly; the nat table refuses DROP, so there is no rule dropping the
// router's own requests to it.
std::vector<std::vector<std::string>> transparent_rules(void) {
  std::vector<std::vector<std::string>> rules;
  const char *lan_ip = nvram_safe_get("lan_ipaddr");
  const char *mask = nvram_safe_get("lan_netmask");
  if (!parse_ipv4(lan_ip) || !parse_netmask(mask)) return rules;
  auto port = parse_port(nvram_safe_get("http_lanport"));
  const std::string web_port = std::to_string(port ? *port : 80);
  const std::string wan_ip = get_wan_ipaddr();
  const std::string proxy = std::string(lan_ip) + ":8118";
  rules.push_back({"-p", "tcp", "!", "-d", wan_ip, "--dport", "80", "-j", "DNAT", "--to", proxy});
  rules.push_back({"-p", "tcp", "-s", std::string(lan_ip) + "/" + mask, "-d", lan_ip, "--dport", web_port, "-j",
                   "ACCEPT"});
  for (std::string_view w : words(nvram_safe_get("privoxy_transp_exclude"), " ")) {
    if (!parse_ipv4(w)) {
      log_refused(tag, "privoxy_transp_exclude", w, "not an IPv4 address");
      continue;
    }
    rules.push_back({"-p", "tcp", "-s", std::string(w), "--dport", "80", "-j", "ACCEPT"});
  }
  // Isolated networks are kept apart from the LAN's proxy too.
  const std::string all = getIfLists();
  for (std::string_view w : words(all, " ")) {
    const std::string name(w);
    if (parse_ifname(w) && nvram_nmatch("1", "%s_isolation", name.c_str()))
      rules.push_back({"-i", name, "-j", "RETURN"});
  }
  return rules;
}

void nat_rules(const char *op, const std::vector<std::vector<std::string>> &rules) {
  for (const auto &r : rules) {
    argv_builder a("iptables");
    a.add("-t", "nat", op, "PREROUTING");
    for (const std::string &w : r) a.add(w);
    a.run(*op == 'D' ? "/dev/null" : nullptr);
  }
}

// The user's whitelist: each blank-separated pattern on a line of its own
// under an action that unblocks it. A "{" would open an action of its own.
std::string user_action(void) {
  std::string text = file_to_string("/etc/privoxy/user.action");
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "{ -block }\n";
  for (std::string_view w : words(nvram_safe_get("privoxy_whitel"), " \t\r\n")) {
    if (w.find_first_of("{}") != std::string_view::npos) {
      log_refused(tag, "privoxy_whitel", w, "privoxy reads braces as an action");
      continue;
    }
    text.append(w).append("\n");
  }
  return text;
}

}  // namespace

std::string build_privoxy_config(bool whitelist) {
  if (nvram_matchi("privoxy_advanced", 1) && !nvram_empty("privoxy_conf")) {
    // The user's own file, as given.
    std::string text = nvram_safe_get("privoxy_conf");
    if (text.back() != '\n') text += '\n';
    return text;
  }
  config_lines l(tag);
  l.fixed("confdir /etc/privoxy\nlogdir /var/log/privoxy\n"
          "actionsfile match-all.action\nactionsfile default.action");
  l.fixed(whitelist ? "actionsfile /tmp/user.action" : "actionsfile user.action");
  l.fixed("filterfile default.filter\nfilterfile user.filter\nlogfile logfile\n"
          "toggle 1\nenable-remote-toggle 0\nenable-remote-http-toggle 0\nenable-edit-actions 0\n"
          "enforce-blocks 0\nbuffer-limit 4096\nenable-proxy-authentication-forwarding 0\n"
          "forwarded-connect-retries 0\naccept-intercepted-requests 0\nallow-cgi-request-crunching 0\n"
          "split-large-forms 0\nkeep-alive-timeout 5\ntolerate-pipelining 1\nsocket-timeout 300");
  const char *lan_ip = nvram_safe_get("lan_ipaddr");
  if (checked_ipv4(tag, "lan_ipaddr", lan_ip)) l.addf("lan_ipaddr", "listen-address  %s:8118", lan_ip);
  // Replaces the fixed default above: privoxy takes the last one.
  l.addf("privoxy_transp_enable", "accept-intercepted-requests %d", nvram_matchi("privoxy_transp_enable", 1) ? 1 : 0);
  const char *max = nvram_safe_get("privoxy_maxclient");
  if (*max) {
    if (auto n = checked_int(tag, "privoxy_maxclient", max, 1, 4096))
      l.addf("privoxy_maxclient", "max-client-connections %lld", *n);
  }
  return l.text();
}

int start_privoxy(void) {
  if (!nvram_matchi("privoxy_enable", 1)) return 0;
  if (("\n" + file_to_string("/etc/passwd")).find("\nnobody:") == std::string::npos)
    if (FILE *f = fopen("/etc/passwd", "ae")) {
      fputs("nobody:*:65534:65534:nobody:/var:/bin/false\n", f);
      fclose(f);
    }
  mkdir("/var/log", 0755);
  mkdir("/var/log/privoxy", 0755);
  const auto rules = transparent_rules();
  nat_rules("-D", rules);
  if (nvram_matchi("privoxy_transp_enable", 1)) nat_rules("-I", rules);

  const bool whitelist = !nvram_empty("privoxy_whitel");
  if (whitelist && write_file_atomic("/tmp/user.action", user_action(), 0644)) {
    ost_loginfo(tag, "cannot write /tmp/user.action: %s; not started\n", strerror(errno));
    return -1;
  }
  if (write_file_atomic(conf, build_privoxy_config(whitelist), 0644)) {
    ost_loginfo(tag, "cannot write %s: %s; not started\n", conf, strerror(errno));
    return -1;
  }
  int ret = log_eval_va("privoxy", conf, nullptr);
  ost_logstart(tag, ret);
  return ret;
}

int stop_privoxy(void) {
  nat_rules("-D", transparent_rules());
  stop_process("privoxy", "daemon");
  return 0;
}
