// Shared by the shaper's start and the classification rules.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The words of each "|"-ended record of a svqos_* list, in order. The walk
// ends at the first record with fewer than min words (as a reader that
// needs all its fields would stop there).
std::vector<std::vector<std::string_view>> qos_records(std::string_view list, size_t min);

// One svqos_svcs record with its fields checked: a plain service name, a
// kind of letters and digits, a port or "first:last" (empty for "0": no
// port rules), a priority level.
struct qos_service {
  std::string name, kind, ports;
  int level;
};
std::optional<qos_service> parse_qos_service(const std::vector<std::string_view> &rec);
// The four integers of a client record at rec[from..from+3]: rates in
// kbit/s (0 to 10 Gbit/s) and a priority level (0 or one of the classes).
std::optional<std::vector<int>> parse_client_ints(const std::vector<std::string_view> &rec, size_t from,
                                                  const char *setting);
// A plain name: letters, digits, "._+-", at most 31 characters.
bool is_plain_name(std::string_view s);

// The WAN device to shape, nullopt when it is "br0", empty or not a valid
// interface name (logged).
std::optional<std::string> qos_wan_device(void);
bool ipv6_on(void);
// A mangle rule deleted, then appended (both families for replace_both),
// so repeated starts leave one copy.
void replace_rule(bool v6, const std::vector<std::string> &rule);
void replace_both(const std::vector<std::string> &rule);
int count_wet_interfaces(void);
// Interfaces taken down while the bridged devices' rules went in; brought
// up again by restore_downed_interfaces.
extern std::vector<std::string> downed_interfaces;
void restore_downed_interfaces(void);
bool is_mac80211(const std::string &ifname);

void build_qos_rules(void);
void build_client_rules(const std::string &unclassified, bool lan_mode);

