// The firewall build, its stop and restart, and the firewall modules.
// Reads: log_enable, log_level, lan_ifname, lan_ipaddr, lan_netmask,
// wan_proto, pptp_get_ip, wan_ifname, block_java/activex/cookie/proxy,
// dmz_enable, dmz_ipaddr, remote_management, http_wanport, remote_mgt_ssh,
// sshd_wanport, sshd_port, sshd_enable, remote_mgt_telnet, telnet_wanport,
// telnetd_enable, remote_mgt_https, https_lanport, http_lanport, sfe,
// arp_spoofing, filter, wk_mode, wl0/wl1_br1_enable, wl0/wl1_br1_nat,
// wl_br1_nat, wan_priority, filter_tos, ipv6_enable, privoxy_enable,
// wshaper_enable, apd_enable, forward_ip, wd_enable, chilli_enable,
// hotss_enable, openvpncl_enable, openvpn_enable, pppoeserver_enabled and
// the kernel network settings "net.*".
// Writes /tmp/.ipt (mangle, nat, filter) and swaps what of it this kernel
// can take in for the rules in force (load.cc); /tmp/.fw_lock while it
// runs; kernel settings under /proc/sys/net; the one-to-one NAT aliases;
// runs insmod/rmmod for modules not (yet) loaded, vconfig, ip6tables,
// wrtbwmon and the VPN firewall scripts.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "boot/boot.h"
#include "dispatch/stops.h"
#include "firewall/firewall.h"
#include "firewall/firewall_later.h"
#include "firewall/fw_rules.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "qos/qos.h"
#include "services/services.h"

fw_values fw;
int web_lan_port = 80;

namespace {

constexpr const char *fw_modules =
    "iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT xt_limit "
    "xt_TCPMSS xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack xt_state xt_string "
    "xt_LOG xt_iprange xt_tcpmss xt_NETMAP compat_xtables ipt_MASQUERADE iptable_filter "
    "nf_reject_ipv4 ipt_REJECT nf_nat_h323 ipt_TRIGGER nf_nat_masquerade_ipv4 ipt_ah";

struct sysnet {
  const char *key, *path, *def;
};
constexpr sysnet sysnet_defaults[] = {
    {"net.core.netdev_max_backlog", "core/netdev_max_backlog", "2048"},
    {"net.core.somaxconn", "core/somaxconn", "1024"},
    {"net.ipv4.tcp_max_syn_backlog", "ipv4/tcp_max_syn_backlog", "1024"},
    {"net.core.rmem_default", "core/rmem_default", "262144"},
    {"net.core.rmem_max", "core/rmem_max", "262144"},
    {"net.core.wmem_default", "core/wmem_default", "262144"},
    {"net.core.wmem_max", "core/wmem_max", "262144"},
    {"net.ipv4.tcp_rmem", "ipv4/tcp_rmem", "8192 131072 262144"},
    {"net.ipv4.tcp_wmem", "ipv4/tcp_wmem", "8192 131072 262144"},
    {"net.ipv4.neigh.default.gc_thresh1", "ipv4/neigh/default/gc_thresh1", "1"},
    {"net.ipv4.neigh.default.gc_thresh2", "ipv4/neigh/default/gc_thresh2", "2048"},
    {"net.ipv4.neigh.default.gc_thresh3", "ipv4/neigh/default/gc_thresh3", "4096"},
    {"net.ipv6.neigh.default.gc_thresh1", "ipv6/neigh/default/gc_thresh1", "1"},
    {"net.ipv6.neigh.default.gc_thresh2", "ipv6/neigh/default/gc_thresh2", "2048"},
    {"net.ipv6.neigh.default.gc_thresh3", "ipv6/neigh/default/gc_thresh3", "4096"},
    {"net.ipv4.tcp_fin_timeout", "ipv4/tcp_fin_timeout", "40"},
    {"net.ipv4.tcp_keepalive_intvl", "ipv4/tcp_keepalive_intvl", "30"},
    {"net.ipv4.tcp_keepalive_probes", "ipv4/tcp_keepalive_probes", "5"},
    {"net.ipv4.tcp_keepalive_time", "ipv4/tcp_keepalive_time", "120"},
    {"net.ipv4.tcp_retries2", "ipv4/tcp_retries2", "5"},
    {"net.ipv4.tcp_syn_retries", "ipv4/tcp_syn_retries", "3"},
    {"net.ipv4.tcp_synack_retries", "ipv4/tcp_synack_retries", "3"},
    {"net.ipv4.tcp_tw_recycle", "ipv4/tcp_tw_recycle", "0"},
    {"net.ipv4.tcp_tw_reuse", "ipv4/tcp_tw_reuse", "1"},
    {"net.ipv4.icmp_ignore_bogus_error_responses", "ipv4/icmp_ignore_bogus_error_responses", "1"},
    {"net.ipv4.icmp_echo_ignore_broadcasts", "ipv4/icmp_echo_ignore_broadcasts", "1"},
    {"net.ipv4.tcp_rfc1337", "ipv4/tcp_rfc1337", "1"},
    {"net.ipv4.tcp_syncookies", "ipv4/tcp_syncookies", "1"},
    {"net.netfilter.nf_conntrack_checksum", "netfilter/nf_conntrack_checksum", "0"},
    {"net.ipv4.conf.default.arp_ignore", "ipv4/conf/default/arp_ignore", "1"},
    {"net.ipv4.conf.all.arp_ignore", "ipv4/conf/all/arp_ignore", "1"},
};

bool set_and_nonzero(const char *key) {
  const char *v = nvram_safe_get(key);
  return *v && !parse_int(v, 0, 0);
}

// A port setting that turns a remote-management flag on must be a port.
bool port_flag(const char *enable, const char *port_key, const char *also = nullptr) {
  if (!nvram_matchi(enable, 1) || !set_and_nonzero(port_key)) return false;
  if (also && !nvram_matchi(also, 1)) return false;
  if (!parse_port(nvram_safe_get(port_key))) {
    log_skipped(port_key, nvram_safe_get(port_key), "invalid value");
    return false;
  }
  return true;
}

int lan_port_setting(const char *key, int def) {
  const char *v = nvram_safe_get(key);
  return parse_port(v).value_or(def);
}

// "ip6tables -t mangle -D <rule>" silenced, then the same with op.
void ip6_mangle(const char *op, const char *chain, std::initializer_list<const char *> rule) {
  const char *argv[24];
  size_t n = 0;
  argv[n++] = "ip6tables";
  argv[n++] = "-t";
  argv[n++] = "mangle";
  size_t opidx = n;
  argv[n++] = "-D";
  argv[n++] = chain;
  for (const char *w : rule) argv[n++] = w;
  argv[n] = nullptr;
  _evalpid(const_cast<char *const *>(argv), "/dev/null", 0, nullptr);
  argv[opidx] = op;
  _evalpid(const_cast<char *const *>(argv), nullptr, 0, nullptr);
}

// Whether /proc/modules lists the module.
bool module_listed(const std::string &modules, std::string_view name) {
  for (size_t p = 0; p < modules.size();) {
    size_t e = modules.find('\n', p);
    if (e == std::string::npos) e = modules.size();
    std::string_view line(modules.data() + p, e - p);
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ' ') return true;
    p = e + 1;
  }
  return false;
}

// Modules of list that are (load) or are not (!load) listed now; none on a
// kernel without loadable modules, which has no /proc/modules.
std::string modules_to_change(const char *list, bool load) {
  std::string modules = file_to_string("/proc/modules");
  std::string out;
  if (modules.empty()) return out;
  for (std::string_view m : words(list, " "))
    if (module_listed(modules, m) != load) {
      if (!out.empty()) out += ' ';
      out += m;
    }
  return out;
}

// A line of the tests' choosing ("<table> <line>" in RC_FW_TEST_LINE) at
// the end of that table's section; test builds only.
void test_line(const char *table) {
#ifdef RC_FW_TEST_HOOKS
  const char *hook = getenv("RC_FW_TEST_LINE");
  size_t n = strlen(table);
  if (hook && !strncmp(hook, table, n) && hook[n] == ' ') {
    fw_origin from("RC_FW_TEST_LINE", hook);
    plain_line("%s", hook + n + 1);
  }
#else
  (void)table;
#endif
}

bool test_text_only(void) {
#ifdef RC_FW_TEST_HOOKS
  return getenv("RC_FW_TEST_TEXT_ONLY") != nullptr;
#else
  return false;
#endif
}

// The raw table as the build leaves it, loaded with the other tables.
std::string raw_section(void) {
  if (fw.raw_notrack < 0) return "";
  std::string t = "*raw\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  if (fw.raw_notrack) t += "-A PREROUTING -j NOTRACK\n";
  return t + "COMMIT\n";
}

}  // namespace

void load_modules(const char *list) {
  std::string todo = modules_to_change(list, true);
  if (!todo.empty()) insmod(todo.c_str());
}

void unload_modules(const char *list) {
  std::string todo = modules_to_change(list, false);
  if (!todo.empty()) rmmod(todo.c_str());
}

void compute_fw_values(void) {
  fw = fw_values();
  if (nvram_matchi("log_enable", 1)) fw.log_level = nvram_geti("log_level");
  if (fw.log_level > 0) {
    fw.drop = "logdrop";
    fw.reject = "logreject";
  }
  if (fw.log_level >= 2) fw.accept = "logaccept";

  for (const std::string &name : parse_ifname_list("if_list", getIfLists().c_str()))
    fw.if_list.push_back(name);

  fw.lan_if = checked_setting("lan_ifname", parse_ifname);
  fw.lan_ip = checked_setting("lan_ipaddr", parse_ipv4);
  fw.lan_mask = checked_setting("lan_netmask", parse_ipv4);
  fw.lan_bits = getmask(fw.lan_mask.c_str());
  fw.lan_ok = !fw.lan_if.empty() && !fw.lan_ip.empty() && !fw.lan_mask.empty();
  if (!fw.lan_ip.empty())
    fw.lan_prefix = std::to_string(get_single_ip(fw.lan_ip.c_str(), 0)) + "." +
                    std::to_string(get_single_ip(fw.lan_ip.c_str(), 1)) + "." +
                    std::to_string(get_single_ip(fw.lan_ip.c_str(), 2)) + ".";
  else
    fw.lan_prefix = "xxx.xxx.xxx.";

  char face[32];
  std::string wan = safe_get_wan_face(face, sizeof(face));
  if (nvram_match("wan_proto", "pptp") && !*nvram_safe_get("pptp_get_ip")) {
    const char *sta = getSTA();
    wan = sta && *sta ? sta : nvram_safe_get("wan_ifname");
  }
  if (!wan.empty() && !parse_ifname(wan)) {
    log_skipped("wan_ifname", wan, "bad interface name");
    wan.clear();
  }
  fw.wan_if = wan;
  fw.wan_addr = get_wan_ipaddr();
  if (!parse_ipv4(fw.wan_addr)) {
    log_skipped("wan_ipaddr", fw.wan_addr, "invalid value");
    fw.wan_addr = "0.0.0.0";
  }
  fw.wan_up = wanactive(fw.wan_addr.c_str());
  fw.gateway = has_gateway();
  fw.nat_on = nvram_invmatchi("br0_nat", 0);

  if (nvram_matchi("block_java", 1)) fw.web_filter_bits |= 1;
  if (nvram_matchi("block_activex", 1)) fw.web_filter_bits |= 2;
  if (nvram_matchi("block_cookie", 1)) fw.web_filter_bits |= 4;
  if (nvram_matchi("block_proxy", 1)) fw.web_filter_bits |= 8;

  if (fw.gateway && nvram_matchi("dmz_enable", 1) && set_and_nonzero("dmz_ipaddr")) {
    // The DMZ host is a last octet appended to the LAN prefix.
    if (fw.lan_ok && parse_int(nvram_safe_get("dmz_ipaddr"), 1, 254))
      fw.dmz_on = true;
    else
      log_skipped("dmz_ipaddr", nvram_safe_get("dmz_ipaddr"), "invalid value");
  }
  fw.remote_web = port_flag("remote_management", "http_wanport");
  fw.remote_ssh = port_flag("remote_mgt_ssh", "sshd_wanport", "sshd_enable");
  if (fw.remote_ssh && !parse_port(nvram_safe_get("sshd_port"))) {
    log_skipped("sshd_port", nvram_safe_get("sshd_port"), "invalid value");
    fw.remote_ssh = false;
  }
  fw.remote_telnet = port_flag("remote_mgt_telnet", "telnet_wanport", "telnetd_enable");
  if (nvram_matchi("remote_mgt_https", 1))
    web_lan_port = lan_port_setting("https_lanport", 443);
  else
    web_lan_port = lan_port_setting("http_lanport", 80);
}

void build_mangle_section(void) {
  const char *wan = fw.wan_if.c_str();
  bool have_wan = !fw.wan_if.empty();
  bool v6 = nvram_match("ipv6_enable", "1");
  plain_line("*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
  // The transparent proxy's guard of the router's own web port: the nat
  // table refuses DROP on every current kernel, mangle takes the same match.
  if (nvram_matchi("privoxy_transp_enable", 1) && nvram_matchi("privoxy_enable", 1) && fw.lan_ok) {
    fw_origin from("privoxy_transp_enable", "1");
    prerouting_rule("-p tcp -s %s -d %s --dport %d -j DROP", fw.lan_ip.c_str(), fw.lan_ip.c_str(),
                    web_lan_port);
  }

  bool priority = have_wan && nvram_matchi("wan_priority", 1) && isvlan(wan);
  if (priority) {
    eval_va("vconfig", "set_egress_map", wan, "0", "6", nullptr);
    eval_va("vconfig", "set_egress_map", wan, "1", "0", nullptr);
    load_modules("nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter "
                 "ip6table_mangle xt_DSCP xt_CLASSIFY");
    prerouting_rule("-i %s -j MARK --set-mark 0x100000", wan);
    postrouting_rule("-o %s -j MARK --set-mark 0x100000", wan);
    postrouting_rule("-m mark --mark 0x100000 -j CLASSIFY --set-class 0:1");
    postrouting_rule("-o %s -p udp --dport 67 -j CLASSIFY --set-class 0:0", wan);
    if (v6) {
      ip6_mangle("-A", "PREROUTING", {"-i", wan, "-j", "MARK", "--set-mark", "0x100000"});
      ip6_mangle("-A", "POSTROUTING", {"-o", wan, "-j", "MARK", "--set-mark", "0x100000"});
      ip6_mangle("-A", "POSTROUTING",
                 {"-m", "mark", "--mark", "0x100000", "-j", "CLASSIFY", "--set-class", "0:1"});
      ip6_mangle("-A", "POSTROUTING",
                 {"-o", wan, "-p", "udp", "--dport", "547", "-j", "CLASSIFY", "--set-class", "0:0"});
    }
  }
  if (nvram_matchi("filter_tos", 1)) {
    load_modules("xt_DSCP");
    if (!priority && have_wan) {
      prerouting_rule("-i %s -j MARK --set-mark 0x100000", wan);
      postrouting_rule("-o %s -j MARK --set-mark 0x100000", wan);
    }
    postrouting_rule("-m mark --mark 0x100000 -j TOS --set-tos 0x00");
    if (v6)
      ip6_mangle("-A", "POSTROUTING",
                 {"-m", "mark", "--mark", "0x100000", "-j", "TOS", "--set-tos", "0x00"});
  }
  forward_rule("-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu");
  const char *proto = nvram_safe_get("wan_proto");
  if (have_wan && (!strcmp(proto, "iphone") || !strcmp(proto, "android") || !strcmp(proto, "3g"))) {
    load_modules("xt_HL");
    postrouting_insert("-o %s -j TTL --ttl-set 65", wan);
  }
  if (nvram_matchi("privoxy_enable", 1) && nvram_matchi("wshaper_enable", 1)) {
    plain_line("-I OUTPUT -p tcp --sport 8118 -j IMQ --todev 0");
    if (v6) ip6_mangle("-I", "OUTPUT", {"-p", "tcp", "--sport", "8118", "-j", "IMQ", "--todev", "0"});
  }
  test_line("mangle");
  plain_line("COMMIT");
}

int start_loadfwmodules(void) {
  std::string todo = modules_to_change(fw_modules, true);
  return todo.empty() ? 0 : insmod(todo.c_str());
}

std::string build_restore_text(void) {
  compute_fw_values();
  restore_text_begin();
  build_mangle_section();

  plain_line("*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n\n"
             ":upnp - [0:0]");
  if (fw.wan_up) {
    build_nat_prerouting();
    build_nat_postrouting();
  } else {
    dns_redirect_rules(nullptr);
    notrack_rule();
  }
  test_line("nat");
  plain_line("COMMIT");

  plain_line("*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n");
  declare_filter_chains();
  if (fw.wan_up) {
    if (nvram_invmatch("filter", "off") && fw.gateway) {
      build_input_chain();
      for (int i = 0; i < 2; i++)
        if (nvram_nmatch("1", "wl%d_br1_enable", i) && !nvram_nmatch("1", "wl%d_br1_nat", i) &&
            !nvram_match("wl_br1_nat", "2"))
          chain_rule("OUTPUT -o br1 -j %s", fw.accept.c_str());
      bridge_rules(fw.wan_if, "OUTPUT", false);
    } else {
      management_port_rules();
    }
    build_forward_chain();
  } else {
    secondary_input_rules();
  }
  if (fw.log_level > 0) log_chain_rules();
  test_line("filter");
  plain_line("COMMIT");
  return restore_text();
}

int start_firewall(void) {
  // Registered before the wait: a build that begins after this point reads
  // the settings this caller wants applied.
  unsigned long request = firewall_request();
  if (!take_firewall_lock()) return -1;
  unsigned long build;
  if (firewall_request_done(request, &build)) {
    release_firewall_lock();
    return 0;
  }
  remove_dead_build_files();
  if (nvram_invmatch("sfe", "0")) stop_sfe();
  run_user_scripts(".prewall");
  start_loadfwmodules();
  // Reading these files is what flushes the connection tracking table.
  file_to_string("/proc/net/ip_conntrack_flush");
  file_to_string("/proc/sys/net/netfilter/nf_conntrack_flush");
  writeproc("/proc/net/arp_spoofing_enable", nvram_matchi("arp_spoofing", 1) ? "1" : "0");
  writeint("/sys/fast_classifier/skip_to_bridge_ingress", 1);
  for (const sysnet &s : sysnet_defaults) writeprocsysnet(s.path, nvram_default_get(s.key, s.def));

  std::string text = build_restore_text();
  if (write_file_atomic("/tmp/.ipt", text, 0644))
    ost_loginfo("firewall", "cannot write /tmp/.ipt: %s", strerror(errno));
  if (test_text_only()) {
    release_firewall_lock();
    return 0;
  }
  fw_load result = swap_rule_set(text, raw_section());
  firewall_build_done(build, result == fw_load::loaded);
  if (result != fw_load::loaded) {
    // The rules that scripts add on top of a set would land on the kept
    // one (twice) or open the closed one.
    finish_firewall_build(result);
    return -1;
  }

  if (nvram_invmatch("ipv6_enable", "0")) build_ipv6_rules();

  run_user_scripts(".firewall");
  write_script_text("rc_firewall");
  if (f_exists("/tmp/.rc_firewall")) {
    setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin", 1);
    eval_va("/tmp/.rc_firewall", nullptr);
  }
  finish_firewall_build(result);
  return 0;
}

// The steps after the rule set, for whatever is in force.
void finish_firewall_build(fw_load result) {
  start_wanup();
  if (result == fw_load::failed)
    ost_loginfo("firewall", "error: no rule set in force, forwarding left as it is");
  else if (writeprocsysnet("ipv4/ip_forward", "1"))
    perror("/proc/sys/net/ipv4/ip_forward");
  if (nvram_matchi("ipv6_enable", 1))
    writeprocsysnet("ipv6/conf/all/forwarding", nvram_default_get("net.ipv6.conf.all.forwarding", "1"));

  if (nvram_matchi("wd_enable", 1)) {
    stop_wifidog();
    start_wifidog();
  }
  if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
    stop_chilli();
    start_chilli();
  }
  if (nvram_matchi("openvpncl_enable", 1)) eval_va("/tmp/openvpncl_fw.sh", nullptr);
  if (nvram_matchi("openvpn_enable", 1)) eval_va("/tmp/openvpnsrv_fw.sh", nullptr);
  if (nvram_matchi("pppoeserver_enabled", 1)) {
    stop_pppoeserver();
    start_pppoeserver();
  }
  start_sfe();
  stop_splashd();
  start_splashd();
  start_sysctl_config();
  eval_va("wrtbwmon", "setup", "/tmp/bw.db", nullptr);
  start_qos();
  release_firewall_lock();
}

namespace {

// The stop's steps other than the tables.
void stop_firewall_services(void) {
  stop_qos();
  if (nvram_invmatch("sfe", "0")) stop_sfe();
  for (const char *m : {"ipt_webstr", "ipt_layer7", "xt_layer7", "ipt_ipp2p", "xt_ipp2p"}) unload_modules(m);
  if (nvram_invmatchi("apd_enable", 0)) unload_modules("ipt_mark xt_mark");
  if (nvram_invmatchi("apd_enable", 0)) unload_modules("ipt_mac xt_mac");

  char face[32];
  std::string wan = safe_get_wan_face(face, sizeof(face));
  if (parse_ifname(wan)) {
    std::vector<one_to_one> entries = parse_forward_ip(nvram_safe_get("forward_ip"));
    for (size_t n = 0; n < entries.size(); n++) {
      std::string alias = wan + ":" + std::to_string(n);
      ifconfig_alias(alias.c_str(), nullptr, nullptr);
    }
  }
  start_sfe();
}

}  // namespace

// A stop leaves the closed set, not empty tables: a stopped firewall never
// opens the router.
int stop_firewall(void) {
  if (!take_firewall_lock()) return -1;
  remove_dead_build_files();
  stop_firewall_services();
  compute_fw_values();
  close_firewall();
  release_firewall_lock();
  eval_va("wrtbwmon", "setup", "/tmp/bw.db", nullptr);
  return 0;
}

// The stop half keeps the rules in force: the start swaps the new set in
// only once it is accepted. Registered before the wait like a start: when a
// whole build began after this point, it applied these settings and
// restarted what the stop half stops, so a burst of restarts costs about
// one.
int restart_firewall(void) {
  unsigned long request = firewall_request();
  if (!take_firewall_lock()) return -1;
  unsigned long build;
  if (firewall_request_done(request, &build)) {
    release_firewall_lock();
    return 0;
  }
  remove_dead_build_files();
  stop_firewall_services();
  eval_va("wrtbwmon", "setup", "/tmp/bw.db", nullptr);
  // Still held: no other build runs between the halves, so the waiters
  // registered meanwhile are all covered by this one.
  return start_firewall();
}
