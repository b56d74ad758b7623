// lighttpd: a web server for the user's own pages.
// Reads lighttpd_enable, lighttpd_root, lighttpd_port, lighttpd_sslport,
// lighttpd_wan, lan_ipaddr. Writes /tmp/lighttpd.conf.
#include <cerrno>
#include <cstring>
#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"

namespace {

// Writes lighttpd's configuration from the settings and starts the server on it. start_lighttpd
// creates the log directory and the document root, has build_lighttpd_config produce the text, and
// launches the server only once the file is in place. Both functions judge the root with
// quotable_path, so the directory created is the one the configuration names.
constexpr const char *tag = "lighttpd";
constexpr const char *conf = "/tmp/lighttpd.conf";

// A path inside one of lighttpd's quoted strings: absolute, and nothing that
// would end the string or escape within it.
bool quotable_path(const char *v) {
  // An empty value fails here as well, since its first character is the terminator.
  if (*v != '/' || strpbrk(v, "\"\\$")) return false;
  // A line break would split the directive. The cast keeps UTF-8 bytes valid: where char is signed
  // they would be negative and fall below 0x20.
  for (const char *p = v; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
  return true;
}

}  // namespace

std::string build_lighttpd_config(void) {
  config_lines l(tag);
  l.fixed("server.modules = ( \"mod_access\", \"mod_accesslog\", \"mod_openssl\" )\n"
          "server.errorlog = \"/tmp/lighttpd/logs/error.log\"\n"
          "accesslog.filename = \"/tmp/lighttpd/logs/access.log\"\n"
          "server.pid-file = \"/var/run/lighttpd.pid\"\n"
          "server.upload-dirs = ( \"/tmp\" )\n"
          "index-file.names = ( \"index.html\", \"index.htm\" )\n"
          "url.access-deny = ( \"~\", \".inc\" )\n"
          "mimetype.assign = ( \".html\" => \"text/html\", \".htm\" => \"text/html\", \".css\" => \"text/css\",\n"
          "  \".js\" => \"application/javascript\", \".png\" => \"image/png\", \".jpg\" => \"image/jpeg\",\n"
          "  \".gif\" => \"image/gif\", \".txt\" => \"text/plain\" )");
  if (!nvram_matchi("lighttpd_wan", 1)) {
    const char *lan_ip = nvram_safe_get("lan_ipaddr");
    if (checked_ipv4(tag, "lan_ipaddr", lan_ip)) l.addf("lan_ipaddr", "server.bind = \"%s\"", lan_ip);
  }
  // A port that fails the check does not stop the server; it listens on 81 instead.
  auto port = checked_port(tag, "lighttpd_port", nvram_safe_get("lighttpd_port"));
  l.addf("lighttpd_port", "server.port = %d", port ? *port : 81);
  const char *root = nvram_safe_get("lighttpd_root");
  // An empty root takes the default silently, while a refused one is logged first.
  if (!quotable_path(root)) {
    if (*root) log_refused(tag, "lighttpd_root", root, "not an absolute path lighttpd can quote");
    root = "/tmp/www";
  }
  l.addf("lighttpd_root", "server.document-root = \"%s\"", root);
  const char *ssl = nvram_safe_get("lighttpd_sslport");
  if (*ssl) {
    if (auto sslport = checked_port(tag, "lighttpd_sslport", ssl)) {
      // This line opens a block that the fixed text below closes, so the two belong together. A
      // missing or refused TLS port leaves out both, and plain HTTP still works.
      l.addf("lighttpd_sslport", "$SERVER[\"socket\"] == \":%d\" {", *sslport);
      l.fixed("  ssl.engine = \"enable\"\n  ssl.pemfile = \"/etc/host.pem\"\n}");
    }
  }
  return l.text();
}

int start_lighttpd(void) {
  if (!nvram_matchi("lighttpd_enable", 1)) return 0;
  // lighttpd opens its logs at startup and does not create missing directories, so this has to
  // come before the launch.
  eval_va("mkdir", "-p", "/tmp/lighttpd/logs", nullptr);
  const char *root = nvram_safe_get("lighttpd_root");
  eval_va("mkdir", "-p", quotable_path(root) ? root : "/tmp/www", nullptr);
  if (write_file_atomic(conf, build_lighttpd_config(), 0644)) {
    ost_loginfo(tag, "cannot write %s: %s; not started\n", conf, strerror(errno));
    return -1;
  }
  int ret = log_eval_va("lighttpd", "-f", conf, nullptr);
  ost_logstart(tag, ret);
  return ret;
}
