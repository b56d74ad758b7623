// PPPoE server and relay: pppoe-server with the pppd options
// "/tmp/pppoeserver/pppoe-server-options", the local secrets (0600) or the
// RADIUS client files, the link scripts, the bookkeeping commands they call
// and the accounting kept on "/jffs"; pppoe-relay between WAN and LAN.
// Reads: pppoeserver_enabled, pppoeradius_enabled, pppoeserver_chaps,
// pppoeserver_authserverip(_backup), pppoeserver_authserverport(_backup),
// pppoeserver_acctserverport(_backup), pppoeserver_sharedkey(_backup),
// pppoeserver_bsdcomp, pppoeserver_deflate, pppoeserver_lzs,
// pppoeserver_mppc, pppoeserver_encryption, pppoeserver_mtu,
// pppoeserver_mru, pppoeserver_lcpechoint, pppoeserver_lcpechofail,
// pppoeserver_idle, pppoeserver_interface, pppoeserver_sessionlimit,
// pppoeserver_clcount, pppoeserver_pool, lan_ipaddr, <interface>_ipaddr,
// wan_wins, wan_proto, filter, usb_enable, usb_storage, usb_automnt,
// usb_mntpoint, pppoerelay_enable, wan_ifname.
// Writes /tmp/pppoeserver/*, /tmp/pppoe_connected, /tmp/pppoe_peer.db,
// /tmp/pppoe_uptime, /jffs/etc/pppoeserver/pppoe_peer.db. Runs iptables,
// pppoe-server, pppoe-relay, /bin/cp.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/stops.h"
#include "platform/board.h"
#include "platform/file.h"
#include "platform/iface.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/ppp_scripts.h"
#include "services/services.h"
#include "wan/wan.h"

namespace {

// True when "/jffs" outlives a reboot, either as automounted USB storage or as a mounted jffs. It
// decides whether the peers' totals are saved there when the server stops.
bool persistent_store(void) {
  return (nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) && nvram_matchi("usb_automnt", 1) &&
          nvram_match("usb_mntpoint", "jffs")) ||
         jffs_mounted();
}

// True when the WAN itself is a PPP link. The wildcard "ppp+" would then match the WAN interface
// too, so forwarding is opened per session by the link scripts instead of once by ppp_forward().
bool ppp_wan(void) {
  const char *p = nvram_safe_get("wan_proto");
  return is(p, "pppoe") || is(p, "pptp") || is(p, "pppoe_dual");
}

// An unset key counts as "0", so off is the default; a value other than "0" means on.
bool on(const char *key) { return !nvram_default_match(key, "0", "0"); }

// The setting as decimal text, or "" when it is not a number within lo..hi. Success never gives
// "", so callers can test for refusal with empty(): an mtu of 1492 gives "1492", while 100, below
// the minimum of 128, gives "".
std::string number(const char *key, long long lo, long long hi) {
  auto n = checked_int("pppoeserver", key, nvram_safe_get(key), lo, hi);
  return n ? std::to_string(*n) : std::string();
}

// Builds the pppd options file, or returns "" when a required number is refused, which
// start_pppoeserver() treats as a failed start. br0 tells whether the server listens on the LAN
// bridge.
std::string options_text(bool br0) {
  config_lines c("pppoeserver");
  c.fixed(on("pppoeserver_bsdcomp") ? "bsdcomp 12" : "nobsdcomp");
  c.fixed(on("pppoeserver_deflate") ? "deflate 12" : "nodeflate");
  c.fixed(on("pppoeserver_lzs") ? "lzs" : "nolzs");
  c.fixed(on("pppoeserver_mppc") ? "mppc" : "nomppc");
  // Unlike the switches above, this one defaults to on: with the key unset, 128-bit MPPE is
  // required. MPPE takes its keys from the MS-CHAP exchange, which is why require-mschap-v2 below
  // belongs with it.
  c.fixed(nvram_default_match("pppoeserver_encryption", "1", "0") ? "require-mppe-128" : "nomppe");
  std::string mtu = number("pppoeserver_mtu", 128, 16384), mru = number("pppoeserver_mru", 128, 16384);
  std::string echo = number("pppoeserver_lcpechoint", 0, 86400), fail = number("pppoeserver_lcpechofail", 0, 1000);
  std::string idle = number("pppoeserver_idle", 0, 2147483647);
  if (mtu.empty() || mru.empty() || echo.empty() || fail.empty() || idle.empty()) return "";
  // The refuse-* words concern pppd proving itself to the peer; "auth" and require-mschap-v2 are
  // what the client has to meet. The two script paths must match the files start_pppoeserver()
  // writes.
  c.fixed("auth\nrefuse-eap\nrefuse-pap\nrefuse-chap\nrefuse-mschap\nrequire-mschap-v2\nnopcomp\ndefault-mru\nmtu " +
          mtu + "\nmru " + mru +
          "\ndefault-asyncmap\nnoipdefault\ndefaultroute\nnetmask 255.255.255.255\n"
          "ip-up-script /tmp/pppoeserver/ip-up.sh\nip-down-script /tmp/pppoeserver/ip-down.sh\n"
          "lcp-echo-adaptive\nlcp-echo-interval " +
          echo + "\nlcp-echo-failure " + fail + "\nlcp-echo-adaptive\nidle " + idle);
  // On the bridge, pppd answers ARP for the client's address, so LAN hosts can reach a session
  // that shares their subnet. Elsewhere that is left out.
  c.fixed(br0 ? "proxyarp\nktune" : "noktune");
  const char *wins = nvram_default_get("wan_wins", "0.0.0.0");
  if (strcmp(wins, "0.0.0.0") != 0 && checked_ipv4("pppoeserver", "wan_wins", wins))
    c.fixed(std::string("ms-wins ") + wins);
  // The list is released after the loop because the loop reads its strings in place.
  dns_lists *l = get_dns_list(0);
  for (const std::string &s : l->dns_server) c.fixed("ms-dns " + s);
  free_dns_list(l);
  // One source of accounts or the other: RADIUS through the plugins, or the local secrets file.
  // start_pppoeserver() tests the same key to decide which files to write, so the two tests must
  // stay alike.
  if (nvram_default_match("pppoeradius_enabled", "1", "0"))
    c.fixed("login\nplugin radius.so\nplugin radattr.so\n"
            "radius-config-file /tmp/pppoeserver/radius/radiusclient.conf");
  else
    c.fixed("chap-secrets /tmp/pppoeserver/chap-secrets");
  return c.text();
}

std::string secrets_text(void) {
  std::string out;
  const char *chaps = nvram_safe_get("pppoeserver_chaps");
  for (std::string_view entry : words(chaps, " ")) {
    auto user = entry_field(entry, 0), pass = entry_field(entry, 1), addr = entry_field(entry, 2),
         state = entry_field(entry, 3);
    if (!user || !pass || !addr || !state || *state != "on") continue;
    auto u = ppp_word("pppoeserver_chaps user", *user);
    auto p = ppp_word("pppoeserver_chaps passwd", *pass);
    if (!u || !p) continue;
    if (*addr != "0.0.0.0" && !parse_ipv4(*addr)) {
      log_refused("pppoeserver", "pppoeserver_chaps address", *addr, "not an IPv4 address");
      continue;
    }
    out += *u + " * " + *p + " " + (*addr == "0.0.0.0" ? std::string("*") : std::string(*addr)) + "\n";
  }
  return out;
}

bool backup_set(void) {
  const char *b = nvram_safe_get("pppoeserver_authserverip_backup");
  return *b && strcmp(b, "0.0.0.0") != 0;
}

std::string server_port(const char *server_key, const char *port_key) {
  const char *s = nvram_safe_get(server_key);
  if (!parse_ipv4(s) && !parse_domain(s)) {
    log_refused("pppoeserver", server_key, s, "not a host name or IPv4 address");
    return "";
  }
  if (!checked_port("pppoeserver", port_key, nvram_safe_get(port_key))) return "";
  return std::string(s) + ":" + nvram_safe_get(port_key);
}

// Writes the RADIUS client's config and its servers file. Everything is checked first, and a
// refused value returns before either file is touched, so a new config is not paired with old
// secrets by a bad setting.
void write_radius(void) {
  mkdir("/tmp/pppoeserver/radius", 0755);
  chmod("/tmp/pppoeserver/radius", 0755);
  std::string conf =
      "auth_order\tradius\nlogin_tries\t4\nlogin_timeout\t60\nnologin\t/etc/nologin\nissue\t/etc/issue\n"
      "servers\t/tmp/pppoeserver/radius/servers\ndictionary\t/etc/dictionary\n"
      "login_radius\t/usr/local/sbin/login.radius\nseqfile\t/var/run/radius.seq\nmapfile\t/etc/port-id-map\n"
      "default_realm\nradius_timeout\t10\nradius_retries\t3\nlogin_local\t/bin/login\n";
  // Authentication and accounting share one host and differ in the port.
  std::string auth = server_port("pppoeserver_authserverip", "pppoeserver_authserverport");
  std::string acct = server_port("pppoeserver_authserverip", "pppoeserver_acctserverport");
  if (auth.empty() || acct.empty()) return;
  // The servers file pairs a host, without its port, with the shared secret. That is why it is
  // written 0600 while the config next to it is 0644.
  config_lines servers("pppoeserver");
  servers.add("pppoeserver_sharedkey",
              std::string(nvram_safe_get("pppoeserver_authserverip")) + " " + nvram_safe_get("pppoeserver_sharedkey"));
  // Once a backup is set, both its ports must be valid too. Its servers then follow the primary
  // ones on the same authserver and acctserver lines.
  if (backup_set()) {
    std::string bauth = server_port("pppoeserver_authserverip_backup", "pppoeserver_authserverport_backup");
    std::string bacct = server_port("pppoeserver_authserverip_backup", "pppoeserver_acctserverport_backup");
    if (bauth.empty() || bacct.empty()) return;
    conf += "authserver " + auth + ", " + bauth + "\nacctserver " + acct + ", " + bacct + "\n";
    servers.add("pppoeserver_sharedkey_backup", std::string(nvram_safe_get("pppoeserver_authserverip_backup")) + " " +
                                                    nvram_safe_get("pppoeserver_sharedkey_backup"));
  } else {
    conf += "authserver " + auth + "\nacctserver " + acct + "\n";
  }
  if (!servers.ok()) return;
  if (write_file_atomic("/tmp/pppoeserver/radius/radiusclient.conf", conf, 0644))
    perror("/tmp/pppoeserver/radius/radiusclient.conf");
  if (write_file_atomic("/tmp/pppoeserver/radius/servers", servers.text(), 0600))
    perror("/tmp/pppoeserver/radius/servers");
}

// pppd's arguments and environment reach the bookkeeping as quoted words
// only; the commands check them and rewrite the files themselves.
std::string ip_up_text(void) {
  // pppd runs this with the interface as $1 and the peer's address as $5. Settings are read now,
  // while the text is built, so a later change reaches the script at the next server start.
  std::string s = "#!/bin/sh\n";
  if (nvram_match("filter", "on")) s += "iptables -I INPUT -i \"$1\" -j ACCEPT\n";
  if (ppp_wan()) s += "iptables -I FORWARD -i \"$1\" -j ACCEPT\niptables -I FORWARD -o \"$1\" -j ACCEPT\n";
  // The word "main" fills argv[0], so the pid is argv[1]. The order pid, interface, address, name
  // is the one addpppoeconnected_main() expects.
  s += "/sbin/service addpppoeconnected main \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\"\n";
  if (nvram_default_match("pppoeradius_enabled", "1", "0")) {
    // num() has to be defined before the shared text that calls it. It turns anything but plain
    // digits into 0, which the script reads as no limit: "2048" stays 2048, while "" and "2M"
    // become 0.
    s += "num() { case $1 in ''|*[!0-9]*) echo 0 ;; *) echo \"$1\" ;; esac; }\n";
    s += radius_rate_limit_script;
  }
  return s;
}

std::string ip_down_text(void) {
  // The counterpart of ip_up_text(): it drops the session from the connected list, adds its time
  // and bytes to the peer's totals and deletes the iptables rules. It tests the same settings at
  // the same start, so each -I there has its -D here; change both together.
  std::string s =
      "#!/bin/sh\n"
      "/sbin/service delpppoeconnected main \"$PPPD_PID\" \"$PEERNAME\"\n"
      "/sbin/service addpppoetime main \"$PEERNAME\" \"$CONNECT_TIME\" \"$BYTES_SENT\" \"$BYTES_RCVD\"\n";
  if (ppp_wan()) s += "iptables -D FORWARD -i \"$1\" -j ACCEPT\niptables -D FORWARD -o \"$1\" -j ACCEPT\n";
  if (nvram_match("filter", "on")) s += "iptables -D INPUT -i \"$1\" -j ACCEPT\n";
  if (nvram_default_match("pppoeradius_enabled", "1", "0"))
    s += "tc qdisc del root dev \"$1\"\ntc qdisc del dev \"$1\" ingress\n";
  return s;
}

// A file the daemon needs that cannot be written fails the start.
bool written(const char *path, const std::string &text, mode_t mode) {
  // write_file_atomic() returns 0 on success, so the sense is turned round here: true means the
  // file is in place.
  if (!write_file_atomic(path, text, mode)) return true;
  ost_loginfo("pppoeserver", "%s: %s\n", path, strerror(errno));
  return false;
}

// Opens ("-I") or closes ("-D") forwarding for all PPP interfaces, in and out, with one pair of
// rules. Used when the WAN is not PPP.
void ppp_forward(const char *op) {
  for (const char *dir : {"-i", "-o"}) eval_va("/usr/sbin/iptables", op, "FORWARD", dir, "ppp+", "-j", "ACCEPT", nullptr);
}

// A peer name goes into tab-separated lines: no control byte, no tab.
bool peer_ok(const char *cmd, std::string_view name) {
  // The bytes are taken as unsigned so that UTF-8 names pass: as signed chars, values from 0x80 up
  // would be negative and count as below 0x20.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) {
      log_refused(cmd, "peer name", name, "a control character would split the line");
      return false;
    }
  // An empty name is refused as well: its line would lack the last field by which the totals are
  // matched.
  return !name.empty();
}

// A null argument is checked as "". The limit of eighteen nines leaves room to add: two such
// counts make about 2e18, below the 9.2e18 a long long holds.
std::optional<long long> count_arg(const char *cmd, const char *what, const char *v) {
  return checked_int(cmd, what, v ? v : "", 0, 999999999999999999LL);
}

// The lines of path without those for which drop(fields) holds.
template <typename Drop>
int rewrite_without(const char *path, Drop drop, const std::string &appended = "", const char *seps = "\t") {
  // Fields are split just for the drop test; a kept line is copied as it stood, separators
  // included. The new text replaces the file in one atomic write, with appended as its last part.
  // Returns 0 on success.
  std::string kept;
  std::string text = file_to_string(path);
  for (std::string_view line : words(text, "\n")) {
    std::vector<std::string_view> fields;
    for (std::string_view f : words(line, seps)) fields.push_back(f);
    if (!drop(fields)) kept.append(line).append("\n");
  }
  return write_file_atomic(path, kept + appended, 0644);
}

}  // namespace

// Checks the settings first, then writes the files, restores the saved totals, opens forwarding
// and runs the daemon last, since its sessions need all of these. A refused setting or failed
// write_file_atomic() seen here returns -1 before any firewall rule is added.
int start_pppoeserver(void) {
  if (!nvram_default_match("pppoeserver_enabled", "1", "0")) return 0;
  auto iface = checked_ifname("pppoeserver", "pppoeserver_interface", nvram_safe_get("pppoeserver_interface"));
  if (!iface) return -1;
  const bool br0 = *iface == "br0";
  // The server's own end of the links: the LAN address on the bridge, else the address of the
  // chosen interface, so eth1 reads eth1_ipaddr.
  const char *own = br0 ? nvram_safe_get("lan_ipaddr") : nvram_nget("%s_ipaddr", iface->c_str());
  std::string limit = number("pppoeserver_sessionlimit", 0, 65535);
  std::string clients = number("pppoeserver_clcount", 1, 65535);
  if (!checked_ipv4("pppoeserver", br0 ? "lan_ipaddr" : "interface address", own) || limit.empty() ||
      clients.empty() || !checked_ipv4("pppoeserver", "pppoeserver_pool", nvram_safe_get("pppoeserver_pool")))
    return -1;
  mkdir("/tmp/pppoeserver", 0755);
  // mkdir() is subject to the umask and does nothing to a directory that already exists; chmod()
  // sets the mode in both cases.
  chmod("/tmp/pppoeserver", 0755);
  std::string options = options_text(br0);
  if (options.empty()) {
    ost_loginfo("pppoeserver", "/tmp/pppoeserver/pppoe-server-options not written: a value was refused\n");
    return -1;
  }
  if (!written("/tmp/pppoeserver/pppoe-server-options", options, 0644)) return -1;
  if (nvram_default_match("pppoeradius_enabled", "1", "0"))
    write_radius();
  else if (!written("/tmp/pppoeserver/chap-secrets", secrets_text(), 0600))
    return -1;
  // The scripts need their execute bit for pppd to run them, hence 0700.
  if (!written("/tmp/pppoeserver/ip-up.sh", ip_up_text(), 0700) ||
      !written("/tmp/pppoeserver/ip-down.sh", ip_down_text(), 0700))
    return -1;
  if (persistent_store()) mkdir("/jffs/etc", 0700);
  mkdir("/jffs/etc/pppoeserver", 0700);
  // Brings back the totals that stop_pppoeserver() saved, so that addpppoetime_main() counts on
  // from them. The result is not checked: a missing copy does not stop the start.
  eval_va("/bin/cp", "/jffs/etc/pppoeserver/pppoe_peer.db", "/tmp/", nullptr);
  if (!ppp_wan()) ppp_forward("-I");
  start_pppmodules();
  // Without -O its pppd would read the system's pppoe-server-options.
  return argv_builder("pppoe-server")
      .add("-k", "-I", *iface, "-L", own, "-i", "-x", limit, "-N", clients, "-R")
      .add(nvram_safe_get("pppoeserver_pool"), "-X", "/var/run/pppoeserver.pid", "-O",
           "/tmp/pppoeserver/pppoe-server-options")
      .log_run();
}

// The cleanup runs only if stop_process() returns nonzero. Otherwise a stop without a running
// server would delete rules and overwrite the saved totals for nothing.
int stop_pppoeserver(void) {
  if (!stop_process("pppoe-server", "daemon")) return 0;
  for (const char *f : {"/tmp/pppoe_connected", "/tmp/pppoeserver/radius/radiusclient.conf",
                        "/tmp/pppoeserver/radius/servers", "/tmp/pppoeserver/ip-up.sh", "/tmp/pppoeserver/ip-down.sh",
                        "/tmp/pppoeserver/pppoe-server-options"})
    unlink(f);
  // The working totals live in /tmp and are lost at a reboot, so they are copied to storage here.
  if (persistent_store()) {
    mkdir("/jffs/etc", 0700);
    mkdir("/jffs/etc/pppoeserver", 0700);
    eval_va("/bin/cp", "/tmp/pppoe_peer.db", "/jffs/etc/pppoeserver", nullptr);
  }
  // Takes back the pair of rules from the start, under the same ppp_wan() test.
  if (!ppp_wan()) ppp_forward("-D");
  return 0;
}

// Stops a running relay first, so turning the setting off also ends it. The interface from
// getSTA() goes before wan_ifname when there is one. -S names the side of the PPPoE servers, -C
// that of the clients.
int start_pppoerelay(void) {
  stop_pppoerelay();
  if (!nvram_matchi("pppoerelay_enable", 1)) return 0;
  const char *sta = getSTA();
  auto wan = checked_ifname("pppoerelay", "wan_ifname", sta ? sta : nvram_safe_get("wan_ifname"));
  if (!wan) return -1;
  return argv_builder("pppoe-relay").add("-S", *wan, "-C", "br0").log_run();
}

// Called from ip-up.sh to record a session as a line of pid, interface, address and peer name. The
// pid comes first because delpppoeconnected_main() finds the line by it. Returns 0, 22 for bad
// arguments, 5 for a short write, or the errno of a failed open.
int addpppoeconnected_main(int argc, char **argv) {
  if (argc < 5) return 22;
  if (!checked_int("addpppoeconnected", "pid", argv[1], 1, 4194304) ||
      !checked_ifname("addpppoeconnected", "interface", argv[2]) ||
      !checked_ipv4("addpppoeconnected", "peer address", argv[3]) || !peer_ok("addpppoeconnected", argv[4]))
    return 22;
  std::string line = std::string(argv[1]) + "\t" + argv[2] + "\t" + argv[3] + "\t" + argv[4] + "\n";
  // Several sessions can come up at once, each running its own script. O_APPEND with a single
  // write() puts each line at the current end instead of over another's.
  int fd = open("/tmp/pppoe_connected", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ssize_t n = write(fd, line.data(), line.size());
  close(fd);
  return n == static_cast<ssize_t>(line.size()) ? 0 : 5;
}

// Called from ip-down.sh to add a finished link to its peer's totals. With an old line of 100,
// 2000, 3000 for bob and a link of 50, 500, 700, the new line holds 150, 2500, 3700 and bob.
int addpppoetime_main(int argc, char **argv) {
  if (argc < 5 || !peer_ok("addpppoetime", argv[1])) return 22;
  const std::string peer = argv[1];
  auto contime = count_arg("addpppoetime", "connect time", argv[2]);
  auto sent = count_arg("addpppoetime", "bytes sent", argv[3]);
  auto rcvd = count_arg("addpppoetime", "bytes received", argv[4]);
  if (!contime || !sent || !rcvd) return 22;
  // The peer's running totals: its old line (the peer name as the whole
  // last field) plus this link's figures.
  long long c = *contime, s = *sent, r = *rcvd;
  // Kept in a named string because the fields below are views into it.
  std::string text = file_to_string("/tmp/pppoe_peer.db");
  for (std::string_view line : words(text, "\n")) {
    std::vector<std::string_view> f;
    for (std::string_view w : words(line, "\t")) f.push_back(w);
    // The name must equal the whole field, so "bob" does not match "bobby". Should a peer have
    // several lines, they are summed here and all dropped below, leaving one. A count that does
    // not parse adds 0.
    if (f.size() == 4 && f[3] == peer) {
      c += parse_int(f[0], 0, 999999999999999999LL).value_or(0);
      s += parse_int(f[1], 0, 999999999999999999LL).value_or(0);
      r += parse_int(f[2], 0, 999999999999999999LL).value_or(0);
    }
  }
  // The doubled tabs are read back as one separator: both this reader and drop rely on four fields
  // with the name last.
  std::string line = std::to_string(c) + "\t\t" + std::to_string(s) + "\t\t" + std::to_string(r) + "\t\t" + peer + "\n";
  auto drop = [&](const std::vector<std::string_view> &f) { return f.size() == 4 && f[3] == peer; };
  return rewrite_without("/tmp/pppoe_peer.db", drop, line) ? 5 : 0;
}

// Called from ip-down.sh to forget a session. The pid is compared as text, which works because
// ip-up.sh passed on the same $PPPD_PID. The peer name needs no peer_ok() here, as it is compared
// and not written.
int delpppoeconnected_main(int argc, char **argv) {
  if (argc < 3 || !checked_int("delpppoeconnected", "pid", argv[1], 1, 4194304)) return 22;
  const std::string pid = argv[1], peer = argv[2];
  rewrite_without("/tmp/pppoe_connected", [&](const auto &f) { return !f.empty() && f[0] == pid; });
  // Without this test the rewrite would create an empty file where there was none.
  if (f_exists("/tmp/pppoe_uptime"))
    rewrite_without(
        "/tmp/pppoe_uptime",
        [&](const auto &f) {
          // The name may stand in any field of this file, whose fields are split at blanks as well
          // as tabs.
          for (std::string_view w : f)
            if (w == peer) return true;
          return false;
        },
        "", " \t");
  return 0;
}
