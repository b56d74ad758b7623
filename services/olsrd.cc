// olsrd: mesh routing over the interfaces olsrd_interfaces lists.
// Reads wk_mode, olsrd_conf (the user's own file, written as given),
// olsrd_pollsize, olsrd_redundancy, olsrd_coverage, olsrd_smartgw,
// olsrd_lqfe, olsrd_lqag, olsrd_hysteresis, olsrd_lqlevel, olsrd_hna,
// olsrd_interfaces, lan_ipaddr, lan_netmask. Writes /tmp/olsrd.conf.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Builds olsrd's configuration and starts the daemon when wk_mode is olsr. build_olsrd_config
// either returns the user's own text or assembles a file from single settings, with number_line
// and interface_block checking values before they are written. Bad numbers fall back to defaults
// and bad list entries are dropped, each with a log line, so one wrong setting does not keep the
// mesh down. A failed write of the file does end the start.
constexpr const char *tag = "olsrd";
constexpr const char *conf = "/tmp/olsrd.conf";

// olsrd's numbers: digits with at most one '.'.
bool olsr_number(std::string_view v) {
  // Signs and exponents are refused too, and 12 characters is the limit. So 0.1 and 7 pass, while
  // .5, 5. and 1.2.3 do not.
  if (v.empty() || v.size() > 12) return false;
  int dots = 0;
  for (char c : v) {
    if (c == '.')
      dots++;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots <= 1 && v.front() != '.' && v.back() != '.';
}

void number_line(config_lines &l, const char *setting, const char *keyword, const char *def) {
  const char *v = nvram_safe_get(setting);
  // An unset value takes the default without a log line; a malformed one is logged and then
  // replaced.
  if (!*v) v = def;
  if (!olsr_number(v)) {
    log_refused(tag, setting, v, "not a number");
    v = def;
  }
  l.addf(setting, "%s\t%s", keyword, v);
}

// The order is that of fields 1 to 8 in an olsrd_interfaces entry, so reordering these names would
// assign stored values to the wrong keywords.
constexpr const char *interface_keys[] = {"HelloInterval", "HelloValidityTime", "TcInterval",  "TcValidityTime",
                                          "MidInterval",   "MidValidityTime",   "HnaInterval", "HnaValidityTime"};

void interface_block(config_lines &l, std::string_view e) {
  auto name = entry_field(e, 0);
  bool ok = name && parse_ifname(*name);
  // All nine fields are checked before the first line is written, so a bad entry leaves no
  // half-open block. This also makes the later dereferences valid, and the loop ends at the first
  // failure.
  for (int i = 1; ok && i <= 9; i++) ok = entry_field(e, i) && olsr_number(*entry_field(e, i));
  if (!ok) {
    log_refused(tag, "olsrd_interfaces", e, "not an interface and nine numbers");
    return;
  }
  l.addf("olsrd_interfaces", "Interface \"%s\"", std::string(*name).c_str());
  l.fixed("{");
  // Field 0 is the interface name, hence the shift by one: HelloInterval takes field 1 and
  // HnaValidityTime field 8. Field 9 is the link quality multiplier below.
  for (int i = 0; i < 8; i++)
    l.addf("olsrd_interfaces", "\t%s\t%s", interface_keys[i], std::string(*entry_field(e, i + 1)).c_str());
  l.addf("olsrd_interfaces", "\tLinkQualityMult\tdefault %s", std::string(*entry_field(e, 9)).c_str());
  l.fixed("}");
}

}  // namespace

std::string build_olsrd_config(void) {
  // The user's text replaces the whole generated file, so the other settings read below have no
  // effect on it. It is not empty here, which back() requires.
  if (!nvram_empty("olsrd_conf")) {
    std::string text = nvram_safe_get("olsrd_conf");
    if (text.back() != '\n') text += '\n';
    return text;
  }
  config_lines l(tag);
  l.fixed("DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes");
  number_line(l, "olsrd_pollsize", "Pollrate", "0.1");
  number_line(l, "olsrd_redundancy", "TcRedundancy", "2");
  number_line(l, "olsrd_coverage", "MprCoverage", "7");
  const char *lan_ip = nvram_safe_get("lan_ipaddr");
  if (checked_ipv4(tag, "lan_ipaddr", lan_ip)) l.addf("lan_ipaddr", "MainIp %s", lan_ip);
  if (nvram_matchi("olsrd_smartgw", 1))
    l.fixed("SmartGateway\tyes\nSmartGatewayAllowNAT\tyes\nSmartGatewayUplink\t\"both\"\nSmartGatewayUplinkNAT\tyes");
  else
    l.fixed("SmartGateway no");
  number_line(l, "olsrd_lqfe", "LinkQualityFishEye", "1");
  number_line(l, "olsrd_lqag", "LinkQualityAging", "0.1");
  l.fixed("LinkQualityAlgorithm    \"etx_ff\"");
  l.fixed(nvram_matchi("olsrd_hysteresis", 1) ? "UseHysteresis\tyes" : "UseHysteresis\tno");
  number_line(l, "olsrd_lqlevel", "LinkQualityLevel", "2");
  l.fixed("LoadPlugin \"olsrd_dyn_gw.so\"\n{\n\tPlParam \"Ping\" \"141.1.1.1\"\n\tPlParam \"Ping\" \"194.25.2.129\"\n"
          "\tPlParam \"Ping\" \"8.8.8.8\"\n}");
  // The plugin's brace stays open for the optional Net line and is closed by the fixed text that
  // starts IpcConnect.
  l.fixed("LoadPlugin \"olsrd_httpinfo.so\"\n{\n\tPlParam \"port\" \"8080\"");
  const char *mask = nvram_safe_get("lan_netmask");
  if (parse_ipv4(lan_ip) && parse_netmask(mask)) l.addf("lan_ipaddr", "\tPlParam \"Net\" \"%s %s\"", lan_ip, mask);
  l.fixed("}\nIpcConnect\n{\n\tMaxConnections 0\n\tHost 127.0.0.1\n}");
  // olsrd_hna: "network>mask" entries announced into the mesh.
  std::string hna;
  for (std::string_view e : words(nvram_safe_get("olsrd_hna"), " ")) {
    auto net = entry_field(e, 0), m = entry_field(e, 1);
    if (!net || !m || !parse_ipv4(*net) || !parse_netmask(*m)) {
      log_refused(tag, "olsrd_hna", e, "not network>mask");
      continue;
    }
    hna += "\t" + std::string(*net) + " " + std::string(*m) + "\n";
  }
  if (!hna.empty()) l.fixed("Hna4\n{\n" + hna + "}");
  for (std::string_view e : words(nvram_safe_get("olsrd_interfaces"), " ")) interface_block(l, e);
  return l.text();
}

int start_olsrd(void) {
  // Stopping comes before the mode test, so a router switched away from olsr does not keep the old
  // daemon.
  stop_olsrd();
  if (!nvram_match("wk_mode", "olsr")) return 0;
  insmod("ipip");
  // This changes the stored setting itself, for other readers of ipv6_enable too, but does not
  // commit it here.
  if (nvram_matchi("olsrd_smartgw", 1)) nvram_set("ipv6_enable", "1");
  if (write_file_atomic(conf, build_olsrd_config(), 0644)) {
    ost_loginfo(tag, "cannot write %s: %s; not started\n", conf, strerror(errno));
    return -1;
  }
  int ret = log_eval_va("olsrd", nullptr);
  ost_logstart(tag, ret);
  return ret;
}
