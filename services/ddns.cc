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
#include <string>
#include <vector>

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

void write_account(conf_text &c, int n) {
  std::string ukey = provider_key("ddns_username", n);
  std::string pkey = provider_key("ddns_passwd", n);
  const char *user = conf_get(tag, ukey.c_str(), VK_QUOTED);
  const char *pass = conf_get(tag, pkey.c_str(), VK_QUOTED);
  if (n == 11 || n == 28) {
    if (pass) c.line("password = \"%s\"", pass);
    return;
  }
  if (user) c.line("username = \"%s\"", user);
  if (n == 27 || n == 32)
    c.line("password = \"%s\"", ddns_placeholder_password);
  else if (pass)
    c.line("password = \"%s\"", pass);
}

void write_hostnames(conf_text &c, int n) {
  std::string key = provider_key("ddns_hostname", n);
  std::string list;
  char word[256];
  const char *all = nvram_safe_get(key.c_str());
  for (const char *cur = foreach_first(all, word, " ", sizeof(word)); *word;
       cur = foreach_last(cur, word, " ", sizeof(word))) {
    if (!conf_check(tag, key.c_str(), word, VK_QUOTED)) continue;
    if (!list.empty()) list += ", ";
    list += std::string("\"") + word + "\"";
  }
  c.line("hostname = {%s}", list.c_str());
}

// Everything of a provider block after its opening line but the address
// check, which differs between the IPv4 and the IPv6 block.
void write_block_body(conf_text &c, int n) {
  write_account(c, n);
  write_hostnames(c, n);
  c.line("ssl = %s", nvram_match("ddns_ssl", "1") ? "true" : "false");
  if (!strcmp(provider_get("ddns_wildcard", n), "1")) c.line("wildcard = true");
  if (n == 5) {
    const char *server = conf_get(tag, "ddns_custom_5", VK_QUOTED);
    const char *path = conf_get(tag, "ddns_path_5", VK_QUOTED);
    if (server) c.line("ddns-server = \"%s\"", server);
    if (path) c.line("ddns-path = \"%s\"", path);
  }
}

const char checkwanip_line[] = "checkip-command = \"/sbin/service checkwanip main\"";

void write_providers(conf_text &c, int n) {
  const char *board = conf_get(tag, "OST_BOARD", VK_QUOTED);
  const char *version = conf_get(tag, "os_version", VK_QUOTED);
  c.line("user-agent = \"%s %s/%s %s\"", ddns_maker, board ? board : "", version ? version : "",
         ddns_contact);
  const char *v6 = ipv6_identifier(n);
  if (v6) c.line("allow-ipv6 = true");
  bool wan_ip = nvram_match("ddns_wan_ip", "1");
  if (!(v6 && (n == 16 || nvram_matchi("ddns_ipv6_only", 1)))) {
    if (n == 5)
      c.line("custom namecheap {");
    else
      c.line("provider %s {", ddns_provider_of(n)->ipv4);
    write_block_body(c, n);
    if (wan_ip) c.line("%s", checkwanip_line);
    c.line("}");
  }
  if (v6) {
    c.line("provider %s {", v6);
    write_block_body(c, n);
    if (wan_ip) {
      c.line("%s", checkwanip_line);
    } else {
      c.line("checkip-server = %s", ddns_checkip6_server);
      c.line("checkip-path = /cdn-cgi/trace");
    }
    c.line("}");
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

int start_ddns(void) {
  int n = provider_number();
  if (!n) return 0;
  mkdir("/tmp/ddns", 0744);
  conf_text c;
  c.line("period = %s", n == 7 ? "900" : "600");
  c.line("forced-update = %d", nvram_geti("ddns_force") * 86400);
  write_providers(c, n);
  c.verbatim("\n");
  if (c.write(conf_path, 0600)) return 0;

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
  ost_logstart(tag, ret);
  if (first) nvram_seti("ddns_once", 1);
  return 0;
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
