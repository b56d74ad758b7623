// Mobile broadband: the modem-specific dial of the "3g" method (QMI,
// Sierra direct IP, hso and serial modems), the modem detection and the
// status checks.
// Reads: wan_select and the profile keys wan_roaming, wan_conmode, wan_pin,
// wan_apn, wan_dial, ppp_username, ppp_passwd (each with the profile
// suffix); 3gcontrol, 3gdata, 3gnmvariant, 3gnetmodetoggle, mtu_enable,
// wan_mtu, ppp_demand, action_service, lan_ifname.
// Writes: 3gcontrol, 3gdata, 3gnetmodetoggle, wan_3g_signal, wan_3g_mode,
// action_service; /tmp/qmi-clientid, /tmp/qmi-connect.sh (0700),
// /tmp/qmistatus, /tmp/ppp/options.pppoe and the secrets files (0600).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "wan/mobile.h"
#include "wan/modem_status.h"
#include "wan/wan.h"
#include "wan/wan_internal.h"

namespace {

// Dials a mobile modem and reports its status. start_3g_dial finds the modem, reads the profile's
// settings and branches on the data kind: QMI runs a generated uqmi script and direct IP a series
// of comgt scripts, both ending in DHCP on wwan0, a serial modem gets pppd with a comgt dialler,
// and hso returns at once. State passes between calls through 3gcontrol and 3gdata in the store
// and through /tmp files. The QMI client id in /tmp/qmi-clientid is written by the dial and read
// by the connect script, the status check and the next dial.
constexpr const char *qmi_dev = "/dev/cdc-wdm0";

// Both strings go to the store and to the dial unchanged. A new row's data must therefore be
// "qmi", "hso" or "sierradirectip", or else a serial device that pppd can open.
struct known_modem {
  const char *vendor;
  const char *product;
  const char *control;  // the stored 3gcontrol: the kind or the AT port
  const char *data;     // the stored 3gdata: the kind or the data device
};

// Modems recognised by their USB ids. A QMI modem is driven through
// /dev/cdc-wdm0 and named by its kind; the others by their AT port.
constexpr std::array<known_modem, 8> known_modems{{
    {"1199", "68a2", "qmi", "qmi"},                      // Sierra MC7710
    {"1199", "9071", "qmiraw", "qmi"},                   // Sierra EM7455
    {"2c7c", "0125", "qmiraw", "qmi"},                   // Quectel EC25
    {"1199", "68c0", "/dev/ttyUSB3", "sierradirectip"},  // Sierra MC8305
    {"1199", "6890", "/dev/ttyUSB3", "sierradirectip"},  // Sierra C888
    {"0af0", "6971", "hso", "hso"},                      // Option GlobeTrotter
    {"12d1", "1001", "/dev/ttyUSB2", "/dev/ttyUSB0"},    // Huawei E169
    {"19d2", "0031", "/dev/ttyUSB2", "/dev/ttyUSB2"},    // ZTE MF636
}};

// A device node path: under /dev, plain components, no control bytes.
bool is_dev_path(std::string_view p) {
  // The prefix test comes first, so substr(5) below is always in range.
  if (p.substr(0, 5) != "/dev/" || p.size() > 64) return false;
  for (std::string_view c : words(p.substr(5), "/"))
    if (!parse_path_component(c)) return false;
  // Refuses "/dev/" itself as well as a path such as "/dev/ttyUSB0/".
  return p.back() != '/';
}

// Sysfs attributes end in a newline, which would make each comparison with the id table fail.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Gives nullopt both when the directory can't be opened and when no device matches. The pointer
// refers to the static table, so it stays valid. readdir promises no order, so with two known
// modems attached either may be chosen.
std::optional<const known_modem *> attached_modem(const char *sysfs) {
  DIR *d = opendir(sysfs);
  if (!d) return std::nullopt;
  std::optional<const known_modem *> found;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string base = std::string(sysfs) + "/" + e->d_name + "/";
    std::string vendor = trimmed(file_to_string((base + "idVendor").c_str()));
    std::string product = trimmed(file_to_string((base + "idProduct").c_str()));
    for (const known_modem &m : known_modems)
      if (vendor == m.vendor && product == m.product) found = &m;
    if (found) break;
  }
  closedir(d);
  return found;
}

}  // namespace

// A known modem on the USB bus sets 3gcontrol and 3gdata. Without one, a
// stored 3gcontrol is kept: a kind ("qmi", "qmiraw", "sierradirectip",
// "hso") or a serial device under /dev, and 3gdata follows from it (the
// kind's name, or the serial device itself). A direct-IP modem's AT port
// is then its usual "/dev/ttyUSB3".
std::optional<modem_info> get3GControlDevice(void) {
  if (auto m = attached_modem("/sys/bus/usb/devices")) {
    nvram_set("3gcontrol", (*m)->control);
    nvram_set("3gdata", (*m)->data);
    return modem_info{(*m)->control, (*m)->data};
  }
  std::string control = nvram_safe_get("3gcontrol");
  modem_info m;
  if (control == "qmi" || control == "qmiraw")
    m = {control, "qmi"};
  else if (control == "hso")
    m = {control, "hso"};
  else if (control == "sierradirectip")
    m = {"/dev/ttyUSB3", "sierradirectip"};
  else if (is_dev_path(control))
    m = {control, control};
  else {
    // An empty value means nothing was configured, so it is not logged as a refusal.
    if (!control.empty()) log_refused("wan_dial", "3gcontrol", control, "no modem kind and no device under /dev");
    return std::nullopt;
  }
  // 3gcontrol is left as it was: for a stored "sierradirectip" the caller gets "/dev/ttyUSB3"
  // while the store keeps the kind, so the next call takes the same branch.
  nvram_set("3gdata", m.data.c_str());
  return m;
}

// A wan_select of "3" gives "_3", so the APN is read from wan_apn_3. Empty, "1" and a refused
// value all select the plain keys, while "0" gives "_0".
std::string profile_suffix(void) {
  const char *sel = nvram_safe_get("wan_select");
  if (!*sel || !strcmp(sel, "1")) return "";
  auto n = parse_int(sel, 0, 99);
  if (!n) {
    log_refused("wan_dial", "wan_select", sel, "no profile number");
    return "";
  }
  return "_" + std::to_string(*n);
}

const char *dial_string(std::string_view wan_dial) {
  constexpr std::array<const char *, 6> dials{"ATD*99***1#", "ATD*99#",     "ATDT#777",
                                               "ATD*99***3#", "ATD*99***2#", "ATD*99***4#"};
  // The upper bound follows the table's size. "2" picks "ATDT#777", and 6 or an empty value gets
  // the fallback.
  auto i = parse_int(wan_dial, 0, dials.size() - 1);
  return i ? dials[*i] : "*99***1#";
}

// For mode 5 each call flips the stored flag: starting from an unset flag the results are 0, 2, 0,
// 2. Call it once per dial, or the alternation skips a step.
int next_netmode(int conmode) {
  if (conmode != 5) return conmode;
  if (nvram_matchi("3gnetmodetoggle", 1)) {
    nvram_seti("3gnetmodetoggle", 0);
    return 2;
  }
  nvram_seti("3gnetmodetoggle", 1);
  return 0;
}

// The script reads the client id from its file when it runs, so dial_qmi must write that file
// first. COUNT allows two registration checks, each followed by a 5 second sleep; on the third
// pass it is 0 and the script exits without starting the network or writing /tmp/qmistatus.
std::string qmi_connect_script(const std::string &apn, const std::string &user, const std::string &pass) {
  std::string s =
      "#!/bin/sh\n"
      "REG=0\n"
      "COUNT=2\n"
      "while [ $REG = 0 ]\n"
      "do\n"
      "if [ $COUNT = 0 ]\n"
      "then\n"
      " exit\n"
      "fi\n"
      "CLIENTID=`cat /tmp/qmi-clientid`\n"
      "REG=`uqmi -d /dev/cdc-wdm0 --set-client-id wds,${CLIENTID} --keep-client-id wds "
      "--get-serving-system|grep registered|wc -l`\n"
      "if [ $REG = 0 ]\n"
      "then\n"
      "echo \"not yet registered to the network (${COUNT})\" | logger -t wan_dial\n"
      "fi\n"
      "COUNT=$(($COUNT - 1))\n"
      "sleep 5\n"
      "done\n";
  s += "uqmi -d /dev/cdc-wdm0 --set-client-id wds,${CLIENTID} --start-network --apn " + shquote(apn) +
       " --auth-type both";
  // Credentials go in only as a pair; a user without a password starts the network with neither.
  if (!user.empty() && !pass.empty()) s += " --username " + shquote(user) + " --password " + shquote(pass);
  s += " --keep-client-id wds\n";
  // The leading quote in the pattern keeps "disconnected" from matching, so the file holds 1 when
  // connected and 0 otherwise. start_check_qmi writes the same form.
  s += "uqmi -d /dev/cdc-wdm0 --set-client-id wds,${CLIENTID} --keep-client-id wds --get-data-status"
       " | grep '^\"connected' | wc -l >/tmp/qmistatus\n"
       "(echo QMISTATUS ; cat /tmp/qmistatus) | logger\n";
  return s;
}

std::string serial_options_text(const std::string &dial, const std::string &data, const std::string &user,
                                 const std::string &pass) {
  config_lines c("wan_dial");
  // The secrets files are named only when write_secrets had a full pair to put in them.
  if (!user.empty() && !pass.empty()) {
    c.fixed("chap-secrets /tmp/ppp/chap-secrets");
    c.fixed("pap-secrets /tmp/ppp/pap-secrets");
  }
  c.fixed("defaultroute\nusepeerdns\nnoipdefault\nnoauth\nipcp-max-failure 30");
  if (nvram_matchi("mtu_enable", 1))
    if (auto mtu = parse_int(nvram_safe_get("wan_mtu"), 1, 65535)) {
      c.fixed("mtu " + std::to_string(*mtu));
      c.fixed("mru " + std::to_string(*mtu));
    }
  c.fixed("crtscts\n460800");
  // dial and data are from a fixed table and a checked /dev path.
  c.fixed("connect \"COMGTDIAL='" + dial + "' /usr/sbin/comgt -s -d " + data +
          " /etc/comgt/dial.comgt >/tmp/comgt.out 2>&1\"");
  // A refused word here drops only its own line. When user and password are both set,
  // write_secrets has already stopped the dial on a refusal, so this matters when just one is set.
  if (!user.empty())
    if (auto w = ppp_word("ppp_username", user)) c.fixed("user " + *w);
  if (!pass.empty())
    if (auto w = ppp_word("ppp_passwd", pass)) c.fixed("password " + *w);
  // A bare device path is how pppd is told which serial line to use.
  c.fixed(data);
  return c.text();
}

namespace {

// A profile setting as it may be given to a modem: refused (logged under
// its key) when it holds a control byte.
struct profile {
  std::string suffix;
  // nullopt means refused, never unset: a missing key comes back as an empty string.
  std::optional<std::string> get(const char *key) const {
    std::string k = key + suffix;
    std::string v = nvram_safe_get(k.c_str());
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, fall
    // below 0x20 and get UTF-8 names refused.
    for (unsigned char c : v)
      if (c < 0x20 || c == 0x7f) {
        log_refused("wan_dial", k.c_str(), v, "control character");
        return std::nullopt;
      }
    return v;
  }
  bool is(const char *key, const char *value) const { return nvram_match((key + suffix).c_str(), value); }
};

// Exported values for one child: set in this process for the run, then
// removed, so they reach the child's environment and no command line.
class child_env {
 public:
  // Only the name's pointer is kept, so it must outlive the object; the callers pass literals. The
  // child has to be run before the object's scope ends, which is why the callers open small
  // blocks.
  child_env &set(const char *name, const std::string &value) {
    setenv(name, value.c_str(), 1);
    names_.push_back(name);
    return *this;
  }
  // Variables are removed, not restored, so a value that was in the environment before set is lost
  // too.
  ~child_env() {
    for (const char *n : names_) unsetenv(n);
  }

 private:
  std::vector<const char *> names_;
};

int comgt_script(const std::string &control, const char *script, const char *outfile = nullptr) {
  return argv_builder("comgt").add("-s", "-d", control, script).run(outfile);
}

std::optional<int> read_client_id(void) {
  std::string text = trimmed(file_to_string("/tmp/qmi-clientid"));
  // The 1 << 30 limit guarantees that the cast to int below loses nothing.
  auto id = parse_int(text, 0, 1 << 30);
  if (!id) return std::nullopt;
  return static_cast<int>(*id);
}

void dhcp_on_wwan0(int mode) {
  eval_va("ifconfig", "wwan0", "up", nullptr);
  start_udhcpc("wwan0", nullptr, nullptr);
  // Only a dial in mode 0 starts the redialler; other modes leave it as it is.
  if (mode == 0) start_redial();
}

int dial_qmi(const profile &p, const std::string &control, int mode, const std::optional<std::string> &pin,
             const std::string &apn, const std::string &user, const std::string &pass) {
  // Each dial asks for a new client id further down and keeps it, so the previous one is released
  // first. Without this, unused ids would pile up in the modem.
  if (auto old = read_client_id())
    argv_builder("uqmi").add("-d", qmi_dev, "--set-client-id")
        .addf("wds,%d", *old)
        .add("--release-client-id", "wds")
        .run();
  argv_builder("/usr/sbin/uqmi")
      .add("-d", qmi_dev, "--set-network-roaming", p.is("wan_roaming", "1") ? "any" : "off")
      .run();
  // The first match wins. A wan_conmode that is not listed, such as 5, leaves the modem's network
  // modes unchanged.
  constexpr std::array<std::pair<const char *, const char *>, 6> modes{
      {{"6", "lte"}, {"4", "gsm,umts"}, {"3", "umts,gsm"}, {"2", "gsm"}, {"1", "umts"}, {"0", "all"}}};
  for (const auto &[value, netmodes] : modes)
    if (p.is("wan_conmode", value)) {
      argv_builder("uqmi").add("-d", qmi_dev, "--set-network-modes", netmodes).run();
      break;
    }
  if (pin) argv_builder("/usr/sbin/uqmi").add("-d", qmi_dev, "--verify-pin1", *pin).run("/tmp/qmiping.log");
  argv_builder("/usr/sbin/uqmi").add("-d", qmi_dev, "--get-client-id", "wds").run("/tmp/qmi-getclientid.out");
  // A reply that is not a number, such as an error text, gives nullopt, and "0" is stored so that
  // the script still finds a number to put after "wds,".
  auto id = parse_int(trimmed(file_to_string("/tmp/qmi-getclientid.out")), 0, 1 << 30);
  unlink("/tmp/qmi-getclientid.out");
  if (write_file_atomic("/tmp/qmi-clientid", id ? std::to_string(*id) : "0", 0644)) perror("/tmp/qmi-clientid");
  // The script holds the password: private from its first byte.
  if (write_file_atomic("/tmp/qmi-connect.sh", qmi_connect_script(apn, user, pass), 0700)) {
    perror("/tmp/qmi-connect.sh");
    return -1;
  }
  if (control == "qmiraw") {
    // Switches the interface to raw IP frames without an Ethernet header. The driver refuses the
    // change on a running interface, so it must precede dhcp_on_wwan0, which brings wwan0 up.
    int fd = open("/sys/class/net/wwan0/qmi/raw_ip", O_WRONLY);
    if (fd >= 0) {
      if (write(fd, "Y\n", 2) != 2) perror("/sys/class/net/wwan0/qmi/raw_ip");
      close(fd);
    }
  }
  argv_builder("/tmp/qmi-connect.sh").run("/tmp/qmi-connect.out");
  dhcp_on_wwan0(mode);
  return 0;
}

// Without a full pair the line stays empty and both files are still written, so an earlier
// profile's secrets don't remain. A refused word returns before either file is touched.
int write_secrets(const std::string &user, const std::string &pass) {
  std::string line;
  if (!user.empty() && !pass.empty()) {
    auto u = ppp_word("ppp_username", user);
    auto w = ppp_word("ppp_passwd", pass);
    if (!u || !w) return -1;
    line = *u + " * " + *w + " *\n";
  }
  for (const char *path : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"})
    if (write_file_atomic(path, line, 0600)) {
      perror(path);
      return -1;
    }
  return 0;
}

int dial_serial_or_dip(const profile &p, const modem_info &m, int mode, const std::optional<std::string> &pin,
                       const std::string &apn, const std::string &user, const std::string &pass) {
  const std::string &control = m.control;
  const bool dip = m.data == "sierradirectip";
  std::string nmvariant = nvram_safe_get("3gnmvariant");
  if (nmvariant == "1") {
    sleep(3);
    child_env env;
    // The roaming choice is the third number, the only difference between the two commands.
    env.set("COMGTATC", p.is("wan_roaming", "1") ? "AT^SYSCONFIG=16,3,1,4" : "AT^SYSCONFIG=16,3,0,4");
    comgt_script(control, "/etc/comgt/atcommand.comgt");
  }
  // wan_dial 2 dials "#777", the CDMA data number, and CDMA calls use no APN.
  if (!apn.empty() && !p.is("wan_dial", "2")) {
    child_env env;
    env.set("COMGTAPN", apn);
    if (dip) {
      // The APN, login and profile scripts are all given 3, so they act on the same modem profile.
      // Change the number in all three places together.
      env.set("COMGTPROF", "3");
      comgt_script(control, "/etc/comgt/dip-apn.comgt");
    } else {
      comgt_script(control, "APN");
    }
  }
  if (pin) {
    child_env env;
    env.set("COMGTPIN", *pin);
    comgt_script(control, "PIN");
  }
  // The variant reaches netmode.comgt as given, so it is accepted only as a single plain path
  // component.
  if (!nmvariant.empty() && parse_path_component(nmvariant)) {
    auto conmode = parse_int(p.get("wan_conmode").value_or(""), 0, 9);
    // Mode 5 is resolved here, once, because next_netmode changes the stored flag. A missing or
    // refused wan_conmode counts as 0.
    int netmode = next_netmode(conmode.value_or(0));
    auto netmode_cmd = [&](int nm) {
      child_env env;
      env.set("COMGNMVARIANT", nmvariant).set("COMGTNM", std::to_string(nm));
      argv_builder("comgt").add("-d", control, "-s", "/etc/comgt/netmode.comgt").run("/tmp/comgt-netmode.out");
    };
    // Modes 6 and 0 are approached through mode 4 and a cgatt step: wan_conmode 0 sends 4, cgatt,
    // then 0, whereas 2 sends just 2.
    if (netmode == 6 || netmode == 0) {
      netmode_cmd(4);
      argv_builder("comgt").add("-d", control, "-s", "/etc/comgt/cgatt.comgt").run();
    }
    netmode_cmd(netmode);
  }
  if (dip) {
    argv_builder("comgt").add("-d", control, "-s", "/etc/comgt/hangup-dip.comgt").run();
    if (!user.empty() && !pass.empty()) {
      child_env env;
      env.set("COMGTPASSWORD", pass).set("COMGTUSERNAME", user).set("COMGTPROF", "3");
      // The user name "chap" doubles as a switch: it selects the CHAP script and is still exported
      // as COMGTUSERNAME.
      comgt_script(control, user == "chap" ? "/etc/comgt/dip-auth-chap.comgt" : "/etc/comgt/dip-auth.comgt");
    }
    {
      child_env env;
      env.set("COMGTPROF", "3");
      comgt_script(control, "/etc/comgt/dip-prof.comgt");
    }
    argv_builder("comgt").add("-d", control, "-s", "/etc/comgt/dial-dip.comgt").run("/tmp/comgt-dial.out");
    // Reloading the driver creates its network interface anew, so wwan0 is configured only after
    // this.
    rmmod("sierra_net");
    insmod("sierra_net");
    dhcp_on_wwan0(mode);
    return 0;
  }
  // From here on the modem is a serial one. The secrets come before the options file that names
  // them, and both before pppd reads them.
  if (write_secrets(user, pass)) return -1;
  std::string dial = dial_string(p.get("wan_dial").value_or(""));
  // Mode 0600 because the options can hold the password in a "password" line.
  if (write_file_atomic("/tmp/ppp/options.pppoe", serial_options_text(dial, m.data, user, pass), 0600)) {
    perror("/tmp/ppp/options.pppoe");
    return -1;
  }
  start_pppmodules();
  log_eval_va("pppd", "file", "/tmp/ppp/options.pppoe", nullptr);
  // With demand dialling, either a pending "start_3g" request forces the dial and is cleared, or
  // listen waits on the LAN side. The redialler is left out in both cases.
  if (nvram_matchi("ppp_demand", 1)) {
    if (nvram_match("action_service", "start_3g")) {
      start_force_to_dial();
      nvram_unset("action_service");
    } else {
      pid_t pid;
      argv_builder("listen").addf("%.31s", nvram_safe_get("lan_ifname")).run_bg(&pid, "/dev/null");
    }
  } else if (mode == 0) {
    start_redial();
  }
  return 0;
}

}  // namespace

int start_3g_dial(int mode) {
  auto m = get3GControlDevice();
  if (!m) {
    ost_loginfo("wan_dial", "no mobile modem found\n");
    return -1;
  }
  profile p{profile_suffix()};
  auto apn = p.get("wan_apn");
  auto user = p.get("ppp_username");
  auto pass = p.get("ppp_passwd");
  auto pin_text = p.get("wan_pin");
  // All four are fetched before this test, so each refusal is logged. Empty values pass, as only a
  // control byte makes get return nullopt.
  if (!apn || !user || !pass || !pin_text) return -1;
  std::optional<std::string> pin;
  if (!pin_text->empty()) {
    std::string key = "wan_pin" + p.suffix;
    bool digits = pin_text->size() >= 4 && pin_text->size() <= 8 &&
                  pin_text->find_first_not_of("0123456789") == std::string::npos;
    // "1234" is accepted; "123" and "12a4" are logged as "***" so the digits stay out of the log.
    // A refused PIN doesn't stop the dial, it only skips the PIN step.
    if (digits)
      pin = *pin_text;
    else
      log_refused("wan_dial", key.c_str(), "***", "no PIN of 4 to 8 digits");
  }
  // The masks must be in place before the dial functions run, since those pass the PIN and
  // password on to other programs.
  if (!pass->empty()) log_mask_secret(pass->c_str());
  if (pin) log_mask_secret(pin->c_str());
  if (m->data == "qmi") return dial_qmi(p, m->control, mode, pin, *apn, *user, *pass);
  // Nothing is dialled for hso; the call succeeds once 3gcontrol and 3gdata are stored.
  if (m->data == "hso") return 0;
  return dial_serial_or_dip(p, *m, mode, pin, *apn, *user, *pass);
}

int start_check_qmi(void) {
  auto id = read_client_id();
  // No readable client id means no QMI session to ask about, so the status is written as not
  // connected.
  if (!id) {
    if (write_file_atomic("/tmp/qmistatus", "0\n", 0644)) perror("/tmp/qmistatus");
    return 0;
  }
  std::string cid = "wds," + std::to_string(*id);
  // Returns the command unrun, so each caller picks its output file. The lambda refers to cid,
  // which must stay in scope while it is used.
  auto uqmi = [&](const char *what) {
    return argv_builder("uqmi").add("-d", qmi_dev, "--set-client-id", cid, "--keep-client-id", "wds", what);
  };
  uqmi("--get-data-status").run("/tmp/qmistatustemp");
  int connected = 0;
  std::string status = file_to_string("/tmp/qmistatustemp");
  // Ten characters cover the quote and the nine letters of "connected", so a "disconnected" line
  // is not counted.
  for (std::string_view line : words(status, "\n"))
    if (line.substr(0, 10) == "\"connected") connected++;
  unlink("/tmp/qmistatustemp");
  if (write_file_atomic("/tmp/qmistatus", std::to_string(connected) + "\n", 0644)) perror("/tmp/qmistatus");
  constexpr const char *out = "/tmp/qmisignal.out";
  if (uqmi("--get-signal-info").run(out) < 0) {
    unlink(out);
    fprintf(stderr, "Could not open pipe for output.\n");
    return 0;
  }
  std::string text = file_to_string(out);
  unlink(out);
  // A report is a few hundred bytes; anything far larger is no report.
  if (text.size() > 128 * 1024) return 0;
  modem_signal s = parse_signal_report(text);
  // A missing member leaves the last stored value in place, so a malformed report changes neither
  // key.
  if (s.signal) nvram_set("wan_3g_signal", s.signal->c_str());
  if (s.mode) nvram_set("wan_3g_mode", s.mode->c_str());
  return 0;
}

// Detection runs again here and may rewrite 3gcontrol and 3gdata. The result is the script's own,
// or -1 without a modem.
int start_check_sierradirectip(void) {
  if (auto m = get3GControlDevice()) return argv_builder("/etc/comgt/sierrastatus.sh").add(m->control, "dip").run();
  return -1;
}

// Same as the direct IP check but without the "dip" argument, so the script is given only the
// control port.
int start_check_sierrappp(void) {
  if (auto m = get3GControlDevice()) return argv_builder("/etc/comgt/sierrastatus.sh").add(m->control).run();
  return -1;
}
