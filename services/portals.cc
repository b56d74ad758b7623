// Captive portals: wifidog (against an auth server) and nodogsplash (a
// splash page of the router's own).
// Reads wd_enable, wd_gwid, wd_iface, wd_gwport, wd_httpdcon, wd_httpdname,
// wd_interval, wd_timeout, wd_maclist, wd_messagefile, wd_hostname,
// wd_sslavailable, wd_sslport, wd_httpport, wd_auth, wd_realm, wd_username,
// wd_password, wd_path, wd_config (the user's own rule sets, as given),
// wan_proto; ND_enable, ND_ifname, ND_ExcludePorts, ND_GatewayName,
// ND_GatewayAddr, ND_GatewayIPRange(_mask), ND_DocumentRoot, ND_StatusPage,
// ND_SplashPage, ND_ForcedRedirect, ND_HomePage, ND_GatewayPort,
// ND_MaxClients, ND_PreAuthIdleTimeout, ND_LoginTimeout, ND_CheckInterval,
// ND_dl, ND_ul, ND_MACWhiteList, lan_ifname.
// Writes /tmp/wifidog/wifidog.conf (0600: it holds the auth password) and
// /tmp/nodogsplash.conf.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Selects which check fits() applies. The kind follows the syntax of the portal's config line, so
// a setting that may hold blanks has to be text.
enum class kind { word, port, number, ifname, host, path, text };

// A value fit for its line: each kind is one word of a known shape, except
// text, which may hold blanks but no brace or '#': the portals' parsers
// read those as a block's edges and a comment wherever they stand.
bool fits(const char *tag, const char *setting, const char *v, kind k) {
  // Emptiness is for the callers to settle: word and text accept "" because strpbrk finds nothing
  // in it.
  bool ok = true;
  switch (k) {
    case kind::port: ok = parse_port(v).has_value(); break;
    case kind::number: ok = parse_int(v, 0, 1000000).has_value(); break;
    case kind::ifname: ok = parse_ifname(v).has_value(); break;
    // A host may be an address or a domain name. auth_server_rule() is stricter and takes an IPv4
    // address.
    case kind::host: ok = parse_ip(v) || parse_domain(v); break;
    // A path must be absolute, and a blank, quote or '#' would end or split the word in the
    // config. "/www/msg.html" passes; "www/msg.html" is refused.
    case kind::path: ok = *v == '/' && !strpbrk(v, " \t#\"'"); break;
    case kind::word: ok = !strpbrk(v, " \t#\"'{}"); break;
    case kind::text: ok = !strpbrk(v, "{}#"); break;
  }
  // A refusal costs the one line: it is logged, the caller leaves the line out, and the rest of
  // the file is still built.
  if (!ok) log_refused(tag, setting, v, "not a value for its line");
  return ok;
}

// One row of a table for add_lines(): the keyword to print, the setting to read and the check its
// value must pass. Rows are written in table order.
struct portal_line {
  const char *keyword, *setting;
  kind k;
  const char *def = nullptr;  // used when the setting is empty
};

// Reads each setting and writes "keyword, sep, value". An empty setting takes its default, or
// gives no line and no log entry without one. The default stands in for empty values, not refused
// ones: with ND_GatewayPort empty the line is "GatewayPort 2050" (tab between), but with it set to
// "abc" there is no line at all.
void add_lines(config_lines &l, const char *tag, const char *sep, std::span<const portal_line> lines) {
  for (const portal_line &p : lines) {
    const char *v = nvram_safe_get(p.setting);
    if (!*v && p.def) v = p.def;
    if (*v && fits(tag, p.setting, v, p.k)) l.addf(p.setting, "%s%s%s", p.keyword, sep, v);
  }
}

// The top-level lines, with no defaults: a setting left empty stays out of the file. They must be
// added before "AuthServer {" opens, or they would land inside that block.
constexpr portal_line wifidog_lines[] = {
    {"GatewayPort", "wd_gwport", kind::port},         {"HTTPDMaxConn", "wd_httpdcon", kind::number},
    {"HTTPDName", "wd_httpdname", kind::word},        {"CheckInterval", "wd_interval", kind::number},
    {"ClientTimeout", "wd_timeout", kind::number},    {"TrustedMACList", "wd_maclist", kind::word},
    {"HtmlMessageFile", "wd_messagefile", kind::path},
};

// Stands in when wd_config is empty. Unknown users get just DNS (53) and DHCP (67), which they
// need before they can be sent to a login page. There is no newline at the end, as with the other
// text given to fixed().
constexpr const char *wifidog_default_rules =
    "FirewallRuleSet validating-users {\n    FirewallRule allow to 0.0.0.0/0\n}\n"
    "FirewallRuleSet known-users {\n    FirewallRule allow to 0.0.0.0/0\n}\n"
    "FirewallRuleSet unknown-users {\n    FirewallRule allow udp port 53\n    FirewallRule allow tcp port 53\n"
    "    FirewallRule allow udp port 67\n    FirewallRule allow tcp port 67\n}";

// Lets clients on wd_iface through to the auth server before they have logged in. op is "-D" or
// "-I". Nothing happens unless wd_hostname is a literal IPv4 address and the interface name
// parses, so a server given by name gets no rule here. iptables runs silenced because "-D" fails
// whenever there is no such rule yet.
void auth_server_rule(const char *op) {
  const char *iface = nvram_safe_get("wd_iface"), *host = nvram_safe_get("wd_hostname");
  if (!parse_ifname(iface) || !parse_ipv4(host)) return;
  eval_va_silence("iptables", op, "FORWARD", "-i", iface, "-d", host, "-j", "ACCEPT", nullptr);
}

}  // namespace

// Builds the whole file as text and touches nothing on disk; start_wifidog() writes it. The order
// matters between "AuthServer {" and its "}": whatever is added there belongs to the server block.
std::string build_wifidog_config(void) {
  const char *tag = "wifidog";
  config_lines l(tag);
  const char *gwid = nvram_safe_get("wd_gwid");
  if (*gwid && fits(tag, "wd_gwid", gwid, kind::word)) l.addf("wd_gwid", "GatewayID %s", gwid);
  // With the WAN disabled there is no outside interface to name. A name that does not parse drops
  // the line without a log entry.
  if (nvram_invmatch("wan_proto", "disabled")) {
    char wan[32];
    if (auto face = parse_ifname(safe_get_wan_face(wan, sizeof wan)))
      l.addf("wan", "ExternalInterface %s", face->c_str());
  }
  const char *iface = nvram_safe_get("wd_iface");
  if (fits(tag, "wd_iface", iface, kind::ifname)) l.addf("wd_iface", "GatewayInterface %s", iface);
  add_lines(l, tag, " ", wifidog_lines);
  l.fixed("AuthServer {");
  // Split in two calls so that SSLAvailable, which is computed and not copied from a setting,
  // stands between Hostname and the ports: span(server, 1) is the first row, span(server + 1, 2)
  // the other two.
  const portal_line server[] = {{"Hostname", "wd_hostname", kind::host},
                                {"SSLPort", "wd_sslport", kind::port},
                                {"HTTPPort", "wd_httpport", kind::port}};
  add_lines(l, tag, " ", std::span(server, 1));
  l.fixed(nvram_matchi("wd_sslavailable", 1) ? "SSLAvailable yes" : "SSLAvailable no");
  add_lines(l, tag, " ", std::span(server + 1, 2));
  if (nvram_matchi("wd_auth", 1)) {
    // Realm, user and password take the rest of their line: a blank is theirs.
    const portal_line auth[] = {{"HTTPDRealm", "wd_realm", kind::text},
                                {"HTTPDUserName", "wd_username", kind::text},
                                {"HTTPDPassword", "wd_password", kind::text}};
    add_lines(l, tag, " ", auth);
  }
  // Still inside the AuthServer block, so it has to come before the closing brace.
  const portal_line path[] = {{"Path", "wd_path", kind::path}};
  add_lines(l, tag, " ", path);
  l.fixed("}");
  if (!nvram_empty("wd_config")) {
    std::string rules = nvram_safe_get("wd_config");  // the user's own, as given
    // back() needs a non-empty string, which the test above ensures. One trailing newline is taken
    // off because the text goes in through fixed(), like the default rules that end without one.
    if (rules.back() == '\n') rules.pop_back();
    l.fixed(rules);
  } else {
    l.fixed(wifidog_default_rules);
  }
  return l.text();
}

// Order of work: kernel modules, config file, firewall rule, daemon. If the file cannot be written
// it returns -1 before the rule is added or the daemon run, so no start happens on an older
// config.
int start_wifidog(void) {
  if (!nvram_matchi("wd_enable", 1)) return 0;
  insmod("ipt_mark ipt_mac xt_mark xt_mac");
  mkdir("/tmp/wifidog", 0700);
  if (write_file_atomic("/tmp/wifidog/wifidog.conf", build_wifidog_config(), 0600)) {
    ost_loginfo("wifidog", "cannot write /tmp/wifidog/wifidog.conf: %s; not started\n", strerror(errno));
    return -1;
  }
  // Delete, then insert: a restart with the same interface and host replaces the rule instead of
  // stacking a second copy, and the insert puts it at the head of FORWARD.
  auth_server_rule("-D");
  auth_server_rule("-I");
  int ret = log_eval_va("wifidog", "-c", "/tmp/wifidog/wifidog.conf", nullptr);
  ost_logstart("wifidog", ret);
  return ret;
}

// Builds the nodogsplash file as text for start_splashd(). Keyword and value are parted by a tab
// here, where the wifidog file uses a blank.
std::string build_nodogsplash_config(void) {
  const char *tag = "splashd";
  config_lines l(tag);
  const char *ifname = nvram_safe_get("ND_ifname");
  if (!*ifname) ifname = nvram_safe_get("lan_ifname");
  if (fits(tag, "ND_ifname", ifname, kind::ifname)) l.addf("ND_ifname", "GatewayInterface\t%s", ifname);
  l.fixed("FirewallRuleSet authenticated-users {\n    FirewallRule allow all\n}");
  // This rule set is left open on purpose: the loop below adds the excluded ports to it, and the
  // "}" that starts the next fixed text closes it.
  l.fixed("FirewallRuleSet preauthenticated-users {\n    FirewallRule allow udp port 53\n"
          "    FirewallRule allow tcp port 53");
  // Each port is opened for tcp and udp before login. "8080 abc 443" gives four rules, two for
  // 8080 and two for 443, while "abc" is logged and skipped.
  for (std::string_view w : words(nvram_safe_get("ND_ExcludePorts"), " ")) {
    auto port = parse_port(w);
    if (!port) {
      log_refused(tag, "ND_ExcludePorts", w, "not a port");
      continue;
    }
    l.addf("ND_ExcludePorts", "    FirewallRule allow tcp port %d", *port);
    l.addf("ND_ExcludePorts", "    FirewallRule allow udp port %d", *port);
  }
  l.fixed("}\nFirewallRuleSet users-to-router {\n    FirewallRule allow udp port 53\n"
          "    FirewallRule allow tcp port 53\n    FirewallRule allow udp port 67\n    FirewallRule allow tcp port 22\n"
          "    FirewallRule allow tcp port 80\n    FirewallRule allow tcp port 443\n}");
  const portal_line head[] = {{"GatewayName", "ND_GatewayName", kind::text}};
  add_lines(l, tag, "\t", head);
  const char *addr = nvram_safe_get("ND_GatewayAddr");
  if (*addr && strcmp(addr, "0.0.0.0") && fits(tag, "ND_GatewayAddr", addr, kind::host))
    l.addf("ND_GatewayAddr", "GatewayAddress\t%s", addr);
  const char *range = nvram_safe_get("ND_GatewayIPRange"), *mask = nvram_safe_get("ND_GatewayIPRange_mask");
  if (*range) {
    auto bits = parse_prefix(mask, 32);
    if (parse_ipv4(range) && bits)
      l.addf("ND_GatewayIPRange", "GatewayIPRange\t%s/%d", range, *bits);
    else
      log_refused(tag, "ND_GatewayIPRange", range, "not an address with a prefix length");
  }
  const portal_line rest[] = {
      {"WebRoot", "ND_DocumentRoot", kind::path},
      {"StatusPage", "ND_StatusPage", kind::word, "status.html"},
      {"SplashPage", "ND_SplashPage", kind::word, "splash.html"},
  };
  add_lines(l, tag, "\t", rest);
  if (nvram_matchi("ND_ForcedRedirect", 1)) {
    const portal_line home[] = {{"RedirectURL", "ND_HomePage", kind::word}};
    add_lines(l, tag, "\t", home);
  }
  const portal_line numbers[] = {
      {"GatewayPort", "ND_GatewayPort", kind::port, "2050"},
      {"MaxClients", "ND_MaxClients", kind::number, "250"},
      {"PreAuthIdleTimeout", "ND_PreAuthIdleTimeout", kind::number, "30"},
      {"AuthIdleTimeout", "ND_LoginTimeout", kind::number, "120"},
      {"CheckInterval", "ND_CheckInterval", kind::number, "600"},
  };
  add_lines(l, tag, "\t", numbers);
  l.fixed("TrafficControl\tyes");
  // The two limits are written even when unset, as 0; the MAC list has no default and is then
  // omitted. Being of kind word, the list may not contain blanks.
  const portal_line limits[] = {{"DownloadLimit", "ND_dl", kind::number, "0"},
                                {"UploadLimit", "ND_ul", kind::number, "0"},
                                {"AllowedMACList", "ND_MACWhiteList", kind::word}};
  add_lines(l, tag, "\t", limits);
  return l.text();
}

int start_splashd(void) {
  if (!nvram_matchi("ND_enable", 1)) return 0;
  insmod("ifb ipt_mark ipt_mac xt_mark xt_mac");
  // Readable by all, unlike the wifidog file: no password goes into this one. A failed write ends
  // the start before the daemon is run.
  if (write_file_atomic("/tmp/nodogsplash.conf", build_nodogsplash_config(), 0644)) {
    ost_loginfo("splashd", "cannot write /tmp/nodogsplash.conf: %s; not started\n", strerror(errno));
    return -1;
  }
  int ret = log_eval_va("nodogsplash", "-c", "/tmp/nodogsplash.conf", nullptr);
  if (ret == 0) ost_loginfo("splashd", "nocatsplash daemon successfully started\n");
  ost_logstart("splashd", ret);
  return ret;
}
