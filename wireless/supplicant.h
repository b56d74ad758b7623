// The wpa_supplicant file of a client, ad-hoc or mesh interface.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/file.h"

enum class supplicant_conf { written, refused, none };

// A certificate an EAP network names, to be written beside the file: into
// "/tmp/<ifname>" (made 0700), the private key 0600.
struct eap_file {
  std::string path, text;
  mode_t mode;
};

// The network of ifname into out (its whole file): written; refused when a
// value was refused (logged; the caller writes no file rather than a weaker
// network); none when its AKM set names no variant built here. certs, when
// given, receives the certificates of the EAP networks kept.
supplicant_conf build_supplicant_conf(config_lines &out, const std::string &ifname, bool adhoc,
                                      std::vector<eap_file> *certs = nullptr);

// Writes ifname's file at path (mode 0600 from the first byte: it holds the
// key) and its certificates, or removes the file when there is nothing to
// write. 0, or -1 (logged).
int write_supplicant_file(const char *path, const std::string &ifname, bool adhoc);
// "/tmp/<ifname>_wpa_supplicant.conf".
int write_supplicant_conf(const char *ifname, int adhoc);

// One network block per EAP method of ifname's AKM set (tls, peap, ttls,
// leap, in that order) for ssid (empty: ifname's own); sgi adds the short
// guard interval line. A block whose value is refused is left out whole
// (logged); false when none is left.
bool write_eap_networks(config_lines &out, const std::string &ifname, const std::string &ssid, bool sgi,
                        std::vector<eap_file> *certs);

// The pieces the wireless-extensions station shares with this one.
// An SSID wpa_supplicant reads between quotes: 1-32 bytes, no quote (a
// refusal is logged).
bool supplicant_ssid_ok(const std::string &ifname, const std::string &ssid);
// "\tbssid=..." from <ifname>_bssid when it is a MAC other than zero.
void write_bssid_line(config_lines &out, const std::string &ifname);
// The WEP key lines ("wep_key0" for slot 1) and the transmit key index;
// false when a key or the index is refused.
bool write_wep_keys(config_lines &out, const std::string &ifname);
// The key management, protocol and key lines of a pre-shared-key network
// as the other lines of the block put them: key_mgmt (psk/psk2, psk2-sha256,
// psk3, FT); proto and the passphrase, 64-digit key or SAE password. False
// when the key is refused.
std::string psk_keymgmt_line(const std::string &ifname);
bool write_psk_proto_and_key(config_lines &out, const std::string &ifname);
// The pairwise and group lines from the cipher switches, else from the
// older <ifname>_crypto; mesh keeps TKIP out of the group.
void write_psk_ciphers(config_lines &out, const std::string &ifname, bool mesh);
// <ifname>_supplicantext, the user's own directives, verbatim.
void write_supplicantext(config_lines &out, const std::string &ifname);
// The security LED of the radio ifname belongs to (wlan0, wlan1).
void security_led(const std::string &ifname);
// Writes each (path, text, mode) of certs; false on the first failure (logged).
bool write_eap_files(const std::vector<eap_file> &certs);
