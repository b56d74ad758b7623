// Inside the packet filter: the restore-file writers, the values every rule
// builder shares for one build, the typed list entries and the builders.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

#define FW_PRINTF(a, b) __attribute__((format(printf, a, b)))

// --- the restore file ---------------------------------------------------
// The text of this build, built in memory; restore_text_begin empties it.
void restore_text_begin(void);
const std::string &restore_text(void);

void plain_line(const char *fmt, ...) FW_PRINTF(1, 2);
void prerouting_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void postrouting_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void postrouting_insert(const char *fmt, ...) FW_PRINTF(1, 2);
void forward_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void input_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void upnp_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void chain_rule(const char *fmt, ...) FW_PRINTF(1, 2);

// While one lives, the lines written (deferred ones too) come from this
// setting and entry: a line the tool refuses is reported with them.
class fw_origin {
 public:
  fw_origin(const char *setting, std::string_view entry);
  ~fw_origin();
  fw_origin(const fw_origin &) = delete;
  fw_origin &operator=(const fw_origin &) = delete;

 private:
  int prev_;
};
// `setting "entry"` of line n (from 1) of the text, "" for the program's own.
std::string origin_of_line(size_t n);

// Filter-table lines that the nat builders produce before the filter
// section exists; written at a fixed point of the FORWARD chain.
void defer_forward_start(void);
void defer_forward_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void write_deferred_forward(void);

// --- loading ----------------------------------------------------------------
// text less the lines of the router's own extensions that this kernel
// lacks, each missing extension logged once; from gets the text's line
// number (from 1) of each line kept.
std::string loadable_text(const std::string &text, std::vector<size_t> *from);
// Nothing new in from outside the LAN, the LAN reaches the router and,
// with_wan, the WAN, with NAT out of the WAN when it is on.
std::string closed_rule_set(bool with_wan);
// The closed set without the WAN, and an empty raw table, in place of the
// rules in force: what a stop leaves.
bool close_firewall(void);
enum class fw_load {
  loaded,  // the new set is in force
  kept,    // refused; the rules in force before stay
  closed,  // refused with none ever accepted: the closed set is in force
  failed,  // nothing could be loaded
};
// Checks the loadable part of text (with raw, a raw-table section, after
// it) and swaps it in for the rules in force.
fw_load swap_rule_set(const std::string &text, const std::string &raw);

// --- the lock and the build state ----------------------------------------
// /tmp/.fw_lock, shared with the access-restriction switch: false when a
// live holder kept it past the bounded wait (logged).
bool take_firewall_lock(void);
void release_firewall_lock(void);
// A start registers its request before the lock; holding the lock it asks
// whether a build that began after the request has finished (then it has
// nothing to do), else gets the number this build covers.
unsigned long firewall_request(void);
bool firewall_request_done(unsigned long request, unsigned long *build);
void firewall_build_done(unsigned long build, bool accepted);
bool rule_set_ever_accepted(void);
// Under the lock: the temporary files of builds that died.
void remove_dead_build_files(void);

// --- values shared by one build -----------------------------------------
struct fw_values {
  int log_level = 0;
  std::string drop = "DROP";
  std::string accept = "ACCEPT";
  std::string reject = "REJECT --reject-with tcp-reset";
  std::string lan_if, wan_if, wan_addr, lan_prefix;
  std::vector<std::string> if_list;  // only names that are valid interface names
  // The LAN's own identity; lan_ok when all three parsed, else every rule
  // naming the LAN is left out.
  std::string lan_ip, lan_mask;
  int lan_bits = 0;
  bool lan_ok = false;
  int web_filter_bits = 0;
  bool dmz_on = false, remote_web = false, remote_ssh = false, remote_telnet = false;
  bool gateway = false;
  bool wan_up = false;  // wanactive(wan_addr)
  bool nat_on = false;  // br0_nat not 0
  // The raw table's NOTRACK rule after this build: -1 left as it is, 0
  // absent, 1 present.
  int raw_notrack = -1;
};
extern fw_values fw;
extern int web_lan_port;

// Fills fw from the settings (step 8 and 9 of the build).
void compute_fw_values(void);
// The whole restore text of the build from the settings (fw filled too).
std::string build_restore_text(void);
// The post-restore steps of a build, then the lock's release.
void finish_firewall_build(fw_load result);
// insmod / rmmod of the modules of a blank-separated list that are not
// loaded / are loaded (/proc/modules).
void load_modules(const char *list);
void unload_modules(const char *list);

// --- field checks ---------------------------------------------------------
bool valid_ipv4_net(std::string_view s);  // a.b.c.d or a.b.c.d/n
// The refusal line of a setting or list entry, under the firewall's tag.
void log_skipped(const char *setting, std::string_view entry, const char *why);
std::string setting_text(const char *key);
// The setting's value when parse (one of the value parsers) accepts it,
// else "" and a refusal line naming the setting.
template <typename Parse>
std::string checked_setting(const char *key, Parse parse) {
  std::string v = setting_text(key);
  if (v.empty() || parse(v)) return v;
  log_skipped(key, v, "invalid value");
  return "";
}

// --- typed list entries ---------------------------------------------------
enum class fw_proto { tcp, udp, both };

// Each entry keeps its text, to name it when a rule of it is refused.
struct spec_forward {  // forward_spec
  std::string text;
  bool on;
  fw_proto proto;
  std::string ext_port, lan_addr, lan_port, source;
};
struct range_forward {  // forward_port
  std::string text;
  bool on;
  fw_proto proto;
  std::string first, last, target;  // target already completed with lan_prefix
};
struct one_to_one {  // forward_ip
  std::string text;
  bool on;
  std::string pub, priv;
};
struct port_trigger {
  std::string text;
  bool on;
  fw_proto proto;
  std::string first, last, rel_first, rel_last;
};
struct upnp_map {  // forward_port0..49
  bool on;
  fw_proto proto;
  std::string ext_port, int_port;
  int octet;
};
struct nat_route {  // static_route entries with the NAT flag
  std::string text;
  std::string net;
  int bits;
};
struct filter_port {
  std::string text;
  fw_proto proto;
  std::string first, last;
};

std::vector<spec_forward> parse_forward_spec(const char *value);
std::vector<range_forward> parse_forward_port(const char *value, const std::string &lan_prefix);
// Also returns entries with fewer fields as absent (they do not count).
std::vector<one_to_one> parse_forward_ip(const char *value);
std::vector<port_trigger> parse_port_trigger(const char *value);
bool parse_upnp_map(const char *key, const char *value, upnp_map *out);
std::vector<nat_route> parse_nat_routes(const char *value);
std::vector<filter_port> parse_filter_port(const char *value);
// Words of a list that are valid interface names, at most maxlen long.
std::vector<std::string> parse_ifname_list(const char *setting, const char *value);

// --- builders -------------------------------------------------------------
void build_mangle_section(void);
void build_nat_prerouting(void);
void build_nat_postrouting(void);
void dns_redirect_rules(const char *skip);
void notrack_rule(void);
void one_to_one_nat_rules(int mode, const std::string &wan);
void trigger_chain_rules(void);
std::string range_to_cidr(const char *first, const char *last);

void declare_filter_chains(void);
void build_input_chain(void);
void secondary_input_rules(void);
void management_port_rules(void);
void bridge_rules(const std::string &iface, const char *chain, bool forward_mode);
void build_forward_chain(void);
void log_chain_rules(void);

// Secondary interfaces of the build (if_list less wan_if and lan_ifname).
std::vector<std::string> secondary_ifaces(const std::string &skip_wan);
bool unbridged(const std::string &ifname);

// --- access restrictions --------------------------------------------------
// A schedule cron can read: "H:M H:M days", hours 0-23, minutes 0-59, days
// a comma list of 0-6 and ranges a-b (a <= b).
struct fw_schedule {
  int start_h, start_m, end_h, end_m;
  std::string days;
};
std::optional<fw_schedule> parse_schedule(std::string_view tod);
bool day_in_list(std::string_view days, int wday);
// 0 no schedule or not in force at hhmm on wday, 1 always, 2 in force.
int schedule_state_at(std::string_view tod, int hhmm, int wday);
// The same at the local time now.
int schedule_state_now(std::string_view tod);
int schedule_state(int rule);
// The rule's two cron lines.
std::string cron_lines(int rule, const fw_schedule &s);
// A web host or URL word the string match takes as one argument.
bool web_word_ok(std::string_view word);
// /tmp/.rule with field rule set to 1 (add) or 0; nullopt when old holds
// no field.
std::optional<std::string> rule_file_update(std::string_view old, int rule, bool add);
// add: the jump of the rule at the head of lan2wan, else none; under the
// firewall lock, with /tmp/.rule updated.
int filter_switch(bool add, int rule);
