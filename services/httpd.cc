// httpd: the web interface, over HTTP and/or HTTPS.
// Reads http_enable, https_enable, http_lanport, https_lanport. Runs in
// /www; /var/run/httpd.pid marks a running one.
#include <unistd.h>

#include <string>

#include "dispatch/stops.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "services/services.h"

int start_httpd(void) {
  stop_httpd();
  const bool http = nvram_invmatchi("http_enable", 0), https = nvram_invmatchi("https_enable", 0);
  if ((!http && !https) || f_exists("/var/run/httpd.pid")) return 0;
  argv_builder a("httpd");
  a.add_if(http, "-n").add_if(https, "-S");
  if (http && !nvram_empty("http_lanport")) {
    auto p = checked_port("httpd", "http_lanport", nvram_safe_get("http_lanport"));
    if (!p) return -1;
    a.add("-p", std::to_string(*p));
  }
  if (https && !nvram_empty("https_lanport")) {
    auto p = checked_port("httpd", "https_lanport", nvram_safe_get("https_lanport"));
    if (!p) return -1;
    a.add("-m", std::to_string(*p));
  }
  // The pages are found relative to the working directory.
  if (chdir("/www")) ost_loginfo("httpd", "no /www: the pages will be missing\n");
  int ret = a.log_run();
  if (chdir("/")) ost_loginfo("httpd", "cannot return to /\n");
  ost_logstart("httpd", ret);
  return ret;
}
