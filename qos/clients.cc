// The per-client classes and marks: MAC clients, then IP clients, then
// devices, numbered 210, 220, ... in that order.
// Reads: svqos_macs, svqos_ips, svqos_devs, svqos_svcs, ipv6_enable and
// "<dev>_bridged". Writes /tmp/aqos_macs and /tmp/aqos_ips; adds the
// FILTER_<dev>_IN/OUT chains and the IMQ rules of bridged devices.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/filters.h"
#include "platform/iface.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/qos.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "qos/qos_internal.h"

namespace {

using W = std::vector<std::string>;


// Turns the MAC, IP and device lists into shaper classes and mangle rules, working in the
// FILTER_IN and FILTER_OUT chains that the caller has just emptied. One counter runs through all
// three lists; the client numbered c gets its classes first, then its service rules, then a
// catch-all mark for class c + 3. Devices take three passes over one vector, because their chains
// must exist before rules fill them and the closing RETURN must come last. A refused record still
// uses up its number, so the clients after it keep theirs.
std::vector<qos_service> services(void) {
  std::vector<qos_service> out;
  for (const auto &rec : qos_records(nvram_safe_get("svqos_svcs"), 4))
    if (auto s = parse_qos_service(rec)) out.push_back(*s);
  return out;
}

// Checks both halves but returns the text unchanged, slash included, because it is used as is in
// iptables arguments and in the client file. Without a slash, the find result npos makes substr
// take the whole text as the host and the prefix test is skipped.
std::optional<std::string> client_address(std::string_view text) {
  size_t slash = text.find('/');
  std::string_view host = text.substr(0, slash);
  if (!parse_ipv4(host)) return std::nullopt;
  if (slash != std::string_view::npos && !parse_prefix(text.substr(slash + 1), 32)) return std::nullopt;
  return std::string(text);
}

// ints holds what parse_client_ints returned: three rates at 0 to 2 and the priority level at 3.
struct device_record {
  std::string dev;
  std::vector<int> ints;
  std::string filter;  // empty: none
  bool bridged = false;
};

// The service rules of a device whose record names a filter: the filter's
// protocol and ports at the record's level (integer 4), into both of the
// device's chains. A name the filter list lacks gives no rule, logged.
void device_filter_rules(const device_record &d, unsigned base) {
  const std::vector<filter_record> list = get_filters_list();
  auto f = std::find_if(list.begin(), list.end(), [&](const filter_record &r) { return r.name == d.filter; });
  // The protocol number is range-checked before the cast, so svc_kind_name is not handed a value
  // above the last kind.
  if (f == list.end() || f->proto < 0 || f->proto > static_cast<int>(svc_kind::risk)) {
    log_refused("qos", "svqos_devs", d.filter, "no such filter");
    return;
  }
  const std::string kind(svc_kind_name(static_cast<svc_kind>(f->proto)));
  // Filters matched by name carry no ports (0:0): no port rules.
  std::string ports;
  // Both ends are written even for one port: 53 and 53 give "53:53", while 80 and 443 give
  // "80:443".
  if (f->first || f->last) ports = std::to_string(f->first) + ":" + std::to_string(f->last);
  for (const char *dir : {"_IN", "_OUT"}) {
    const std::string chain = "FILTER_" + d.dev + dir;
    add_client_dev_srvfilter(d.filter.c_str(), kind.c_str(), ports.c_str(), d.ints[3], base, chain.c_str(), ipv6_on());
  }
}

}  // namespace

// Must run after the shared chains are flushed and before the general service jump is appended, so
// that a client's own mark is tried first. unclassified is the mark match for packets that have no
// class yet.
void build_client_rules(const std::string &unclassified, bool lan_mode) {
  std::string macs_file, ips_file;
  const std::vector<qos_service> svcs = services();
  insmod("xt_physdev");
  unsigned base = 210;
  char mark[32];

  for (const auto &rec : qos_records(nvram_safe_get("svqos_macs"), 6)) {
    // The number is taken before any check. If the first of two MAC records is refused, the second
    // still gets 220 and mark class 223, and the first IP client gets 230.
    const unsigned c = base;
    base += 10;
    auto mac = parse_mac(rec[0]);
    if (!mac) {
      log_refused("qos", "svqos_macs", rec[0], "not a MAC address");
      continue;
    }
    // Field 3 is passed over: the four integers of a MAC record are fields 1, 2, 4 and 5, gathered
    // here into a list that starts at 0.
    auto ints = parse_client_ints({rec[1], rec[2], rec[4], rec[5]}, 0, "svqos_macs");
    if (!ints) continue;
    // Seventeen characters of colon-separated MAC text plus the terminator.
    char text[18];
    ether_etoa(mac->data(), text);
    // The address is listed before the classes are added, so it stays in the file even when
    // add_client_classes fails.
    macs_file += std::string(text) + "\n";
    if (!add_client_classes(c, (*ints)[0], (*ints)[1], (*ints)[2], (*ints)[3])) continue;
    for (const qos_service &s : svcs)
      add_client_mac_srvfilter(s.name.c_str(), s.kind.c_str(), s.ports.c_str(), s.level, c, text, ipv6_on());
    qos_nfmark(mark, sizeof mark, c + 3);
    // Only FILTER_IN gets this rule, because the source MAC can be matched only on the receiving
    // side, and that chain is entered from PREROUTING. The mark test leaves packets that already
    // have a class alone.
    W rule = {"-A", "FILTER_IN", "-m", "mac", "--mac-source", text, "-m", "mark", "--mark", unclassified,
              "-j", "MARK", "--set-mark", mark};
    qos_mangle(false, rule);
    if (ipv6_on()) qos_mangle(true, rule);
  }

  for (const auto &rec : qos_records(nvram_safe_get("svqos_ips"), 5)) {
    const unsigned c = base;
    base += 10;
    auto addr = client_address(rec[0]);
    if (!addr) {
      log_refused("qos", "svqos_ips", rec[0], "not an IPv4 address or network");
      continue;
    }
    auto ints = parse_client_ints(rec, 1, "svqos_ips");
    if (!ints) continue;
    ips_file += *addr + "\n";
    if (!add_client_classes(c, (*ints)[0], (*ints)[1], (*ints)[2], (*ints)[3])) continue;
    for (const qos_service &s : svcs)
      add_client_ip_srvfilter(s.name.c_str(), s.kind.c_str(), s.ports.c_str(), s.level, c, addr->c_str());
    qos_nfmark(mark, sizeof mark, c + 3);
    // Four rules per client, since its address may be source or destination in either chain. They
    // are IPv4 only, as client_address accepts nothing else.
    for (const char *chain : {"FILTER_OUT", "FILTER_IN"})
      for (const char *dir : {"-s", "-d"})
        qos_mangle(false, {"-A", chain, dir, *addr, "-m", "mark", "--mark", unclassified, "-j", "MARK", "--set-mark",
                           mark});
  }

  // Devices: the chains and hooks first, then the classes and rules, then
  // the device marks.
  std::vector<std::optional<device_record>> devs;
  for (const auto &rec : qos_records(nvram_safe_get("svqos_devs"), 5)) {
    auto name = parse_ifname(rec[0]);
    auto ints = name ? parse_client_ints(rec, 1, "svqos_devs") : std::nullopt;
    // The sixth field is optional: a record with five fields, or with "none" there, has no filter
    // and gets the service list instead.
    std::string filter = rec.size() > 5 && rec[5] != "none" ? std::string(rec[5]) : "";
    if (!name) log_refused("qos", "svqos_devs", rec[0], "not an interface name");
    if (!filter.empty() && !is_plain_name(filter)) {
      log_refused("qos", "svqos_devs", filter, "not a filter name");
      ints.reset();
    }
    // A null entry holds the refused record's place, so the second pass still advances the number
    // for it. The limit of 15 is the longest Linux interface name; with it "FILTER_" and "_OUT"
    // make a chain name of 26 characters, within what iptables takes.
    if (!name || !ints || name->size() > 15) {
      devs.emplace_back(std::nullopt);
      continue;
    }
    device_record d{*name, *ints, filter, nvram_nmatch("1", "%s_bridged", name->c_str()) != 0};
    const std::string in = "FILTER_" + d.dev + "_IN", out = "FILTER_" + d.dev + "_OUT";
    for (bool v6 : {false, true}) {
      if (v6 && !ipv6_on()) continue;
      // iptables deletes a chain only when it is empty and nothing jumps to it. The flush here
      // does the first; the caller's earlier flush of FILTER_IN and FILTER_OUT removed the old
      // jumps.
      for (const std::string &c : {in, out})
        for (const char *op : {"-F", "-X", "-N"}) qos_mangle(v6, {op, c});
    }
    if (lan_mode && d.bridged) {
      // mac80211 devices stay up but are listed too, so the restore step still sets the routes
      // again when they are the only entries. The search keeps a device named by two records from
      // being listed twice.
      if (!is_mac80211(d.dev)) argv_builder("ip").add("link", "set", "dev", d.dev, "down").run("/dev/null");
      if (std::find(downed_interfaces.begin(), downed_interfaces.end(), d.dev) == downed_interfaces.end())
        downed_interfaces.push_back(d.dev);
    }
    if (lan_mode) {
      // For a bridge port, -i would see the bridge rather than the port, so the port is matched
      // with physdev.
      const W in_match = d.bridged ? W{"-m", "physdev", "--physdev-in", d.dev} : W{"-i", d.dev};
      for (const char *chain : {"INPUT", "FORWARD"}) {
        W rule = {chain};
        rule.insert(rule.end(), in_match.begin(), in_match.end());
        rule.insert(rule.end(), {"-j", "IMQ", "--todev", "0"});
        replace_both(rule);
      }
    }
    if (d.bridged) {
      replace_both({"FILTER_IN", "-m", "physdev", "--physdev-in", d.dev, "-j", in});
      // Without --physdev-is-bridged the output port cannot be matched here: for routed packets in
      // POSTROUTING the bridge has not chosen a port yet.
      replace_both({"FILTER_OUT", "-m", "physdev", "--physdev-is-bridged", "--physdev-out", d.dev, "-j", out});
    } else {
      replace_both({"FILTER_IN", "-i", d.dev, "-j", in});
      replace_both({"FILTER_OUT", "-o", d.dev, "-j", out});
    }
    devs.emplace_back(std::move(d));
  }

  // Runs parallel to devs, index for index; 0 marks a device whose classes could not be added.
  std::vector<unsigned> dev_class;
  for (const auto &d : devs) {
    const unsigned c = base;
    base += 10;
    dev_class.push_back(c);
    if (!d) continue;
    if (!add_client_classes(c, d->ints[0], d->ints[1], d->ints[2], d->ints[3])) {
      dev_class.back() = 0;
      continue;
    }
    const std::string in = "FILTER_" + d->dev + "_IN", out = "FILTER_" + d->dev + "_OUT";
    // A named filter replaces the service list for this device, and the last pass then adds no
    // catch-all mark, so the traffic the filter does not match stays unclassified.
    if (!d->filter.empty()) {
      device_filter_rules(*d, c);
    } else {
      for (const qos_service &s : svcs)
        for (const std::string &chain : {in, out})
          add_client_dev_srvfilter(s.name.c_str(), s.kind.c_str(), s.ports.c_str(), s.level, c, chain.c_str(),
                                   ipv6_on());
    }
  }

  // The catch-all mark comes after all the service rules and RETURN after that, since a rule
  // placed behind RETURN would not be reached. A device without classes still gets RETURN, because
  // its chains are already hooked in.
  for (size_t i = 0; i < devs.size(); i++) {
    if (!devs[i]) continue;
    const std::string in = "FILTER_" + devs[i]->dev + "_IN", out = "FILTER_" + devs[i]->dev + "_OUT";
    if (devs[i]->filter.empty() && dev_class[i]) {
      qos_nfmark(mark, sizeof mark, dev_class[i] + 3);
      for (const std::string &chain : {in, out})
        replace_both({chain, "-m", "mark", "--mark", unclassified, "-j", "MARK", "--set-mark", mark});
    }
    for (const std::string &chain : {in, out}) replace_both({chain, "-j", "RETURN"});
  }

  // Both files are written even when empty, so clients from an earlier start do not linger in
  // them.
  for (const auto &[path, text] : {std::pair{"/tmp/aqos_macs", &macs_file}, std::pair{"/tmp/aqos_ips", &ips_file}})
    if (write_file_atomic(path, *text, 0644)) ost_loginfo("qos", "cannot write %s", path);
}
