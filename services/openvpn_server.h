// The OpenVPN server's files, each built whole from the settings.
#pragma once
#include <string>

std::string ovpn_server_conf(bool jffs);
std::string ovpn_server_users(void);  // "/tmp/openvpn/openvpn-auth"
std::string ovpn_server_route_up(void);
std::string ovpn_server_route_down(void);
// The network of the pushed LAN route ("" when lan_ipaddr has no ".").
std::string ovpn_server_lan_route(void);
extern const char ovpn_quick_auth[];
