// chilli: the hotspot gateway, against the user's own RADIUS servers or the
// hosted hotspot service (hotss).
// Reads chilli_enable, chilli_def_enable, hotss_enable, chilli_radius,
// chilli_backup, chilli_pass, chilli_interface, chilli_url,
// chilli_uamsecret, chilli_uamallowed, chilli_uamdomain, chilli_net,
// chilli_dns1, chilli_macauth, chilli_802.1Xauth, chilli_nasid,
// chilli_additional (the user's own lines, as given), fon_userlist,
// log_enable; hotss_preconfig, hotss_operatorid, hotss_locationid,
// hotss_remotekey, hotss_interface, hotss_net, hotss_uamallowed.
// Writes /tmp/chilli/{chilli.conf|hotss.conf,fonusers.local} (0600: they
// hold the RADIUS secret and passwords) and the tunnel's ip-up/ip-down
// scripts (0700).
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/hash.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Turns the hotspot settings into a config file, two tunnel scripts and, for the user's own RADIUS
// setup, a local user list, then reloads or starts the daemon. start_chilli picks the hosted or
// the own variant once, and that choice decides the interface, the builder and the file name. The
// builders read the settings store afresh, so whatever start_chilli stores, such as a new remote
// key, must be stored before they run. A refused value costs its own line or entry, while a failed
// write ends the start before the daemon is touched.
constexpr const char *tag = "chilli";
// Both builders end with these lines, and the paths must stay the same as those start_chilli
// writes the scripts to.
constexpr const char *tunnel_lines = "ipup /tmp/chilli/ip-up.sh\nipdown /tmp/chilli/ip-down.sh\n";

// The hosted hotspot service, as the build knows it.
struct hosted_service {
  // uamallowed is joined by commas because it goes out as one line; uamdomains is split at spaces
  // into one line per domain.
  const char *name, *radius1, *radius2, *secret, *portal_host, *uamallowed, *uamdomains;
};
constexpr hosted_service hotss = {
    .name = "OstrelSpot",
    .radius1 = "radius1.hotspot.example.net",
    .radius2 = "radius2.hotspot.example.net",
    .secret = "ostrel-hotspot-shared",
    .portal_host = "portal.hotspot.example.net",
    .uamallowed = "192.0.2.0/24,198.51.100.0/24,portal.hotspot.example.net,pay.hotspot.example.net",
    .uamdomains = ".hotspot.example.net .pay.example.com",
};

// A single word of chilli's file: its parser splits at blanks and reads '#'
// as a comment.
bool chilli_word(const char *setting, const char *v) {
  // An empty value is refused and logged too, so callers for which empty just means "not set" test
  // for that first. "my key" fails on its blank.
  if (*v && !strpbrk(v, " \t#\"'\\")) return true;
  log_refused(tag, setting, v, "not one word");
  return false;
}

// An unset value leaves the line out silently, a refused one leaves it out with a log entry.
void word_line(config_lines &l, const char *keyword, const char *setting) {
  const char *v = nvram_safe_get(setting);
  if (*v && chilli_word(setting, v)) l.addf(setting, "%s %s", keyword, v);
}

// The scripts chilli runs as the tunnel comes up and goes down, with the
// tunnel's device and the client network in its environment.
std::string tunnel_script(const char *op, const std::string &hotspot_if) {
  // Both scripts are written in the same start and so get the same target. That matters because
  // iptables -D removes a rule only when it matches the inserted one exactly.
  const char *target = nvram_matchi("log_enable", 1) ? "logaccept" : "ACCEPT";
  std::string s = "#!/bin/sh\n";
  s += std::string("iptables ") + op + " INPUT -i $DEV -j " + target + "\n";
  s += std::string("iptables ") + op + " FORWARD -i $DEV -j " + target + "\n";
  s += std::string("iptables ") + op + " FORWARD -o $DEV -j " + target + "\n";
  // Drops what reaches the router from the hotspot interface with a source address outside the
  // client network. Without a valid interface name the rule is left out. $NET and $MASK stay
  // unexpanded here and are filled in when the script runs.
  if (!hotspot_if.empty())
    s += std::string("iptables -t filter ") + op + " INPUT -i " + hotspot_if + " ! -s $NET/$MASK -j DROP\n";
  s += std::string("iptables -t nat ") + op + " POSTROUTING -s $NET/$MASK -j MASQUERADE\n";
  return s;
}

// Operator "12" and location "34" give "12_34". Nothing is checked here, so callers that write the
// result out call hotss_ids_ok first.
std::string hotss_nasid(void) {
  return std::string(nvram_safe_get("hotss_operatorid")) + "_" + nvram_safe_get("hotss_locationid");
}

// Both ids are required. A bad operator id ends the test, so the location id is then not looked at
// or logged.
bool hotss_ids_ok(void) {
  return chilli_word("hotss_operatorid", nvram_safe_get("hotss_operatorid")) &&
         chilli_word("hotss_locationid", nvram_safe_get("hotss_locationid"));
}

// write_file_atomic returns nonzero on failure. The log line reads errno, so no other call may
// come between the two.
bool write_or_log(const char *path, const std::string &text, mode_t mode) {
  if (!write_file_atomic(path, text, mode)) return true;
  ost_loginfo(tag, "cannot write %s: %s; not started\n", path, strerror(errno));
  return false;
}

}  // namespace

std::string build_chilli_config(void) {
  config_lines l(tag);
  word_line(l, "radiusserver1", "chilli_radius");
  word_line(l, "radiusserver2", "chilli_backup");
  word_line(l, "radiussecret", "chilli_pass");
  const char *ifname = nvram_safe_get("chilli_interface");
  if (*ifname && checked_ifname(tag, "chilli_interface", ifname)) l.addf("chilli_interface", "dhcpif %s", ifname);
  word_line(l, "uamserver", "chilli_url");
  word_line(l, "uamsecret", "chilli_uamsecret");
  word_line(l, "uamallowed", "chilli_uamallowed");
  for (std::string_view d : words(nvram_safe_get("chilli_uamdomain"), " ,")) {
    // A leading dot is skipped for the check only: ".example.org" is tested as "example.org" but
    // written with its dot.
    if (parse_domain(d.substr(d.starts_with('.') ? 1 : 0)))
      l.addf("chilli_uamdomain", "uamdomain %s", std::string(d).c_str());
    else
      log_refused(tag, "chilli_uamdomain", d, "not a domain");
  }
  word_line(l, "net", "chilli_net");
  const char *dns = nvram_safe_get("chilli_dns1");
  if (*dns && checked_ipv4(tag, "chilli_dns1", dns)) l.addf("chilli_dns1", "dns1 %s", dns);
  if (nvram_matchi("chilli_macauth", 1)) l.fixed("macauth");
  if (nvram_matchi("chilli_802.1Xauth", 1)) l.fixed("eapolenable");
  word_line(l, "radiusnasid", "chilli_nasid");
  if (!nvram_empty("fon_userlist")) l.fixed("localusers /tmp/chilli/fonusers.local");
  std::string text = l.text();
  if (!nvram_empty("chilli_additional")) {  // the user's own lines, as given
    text += nvram_safe_get("chilli_additional");
    // Without this newline the user's last line would run into the ipup line that follows.
    if (text.back() != '\n') text += '\n';
  }
  return text + tunnel_lines;
}

std::string build_hotss_config(void) {
  config_lines l(tag);
  l.addf("hotss", "radiusserver1 %s", hotss.radius1);
  l.addf("hotss", "radiusserver2 %s", hotss.radius2);
  l.addf("hotss", "radiussecret %s", hotss.secret);
  const char *ifname = nvram_safe_get("hotss_interface");
  if (*ifname && checked_ifname(tag, "hotss_interface", ifname)) l.addf("hotss_interface", "dhcpif %s", ifname);
  l.addf("hotss", "uamserver %s://%s/customer/hotspotlogin.php", "https", hotss.portal_host);
  word_line(l, "uamsecret", "hotss_remotekey");
  std::string allowed = hotss.uamallowed;
  const char *own = nvram_safe_get("hotss_uamallowed");
  // The user's list extends the built-in one; if it is refused, the built-in list still goes out
  // alone.
  if (*own && chilli_word("hotss_uamallowed", own)) allowed += std::string(",") + own;
  l.addf("hotss_uamallowed", "uamallowed %s", allowed.c_str());
  for (std::string_view d : words(hotss.uamdomains, " ")) l.addf("hotss", "uamdomain %s", std::string(d).c_str());
  word_line(l, "net", "hotss_net");
  if (hotss_ids_ok()) l.addf("hotss_operatorid", "radiusnasid %s", hotss_nasid().c_str());
  l.fixed("coaport 3799\ncoanoipcheck\ninterval 300");
  return l.text() + tunnel_lines;
}

int start_chilli(void) {
  const bool hosted = nvram_matchi("hotss_enable", 1);
  // With the hosted service on, this branch is skipped and chilli_enable keeps its value.
  if (nvram_matchi("chilli_enable", 1) && nvram_matchi("chilli_def_enable", 0) && !hosted) {
    nvram_set("chilli_enable", "0");
    nvram_unset("chilli_def_enable");
    return stop_chilli();
  }
  if (!nvram_matchi("chilli_enable", 1) && !hosted) return stop_chilli();
  insmod("tun");
  mkdir("/tmp/chilli", 0700);
  mkdir("/var/run/chilli1", 0700);

  // Done once: the flag is cleared after the network name is set, for example to
  // "OstrelSpot-12_34". With bad ids the flag stays set, so the next start tries again.
  if (hosted && nvram_matchi("hotss_preconfig", 1) && hotss_ids_ok()) {
    nvram_set("wl0_ssid", (std::string(hotss.name) + "-" + hotss_nasid()).c_str());
    nvram_set("hotss_preconfig", "0");
  }
  // Must come before build_hotss_config, which writes this key as uamsecret. The kernel returns a
  // new uuid at each read, so the key can't be worked out from the ids alone.
  if (hosted && nvram_empty("hotss_remotekey")) {
    // A key of the router's own, kept from then on.
    std::string key = hash_string(hotss_nasid() + file_to_string("/proc/sys/kernel/random/uuid"));
    nvram_set("hotss_remotekey", key.substr(0, 16).c_str());
  }
  const char *iface = nvram_safe_get(hosted ? "hotss_interface" : "chilli_interface");
  const std::string hotspot_if = parse_ifname(iface).value_or("");
  if (!write_or_log("/tmp/chilli/ip-up.sh", tunnel_script("-I", hotspot_if), 0700) ||
      !write_or_log("/tmp/chilli/ip-down.sh", tunnel_script("-D", hotspot_if), 0700))
    return -1;
  const char *conf = hosted ? "/tmp/chilli/hotss.conf" : "/tmp/chilli/chilli.conf";
  if (!write_or_log(conf, hosted ? build_hotss_config() : build_chilli_config(), 0600)) return -1;
  // Same condition as the localusers line in build_chilli_config, so the file that line names gets
  // written.
  if (!hosted && !nvram_empty("fon_userlist")) {
    // fon_userlist: "user=password" entries, one "user:password" line each.
    config_lines users(tag);
    for (std::string_view e : words(nvram_safe_get("fon_userlist"), " ")) {
      auto user = entry_field(e, 0, '='), pass = entry_field(e, 1, '=');
      // A colon in the user name would move the border between name and password: "a:b=c" would
      // become "a:b:c", which reads as user "a".
      if (!user || !pass || user->empty() || user->find(':') != std::string_view::npos) {
        log_refused(tag, "fon_userlist", e, "not user=password");
        continue;
      }
      users.addf("fon_userlist", "%s:%s", std::string(*user).c_str(), std::string(*pass).c_str());
    }
    if (!write_or_log("/tmp/chilli/fonusers.local", users.text(), 0600)) return -1;
  }
  // The files have to be in place by now, since a successful reload returns here without starting
  // a second daemon.
  if (reload_process("chilli") == 0) return 0;
  setenv("CHILLISTATEDIR", "/var/run/chilli1", 1);
  int ret = log_eval_va("chilli", "--statedir=/var/run/chilli1", "--pidfile=/var/run/chilli1/chilli.pid", "-c", conf,
                        nullptr);
  ost_logstart(tag, ret);
  return ret;
}
