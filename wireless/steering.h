// The client-steering daemon's configuration.
#pragma once

#include <string>
#include <vector>

// The JSON object handed to usteerd over ubus: the usteer_* settings in the
// daemon's key order, a default for each one unset or refused, and ssids as
// the steered networks.
std::string usteer_config(const std::vector<std::string> &ssids);
