// The EAP networks of a station (TLS, PEAP, TTLS, LEAP) and the
// certificates they name.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/log.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "platform/words.h"
#include "wireless/if_settings.h"
#include "wireless/security.h"
#include "wireless/supplicant.h"

namespace {

// Builds one supplicant network block per EAP method that the station has switched on, and stores
// the certificate files those blocks point to. Each block is collected apart and joins the
// caller's text only when none of its values was refused; its certificates are handed over at the
// same moment. Nothing here touches the disk until the caller passes the collected list to
// write_eap_files, which has to happen before wpa_supplicant opens the paths named in the text.
constexpr const char *tag = "wpa_supplicant";

using iface = if_settings;

// An empty value is passed on like any other, giving a line such as identity="". Settings that may
// be missing go through optional_line instead.
bool quoted_line(config_lines &out, const iface &x, const char *name, const char *directive) {
  // wpa_supplicant reads a quoted value up to its last quote; the line
  // writer refuses control bytes itself.
  const std::string v = x.get(name);
  return out.addf(x.key(name).c_str(), "\t%s=\"%s\"", directive, v.c_str());
}

// Unset counts as success, so a missing phase2 or anonymous identity does not cost the block.
bool optional_line(config_lines &out, const iface &x, const char *name, const char *directive) {
  return x.get(name).empty() || quoted_line(out, x, name, directive);
}

void keymgmt_lines(config_lines &out, const iface &x) {
  const bool e = x.any({"wpa", "wpa2"});
  const bool strong = x.any({"wpa3", "wpa3-192", "wpa3-128", "wpa2-sha256", "wpa2-sha384"});
  const bool g = e || strong;
  const cipher_lists c = build_cipher_lists(x.name, true, false);
  // Without one of the WPA words, as with 802.1x alone, no cipher lines are written, and the
  // function also returns before the ieee80211w line.
  if (!c.pairwise.empty() && g) {
    out.addf("ccmp", "\tpairwise=%s", c.pairwise.c_str());
    out.addf("ccmp", "\tgroup=%s", c.group.c_str());
  }
  const bool ft = x.get("ft") == "1";
  struct mgmt {
    const char *name;
    std::initializer_list<std::string_view> when;
    bool ft;
  };
  // A row counts when one of its words is set, and the FT rows also need ft to be 1. With wpa2 and
  // ft=1 the result is "WPA-EAP FT-EAP ", in table order and with a trailing space.
  const mgmt mgmts[] = {
      {"WPA-EAP", {"wpa", "wpa2", "wpa3"}, false},
      {"WPA-EAP-SHA256", {"wpa2-sha256"}, false},
      {"WPA-EAP-SHA384", {"wpa2-sha384"}, false},
      {"WPA-EAP-SUITE-B", {"wpa3-128"}, false},
      {"WPA-EAP-SUITE-B-192", {"wpa3-192"}, false},
      {"FT-EAP", {"wpa3-128", "wpa2-sha256", "wpa", "wpa2", "wpa3"}, true},
      {"FT-EAP-SHA384", {"wpa3-192", "wpa2-sha384"}, true},
      {"IEEE8021X", {"802.1x"}, false},
  };
  std::string km;
  for (const mgmt &m : mgmts)
    if ((!m.ft || ft) && x.any(m.when)) km += std::string(m.name) + " ";
  // An empty key_mgmt makes wpa_supplicant refuse the whole file; without
  // a word its default (WPA-PSK WPA-EAP) stands.
  if (!km.empty()) out.fixed("\tkey_mgmt=" + km);
  if (!g) return;
  const std::string mfp = x.get("mfp", "0");
  // 2 demands protected management frames, 1 offers them and 0 turns them off. With mfp 0, wpa3
  // alone gives 2, wpa2 with wpa3 gives 1 so that older access points still match, and wpa2 alone
  // gives 0. Another mfp value without a strong word writes no line.
  if (mfp == "1" || (strong && !x.any({"psk", "psk2", "wpa", "wpa2"})))
    out.fixed("\tieee80211w=2");
  else if (mfp == "-1" || strong)
    out.fixed("\tieee80211w=1");
  else if (mfp == "0")
    out.fixed("\tieee80211w=0");
}

std::string cert_dir(const iface &x) { return "/tmp/" + x.name; }

// Only queues the file. The text is copied from the setting here and written later with the given
// mode, which is 0600 for the private key.
void add_cert(std::vector<eap_file> &certs, const iface &x, const char *key, const char *file, mode_t mode) {
  certs.push_back({cert_dir(x) + "/" + file, x.get(key), mode});
}

// The lines of one method; false when a value is refused.
bool method_lines(config_lines &out, const iface &x, std::string_view method, std::vector<eap_file> &certs) {
  // The method name is the prefix of its settings, so "peap" reads peap8021xuser and
  // peap8021xpasswd.
  const std::string m(method);
  const std::string user = m + "8021xuser", passwd = m + "8021xpasswd";
  const std::string dir = cert_dir(x);
  bool ok = true;
  if (method == "tls") {
    out.fixed("\teap=TLS");
    // The call stands before "&& ok" so that it runs even after an earlier refusal; the other way
    // round, the remaining lines would be skipped.
    ok = quoted_line(out, x, user.c_str(), "identity") && ok;
    add_cert(certs, x, "tls8021xca", "ca.pem", 0644);
    add_cert(certs, x, "tls8021xpem", "user.pem", 0644);
    add_cert(certs, x, "tls8021xprv", "user.prv", 0600);
    out.addf("ifname", "\tca_cert=\"%s/ca.pem\"", dir.c_str());
    out.addf("ifname", "\tclient_cert=\"%s/user.pem\"", dir.c_str());
    out.addf("ifname", "\tprivate_key=\"%s/user.prv\"", dir.c_str());
    ok = quoted_line(out, x, passwd.c_str(), "private_key_passwd") && ok;
    out.fixed("\teapol_flags=3");
  } else if (method == "peap" || method == "ttls") {
    out.fixed(method == "peap" ? "\teap=PEAP" : "\teap=TTLS");
    ok = quoted_line(out, x, user.c_str(), "identity") && ok;
    ok = quoted_line(out, x, passwd.c_str(), "password") && ok;
    const std::string ca = m + "8021xca";
    // The CA is optional here. The line and the queued file go together, since a ca_cert path
    // without its file would make the connection fail.
    if (!x.get(ca.c_str()).empty()) {
      add_cert(certs, x, ca.c_str(), "ca.pem", 0644);
      out.addf("ifname", "\tca_cert=\"%s/ca.pem\"", dir.c_str());
    }
    if (method == "peap") {
      if (x.get("peap8021xphase1").empty())
        out.fixed("\tphase1=\"peapver=0\"");
      else
        ok = quoted_line(out, x, "peap8021xphase1", "phase1") && ok;
    }
  } else {
    // write_eap_networks passes just four method names, so what remains is leap.
    out.fixed("\teap=LEAP");
    out.fixed("\tauth_alg=LEAP");
    out.fixed("\tproto=WPA RSN");
    ok = quoted_line(out, x, user.c_str(), "identity") && ok;
    ok = quoted_line(out, x, passwd.c_str(), "password") && ok;
  }
  const std::string phase2 = m + "8021xphase2", anon = m + "8021xanon";
  ok = optional_line(out, x, phase2.c_str(), "phase2") && ok;
  ok = optional_line(out, x, anon.c_str(), "anonymous_identity") && ok;
  return ok;
}

}  // namespace

// An empty ssid falls back to the interface's own setting. The result is true when at least one
// block was added, and certs may be null when the caller wants the text alone.
bool write_eap_networks(config_lines &out, const std::string &ifname, const std::string &ssid, bool sgi,
                        std::vector<eap_file> *certs) {
  const iface x{ifname};
  const std::string name = ssid.empty() ? x.get("ssid") : ssid;
  bool any = false;
  for (std::string_view method : {"tls", "peap", "ttls", "leap"}) {
    if (!x.has(method)) continue;
    // Each block on its own, so that a refused value leaves out its block
    // and no weaker copy of it.
    config_lines block(tag);
    std::vector<eap_file> files;
    // A bad name does not stop the work at once: the block is still built and then dropped at the
    // check below.
    bool ok = supplicant_ssid_ok(ifname, name);
    block.fixed("network={");
    if (sgi && is_mac80211(ifname.c_str()) && x.get("shortgi") == "0") block.fixed("\tdisable_sgi=1");
    block.addf("ssid", "\tssid=\"%s\"", name.c_str());
    write_bssid_line(block, ifname);
    block.fixed("\tscan_ssid=1");
    keymgmt_lines(block, x);
    ok = method_lines(block, x, method, files) && ok;
    const std::string addopt = std::string(method) + "8021xaddopt";
    const std::string extra = x.get(addopt.c_str());
    if (!extra.empty()) block.addf(x.key(addopt.c_str()).c_str(), "\t%s", extra.c_str());
    block.fixed("}");
    // ok carries the results that were passed back, while block.ok() also covers the addf calls
    // whose result was ignored, such as the ssid and certificate lines.
    if (!ok || !block.ok()) {
      ost_loginfo(tag, "%s: %s network left out", ifname.c_str(), std::string(method).c_str());
      continue;
    }
    const std::string &text = block.text();
    // The last newline is cut because fixed ends the line itself; otherwise a blank line would
    // follow each block.
    out.fixed(std::string_view(text).substr(0, text.size() - 1));
    // Done only for a kept block, so no key is written for a network that was left out.
    if (certs) certs->insert(certs->end(), files.begin(), files.end());
    any = true;
  }
  return any;
}

bool write_eap_files(const std::vector<eap_file> &certs) {
  for (const eap_file &f : certs) {
    // The directory is taken from each path, so EEXIST is the normal case from the second
    // certificate on. The first failure ends the loop, and files written before it stay.
    const std::string dir = f.path.substr(0, f.path.rfind('/'));
    // The directory holds a private key: only root reads it, and a link
    // or file planted under its name is not followed.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      ost_loginfo(tag, "cannot make %s: %s", dir.c_str(), strerror(errno));
      return false;
    }
    struct stat st;
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR. The chmod is needed
    // because mkdir leaves the mode of an existing directory as it was.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || chmod(dir.c_str(), 0700) != 0) {
      ost_loginfo(tag, "%s is no directory of its own", dir.c_str());
      return false;
    }
    if (write_file_atomic(f.path.c_str(), f.text, f.mode) != 0) {
      ost_loginfo(tag, "cannot write %s: %s", f.path.c_str(), strerror(errno));
      return false;
    }
  }
  return true;
}
