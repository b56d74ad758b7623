// The restore file of one build, its line writers and the deferred FORWARD
// lines; the firewall lock; the checked load of the file with
// iptables-restore. Reads no settings. Runs iptables-restore --test,
// iptables-save and iptables-restore; logs under "firewall".
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "firewall/fw_rules.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"

namespace {

FILE *ipt;
std::string deferred;
bool deferred_open;

void rule_line(const char *prefix, const char *fmt, va_list ap) {
  if (!ipt) return;
  if (prefix) {
    fputs(prefix, ipt);
    fputc(' ', ipt);
  }
  vfprintf(ipt, fmt, ap);
  fputc('\n', ipt);
}

// Line n (from 1) of a file, for naming the rule the tool refused.
std::string line_of(const std::string &path, long n) {
  std::string text = file_to_string(path.c_str());
  size_t pos = 0;
  for (long i = 1; i < n && pos != std::string::npos; i++) {
    pos = text.find('\n', pos);
    if (pos != std::string::npos) pos++;
  }
  if (pos == std::string::npos || pos >= text.size()) return "";
  return text.substr(pos, text.find('\n', pos) - pos);
}

// The tool's message on one line, with the file line it names.
std::string explain(const std::string &msg_path, const char *file) {
  std::string msg = file_to_string(msg_path.c_str());
  for (char &c : msg)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!msg.empty() && msg.back() == ' ') msg.pop_back();
  if (msg.empty()) msg = "no message";
  // "line 14 failed" (legacy) or "Error occurred at line: 14" (nft).
  size_t at = msg.rfind("line");
  if (at != std::string::npos) {
    const char *p = msg.c_str() + at + 4;
    while (*p == ':' || *p == ' ') p++;
    long n = strtol(p, nullptr, 10);
    if (n > 0) msg += " [line " + std::to_string(n) + ": " + line_of(file, n) + "]";
  }
  return msg;
}

// The tables this build replaces, as they are now. A table the kernel does
// not have yet is restored as empty.
bool save_tables(const std::string &path) {
  std::string all;
  std::string part = path + ".part";
  for (const char *t : {"mangle", "nat", "filter"}) {
    if (argv_builder("iptables-save").add("-t", t).run(part.c_str()) != 0) {
      unlink(part.c_str());
      return false;
    }
    const std::string s = file_to_string(part.c_str());
    if (s.empty()) {
      all += '*';
      all += t;
      all += "\nCOMMIT\n";
    } else {
      all += s;
    }
  }
  unlink(part.c_str());
  return buf_to_file(path.c_str(), all.c_str()) == 0;
}

}  // namespace

bool restore_file_open(const char *path) {
  restore_file_close();
  ipt = fopen(path, "w");
  return ipt != nullptr;
}

void restore_file_close(void) {
  if (ipt) fclose(ipt);
  ipt = nullptr;
}

#define WRITER(name, prefix)               \
  void name(const char *fmt, ...) {        \
    va_list ap;                            \
    va_start(ap, fmt);                     \
    rule_line(prefix, fmt, ap);            \
    va_end(ap);                            \
  }

WRITER(plain_line, nullptr)
WRITER(prerouting_rule, "-A PREROUTING")
WRITER(postrouting_rule, "-A POSTROUTING")
WRITER(postrouting_insert, "-I POSTROUTING")
WRITER(forward_rule, "-A FORWARD")
WRITER(input_rule, "-A INPUT")
WRITER(upnp_rule, "-A upnp")
WRITER(chain_rule, "-A")
#undef WRITER

void defer_forward_start(void) {
  deferred.clear();
  deferred_open = true;
}

void defer_forward_rule(const char *fmt, ...) {
  if (!deferred_open) return;
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof(small), fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof(small)) {
    deferred.append(small, n);
    return;
  }
  std::string big(n + 1, '\0');
  va_start(ap, fmt);
  vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.pop_back();
  deferred += big;
}

std::string take_deferred_forward(void) {
  deferred_open = false;
  std::string out;
  out.swap(deferred);
  return out;
}

int load_restore_file(const char *path) {
  std::string msg = std::string(path) + ".msg";
  // iptables-restore commits table by table: a file refused in its filter
  // section would leave the new mangle and nat over the old filter table.
  if (argv_builder("iptables-restore").add("--test", path).run(msg.c_str()) != 0) {
    ost_loginfo("firewall", "rule file refused, rules in force kept: %s",
                explain(msg, path).c_str());
    unlink(msg.c_str());
    return -1;
  }
  // The check parses the file; the kernel may still refuse a rule (a match
  // it lacks), so keep what is in force to put back.
  std::string old = std::string(path) + ".old";
  bool saved = save_tables(old);
  int rc = argv_builder("iptables-restore").add(path).run(msg.c_str());
  if (rc != 0) {
    std::string why = explain(msg, path);
    if (saved && argv_builder("iptables-restore").add(old).run("/dev/null") == 0)
      ost_loginfo("firewall", "rule file not loaded, previous rules restored: %s", why.c_str());
    else
      ost_loginfo("firewall", "rule file not loaded, previous rules could not be restored: %s",
                  why.c_str());
  }
  unlink(msg.c_str());
  unlink(old.c_str());
  return rc == 0 ? 0 : -1;
}

namespace {
constexpr const char *lock_path = "/tmp/.fw_lock";
}

// Advisory and time-limited: a lock left by a build that died delays the
// next one by 10 s, then is taken over.
void take_firewall_lock(void) {
  for (int attempt = 1; attempt <= 11; attempt++) {
    FILE *f = fopen(lock_path, "r");
    if (!f) break;
    fclose(f);
    if (attempt < 11) sleep(1);
  }
  FILE *f = fopen(lock_path, "wb");
  if (f) {
    fputs("L", f);
    fclose(f);
  }
}

void release_firewall_lock(void) { unlink(lock_path); }
