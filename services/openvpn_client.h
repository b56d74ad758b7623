// The OpenVPN client's files and its policy list, each built whole from the
// settings.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// One line of openvpncl_route that passed the checks: the selector words of
// its "ip rule" (a source line led by "from") and the line as the tunnel
// scripts read it from /tmp/openvpncl/policy_ips.
struct ovpn_policy_line {
  std::vector<std::string> selector;
  std::string line;
};
// Every line of list that passes, in order; the others are logged.
std::vector<ovpn_policy_line> ovpn_policy_lines(std::string_view list);
std::string ovpn_policy_file(const std::vector<ovpn_policy_line> &lines);

std::string ovpn_client_conf(const std::string &dev);
std::string ovpn_client_route_up(const std::string &dev, const char *ap);
std::string ovpn_client_route_down(const std::string &dev, const char *ap);
