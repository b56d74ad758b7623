// Inside the packet filter: the restore-file writers, the values every rule
// builder shares for one build, the typed list entries and the builders.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.h"

#define FW_PRINTF(a, b) __attribute__((format(printf, a, b)))

// --- the restore file ---------------------------------------------------
// The file being written by this build, or none: a writer without one drops
// its line, as a line that cannot be appended is dropped.
bool restore_file_open(const char *path);
void restore_file_close(void);

void plain_line(const char *fmt, ...) FW_PRINTF(1, 2);
void prerouting_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void postrouting_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void postrouting_insert(const char *fmt, ...) FW_PRINTF(1, 2);
void forward_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void input_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void upnp_rule(const char *fmt, ...) FW_PRINTF(1, 2);
void chain_rule(const char *fmt, ...) FW_PRINTF(1, 2);

// Filter-table lines that the nat builders produce before the filter
// section exists; written at a fixed point of the FORWARD chain.
void defer_forward_start(void);
void defer_forward_rule(const char *fmt, ...) FW_PRINTF(1, 2);
std::string take_deferred_forward(void);

// Checks the written file, then loads it; a file that fails either leaves
// the rules in force. 0 when loaded.
int load_restore_file(const char *path);

// /tmp/.fw_lock, shared with the access-restriction switch.
void take_firewall_lock(void);
void release_firewall_lock(void);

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
};
extern fw_values fw;
extern int web_lan_port;

// Fills fw from the settings (step 8 and 9 of the build).
void compute_fw_values(void);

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

struct spec_forward {  // forward_spec
  bool on;
  fw_proto proto;
  std::string ext_port, lan_addr, lan_port, source;
};
struct range_forward {  // forward_port
  bool on;
  fw_proto proto;
  std::string first, last, target;  // target already completed with lan_prefix
};
struct one_to_one {  // forward_ip
  bool on;
  std::string pub, priv;
};
struct port_trigger {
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
  std::string net;
  int bits;
};
struct filter_port {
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
