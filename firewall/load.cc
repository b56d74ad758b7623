// Loading a build's rule set: the rules of the router's own netfilter
// extensions that this kernel lacks are left out (one log line per
// extension), the rest is checked while the rules in force stay, and only
// an accepted set replaces them, every table in one iptables-restore call.
// A set refused while none was ever accepted gives way to a closed set.
// Reads no settings. Runs iptables-restore --test, iptables-save and
// iptables-restore; reads /proc/net/ip_tables_targets and _matches; writes
// /tmp/.ipt.<pid> and its ".msg" and ".old" beside it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/fw_rules.h"
#include "platform/value.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"

namespace {

enum class ext_kind { target, match, option };
struct extension {
  const char *name;
  ext_kind kind;  // "-j NAME", "-m NAME", or an option word of match `of`
  const char *feature;
  const char *of = nullptr;
};
constexpr extension router_extensions[] = {
    {"TRIGGER", ext_kind::target, "port triggers"},
    {"IMQ", ext_kind::target, "proxy traffic shaping"},
    {"webstr", ext_kind::match, "web content filter"},
    {"layer7", ext_kind::match, "layer 7 filters"},
    {"ipp2p", ext_kind::match, "peer-to-peer filters"},
    {"ndpi", ext_kind::match, "nDPI filters"},
    {"--mac-destination", ext_kind::option, "destination MAC filters", "mac"},
};

bool uses(std::string_view line, const extension &x) {
  std::string word = x.kind == ext_kind::target ? std::string("-j ") + x.name
                     : x.kind == ext_kind::match ? std::string("-m ") + x.name
                                                 : std::string(x.name);
  for (size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1)) {
    size_t end = at + word.size();
    if ((at == 0 || line[at - 1] == ' ') && (end == line.size() || line[end] == ' ')) return true;
  }
  return false;
}

// The kernel's registered extensions, one name a line; an option, from
// the help of the tool's match.
bool kernel_has(const extension &x) {
  if (x.kind == ext_kind::option) {
    std::string out = "/tmp/.ipt." + std::to_string(getpid()) + ".help";
    argv_builder("iptables").add("-m", x.of, "--help").run(out.c_str());
    std::string help = file_to_string(out.c_str());
    unlink(out.c_str());
    return help.find(x.name) != std::string::npos;
  }
  std::string list =
      file_to_string(x.kind == ext_kind::target ? "/proc/net/ip_tables_targets" : "/proc/net/ip_tables_matches");
  for (size_t p = 0; p < list.size();) {
    size_t e = list.find('\n', p);
    if (e == std::string::npos) e = list.size();
    if (std::string_view(list).substr(p, e - p) == x.name) return true;
    p = e + 1;
  }
  return false;
}

// Files of this build, removed on every way out.
struct build_files {
  std::string load, msg, old;
  build_files() {
    std::string base = "/tmp/.ipt." + std::to_string(getpid());
    load = base;
    msg = base + ".msg";
    old = base + ".old";
  }
  ~build_files() {
    unlink(load.c_str());
    unlink(msg.c_str());
    unlink(old.c_str());
  }
};

std::string line_at(const std::string &text, size_t n) {
  size_t pos = 0;
  for (size_t i = 1; i < n; i++) {
    pos = text.find('\n', pos);
    if (pos == std::string::npos) return "";
    pos++;
  }
  if (pos >= text.size()) return "";
  return text.substr(pos, text.find('\n', pos) - pos);
}

// The tool's message on one line, with the refused line and where it came
// from: "line 14 failed" (older tools) or "Error occurred at line: 14".
std::string explain(const build_files &f, const std::string &loaded, const std::vector<size_t> &from) {
  std::string msg = file_to_string(f.msg.c_str());
  for (char &c : msg)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  size_t tip = msg.find("Try `iptables-restore -h'");
  if (tip != std::string::npos) msg.resize(tip);
  while (!msg.empty() && msg.back() == ' ') msg.pop_back();
  if (msg.empty()) msg = "no message";
  size_t at = msg.rfind("line");
  if (at == std::string::npos) return msg;
  size_t digits = msg.find_first_not_of(": ", at + 4);
  if (digits == std::string::npos) return msg;
  size_t end = msg.find_first_not_of("0123456789", digits);
  auto line_no = parse_int(std::string_view(msg).substr(digits, end == std::string::npos ? end : end - digits), 1,
                           0x7fffffff);
  if (!line_no) return msg;
  long n = static_cast<long>(*line_no);
  msg += " [line " + std::to_string(n) + ": " + line_at(loaded, n) + "]";
  size_t text_line = static_cast<size_t>(n) <= from.size() ? from[n - 1] : 0;
  std::string origin = origin_of_line(text_line);
  msg += origin.empty() ? " from the firewall's own rules" : " from " + origin;
  return msg;
}

bool has_table(const std::string &text, const char *table) {
  std::string head = std::string("*") + table + "\n";
  return text.starts_with(head) || text.find("\n" + head) != std::string::npos;
}

int restore(const std::string &path, const char *out) {
  return argv_builder("iptables-restore").add(path).run(out);
}

}  // namespace

std::string loadable_text(const std::string &text, std::vector<size_t> *from) {
  bool checked[std::size(router_extensions)] = {};
  bool missing[std::size(router_extensions)] = {};
  std::string out;
  out.reserve(text.size());
  from->clear();
  size_t n = 0;
  for (size_t p = 0; p < text.size();) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size() - 1;
    std::string_view line(text.data() + p, e - p);
    n++;
    bool keep = true;
    for (size_t i = 0; i < std::size(router_extensions) && keep; i++) {
      const extension &x = router_extensions[i];
      if (!uses(line, x)) continue;
      if (!checked[i]) {
        checked[i] = true;
        missing[i] = !kernel_has(x);
        if (missing[i])
          ost_loginfo("firewall", "%s unavailable: no %s %s", x.feature, x.name,
                      x.kind == ext_kind::target ? "target" : x.kind == ext_kind::match ? "match" : "option");
      }
      keep = !missing[i];
    }
    if (keep) {
      out.append(text, p, e + 1 - p);
      from->push_back(n);
    }
    p = e + 1;
  }
  return out;
}

std::string closed_rule_set(bool with_wan) {
  std::string t = "*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n"
                  "*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n";
  bool lan = !fw.lan_if.empty();
  if (with_wan && fw.gateway && fw.wan_up && !fw.wan_if.empty() && fw.lan_ok && fw.nat_on)
    t += "-A POSTROUTING -s " + fw.lan_ip + "/" + std::to_string(fw.lan_bits) + " -o " + fw.wan_if +
         " -j SNAT --to-source " + fw.wan_addr + "\n";
  t += "COMMIT\n*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n"
       "-A INPUT -i lo -j ACCEPT\n-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
  if (lan) t += "-A INPUT -i " + fw.lan_if + " -j ACCEPT\n";
  t += "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT\n";
  if (lan && with_wan) t += "-A FORWARD -i " + fw.lan_if + " -j ACCEPT\n";
  t += "COMMIT\n";
  return t;
}

fw_load swap_rule_set(const std::string &text, const std::string &raw) {
  std::vector<size_t> from;
  std::string loaded = loadable_text(text, &from);
  loaded += raw;
  build_files f;
  bool accepted_before = rule_set_ever_accepted();

  // old_intact: the rules in force before this load are in force again.
  auto refused = [&](const char *stage, bool old_intact) {
    std::string why = explain(f, loaded, from);
    if (accepted_before && old_intact) {
      ost_loginfo("firewall", "error: rule set %s, rules in force kept: %s", stage, why.c_str());
      return fw_load::kept;
    }
    std::string closed = closed_rule_set(true);
    if (write_file_atomic(f.load.c_str(), closed, 0600) == 0 && restore(f.load, "/dev/null") == 0) {
      ost_loginfo("firewall", "error: rule set %s, closed rule set loaded: %s", stage, why.c_str());
      return fw_load::closed;
    }
    ost_loginfo("firewall", "error: rule set %s and the closed rule set not loaded: %s", stage, why.c_str());
    return fw_load::failed;
  };

  if (write_file_atomic(f.load.c_str(), loaded, 0600)) {
    ost_loginfo("firewall", "error: cannot write %s: %s", f.load.c_str(), strerror(errno));
    return accepted_before ? fw_load::kept : fw_load::failed;
  }
  if (argv_builder("iptables-restore").add("--test", f.load).run(f.msg.c_str()) != 0)
    return refused("refused", true);

  // Tables are committed one by one, and the kernel may still refuse a rule
  // the check took: what is in force now is kept to put back.
  bool saved = argv_builder("iptables-save").run(f.old.c_str()) == 0;
  if (restore(f.load, f.msg.c_str()) == 0) {
    return fw_load::loaded;
  }
  if (saved) {
    std::string old = file_to_string(f.old.c_str());
    for (const char *t : {"raw", "mangle", "nat", "filter"})
      if (has_table(loaded, t) && !has_table(old, t)) old += std::string("*") + t + "\nCOMMIT\n";
    if (write_file_atomic(f.old.c_str(), old, 0600) == 0 && restore(f.old, "/dev/null") == 0)
      return refused("not loaded", true);
  }
  return refused("not loaded", false);
}

bool close_firewall(void) {
  build_files f;
  std::string closed = closed_rule_set(false) + "*raw\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\nCOMMIT\n";
  if (write_file_atomic(f.load.c_str(), closed, 0600) == 0 && restore(f.load, f.msg.c_str()) == 0) return true;
  ost_loginfo("firewall", "error: closed rule set not loaded: %s", explain(f, closed, {}).c_str());
  return false;
}
