// snmpd: the system's names and the communities.
// Reads snmpd_enable, snmpd_syslocation, snmpd_syscontact, snmpd_sysname,
// snmpd_rocommunity, snmpd_rwcommunity. Writes /tmp/snmpd.conf (0600: the
// communities are passwords); a running snmpd re-reads it on SIGHUP.
#include <cerrno>
#include <cstring>
#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"

namespace {

struct snmp_directive {
  const char *keyword;
  const char *setting;
  bool one_word;  // a community: a second word would be read as its source
};

constexpr snmp_directive snmp_directives[] = {
    {"syslocation", "snmpd_syslocation", false}, {"syscontact", "snmpd_syscontact", false},
    {"sysname", "snmpd_sysname", false},         {"rocommunity", "snmpd_rocommunity", true},
    {"rwcommunity", "snmpd_rwcommunity", true},
};

}  // namespace

// A newline in a value would add a directive: "extend" makes snmpd run a
// command of the writer's choosing. The line writer refuses it.
std::string build_snmpd_config(void) {
  config_lines l("snmpd");
  for (const snmp_directive &d : snmp_directives) {
    const char *v = nvram_safe_get(d.setting);
    if (!*v) continue;
    if (d.one_word && strpbrk(v, " \t"))
      log_refused("snmpd", d.setting, v, "a community is one word");
    else if (strchr(v, '#'))
      log_refused("snmpd", d.setting, v, "snmpd takes '#' for the start of a comment");
    else
      l.addf(d.setting, "%s %s", d.keyword, v);
  }
  l.fixed("sysservices 9");
  l.fixed("pass_persist .1.3.6.1.4.1.2021.255 /etc/wl_snmpd.sh");
  return l.text();
}

int start_snmp(void) {
  if (nvram_matchi("snmpd_enable", 0)) return stop_snmp();
  char conf[64];
  getdefaultconfig("snmp", conf, sizeof conf, "snmpd.conf");
  if (write_file_atomic(conf, build_snmpd_config(), 0600)) {
    ost_loginfo("snmpd", "cannot write %s: %s; not started\n", conf, strerror(errno));
    return -1;
  }
  if (reload_process("snmpd") == 0) return 0;
  int ret = log_eval_va("snmpd", "-c", conf, nullptr);
  ost_logstart("snmpd", ret);
  return ret;
}
