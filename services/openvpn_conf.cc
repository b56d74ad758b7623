// The OpenVPN pieces the server (openvpn_server.cc) and the client
// (openvpn_client.cc) share: the daemon's start (run_openvpn), the key
// files, the cipher modules and the configuration lines built alike from
// openvpn_* and openvpncl_* settings.
#include "services/openvpn_conf.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kernel.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"

std::string ovpn_key(const char *prefix, const char *name) { return std::string(prefix) + name; }

void run_openvpn(const char *program, const char *dir) {
  char conf[64];
  snprintf(conf, sizeof conf, "/tmp/%s/openvpn.conf", dir);
  argv_builder v(program);
  v.add("--config", conf, "--daemon");
  if (nvram_matchi("use_crypto", 1)) {
    insmod("cryptodev");
    v.add("--engine", "devcrypto");
  } else {
    rmmod("cryptodev");
  }
  ost_logstart("openvpn", v.log_run());
}

bool write_ovpn_key(const char *path, const char *setting, mode_t mode) {
  if (write_file_atomic(path, nvram_safe_get(setting), mode) == 0) return true;
  ost_loginfo("openvpn", "could not write %s: %s", path, strerror(errno));
  return false;
}

void ovpn_load_ciphers(bool client) {
  static constexpr const char *server_order[] = {
      "geniv",           "seqiv",           "ctr",
      "chacha20_generic", "chacha20_x86_64", "chacha20_ssse3-x86_64",
      "chacha20_avx512vl-x86_64", "chacha20_avx2-x86_64", "poly1305_generic",
      "poly1305_x86_64", "chacha20poly1305", "ghash_generic",
      "gcm",             "ccm",             "ovpn-dco-v2"};
  static constexpr const char *client_order[] = {
      "geniv",           "seqiv",           "ghash_generic",
      "ctr",             "chacha20_generic", "chacha20_x86_64",
      "chacha20_ssse3-x86_64", "chacha20_avx512vl-x86_64", "chacha20_avx2-x86_64",
      "poly1305_generic", "poly1305_x86_64", "chacha20poly1305",
      "gcm",             "ccm",             "ovpn-dco-v2"};
  for (const char *m : client ? client_order : server_order) modprobe(m);
}

std::string ovpn_data_ciphers(const char *prefix) {
  std::string list = nvram_safe_get(ovpn_key(prefix, "dc1").c_str());
  for (const char *n : {"dc2", "dc3"}) {
    const char *dc = nvram_safe_get(ovpn_key(prefix, n).c_str());
    if (*dc) list.append(":").append(dc);
  }
  return list;
}

bool ovpn_udp(const char *prefix) {
  std::string proto = nvram_safe_get(ovpn_key(prefix, "proto").c_str());
  return proto == "udp" || proto == "udp4" || proto == "udp6";
}

void ovpn_lzo_lines(config_lines &c, const char *prefix) {
  std::string key = ovpn_key(prefix, "lzo");
  std::string lzo = nvram_safe_get(key.c_str());
  if (lzo == "off") return;
  if (lzo == "compress lz4" || lzo == "compress lz4-v2" || lzo == "compress")
    c.fixed(lzo);
  else
    c.addf(key.c_str(), "comp-lzo %s", lzo.c_str());
}

void ovpn_fragment_lines(config_lines &c, const char *prefix) {
  std::string key = ovpn_key(prefix, "fragment");
  const char *fragment = nvram_safe_get(key.c_str());
  if (*fragment && ovpn_udp(prefix)) {
    c.addf(key.c_str(), "fragment %s", fragment);
    if (nvram_matchi(ovpn_key(prefix, "mssfix").c_str(), 1)) c.fixed("mssfix");
  } else {
    c.fixed("mtu-disc yes");
  }
}

const char ovpn_multicast_block[] =
    "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n"
    "ebtables -t nat -D POSTROUTING -o $dev --pkttype-type multicast -j DROP\n"
    "ebtables -t nat -I POSTROUTING -o $dev --pkttype-type multicast -j DROP\n";
