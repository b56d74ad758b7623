// Mobile broadband: the modem, the profile and the texts given to the
// modem's tools.
#pragma once
#include <optional>
#include <string>
#include <string_view>

struct modem_info {
  std::string control;  // "qmi", "qmiraw", "hso" or the AT port under /dev
  std::string data;     // "qmi", "hso", "sierradirectip" or the data device
};

// The attached modem by its USB ids, else the kind or device stored in
// 3gcontrol; nullopt (logged) when neither names one.
std::optional<modem_info> get3GControlDevice(void);
// "" for the plain keys, "_N" for profile N (wan_select not empty and not 1).
std::string profile_suffix(void);
// The dial string for wan_dial.
const char *dial_string(std::string_view wan_dial);
// The network mode for wan_conmode; 5 alternates 0 and 2 through
// 3gnetmodetoggle.
int next_netmode(int conmode);
// "/tmp/qmi-connect.sh": every value quoted as one shell word.
std::string qmi_connect_script(const std::string &apn, const std::string &user, const std::string &pass);
// "/tmp/ppp/options.pppoe" of a serial modem; data is a checked /dev path.
std::string serial_options_text(const std::string &dial, const std::string &data, const std::string &user,
                                 const std::string &pass);
