// Built-in host lists of the DNS forwarder.
#include "services/dns_data.h"

// Fixed lists and strings that write_dnssec_and_filters in services/dnsmasq.cc pastes into
// dnsmasq's configuration. The two host arrays are walked by index up to their counts and give one
// line per host, while the last two strings are each pasted whole into a single line. No check is
// made on the way, so an entry has to be a bare host name without a slash or a space.
const char *const ms_telemetry_hosts[] = {
    "vortex.data.microsoft.com",
    "vortex-win.data.microsoft.com",
    "v10.vortex-win.data.microsoft.com",
    "v20.vortex-win.data.microsoft.com",
    "eu.vortex-win.data.microsoft.com",
    "us.vortex-win.data.microsoft.com",
    "vortex-sandbox.data.microsoft.com",
    "settings-win.data.microsoft.com",
    "settings-sandbox.data.microsoft.com",
    "self.events.data.microsoft.com",
    "mobile.events.data.microsoft.com",
    "browser.events.data.microsoft.com",
    "umwatsonc.events.data.microsoft.com",
    "telemetry.microsoft.com",
    "telecommand.telemetry.microsoft.com",
    "telecommand.telemetry.microsoft.com.nsatc.net",
    "oca.telemetry.microsoft.com",
    "oca.telemetry.microsoft.com.nsatc.net",
    "sqm.telemetry.microsoft.com",
    "sqm.telemetry.microsoft.com.nsatc.net",
    "watson.telemetry.microsoft.com",
    "watson.telemetry.microsoft.com.nsatc.net",
    "watson.ppe.telemetry.microsoft.com",
    "df.telemetry.microsoft.com",
    "wes.df.telemetry.microsoft.com",
    "reports.wes.df.telemetry.microsoft.com",
    "services.wes.df.telemetry.microsoft.com",
    "sqm.df.telemetry.microsoft.com",
    "telemetry.urs.microsoft.com",
    "telemetry.appex.bing.net",
    "redir.metaservices.microsoft.com",
    "choice.microsoft.com",
    "choice.microsoft.com.nsatc.net",
    "survey.watson.microsoft.com",
    "watson.live.com",
    "watson.microsoft.com",
    "statsfe1.ws.microsoft.com",
    "statsfe2.ws.microsoft.com",
    "statsfe2.update.microsoft.com.akadns.net",
    "corpext.msitadfs.glbdns2.microsoft.com",
    "compatexchange.cloudapp.net",
    "diagnostics.support.microsoft.com",
    "corp.sts.microsoft.com",
    "pre.footprintpredict.com",
    "i1.services.social.microsoft.com",
    "i1.services.social.microsoft.com.nsatc.net",
    "feedback.windows.com",
    "feedback.microsoft-hohm.com",
    "feedback.search.microsoft.com",
};
// Taken here because the header declares the array without a size, so sizeof works only where the
// initializer is visible. A host added to the list is counted by itself.
const size_t ms_telemetry_count = sizeof(ms_telemetry_hosts) / sizeof(ms_telemetry_hosts[0]);

// Switched by a setting of its own, dnsmasq_ubnt_telemetry, independently of the list above.
const char *const ubnt_telemetry_hosts[] = {
    "trace.svc.ui.com",
    "trace.svc.ubnt.com",
    "sentry.svc.ui.com",
    "crash-report.svc.ui.com",
    "analytics.svc.ui.com",
    "metrics.svc.ui.com",
};
const size_t ubnt_telemetry_count = sizeof(ubnt_telemetry_hosts) / sizeof(ubnt_telemetry_hosts[0]);

// One string, not an array: it goes between "address=/" and "/", where dnsmasq takes several names
// separated by slashes. A further name needs a slash before it and none after it.
const char *const dns_fallback_canaries = "use-application-dns.net/mask.icloud.com/mask-h2.icloud.com";

const char *const privoxy_wpad_url = "http://config.privoxy.org/wpad.dat";
