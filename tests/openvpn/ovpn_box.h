// Router sandboxes for the OpenVPN server and client: keys made once by
// openssl and openvpn itself (inside a sandbox) and kept as text, the board's
// module tools and the watchdog script as recorders, and the real openvpn.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/sandbox.h"

namespace ovpntest {

using Settings = std::vector<std::pair<std::string, std::string>>;

// A CA, a server and a client certificate with their usages, a DH file, and
// the static, tls-auth/tls-crypt and tls-crypt-v2 keys; a revocation list
// naming no one and one naming the client; each certificate
// with its key and the CA as a PKCS#12 bundle (no password), and that bundle
// in base64 as the settings hold it.
inline const char kKeygen[] = R"(set -e
mkdir -p /tmp/k && cd /tmp/k
printf '[srv]\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyAgreement\n[cli]\nextendedKeyUsage=clientAuth\nkeyUsage=digitalSignature,keyAgreement\n' > ext.cnf
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.crt -subj /CN=TestCA -days 30 2>/dev/null
for n in srv cli; do
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout $n.key -out $n.csr -subj /CN=$n 2>/dev/null
  openssl x509 -req -in $n.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $n.crt -days 30 -extfile ext.cnf -extensions $n 2>/dev/null
done
openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out dh.pem
openvpn --genkey secret ta.key
openvpn --genkey secret static.key
openvpn --genkey tls-crypt-v2-server v2srv.key
openvpn --tls-crypt-v2 v2srv.key --genkey tls-crypt-v2-client v2cli.key
mkdir db && : > db/index.txt && echo 1000 > db/crlnumber
printf '[ca]\ndefault_ca=d\n[d]\ndatabase=/tmp/k/db/index.txt\ncrlnumber=/tmp/k/db/crlnumber\ndefault_md=sha256\ndefault_crl_days=30\n' > ca.cnf
openssl ca -config ca.cnf -keyfile ca.key -cert ca.crt -gencrl -out crl0.pem 2>/dev/null
openssl ca -config ca.cnf -keyfile ca.key -cert ca.crt -revoke cli.crt 2>/dev/null
openssl ca -config ca.cnf -keyfile ca.key -cert ca.crt -gencrl -out crl1.pem 2>/dev/null
for n in srv cli; do
  openssl pkcs12 -export -in $n.crt -inkey $n.key -certfile ca.crt -passout pass: -out $n.p12
  openssl base64 -in $n.p12 -out $n.p12.b64
done
)";

inline const std::map<std::string, std::string> &keys() {
  static const std::map<std::string, std::string> k = [] {
    std::map<std::string, std::string> m;
    sbx::Sandbox maker;
    auto r = maker.run(kKeygen);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const char *f : {"ca.crt", "srv.crt", "srv.key", "cli.crt", "cli.key", "dh.pem", "ta.key", "static.key",
                          "v2srv.key", "v2cli.key", "srv.p12", "cli.p12", "srv.p12.b64", "cli.p12.b64", "crl0.pem", "crl1.pem"})
      m[f] = maker.read_file(std::string("/tmp/k/") + f);
    return m;
  }();
  return k;
}
inline std::string key(const std::string &name) { return keys().at(name); }

inline bool wait_until(const std::function<bool()> &pred, int seconds) {
  for (int i = 0; i < seconds * 5; i++) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return pred();
}

inline std::string trim(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  return v;
}

// A routed server with certificates, a DH file and tls-auth.
inline Settings server_base() {
  return {{"openvpn_enable", "1"},        {"openvpn_onwan", "0"},          {"openvpn_switch", "1"},
          {"openvpn_port", "1194"},       {"openvpn_proto", "udp"},        {"openvpn_tuntap", "tun"},
          {"openvpn_net", "10.8.0.0"},    {"openvpn_tunmask", "255.255.255.0"},
          {"openvpn_tls_btn", "0"},       {"openvpn_dh_btn", "0"},         {"openvpn_pkcs", "0"},
          {"openvpn_lzo", "off"},         {"openvpn_scramble", "off"},     {"openvpn_auth", "SHA256"},
          {"openvpn_cipher", ""},         {"openvpn_dc1", "AES-256-GCM"},  {"openvpn_dc2", "AES-128-GCM"},
          {"openvpn_dc3", ""},            {"openvpn_tlscip", "0"},         {"openvpn_dupcn", "0"},
          {"openvpn_proxy", "0"},         {"openvpn_cl2cl", "0"},          {"openvpn_redirgate", "0"},
          {"openvpn_mtu", "1400"},        {"openvpn_fragment", ""},        {"openvpn_mssfix", "0"},
          {"openvpn_enuserpass", "0"},    {"openvpn_userpassnum", "0"},    {"openvpn_fw", "0"},
          {"openvpn_mit", "1"},           {"openvpn_allowcnwan", "1"},     {"openvpn_allowcnlan", "0"},
          {"openvpn_config", ""},         {"lan_ipaddr", "192.168.1.1"},   {"lan_netmask", "255.255.255.0"},
          {"ipv6_enable", "0"},           {"wshaper_enable", "0"},         {"use_crypto", "0"},
          {"wan_proto", "static"},        {"wan_ifname", "eth1"},
          {"openvpn_ca", "@ca.crt"},  {"openvpn_crt", "@srv.crt"}, {"openvpn_key", "@srv.key"},
          {"openvpn_dh", "@dh.pem"},  {"openvpn_tlsauth", "@ta.key"}};
}

// A routed client of that server, by certificate and tls-auth.
inline Settings client_base() {
  return {{"openvpncl_enable", "1"},          {"openvpncl_tuntap", "tun"},         {"openvpncl_proto", "udp"},
          {"openvpncl_remoteip", "100.64.0.2"}, {"openvpncl_remoteport", "1194"}, {"openvpncl_tls_btn", "0"},
          {"openvpncl_pkcs", "0"},            {"openvpncl_nobind", "1"},           {"openvpncl_lzo", "off"},
          {"openvpncl_scramble", "off"},      {"openvpncl_auth", "SHA256"},        {"openvpncl_cipher", ""},
          {"openvpncl_dc1", "AES-256-GCM"},   {"openvpncl_dc2", "AES-128-GCM"},    {"openvpncl_dc3", ""},
          {"openvpncl_tlscip", "0"},          {"openvpncl_mtu", "1400"},           {"openvpncl_fragment", ""},
          {"openvpncl_mssfix", "0"},          {"openvpncl_certtype", "1"},         {"openvpncl_upauth", "0"},
          {"openvpncl_multirem", "0"},        {"openvpncl_bridge", "0"},           {"openvpncl_nat", "1"},
          {"openvpncl_fw", "1"},              {"openvpncl_mit", "1"},              {"openvpncl_route", ""},
          {"openvpncl_spbr", "0"},            {"openvpncl_killswitch", "0"},       {"openvpncl_splitdns", "0"},
          {"openvpncl_wdog", "0"},            {"openvpncl_config", ""},            {"wan_proto", "static"},
          {"wan_ifname", "eth1"},             {"wan_gateway", "100.64.0.1"},       {"wshaper_enable", "0"},
          {"openvpncl_ca", "@ca.crt"},    {"openvpncl_client", "@cli.crt"}, {"openvpncl_key", "@cli.key"},
          {"openvpncl_tlsauth", "@ta.key"}};
}

inline Settings with(Settings s, const Settings &changes) {
  for (const auto &[k, v] : changes) {
    bool found = false;
    for (auto &kv : s)
      if (kv.first == k) kv.second = v, found = true;
    if (!found) s.emplace_back(k, v);
  }
  return s;
}

// Module tools and the watchdog script are the board's; recorded here.
inline void prepare(sbx::Sandbox &box) {
  for (const char *r : {"insmod", "modprobe", "rmmod"}) box.recorder(r);
  box.recorder("controlovpnwdog.sh", {}, {"/usr/bin/controlovpnwdog.sh"});
}

// A value "@name" stands for the key file made by kKeygen.
inline void set_all(sbx::Sandbox &box, const Settings &s) {
  for (const auto &[k, v] : s) box.set(k, v.size() > 1 && v[0] == '@' ? key(v.substr(1)) : v);
}

}  // namespace ovpntest
