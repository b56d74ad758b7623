// Dynamic DNS: inadyn keeps the router's host names at a provider pointed
// at its WAN address; ddns_success, run by inadyn after each update,
// records what was sent.
// Reads ddns_enable, ddns_username/passwd/hostname/wildcard (suffixed
// "_<n>" for provider n > 1), ddns_ssl, ddns_ipv6, ddns_ipv6_only,
// ddns_wan_ip, ddns_force, ddns_loglevel, ddns_custom_5, ddns_path_5,
// ddns_once, ipv6_enable, OST_BOARD, os_version. Writes /tmp/ddns/inadyn.conf
// (mode 0600: it holds the password), the cache files, ddns_cache*,
// ddns_*_buf, ddns_once; runs inadyn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/ddns_providers.h"
#include "services/dns_conf.h"
#include "services/services.h"

namespace {

const char tag[] = "ddns";
const char conf_path[] = "/tmp/ddns/inadyn.conf";
const char log_path[] = "/tmp/ddns/ddns.log";
const char check_log[] = "/tmp/ddns/check.log";

// The provider number, 0 when ddns_enable names none.
int provider_number(void) {
  const char *v = nvram_safe_get("ddns_enable");
  int n = static_cast<int>(parse_int(v, 0, 99).value_or(0));
  return ddns_provider_of(n) ? n : 0;
}

// The key of a per-provider setting: no suffix for provider 1.
std::string provider_key(const char *base, int n) {
  return n == 1 ? std::string(base) : std::string(base) + "_" + std::to_string(n);
}

const char *provider_get(const char *base, int n) { return nvram_safe_get(provider_key(base, n).c_str()); }

const char *ipv6_identifier(int n) {
  if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("ddns_ipv6", 1)) return nullptr;
  return ddns_provider_of(n)->ipv6;
}

// The host-name setting names the cache files; a "/" would put them
// outside the cache directory.
std::string cache_file(const char *identifier, int n) {
  const char *hosts = provider_get("ddns_hostname", n);
  for (const char *p = hosts; *p; p++)
    if (*p == '/' || static_cast<unsigned char>(*p) < 0x20) return "";
  return std::string("/tmp/ddns/") + identifier + "-" + hosts + ".cache";
}

std::vector<std::string> cache_files(int n) {
  std::vector<std::string> files;
  std::string f = cache_file(ddns_provider_of(n)->ipv4, n);
  if (!f.empty()) files.push_back(f);
  if (const char *v6 = ipv6_identifier(n)) {
    f = cache_file(v6, n);
    if (!f.empty()) files.push_back(f);
  }
  return files;
}

// inadyn runs checkip-command through /bin/sh with the user name inside
// double quotes in its environment, so these would run as root there; a
// user name holding one is refused, never escaped into the line.
bool shell_safe_user(const std::string &key, std::string_view user) {
  for (char ch : user) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (strchr("$`\\\"", ch) || c < 0x20 || c == 0x7f) {
      log_refused(tag, key.c_str(), user, "it holds a character the shell or inadyn's quoting would read");
      return false;
    }
  }
  return true;
}

// The password inside double quotes of inadyn's file, its quote and
// backslash escaped; a control byte cannot be, and is refused without
// showing the secret.
std::optional<std::string> quoted_password(const std::string &key, std::string_view pass) {
  std::string out;
  for (char ch : pass) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      log_refused(tag, key.c_str(), "(secret not shown)", "it holds a control byte");
      return std::nullopt;
    }
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

void write_password(config_lines &c, int n) {
  std::string key = provider_key("ddns_passwd", n);
  if (std::optional<std::string> pass = quoted_password(key, nvram_safe_get(key.c_str())))
    c.add(key.c_str(), "password = \"" + *pass + "\"");
}

void write_account(config_lines &c, int n) {
  if (n == 11 || n == 28) {
    write_password(c, n);
    return;
  }
  std::string ukey = provider_key("ddns_username", n);
  const char *user = nvram_safe_get(ukey.c_str());
  if (shell_safe_user(ukey, user)) c.addf(ukey.c_str(), "username = \"%s\"", user);
  if (n == 27 || n == 32)
    c.addf("ddns_passwd", "password = \"%s\"", ddns_placeholder_password);
  else
    write_password(c, n);
}

void write_hostnames(config_lines &c, int n) {
  std::string key = provider_key("ddns_hostname", n);
  std::string list;
  for (std::string_view word : words(nvram_safe_get(key.c_str()), " ")) {
    std::string host(word);
    if (!conf_check(tag, key.c_str(), host.c_str(), VK_QUOTED)) continue;
    if (!list.empty()) list += ", ";
    list += "\"" + host + "\"";
  }
  c.add(key.c_str(), "hostname = {" + list + "}");
}

// A block's opening line: inadyn's plugin of the identifier where it has
// one, else its custom form under the identifier's name.
void open_block(config_lines &c, int n, const char *identifier) {
  if (n == 5)
    c.fixed("custom namecheap {");
  else if (ddns_has_plugin(identifier))
    c.fixed(std::string("provider ") + identifier + " {");
  else
    c.fixed(std::string("custom ") + identifier + " {");
}

// Everything of a provider block after its opening line but the address
// check, which differs between the IPv4 and the IPv6 block.
void write_block_body(config_lines &c, int n, const char *identifier) {
  write_account(c, n);
  write_hostnames(c, n);
  c.fixed(nvram_match("ddns_ssl", "1") ? "ssl = true" : "ssl = false");
  if (!strcmp(provider_get("ddns_wildcard", n), "1")) c.fixed("wildcard = true");
  if (n == 5) {
    const char *server = conf_get(tag, "ddns_custom_5", VK_QUOTED);
    const char *path = conf_get(tag, "ddns_path_5", VK_QUOTED);
    if (server) c.addf("ddns_custom_5", "ddns-server = \"%s\"", server);
    if (path) c.addf("ddns_path_5", "ddns-path = \"%s\"", path);
  } else if (!ddns_has_plugin(identifier)) {
    const ddns_provider *p = ddns_provider_of(n);
    c.fixed(std::string("ddns-server = \"") + p->server + "\"");
    c.fixed(std::string("ddns-path = \"") + p->path + "\"");
  }
}

const char checkwanip_line[] = "checkip-command = \"/sbin/service checkwanip main\"";

void write_providers(config_lines &c, int n) {
  const char *board = conf_get(tag, "OST_BOARD", VK_QUOTED);
  const char *version = conf_get(tag, "os_version", VK_QUOTED);
  c.addf("OST_BOARD", "user-agent = \"%s %s/%s %s\"", ddns_maker, board ? board : "", version ? version : "",
         ddns_contact);
  const char *v6 = ipv6_identifier(n);
  if (v6) c.fixed("allow-ipv6 = true");
  bool wan_ip = nvram_match("ddns_wan_ip", "1");
  if (!(v6 && (n == 16 || nvram_matchi("ddns_ipv6_only", 1)))) {
    const char *v4 = ddns_provider_of(n)->ipv4;
    open_block(c, n, v4);
    write_block_body(c, n, v4);
    if (wan_ip) c.fixed(checkwanip_line);
    c.fixed("}");
  }
  if (v6) {
    open_block(c, n, v6);
    write_block_body(c, n, v6);
    if (wan_ip) {
      c.fixed(checkwanip_line);
    } else {
      c.fixed(std::string("checkip-server = ") + ddns_checkip6_server);
      c.fixed("checkip-path = /cdn-cgi/trace");
    }
    c.fixed("}");
  }
}

struct kept_setting {
  const char *copy;
  std::string key;
};

// The settings whose copies tell whether the account changed since the last
// successful update.
std::vector<kept_setting> kept_settings(int n) {
  return {{"ddns_enable_buf", "ddns_enable"},
          {"ddns_username_buf", provider_key("ddns_username", n)},
          {"ddns_passwd_buf", provider_key("ddns_passwd", n)},
          {"ddns_hostname_buf", provider_key("ddns_hostname", n)},
          {"ddns_ipv6_buf", "ddns_ipv6"},
          {"ddns_ssl_buf", "ddns_ssl"},
          {"ddns_wildcard_buf", provider_key("ddns_wildcard", n)},
          {"ddns_custom_buf", "ddns_custom_5"},
          {"ddns_path_buf", "ddns_path_5"}};
}

// The next run then updates at once instead of trusting an address that was
// sent for another account.
void drop_cache(int n) {
  nvram_unset("ddns_cache");
  nvram_unset("ddns_cache_ipv6");
  unlink(log_path);
  for (const std::string &f : cache_files(n)) unlink(f.c_str());
}

}  // namespace

std::string build_inadyn_config(int n) {
  config_lines c(tag);
  c.fixed(n == 7 ? "period = 900" : "period = 600");
  c.addf("ddns_force", "forced-update = %lld", nvram_geti("ddns_force") * 86400LL);
  write_providers(c, n);
  return c.text() + "\n";
}

int start_ddns(void) {
  int n = provider_number();
  if (!n) return 0;
  mkdir("/tmp/ddns", 0744);
  if (write_daemon_conf(tag, conf_path, build_inadyn_config(n), 0600)) return 1;
  // inadyn forks before it reads its file and exits quietly over a file it
  // refuses: ask it first, so that the failure is seen and logged.
  argv_builder check("inadyn");
  check.add("--check-config", "-f", conf_path);
  if (int r = check.run(check_log)) {
    std::string why = file_to_string(check_log);
    ost_loginfo(tag, "inadyn refuses %s (status %d): %s; not started\n", conf_path, r,
                why.empty() ? "no reason given" : chomp(why.data()));
    return 1;
  }

  for (const kept_setting &k : kept_settings(n))
    if (strcmp(nvram_safe_get(k.copy), nvram_safe_get(k.key.c_str()))) {
      drop_cache(n);
      break;
    }
  const char *v6 = ipv6_identifier(n);
  std::string f = cache_file(ddns_provider_of(n)->ipv4, n);
  if (!f.empty() && *nvram_safe_get("ddns_cache")) nvram2file("ddns_cache", f.c_str());
  f = v6 ? cache_file(v6, n) : "";
  if (!f.empty() && *nvram_safe_get("ddns_cache_ipv6")) nvram2file("ddns_cache_ipv6", f.c_str());

  const char *level = nvram_safe_get("ddns_loglevel");
  argv_builder a("inadyn");
  a.add("--cache-dir=/tmp/ddns", "-e", "ddns_success", "--exec-mode=compat", "-f", conf_path, "-P",
        "/var/run/inadyn.pid", "-l", *level ? level : "notice");
  bool first = nvram_geti("ddns_once") == 0;
  a.add_if(first, "-t", "30").add("-C");
  int ret = a.log_run();
  if (!ret && pidof("inadyn") <= 0) {
    ost_loginfo(tag, "inadyn exited at start\n");
    ret = 1;
  }
  ost_logstart(tag, ret);
  if (first) nvram_seti("ddns_once", 1);
  return ret ? 1 : 0;
}

int stop_ddns(void) {
  stop_process("inadyn", "dynamic dns daemon");
  if (int n = provider_number())
    for (const std::string &f : cache_files(n)) unlink(f.c_str());
  if (nvram_matchi("ddns_enable", 0)) unlink(conf_path);
  unlink(log_path);
  return 0;
}

int ddns_success_main(int, char **) {
  int n = provider_number();
  if (n) {
    struct cache {
      const char *key;
      const char *identifier;
    } caches[] = {{"ddns_cache", ddns_provider_of(n)->ipv4}, {"ddns_cache_ipv6", ipv6_identifier(n)}};
    for (const cache &k : caches) {
      if (!k.identifier) continue;
      std::string f = cache_file(k.identifier, n);
      FILE *in = f.empty() ? nullptr : fopen(f.c_str(), "r");
      if (!in) continue;
      char line[80] = "";
      if (fgets(line, sizeof(line), in)) nvram_set(k.key, chomp(line));
      fclose(in);
    }
    for (const kept_setting &k : kept_settings(n)) nvram_set(k.copy, nvram_safe_get(k.key.c_str()));
  }
  nvram_async_commit();
  return 0;
}
