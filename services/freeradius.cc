// freeradius: the router's own RADIUS server for its clients and users,
// with EAP certificates made on the router (gen_radius_cert).
// Reads radius_enabled, radius_port, radius_passphrase, radius_email,
// radius_country, radius_state, radius_locality, radius_organisation,
// radius_common, radius_expiration, wan_hostname, cert_running,
// radius_clients ("address>secret" entries), radius_users
// ("name>password>expiry>down>up" entries: expiry in seconds since the
// epoch, 0 none; limits in kbit/s, 0 none). Writes under
// /jffs/etc/freeradius: sites-enabled/default, mods-enabled/eap,
// clients.conf and mods-config/files/authorize (0600: secrets and
// passwords), certs/ca.cnf and certs/server.cnf (0600: the key pass phrase).
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/services.h"

namespace {

// Writes the configuration of a RADIUS server from the settings, makes its certificates and starts
// or reloads it. start_freeradius copies the shipped tree on first use, derives the enabled site
// and EAP module from their untouched originals, has start_gen_radius_cert create missing
// certificates, and writes the client and user lists last. The pass phrase ties the parts
// together: the certificate requests and the EAP module must carry the same one, or the server key
// cannot be opened. Files go through write_or_log, whose failure stops a start.
constexpr const char *tag = "freeradius";
constexpr const char *dir = "/jffs/etc/freeradius";
// The log line in start_freeradius spells this out as 8 MiB; change both together.
constexpr unsigned long long min_free = 8388608;  // what the certificates and logs need

// An empty setting is treated like an unset one. The result may point into the store or to def, so
// it is not for the caller to free.
const char *value_or(const char *key, const char *def) {
  const char *v = nvram_safe_get(key);
  return *v ? v : def;
}

const char *passphrase(void) { return value_or("radius_passphrase", "ostrel-radius-key"); }

// A value inside a quoted string of freeradius or an OpenSSL configuration:
// nothing that ends the string, escapes or expands within it.
bool plain_value(const char *setting, std::string_view v) {
  // An empty value is refused too, so callers need no separate test.
  bool ok = !v.empty();
  // The cast keeps bytes from 0x80 up, such as UTF-8 letters, from looking negative and being
  // refused as control characters.
  for (char c : v)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"' || c == '\\' || c == '$' || c == '#' ||
        c == '\'')
      ok = false;
  if (!ok) log_refused(tag, setting, v, "not a plain value");
  return ok;
}

// The program's own substitution: every line holding `from` gets it
// replaced by `to`, at most `count` times (0: all).
std::string substitute(std::string text, std::string_view from, const std::string &to, int count) {
  size_t at = 0;
  // Counts occurrences, not lines. With "port = 0" and a count of 1, only the first listener
  // changes and the later ones keep their 0.
  for (int n = 0; (count == 0 || n < count) && (at = text.find(from, at)) != std::string::npos; n++) {
    text.replace(at, from.size(), to);
    // Continues behind the inserted text, so a replacement that itself contains from is not
    // replaced again without end.
    at += to.size();
  }
  return text;
}

// Replaces the value of every "key = ..." line of the given keys.
std::string set_values(const std::string &text, std::initializer_list<std::pair<const char *, std::string>> kv) {
  std::string out;
  for (std::string_view line : words(text, "\n")) {
    // t is the line without its indentation, and empty for a blank line. A commented-out setting
    // starts with "#" and so never matches a key.
    std::string_view t = line.substr(line.find_first_not_of(" \t") == std::string_view::npos
                                         ? line.size()
                                         : line.find_first_not_of(" \t"));
    bool done = false;
    for (const auto &[key, value] : kv) {
      const size_t k = strlen(key);
      // The character after the key must end it, so "ca_file" does not match a line starting with
      // "ca_file_old".
      if (t.rfind(key, 0) == 0 && t.size() > k && (t[k] == ' ' || t[k] == '\t' || t[k] == '=')) {
        // The difference in length is the indentation, which is kept. A key that has no line in
        // the text is not added.
        out.append(line.substr(0, line.size() - t.size())).append(key).append(" = ").append(value).append("\n");
        done = true;
        break;
      }
    }
    if (!done) out.append(line).append("\n");
  }
  return out;
}

// Turns the zero-on-success result round: true means the file was written, so callers can chain
// calls with "||" and stop at the first failure.
bool write_or_log(const std::string &path, const std::string &text, mode_t mode) {
  if (!write_file_atomic(path.c_str(), text, mode)) return true;
  ost_loginfo(tag, "cannot write %s: %s; not started\n", path.c_str(), strerror(errno));
  return false;
}

bool enough_room(void) {
  // A mounted JFFS is accepted without measuring it. The free space counts only when /jffs is
  // something else, and a failed statvfs counts as no room.
  if (jffs_mounted()) return true;
  struct statvfs s;
  if (statvfs("/jffs", &s)) return false;
  // Widened before multiplying, because the product can exceed 32 bits on a small platform.
  return static_cast<unsigned long long>(s.f_bavail) * s.f_frsize >= min_free;
}

}  // namespace

// The OpenSSL request configuration of the CA or the server certificate.
std::string gen_cert(bool ca) {
  const char *section = ca ? "certificate_authority" : "server";
  std::string t = "[ ca ]\ndefault_ca = CA_default\n\n[ CA_default ]\ndir = ./\ncerts = $dir\n"
                  "crl_dir = $dir/crl\ndatabase = $dir/index.txt\nnew_certs_dir = $dir\n";
  t += ca ? "certificate = $dir/ca.pem\nprivate_key = $dir/ca.key\n"
          : "certificate = $dir/server.pem\nprivate_key = $dir/server.key\n";
  // Anything but a number from 1 to 36500 falls back to 365 days.
  auto days = parse_int(nvram_safe_get("radius_expiration"), 1, 36500);
  t += "serial = $dir/serial\ncrl = $dir/crl.pem\nRANDFILE = $dir/.rand\nname_opt = ca_default\n"
       "cert_opt = ca_default\ndefault_days = " +
       std::to_string(days ? *days : 365) +
       "\ndefault_crl_days = 30\ndefault_md = sha256\npreserve = no\npolicy = policy_match\n"
       "copy_extensions = copy\nunique_subject = no\n\n"
       "[ policy_match ]\ncountryName = match\nstateOrProvinceName = match\norganizationName = match\n"
       "organizationalUnitName = optional\ncommonName = supplied\nemailAddress = optional\n\n"
       "[ req ]\nprompt = no\ndistinguished_name = " +
       std::string(section) + "\ndefault_bits = 2048\ninput_password = " + passphrase() +
       "\noutput_password = " + passphrase() + "\n";
  // Only the CA request names the v3_ca section, which is appended further down for the CA alone.
  // The two conditions have to stay in step.
  if (ca) t += "x509_extensions = v3_ca\n";
  // This header must equal the distinguished_name value above, as OpenSSL looks the subject up by
  // that name.
  t += "\n[ " + std::string(section) + " ]\n";
  // A refused value is replaced by its default instead of being left out: with "prompt = no"
  // OpenSSL asks for nothing, so the fields have to be in the file.
  auto field = [&](const char *name, const char *setting, const char *def) {
    const char *v = value_or(setting, def);
    t += std::string(name) + " = " + (plain_value(setting, v) ? v : def) + "\n";
  };
  // policy_match demands the same country, state and organization in the CA and the server
  // certificate. Both requests read them from the same settings, so they agree as long as both are
  // written together.
  field("countryName", "radius_country", "DE");
  field("stateOrProvinceName", "radius_state", "Saxony");
  field("localityName", "radius_locality", "none");
  field("organizationName", "radius_organisation", "OSTREL");
  field("emailAddress", "radius_email", "support@ostrel.example");
  // The common name is what sets the two subjects apart.
  if (ca)
    field("commonName", "radius_common", "OSTREL FreeRadius Certificate");
  else
    field("commonName", "wan_hostname", "router");
  if (ca)
    t += "\n[ v3_ca ]\nsubjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid:always,issuer:always\n"
         "basicConstraints = critical,CA:true\n";
  return t;
}

std::string build_radius_clients(void) {
  // The hand-kept file is included first. start_freeradius creates it empty if it is missing,
  // since radiusd fails on an include it cannot find.
  std::string t = "$INCLUDE clients.manual\n";
  int n = 0;
  for (std::string_view e : words(nvram_safe_get("radius_clients"), " ")) {
    auto ip = entry_field(e, 0), secret = entry_field(e, 1);
    if (!ip || !secret || !parse_ip(*ip) || !plain_value("radius_clients", *secret)) {
      log_refused(tag, "radius_clients", e, "not address>secret");
      continue;
    }
    // The number advances only for accepted entries: with the second of three refused, the others
    // become client1 and client2.
    t += "client " + std::string(*ip) + " {\n\tsecret = \"" + std::string(*secret) + "\"\n\tshortname = client" +
         std::to_string(++n) + "\n}\n";
  }
  return t;
}

std::string build_radius_users(void) {
  // Fall-Through lets the search go on to the user entries after this DEFAULT matches.
  std::string t = "$INCLUDE users.manual\n"
                  "DEFAULT Realm == \"NULL\", Proxy-To-Realm := LOCAL\n\tFall-Through = Yes\n\n";
  for (std::string_view e : words(nvram_safe_get("radius_users"), " ")) {
    auto name = entry_field(e, 0), pass = entry_field(e, 1);
    // A missing trailing field reads as "0", meaning no expiry or no limit, so "name>password"
    // alone is a complete entry. A field that is present but out of range refuses the whole entry.
    auto expiry = parse_int(entry_field(e, 2).value_or("0"), 0, 4102444800LL);
    auto down = parse_int(entry_field(e, 3).value_or("0"), 0, 10000000);
    auto up = parse_int(entry_field(e, 4).value_or("0"), 0, 10000000);
    if (!name || !pass || !expiry || !down || !up || !plain_value("radius_users", *name) ||
        !plain_value("radius_users", *pass)) {
      // Logs the name where there is one, not the whole entry, which also holds the password.
      log_refused(tag, "radius_users", name.value_or(e), "not name>password>expiry>down>up");
      continue;
    }
    t += "\"" + std::string(*name) + "\" Cleartext-Password := \"" + std::string(*pass) + "\"";
    if (*expiry) {
      char date[32];
      time_t when = static_cast<time_t>(*expiry);
      struct tm tm;
      // Formatted in UTC and without the time of day, so the expiry is exact only to the day.
      strftime(date, sizeof date, "%d %b %Y", gmtime_r(&when, &tm));
      t += ", Expiration := \"" + std::string(date) + "\"";
    }
    t += "\n";
    std::string reply;
    // The setting is in kbit/s and the attribute in bit/s: 2000 becomes 2000000.
    if (*down) reply += "\tWISPr-Bandwidth-Max-Down := " + std::to_string(*down * 1000);
    // Reply items are separated by commas with none after the last, so the comma is added only
    // when a download limit precedes it.
    if (*up) reply += std::string(reply.empty() ? "" : ",\n") + "\tWISPr-Bandwidth-Max-Up := " + std::to_string(*up * 1000);
    // With neither limit set, the welcome message serves as the entry's reply line.
    t += reply.empty() ? "\tReply-Message := \"Welcome\"\n\n" : reply + "\n\n";
  }
  return t;
}

int start_gen_radius_cert(void) {
  // Both signs are needed: a cert_running left at 1 by an interrupted run does not block a new one
  // once openssl is gone.
  if (nvram_matchi("cert_running", 1) && pidof("openssl") > 0) return 0;
  const std::string certs = std::string(dir) + "/certs";
  eval_va("mkdir", "-p", certs.c_str(), nullptr);
  // Both request files must be in place before bootstrap runs, since it makes the certificates
  // from them.
  if (!write_or_log(certs + "/server.cnf", gen_cert(false), 0600) || !write_or_log(certs + "/ca.cnf", gen_cert(true), 0600))
    return -1;
  nvram_set("cert_running", "1");
  eval_va("chmod", "700", (certs + "/bootstrap").c_str(), nullptr);
  // The script needs the shell; no setting is in the line.
  int ret = ost_system("cd /jffs/etc/freeradius/certs && ./bootstrap >/dev/null 2>&1");
  const std::string eap = std::string(dir) + "/mods-enabled/eap";
  // The new key is protected with the current pass phrase, so an EAP module already in place gets
  // the same one. Its other lines keep their values.
  if (f_exists(eap.c_str()))
    write_or_log(eap, set_values(file_to_string(eap.c_str()), {{"private_key_password", passphrase()}}), 0600);
  nvram_set("cert_running", "0");
  // Success is judged by server.pem being there, not by the script's exit code. If the file is
  // missing although the script returned 0, 1 is reported. The function itself still returns 0.
  ost_logstart("gen_radius_cert", f_exists((certs + "/server.pem").c_str()) ? 0 : (ret ? ret : 1));
  return 0;
}

int start_freeradius(void) {
  if (!nvram_matchi("radius_enabled", 1)) return 0;
  if (!enough_room()) {
    ost_loginfo(tag, "not started: /jffs is not mounted and has less than 8 MiB free\n");
    return 0;
  }
  auto port = checked_port(tag, "radius_port", value_or("radius_port", "1812"));
  // The pass phrase is checked before any file is written, because it goes unquoted into the EAP
  // module and the certificate requests.
  if (!port || !plain_value("radius_passphrase", passphrase())) return -1;
  const std::string base(dir);
  // Copied only when radiusd.conf is missing, so later starts keep changes made under /jffs.
  if (!f_exists((base + "/radiusd.conf").c_str())) eval_va("cp", "-a", "/etc/freeradius/.", dir, nullptr);
  // Read from the available copies and written to the enabled ones. The originals keep "port = 0",
  // so a changed port is applied correctly at the next start.
  const std::string site = file_to_string((base + "/sites-available/default").c_str());
  const std::string eap = file_to_string((base + "/mods-available/eap").c_str());
  if (site.empty() || eap.empty()) {
    ost_loginfo(tag, "no default site or EAP module under %s; not started\n", dir);
    return -1;
  }
  // The first listener is the authentication one.
  if (!write_or_log(base + "/sites-enabled/default", substitute(site, "port = 0", "port = " + std::to_string(*port), 1),
                    0600) ||
      !write_or_log(base + "/mods-enabled/eap",
                    set_values(eap, {{"private_key_password", passphrase()},
                                     {"private_key_file", "${certdir}/server.key"},
                                     {"certificate_file", "${certdir}/server.pem"},
                                     {"ca_file", "${certdir}/ca.pem"}}),
                    0600))
    return -1;
  // Runs after the EAP module is written, whose pass phrase it sets again. The result is not
  // checked here.
  if (!f_exists((base + "/certs/server.pem").c_str())) start_gen_radius_cert();
  // Created empty only when missing, so hand-written entries survive a restart.
  for (const char *manual : {"/clients.manual", "/mods-config/files/users.manual"})
    if (!f_exists((base + manual).c_str()) && !write_or_log(base + manual, "", 0600)) return -1;
  if (!write_or_log(base + "/clients.conf", build_radius_clients(), 0600) ||
      !write_or_log(base + "/mods-config/files/authorize", build_radius_users(), 0600))
    return -1;
  // A running server takes up the new files by a reload; only when that does not succeed is
  // radiusd launched.
  if (reload_process("radiusd") == 0) return 0;
  int ret = log_eval_va("radiusd", "-d", dir, nullptr);
  ost_logstart(tag, ret);
  return ret;
}
