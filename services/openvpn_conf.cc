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
#include "platform/value.h"

std::string ovpn_key(const char *prefix, const char *name) { return std::string(prefix) + name; }

// Callers must have written the configuration and the files it names before this, because the
// daemon reads them as it starts.
void run_openvpn(const char *program, const char *dir) {
  char conf[64];
  snprintf(conf, sizeof conf, "/tmp/%s/openvpn.conf", dir);
  argv_builder v(program);
  v.add("--config", conf, "--daemon");
  if (nvram_matchi("use_crypto", 1)) {
    // The module has to be loaded before the daemon opens the devcrypto engine.
    insmod("cryptodev");
    v.add("--engine", "devcrypto");
  } else {
    rmmod("cryptodev");
  }
  ost_logstart("openvpn", v.log_run());
}

bool write_ovpn_key(const char *path, const char *setting, mode_t mode) {
  if (write_file_atomic(path, nvram_safe_get(setting), mode) == 0) return true;
  // errno still belongs to the failed write here; a call put in between could change it.
  ost_loginfo("openvpn", "could not write %s: %s", path, strerror(errno));
  return false;
}

// Each character adds 6 bits, and a byte is taken from the top as soon as 8 are there. For "TWFu",
// T is 19 and W is 22: 19 * 64 + 22 = 1238, and shifted right by the 4 spare bits that is 77, the
// letter M. Old bits running off the top of the accumulator do no harm, as only the newest ones
// are read.
std::optional<std::string> ovpn_base64_decode(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int nbits = 0, chars = 0, pad = 0;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+')
      v = 62;
    else if (ch == '/')
      v = 63;
    else if (ch == '=' && chars % 4 >= 2 && pad < 2)
      v = -1;
    else
      return std::nullopt;
    chars++;
    // Padding counts towards the group of four but adds no bits. It is accepted only as the third
    // or fourth character, so "TQ==" gives one byte.
    if (v < 0) {
      pad++;
      continue;
    }
    if (pad) return std::nullopt;  // text after the padding
    bits = (bits << 6) | static_cast<unsigned>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      out.push_back(static_cast<char>((bits >> nbits) & 0xff));
    }
  }
  // Refuses a cut-off text such as "TWF". Empty text passes and gives an empty bundle.
  if (chars % 4 != 0) return std::nullopt;
  return out;
}

bool write_ovpn_pkcs12(const char *path, const char *setting) {
  std::optional<std::string> bundle = ovpn_base64_decode(nvram_safe_get(setting));
  if (!bundle) log_refused("openvpn", setting, "(secret not shown)", "it is not base64");
  // Written after a refusal too, so that an older bundle does not stay in the file.
  if (write_file_atomic(path, bundle ? *bundle : "", 0600) != 0) {
    ost_loginfo("openvpn", "could not write %s: %s", path, strerror(errno));
    return false;
  }
  return bundle.has_value();
}

// The static key test must agree with the one that opens both configuration builders, since the
// start functions use this answer to decide whether an undecodable bundle ends the start.
bool ovpn_pkcs12_in_use(const char *prefix) {
  if (nvram_matchi(ovpn_key(prefix, "tls_btn").c_str(), 2) && *nvram_safe_get(ovpn_key(prefix, "static").c_str()))
    return false;
  return nvram_matchi(ovpn_key(prefix, "pkcs").c_str(), 1) && *nvram_safe_get(ovpn_key(prefix, "pkcs12").c_str());
}

// Both lists name the same modules; ghash_generic comes earlier for the client, and ahead of gcm
// in both.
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
  // "off" writes no line at all. The compress values are complete option lines, while another
  // value becomes an argument: "yes" gives "comp-lzo yes".
  if (lzo == "off") return;
  if (lzo == "compress lz4" || lzo == "compress lz4-v2" || lzo == "compress")
    c.fixed(lzo);
  else
    c.addf(key.c_str(), "comp-lzo %s", lzo.c_str());
}

void ovpn_fragment_lines(config_lines &c, const char *prefix) {
  std::string key = ovpn_key(prefix, "fragment");
  const char *fragment = nvram_safe_get(key.c_str());
  // openvpn supports fragment over UDP only. mssfix without a number takes its size from the
  // fragment line.
  if (*fragment && ovpn_udp(prefix)) {
    c.addf(key.c_str(), "fragment %s", fragment);
    if (nvram_matchi(ovpn_key(prefix, "mssfix").c_str(), 1)) c.fixed("mssfix");
  } else {
    c.fixed("mtu-disc yes");
  }
}

// Both route-up scripts place this inside their unquoted here-document, so $dev becomes the
// interface name as the firewall file is written. The delete before the insert keeps a second run
// from adding a second rule.
const char ovpn_multicast_block[] =
    "insmod ebtables\ninsmod ebtable_filter\ninsmod ebtable_nat\ninsmod ebt_pkttype\n"
    "ebtables -t nat -D POSTROUTING -o $dev --pkttype-type multicast -j DROP\n"
    "ebtables -t nat -I POSTROUTING -o $dev --pkttype-type multicast -j DROP\n";
