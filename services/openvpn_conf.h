// What the OpenVPN server and client share: the daemon's start, the key
// files, and the configuration lines both build alike.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

// Starts program on /tmp/<dir>/openvpn.conf as a daemon, logged under "openvpn".
void run_openvpn(const char *program, const char *dir);

// Writes a key setting's whole value to path (also when empty), created with
// its final mode. false when the file cannot be written (logged).
bool write_ovpn_key(const char *path, const char *setting, mode_t mode);

// A PKCS#12 bundle is binary and a setting is text: the setting holds the
// bundle in base64 (as `openssl base64` writes it, line breaks allowed; the
// encoding openvpn itself takes for an inline bundle), and the file gets the
// bundle itself, the only form openvpn reads from a file.
std::optional<std::string> ovpn_base64_decode(std::string_view text);
// Writes the bundle of setting to path (0600; empty when the setting is). A
// setting that is no base64 is refused, logged without its value, and leaves
// the file empty: false then, as when the file cannot be written.
bool write_ovpn_pkcs12(const char *path, const char *setting);
// Whether <prefix>pkcs12 is the credential of the configuration: the
// PKCS#12 switch on, the bundle set, and no static key taking its place.
bool ovpn_pkcs12_in_use(const char *prefix);

// The kernel's cipher modules both sides try; failures are normal.
void ovpn_load_ciphers(bool client);

// "<prefix>dc1[:<prefix>dc2][:<prefix>dc3]", as the daemon's data-ciphers.
std::string ovpn_data_ciphers(const char *prefix);

// The compression line of <prefix>lzo, the fragment or mtu-disc lines of
// <prefix>fragment and <prefix>mssfix for the protocol <prefix>proto.
void ovpn_lzo_lines(config_lines &c, const char *prefix);
void ovpn_fragment_lines(config_lines &c, const char *prefix);
bool ovpn_udp(const char *prefix);

// "<prefix><name>" as a key.
std::string ovpn_key(const char *prefix, const char *name);

// The firewall lines that drop multicast towards a bridged tap tunnel.
extern const char ovpn_multicast_block[];
