// OpenVPN server: the services openvpnserver, openvpnserverwan and
// openvpnserversys (the last two gated by openvpn_onwan).
// Reads openvpn_* (keys, switch, ports, ciphers, tunnel network or bridge
// pool, user logins, firewall choices), lan_ipaddr, lan_netmask,
// ipv6_enable, wshaper_enable, use_crypto.
// Writes under /tmp/openvpn the key files, ccd/DEFAULT (or the one in
// /jffs/etc/openvpn/ccd), clcon.sh, cldiscon.sh, openvpn.conf, openvpn-auth,
// quickAuth.sh, route-up.sh and route-down.sh; route-up.sh writes and runs
// /tmp/openvpnsrv_fw.sh. Runs /tmp/openvpnserver, a link to openvpn.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/board.h"
#include "platform/file.h"
#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/proc.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/words.h"
#include "services/openvpn_conf.h"
#include "services/openvpn_server.h"
#include "services/services.h"

namespace {

const char tag[] = "openvpn";

bool set(const char *key) { return *nvram_safe_get(key) != 0; }
bool nv_is(const char *key, const char *value) { return nvram_match(key, value) != 0; }
bool on(const char *key) { return nvram_matchi(key, 1) != 0; }

bool tun(void) { return nv_is("openvpn_tuntap", "tun"); }
bool tap(void) { return nv_is("openvpn_tuntap", "tap"); }
// IPv6 needs both a network and the router's own IPv6 switch, so a network left in the settings
// has no effect while IPv6 is off.
bool v6(void) { return set("openvpn_v6netmask") && on("ipv6_enable"); }
// A login count of 0 turns the password check off even when its switch is on.
bool userpass(void) { return on("openvpn_enuserpass") && !nvram_matchi("openvpn_userpassnum", 0); }

// "addr/prefix" with an IPv6 address and a prefix of 0 to 128.
bool ipv6_net(std::string_view text) {
  // Both parts are required: "fd00:8::/64" passes, and "fd00:8::" without a prefix is refused.
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return parse_ipv6(text.substr(0, slash)) && parse_prefix(text.substr(slash + 1), 128);
}

// The tunnel networks the scripts read from the store at run time and the
// file names: each must be an address, or the start ends.
bool networks_valid(void) {
  if (tun()) {
    // Needed for tun alone, where the "server" line and the NAT rules use these two values.
    if (!checked_ipv4(tag, "openvpn_net", nvram_safe_get("openvpn_net"))) return false;
    if (!checked_netmask(tag, "openvpn_tunmask", nvram_safe_get("openvpn_tunmask"))) return false;
  }
  if (v6() && !ipv6_net(nvram_safe_get("openvpn_v6netmask"))) {
    log_refused(tag, "openvpn_v6netmask", nvram_safe_get("openvpn_v6netmask"), "it is not an IPv6 network");
    return false;
  }
  return true;
}

// The scripts are executed directly, hence the execute bit; the mode shuts out other users because
// the text can hold whatever the settings contain.
bool write_script(const char *path, std::string_view text) { return write_file_atomic(path, text, 0700) == 0; }

}  // namespace

std::string ovpn_server_lan_route(void) {
  std::string lan = std::string(nvram_safe_get("lan_ipaddr")).substr(0, 31);
  size_t dot = lan.rfind('.');
  if (dot == std::string::npos) return "";
  return lan.substr(0, dot) + ".0";
}

// Credentials come first, then the generated options if openvpn_switch is 1, and the user's own
// openvpn_config last. With the switch off the file holds just the credentials and openvpn_config.
// jffs must be the same answer start_openvpnserver used when it wrote ccd/DEFAULT, or the daemon
// would look for client files in the wrong directory.
std::string ovpn_server_conf(bool jffs) {
  config_lines c(tag);
  bool pkcs = false;
  // A static key replaces the whole TLS setup, so neither Diffie-Hellman parameters nor
  // certificates are named beside it.
  if (nvram_matchi("openvpn_tls_btn", 2) && set("openvpn_static")) {
    c.fixed("secret /tmp/openvpn/static.key");
  } else {
    // openvpn_dh_btn 0 uses the stored parameters; 1 leads to "dh none" with an elliptic curve
    // further down.
    if (set("openvpn_dh") && nvram_matchi("openvpn_dh_btn", 0)) c.fixed("dh /tmp/openvpn/dh.pem");
    pkcs = ovpn_pkcs12_in_use("openvpn_");
    // The bundle carries the CA, the certificate and the key in one file, which is why the three
    // separate lines are left out.
    if (pkcs) {
      c.fixed("pkcs12 /tmp/openvpn/cert.p12");
    } else {
      if (set("openvpn_ca")) c.fixed("ca /tmp/openvpn/ca.crt");
      if (set("openvpn_crt")) c.fixed("cert /tmp/openvpn/cert.pem");
      if (set("openvpn_key")) c.fixed("key /tmp/openvpn/key.pem");
    }
  }
  if (on("openvpn_switch")) {
    // keepalive pings every 10 seconds and treats the link as dead after 120 without an answer.
    // script-security 2 is what lets the daemon run the connect and route scripts.
    c.fixed(
        "keepalive 10 120\nverb 3\nmute 3\nsyslog\nwritepid /var/run/openvpnd.pid\n"
        "management 127.0.0.1 14\nmanagement-log-cache 100\ntopology subnet\nscript-security 2");
    c.addf("openvpn_port", "port %s", nvram_safe_get("openvpn_port"));
    c.addf("openvpn_proto", "proto %s", nvram_safe_get("openvpn_proto"));
    if (set("openvpn_auth")) c.addf("openvpn_auth", "auth %s", nvram_safe_get("openvpn_auth"));
    if (set("openvpn_cipher")) c.addf("openvpn_cipher", "cipher %s", nvram_safe_get("openvpn_cipher"));
    std::string dc = ovpn_data_ciphers("openvpn_");
    if (!dc.empty()) c.addf("openvpn_dc1", "data-ciphers %s", dc.c_str());
    // start_openvpnserver writes both scripts even when their settings are empty, so these paths
    // exist.
    c.fixed("client-connect /tmp/openvpn/clcon.sh\nclient-disconnect /tmp/openvpn/cldiscon.sh");
    c.fixed(jffs ? "client-config-dir /jffs/etc/openvpn/ccd" : "client-config-dir /tmp/openvpn/ccd");
    if (!nv_is("openvpn_scramble", "off")) {
      c.fixed("disable-dco");
      c.addf("openvpn_scramble", "scramble %s", nvram_safe_get("openvpn_scramble"));
    }
    ovpn_lzo_lines(c, "openvpn_");
    if (!nv_is("openvpn_auth", "none")) c.fixed("tls-server");
    if (on("openvpn_dupcn")) c.fixed("duplicate-cn");
    // The pool file ties an address to a client's common name, which does not work when several
    // clients share one name. 86400 is the interval in seconds, one day, at which the file is
    // saved.
    if (nvram_matchi("openvpn_dupcn", 0) && nvram_matchi("openvpn_proxy", 0))
      c.fixed("ifconfig-pool-persist /tmp/openvpn/ip-pool 86400");
    if (on("openvpn_cl2cl")) c.fixed("client-to-client");
    if (on("openvpn_redirgate"))
      c.fixed(v6() ? "push \"redirect-gateway ipv6 def1\"" : "push \"redirect-gateway def1\"");
    if (nvram_matchi("openvpn_redirgate", 2)) {
      std::string net = ovpn_server_lan_route();
      if (!net.empty()) c.addf("lan_netmask", "push \"route %s %s vpn_gateway\"", net.c_str(), nvram_safe_get("lan_netmask"));
    }
    if (!nvram_matchi("openvpn_tlscip", 0))
      c.addf("openvpn_tlscip", "tls-cipher %s", nvram_safe_get("openvpn_tlscip"));
    // Each option suits one transport: fast-io saves a wait before UDP writes, and tcp-nodelay
    // stops TCP from holding back small packets.
    c.fixed(ovpn_udp("openvpn_") ? "fast-io" : "tcp-nodelay");
    if (set("openvpn_mtu") && !nvram_matchi("openvpn_mtu", 0))
      c.addf("openvpn_mtu", "tun-mtu %s", nvram_safe_get("openvpn_mtu"));
    ovpn_fragment_lines(c, "openvpn_");
    // A tun server hands out addresses from openvpn_net. A tap server with openvpn_proxy at 0
    // hands out the range from openvpn_startip to openvpn_endip. With the proxy on, clients get
    // their address by DHCP over the bridge: plain server-bridge also gives them a gateway, which
    // the redirect needs, and nogw does not.
    if (tun()) {
      c.addf("openvpn_net", "server %s %s", nvram_safe_get("openvpn_net"), nvram_safe_get("openvpn_tunmask"));
      c.fixed("dev tun2");
      if (v6()) c.addf("openvpn_v6netmask", "server-ipv6 %s", nvram_safe_get("openvpn_v6netmask"));
    } else if (tap() && nvram_matchi("openvpn_proxy", 0)) {
      c.addf("openvpn_startip", "server-bridge %s %s %s %s", nvram_safe_get("openvpn_gateway"),
             nvram_safe_get("openvpn_mask"), nvram_safe_get("openvpn_startip"), nvram_safe_get("openvpn_endip"));
      c.fixed("dev tap2");
    } else if (tap() && on("openvpn_proxy") && on("openvpn_redirgate")) {
      c.fixed("server-bridge\ndev tap2");
    } else {
      c.fixed("server-bridge nogw\ndev tap2");
    }
    if (set("openvpn_tlsauth")) {
      if (nvram_matchi("openvpn_tls_btn", 1)) c.fixed("tls-crypt /tmp/openvpn/ta.key");
      if (nvram_matchi("openvpn_tls_btn", 4)) c.fixed("tls-crypt-v2 /tmp/openvpn/ta.key");
      // Direction 0 here, 1 on the client: the two ends of tls-auth use opposite directions.
      if (nvram_matchi("openvpn_tls_btn", 0)) c.fixed("tls-auth /tmp/openvpn/ta.key 0");
    }
    if (nvram_matchi("openvpn_dh_btn", 1)) c.fixed("dh none\necdh-curve secp384r1");
    c.fixed("route-up /tmp/openvpn/route-up.sh\nroute-pre-down /tmp/openvpn/route-down.sh");
    // The file is written even for an empty setting, so the setting decides whether the daemon is
    // told to check it.
    if (set("openvpn_crl")) c.fixed("crl-verify /tmp/openvpn/ca.crl");
    if (on("wshaper_enable")) c.fixed("passtos");
    // via-env hands the password to the script in its environment, which openvpn permits only from
    // script-security 3; this line comes after the 2 set above and raises it. Client certificates
    // become optional, and the login name takes the place of the common name.
    if (userpass())
      c.fixed(
          "script-security 3\nusername-as-common-name\nverify-client-cert optional\n"
          "auth-user-pass-verify /tmp/openvpn/quickAuth.sh via-env");
  }
  c.fixed(nvram_safe_get("openvpn_config"));
  return c.text();
}

// Turns the stored "name=password" entries, separated by spaces, into the "name password" lines
// that quickAuth.sh reads with awk. openvpn_userpassnum limits how many are used: with a count of
// 1, "user1=abc user2=def" gives only "user1 abc".
std::string ovpn_server_users(void) {
  std::string out;
  long long count = nvram_geti("openvpn_userpassnum");
  for (std::string_view entry : words(nvram_safe_get("openvpn_userpass"), " ")) {
    if (count-- <= 0) break;
    size_t eq = entry.find('=');
    // An entry without "=" ends the list; those after it are not read.
    if (eq == std::string_view::npos) break;
    // Split at the first "=", so a password may itself contain one.
    std::string_view name = entry.substr(0, eq), pass = entry.substr(eq + 1);
    // A tab would shift awk's fields and a newline would begin a further login line, so an entry
    // with any control byte is dropped whole. The log gets the name but not the password.
    bool bad = name.empty();
    for (char ch : entry)
      if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) bad = true;
    if (bad) {
      log_refused(tag, "openvpn_userpass", name, "a user name is empty or holds a control byte");
      continue;
    }
    // An empty password leaves a line with one field. quickAuth.sh then finds an empty second
    // field and refuses the login.
    out.append(name).append(" ").append(pass).append("\n");
  }
  return out;
}

// The name and password come in the environment and stay quoted; awk reads
// the name through ENVIRON, so neither reaches its program text nor its
// escape processing.
const char ovpn_quick_auth[] =
    "#!/bin/sh\n"
    "pw=$(awk '$1 == ENVIRON[\"username\"] { print $2; exit }' /tmp/openvpn/openvpn-auth)\n"
    "[ -n \"$pw\" ] && [ \"$pw\" = \"$password\" ] && exit 0\n"
    "exit 1\n";

// As in the client's script, the here-document is unquoted: $dev, the ifconfig values, $(nvram get
// ...) and $(get_wanface) are all expanded while /tmp/openvpnsrv_fw.sh is written. The network
// settings thus become part of a script that is run, which is why networks_valid must have passed
// before.
std::string ovpn_server_route_up(void) {
  std::string s = "#!/bin/sh\n";
  if (tap()) s += "brctl addif br0 tap2\nifconfig tap2 0.0.0.0 up\n";
  // The firewall restart stands before the tunnel's own rules are put in, so they are added to the
  // rebuilt rule set.
  if (on("wshaper_enable")) s += "startservice set_routes -f\nrestart firewall\nsleep 5\n";
  if (tun()) s += "nvram set dnsmasq_addifvpn=$dev\nservice dnsmasq restart\n";
  s += "cat << EOF > /tmp/openvpnsrv_fw.sh\n#!/bin/sh\n";
  if (on("openvpn_blockmulticast") && tap()) s += ovpn_multicast_block;
  // Keeps DHCP, UDP ports 67 and 68, from crossing the bridge in either direction, so that clients
  // on each side are not answered by the other side's server. It applies with the proxy at 0,
  // where openvpn itself assigns the addresses; with the proxy on, the clients depend on DHCP
  // through the tunnel.
  if (on("openvpn_dhcpbl") && tap() && nvram_matchi("openvpn_proxy", 0))
    s +=
        "insmod ebtables\ninsmod ebt_ip\ninsmod ebtable_filter\ninsmod ebtable_nat\n"
        "ebtables -t nat -D PREROUTING -i $dev -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n"
        "ebtables -t nat -D POSTROUTING -o $dev -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n"
        "ebtables -t nat -I PREROUTING -i $dev -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n"
        "ebtables -t nat -I POSTROUTING -o $dev -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n";
  // Matches packets in state NEW only: clients cannot open connections to the router or through
  // it, while answers to connections opened from this side still pass.
  if (nvram_default_matchi("openvpn_fw", 1, 0))
    s +=
        "iptables -I INPUT -i $dev -m state --state NEW -j DROP\n"
        "iptables -I FORWARD -i $dev -m state --state NEW -j DROP\n";
  // Drops packets for the tunnel's network that come in on an interface other than the tunnel.
  if (nv_is("openvpn_mit", "1"))
    s +=
        "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP\n"
        "iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP\n";
  // Gives tunnel clients the router's WAN address on their way to the internet. The delete comes
  // first, with its error hidden, so that a repeated run leaves one rule.
  if (tun() && on("openvpn_allowcnwan")) {
    s +=
        "iptables -t nat -D POSTROUTING -s $(nvram get openvpn_net)/$(nvram get openvpn_tunmask) -o $(get_wanface) -j MASQUERADE >/dev/null 2>&1\n"
        "iptables -t nat -A POSTROUTING -s $(nvram get openvpn_net)/$(nvram get openvpn_tunmask) -o $(get_wanface) -j MASQUERADE\n";
    if (v6())
      s +=
          "ip6tables -t nat -D POSTROUTING -s $(nvram get openvpn_v6netmask) -o $(get_wanface) -j MASQUERADE >/dev/null 2>&1\n"
          "ip6tables -t nat -A POSTROUTING -s $(nvram get openvpn_v6netmask) -o $(get_wanface) -j MASQUERADE\n";
  }
  // LAN hosts then see the bridge's address as the sender and can answer without a route to the
  // tunnel network. "br+" matches each interface whose name begins with br.
  if (tun() && on("openvpn_allowcnlan")) {
    s +=
        "iptables -t nat -D POSTROUTING -o br+ -s $(nvram get openvpn_net)/$(nvram get openvpn_tunmask) -j MASQUERADE >/dev/null 2>&1\n"
        "iptables -t nat -A POSTROUTING -o br+ -s $(nvram get openvpn_net)/$(nvram get openvpn_tunmask) -j MASQUERADE\n";
    if (v6())
      s +=
          "ip6tables -t nat -D POSTROUTING -o br+ -s $(nvram get openvpn_v6netmask) -j MASQUERADE >/dev/null 2>&1\n"
          "ip6tables -t nat -A POSTROUTING -o br+ -s $(nvram get openvpn_v6netmask) -j MASQUERADE\n";
  }
  // Ends the here-document and runs the result at once; rules added to this function must go in
  // above it.
  s += "EOF\nchmod +x /tmp/openvpnsrv_fw.sh\n/tmp/openvpnsrv_fw.sh\nexit 0\n";
  return s;
}

// Removes what route-up.sh added. iptables and ebtables delete a rule by its full match, so a
// change to a rule in ovpn_server_route_up has to be repeated here word for word.
std::string ovpn_server_route_down(void) {
  std::string s = "#!/bin/sh\n";
  if (on("openvpn_blockmulticast") && tap())
    s += "ebtables -t nat -D POSTROUTING -o $dev --pkttype-type multicast -j DROP\n";
  if (on("openvpn_dhcpbl") && tap() && nvram_matchi("openvpn_proxy", 0))
    s +=
        "ebtables -t nat -D PREROUTING -i $dev -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n"
        "ebtables -t nat -D POSTROUTING -o $dev -p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n";
  if (nvram_default_matchi("openvpn_fw", 1, 0))
    s +=
        "iptables -D INPUT -i $dev -m state --state NEW -j DROP\n"
        "iptables -D FORWARD -i $dev -m state --state NEW -j DROP\n";
  if (nv_is("openvpn_mit", "1")) s += "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP\n";
  if (on("openvpn_allowcnwan")) {
    s += "iptables -t nat -D POSTROUTING -s $(nvram get openvpn_net)/$(nvram get openvpn_tunmask) -o $(get_wanface) -j MASQUERADE\n";
    if (v6())
      s += "ip6tables -t nat -D POSTROUTING -s $(nvram get openvpn_v6netmask) -o $(get_wanface) -j MASQUERADE >/dev/null 2>&1\n";
  }
  if (on("openvpn_allowcnlan")) {
    s += "iptables -t nat -D POSTROUTING -o br+ -s $(nvram get openvpn_net)/$(nvram get openvpn_tunmask) -j MASQUERADE\n";
    if (v6())
      s += "ip6tables -t nat -D POSTROUTING -o br+ -s $(nvram get openvpn_v6netmask) -j MASQUERADE >/dev/null 2>&1\n";
  }
  if (tun()) s += "nvram unset dnsmasq_addifvpn\nservice dnsmasq restart\n";
  if (tap()) s += "brctl delif br0 $dev\nifconfig $dev down\n";
  s += "exit 0\n";
  return s;
}

// Writes keys, client directory and scripts first, then checks the networks, and writes the
// configuration and starts the daemon last. Each early return comes before run_openvpn, so a
// refused setting or a failed write of a needed file leaves no daemon started. The result is 0 in
// each case.
int start_openvpnserver(void) {
  if (!on("openvpn_enable")) return 0;
  insmod("tun");
  ovpn_load_ciphers(false);
  update_timezone();
  // Asked once and kept, because both the place of ccd/DEFAULT and the client-config-dir line
  // depend on it.
  bool jffs = jffs_mounted();
  ost_loginfo(tag, "OpenVPN daemon (Server) starting/restarting...");
  mkdir("/tmp/openvpn", 0700);
  mkdir("/tmp/openvpn/ccd", 0700);
  // The mode of the bundle entry is not passed on: write_ovpn_pkcs12 sets 0600 itself.
  static constexpr struct {
    const char *path, *setting;
    mode_t mode;
    bool bundle;
  } keys[] = {
      {"/tmp/openvpn/dh.pem", "openvpn_dh", 0644, false},       {"/tmp/openvpn/ca.crt", "openvpn_ca", 0644, false},
      {"/tmp/openvpn/cert.pem", "openvpn_crt", 0644, false},    {"/tmp/openvpn/ca.crl", "openvpn_crl", 0644, false},
      {"/tmp/openvpn/key.pem", "openvpn_key", 0600, false},     {"/tmp/openvpn/ta.key", "openvpn_tlsauth", 0600, false},
      {"/tmp/openvpn/cert.p12", "openvpn_pkcs12", 0600, true},  {"/tmp/openvpn/static.key", "openvpn_static", 0600, false},
  };
  bool bundle_ok = true;
  for (const auto &k : keys) {
    if (k.bundle)
      bundle_ok = write_ovpn_pkcs12(k.path, k.setting);
    else
      write_ovpn_key(k.path, k.setting, k.mode);
  }
  if (jffs) {
    mkdir("/jffs/etc", 0700);
    mkdir("/jffs/etc/openvpn", 0700);
    mkdir("/jffs/etc/openvpn/ccd", 0700);
    // On the lasting storage an empty setting leaves an existing DEFAULT file untouched. The copy
    // under /tmp is written in either case, empty if need be.
    if (set("openvpn_ccddef")) write_ovpn_key("/jffs/etc/openvpn/ccd/DEFAULT", "openvpn_ccddef", 0700);
  } else {
    write_ovpn_key("/tmp/openvpn/ccd/DEFAULT", "openvpn_ccddef", 0700);
  }
  // The user's commands get a shell line in front and a newline at the end. A failed write ends
  // the start, since the generated configuration names both scripts.
  if (!write_script("/tmp/openvpn/clcon.sh", "#!/bin/sh\n" + std::string(nvram_safe_get("openvpn_clcon")) + "\n") ||
      !write_script("/tmp/openvpn/cldiscon.sh", "#!/bin/sh\n" + std::string(nvram_safe_get("openvpn_cldiscon")) + "\n"))
    return 0;
  // Must come before the route scripts are written, because these read the networks from the store
  // when they run.
  if (!networks_valid()) return 0;
  // The daemon would fail on a bundle it cannot read.
  if (!bundle_ok && ovpn_pkcs12_in_use("openvpn_")) return 0;
  if (write_file_atomic("/tmp/openvpn/openvpn.conf", ovpn_server_conf(jffs), 0644) != 0) return 0;
  // The login list is readable by its owner only, as it holds the passwords in plain text. A
  // failed write is logged and the start goes on.
  if (userpass()) {
    if (write_file_atomic("/tmp/openvpn/openvpn-auth", ovpn_server_users(), 0600) != 0)
      ost_loginfo(tag, "ERROR: Could not open %s to store usernames and passwords", "/tmp/openvpn/openvpn-auth");
    if (write_file_atomic("/tmp/openvpn/quickAuth.sh", ovpn_quick_auth, 0700) != 0)
      ost_loginfo(tag, "ERROR: Could not open username/password authentication script %s ", "/tmp/openvpn/quickAuth.sh");
  }
  if (!write_script("/tmp/openvpn/route-up.sh", ovpn_server_route_up()) ||
      !write_script("/tmp/openvpn/route-down.sh", ovpn_server_route_down()))
    return 0;
  // The link gives the server a process name of its own, so that stopping "openvpnserver" and
  // stopping the client's "openvpn" can be told apart. If the link is already there, ln fails and
  // the old one serves.
  eval_va("ln", "-s", "/usr/sbin/openvpn", "/tmp/openvpnserver", nullptr);
  run_openvpn("/tmp/openvpnserver", "openvpn");
  return 0;
}

// When stop_process returns false, nothing is cleaned up.
int stop_openvpnserver(void) {
  if (!stop_process("openvpnserver", "OpenVPN daemon (Server)")) return 0;
  // Outside the tunnel scripts there is no $dev, so the device is named directly as tap2, the name
  // ovpn_server_conf uses. Where the rule is already gone, the delete simply fails.
  eval_va("ebtables", "-t", "nat", "-D", "POSTROUTING", "-o", "tap2", "-p", "ipv4", "--ip-proto", "udp", "--ip-sport",
          "67:68", "--ip-dport", "67:68", "-j", "DROP", nullptr);
  eval_va("ebtables", "-t", "nat", "-D", "PREROUTING", "-i", "tap2", "-p", "ipv4", "--ip-proto", "udp", "--ip-sport",
          "67:68", "--ip-dport", "67:68", "-j", "DROP", nullptr);
  static constexpr const char *files[] = {
      "/tmp/openvpn/ccd/DEFAULT", "/tmp/openvpn/dh.pem",       "/tmp/openvpn/ca.crt",       "/tmp/openvpn/cert.pem",
      "/tmp/openvpn/ca.crl",      "/tmp/openvpn/key.pem",      "/tmp/openvpn/ta.key",       "/tmp/openvpn/cert.p12",
      "/tmp/openvpn/static.key",  "/tmp/openvpn/openvpn.conf", "/tmp/openvpn/route-up.sh",  "/tmp/openvpn/route-down.sh",
      "/tmp/openvpnsrv_fw.sh",    "/tmp/openvpn/openvpn-auth", "/tmp/openvpn/quickAuth.sh",
  };
  // Takes the private keys and the login list away with the rest. A DEFAULT file under /jffs is
  // not in the list and survives.
  for (const char *f : files) unlink(f);
  return 0;
}

// The wan pair acts when openvpn_onwan is 1 and the sys pair when it is 0, so at most one of them
// handles the server. The setting is read at each call, for the stop as well as for the start.
int start_openvpnserverwan(void) { return on("openvpn_onwan") ? start_openvpnserver() : 0; }
int stop_openvpnserverwan(void) { return on("openvpn_onwan") ? stop_openvpnserver() : 0; }
int start_openvpnserversys(void) { return nvram_matchi("openvpn_onwan", 0) ? start_openvpnserver() : 0; }
int stop_openvpnserversys(void) { return nvram_matchi("openvpn_onwan", 0) ? stop_openvpnserver() : 0; }
