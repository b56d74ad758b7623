// A router sandbox for mobile broadband: the WAN box with the modem's tools
// as stand-ins. uqmi answers as a registered, connected QMI modem (a client
// id of 12) and, like comgt, notes the COMGT* variables it was given.
#pragma once
#include <string>
#include <vector>

#include "tests/wan/wan_box.h"

namespace mobiletest {

using wantest::Args;
using wantest::contains;
using wantest::trim;

// Each run of a stand-in appends "name: VAR=value ..." for the set COMGT*
// variables to /tmp/modem.env.
inline const char *env_note =
    "env | grep '^COMG' | sort | tr '\\n' ' ' | sed \"s|^|$0: |\" >>/tmp/modem.env; echo >>/tmp/modem.env; ";

class MobileBox : public wantest::WanBox {
 protected:
  void SetUp() override {
    WanBox::SetUp();
    box.recorder("comgt", {.side_effect = env_note});
    uqmi_registered(true);
    box.recorder("udhcpc");
    box.recorder("redial", {}, {"/sbin/redial"});
    box.recorder("sierrastatus.sh", {}, {"/etc/comgt/sierrastatus.sh"});
    nvset_all({"wan_proto=3g", "usb_enable=1", "ppp_redialperiod=30", "ppp_demand=0"});
    port("wwan0");
  }
  void uqmi_registered(bool registered) {
    std::string answers = std::string(env_note) +
                          "case \"$*\" in *--get-client-id*) echo 12;; "
                          "*--get-serving-system*) " +
                          (registered ? "echo '{\"registration\": \"registered\"}'" : "echo '{\"registration\": \"searching\"}'") +
                          ";; *--get-data-status*) echo '\"connected\"';; esac";
    box.recorder("uqmi", {.side_effect = answers}, {"/usr/sbin/uqmi"});
  }
  sbx::Result boot() { return box.service({"wan_boot", "start"}); }
  sbx::Result redial() { return box.service({"wan_redial", "start"}); }
  std::vector<std::string> env_lines() {
    std::vector<std::string> out;
    std::string t = box.read_file("/tmp/modem.env");
    size_t at = 0;
    while (at < t.size()) {
      size_t nl = t.find('\n', at);
      if (nl == std::string::npos) nl = t.size();
      out.push_back(t.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
};

}  // namespace mobiletest
