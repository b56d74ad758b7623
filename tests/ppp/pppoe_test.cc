// PPPoE: the options file for each branch (golden texts), checked by
// Debian's pppd, the VDSL VLANs, the secondary pppoecd client and its
// disconnect callback, the dial trigger, redial and the PPP modules.
#include "tests/ppp/ppp_box.h"

namespace ppptest {
namespace {

// Fixture with one WAN port and a complete PPPoE setup without demand dialling. Tests change
// settings with nvset on top of SetUp and then call boot(), so a setting left alone keeps the
// value given here.
class Pppoe : public PppBox {
 protected:
  void SetUp() override {
    PppBox::SetUp();
    port("ixp1");
    // Later checks rest on these numbers: the idle time of 5 minutes becomes 300 seconds, and the
    // redial period of 30 is passed on to redial unchanged.
    nvset_all({"wan_proto=pppoe", "wan_ifname=ixp1", "ppp_username=bob", "ppp_passwd=s3cret", "ppp_demand=0",
               "ppp_idletime=5", "ppp_redialperiod=30", "wan_vdsl=0"});
  }
  sbx::Result boot() { return box.service({"wan_boot", "start"}); }
};

struct OptionsCase {
  const char *golden;
  std::vector<std::string> settings;
};

// The order of the cases matters: the demand case still carries the compression, MPPE and MTU
// settings of the one before it, so its golden text must hold them too.
TEST_F(Pppoe, OptionsFileForEachBranch) {
  // The WAN start itself sets mtu_enable and clamps wan_mtu for PPPoE. Each
  // case adds its settings to those of the case before.
  const OptionsCase cases[] = {
      {"pppoe_plain.opt", {}},
      {"pppoe_options.opt",
       {"ppp_compression=1", "ppp_mppe=require-mppe-128", "ppp_mlppp=1", "ppp_asyncmap=1", "ppp_debug=1",
        "pppoe_service=my isp", "pppoe_host_uniq=0a1B", "ipv6_enable=1", "wan_mtu=1480"}},
      {"pppoe_ipv6_demand.opt", {"ppp_demand=1", "ipv6_enable=1", "ppp_idletime=5"}},
  };
  for (const OptionsCase &c : cases) {
    SCOPED_TRACE(c.golden);
    for (const std::string &kv : c.settings) nvset(kv);
    // Only the third golden name contains "demand". The recorded pppd creates no interface, so
    // that case needs ppp0 and its address pair in place before the boot.
    if (contains(c.golden, "demand")) {
      port("ppp0");
      box.run("ip addr add 100.64.0.2 peer 100.64.0.1 dev ppp0");
    }
    auto r = boot();
    std::string text = box.read_file("/tmp/ppp/options.pppoe");
    EXPECT_TRUE(sbx::matches_golden(text, std::string("golden/") + c.golden));
    // The file holds the password, so only its owner may read it, while the directory stays open
    // to others.
    EXPECT_EQ(box.mode_of("/tmp/ppp/options.pppoe"), 0600u);
    EXPECT_EQ(box.mode_of("/tmp/ppp"), 0755u);
    expect_pppd_accepts("/tmp/ppp/options.pppoe");
    // The log of recorded calls grows over the cases, so back() picks the call made by this boot.
    EXPECT_EQ(box.recorded("pppd").back(), (Args{"pppd", "file", "/tmp/ppp/options.pppoe"}));
    EXPECT_FALSE(contains(r.err, "write_pppoe_options")) << r.err;
    EXPECT_FALSE(contains(box.syslog(), "s3cret"));
  }
  // The demand block: 5 idle minutes are 300 s, echoes every 600 s.
  std::string demand = box.read_file("/tmp/ppp/options.pppoe");
  // The file is still that of the last case. Matching the lines as one string fixes their order as
  // well as their values.
  EXPECT_TRUE(contains(demand, "demand\nidle 300\n10.112.112.112:10.112.112.113\nlcp-echo-interval 600\n")) << demand;
  // rfind with position 0 matches only at the start, so "connect true" must be the very first
  // line.
  EXPECT_EQ(demand.rfind("connect true\n", 0), 0u);
}

TEST_F(Pppoe, ModulesRedialAndPppdInBootModeOnly) {
  boot();
  auto ins = box.recorded("insmod");
  bool ppp_modules = false;
  for (const Args &a : ins) ppp_modules |= std::find(a.begin(), a.end(), "ppp_generic") != a.end();
  EXPECT_TRUE(ppp_modules);
  // redial may be recorded after the service call has returned, so the test polls instead of
  // looking once.
  ASSERT_TRUE(wait_until([&] { return !box.recorded("redial").empty(); }, 5));
  EXPECT_EQ(box.recorded("redial")[0], (Args{"/tmp/ppp/redial", "30"}));
  EXPECT_EQ(box.run("readlink /tmp/ppp/redial").out, "/sbin/redial\n");
  EXPECT_TRUE(contains(box.syslog(), "ppp_redial")) << box.syslog();

  box.service({"wan_redial", "start"});
  // One pppd call comes from the boot and one from wan_redial, which must not start a second
  // redial.
  EXPECT_EQ(box.recorded("pppd").size(), 2u);
  EXPECT_EQ(box.recorded("redial").size(), 1u);

  // A period that is no number starts nothing.
  nvset("ppp_redialperiod=30;reboot");
  box.service({"redial", "start"});
  EXPECT_EQ(box.recorded("redial").size(), 1u);
  EXPECT_TRUE(contains(box.syslog(), "ppp_redialperiod \"30;reboot\" refused")) << box.syslog();

  // Clears earlier unloads so that only those of this stop are compared.
  box.run("rm -f /sbx/log/rmmod.log");
  box.service({"pppmodules", "stop"});
  Args unloaded;
  // Drops the command name and joins the arguments, so one rmmod with ten names equals ten calls
  // with one. The order still counts: a module must go before those it uses, such as pppoe before
  // pppox and ppp_generic before slhc.
  for (const Args &a : box.recorded("rmmod")) unloaded.insert(unloaded.end(), a.begin() + 1, a.end());
  EXPECT_EQ(unloaded, (Args{"pppoe", "pppox", "ppp_mppe", "ppp_synctty", "ppp_async", "ppp_deflate", "bsd_comp",
                            "ppp_generic", "slhc", "crc-ccitt"}));
}

TEST_F(Pppoe, VdslVlans) {
  struct Case {
    std::vector<std::string> settings;
    Args vconfig_adds;
    const char *nic;
    bool iptv;
  };
  // With vlan2 the VLANs sit on eth0, with ixp1 on ixp1 itself. VLAN 8 is added, ahead of 7, only
  // when dtag_vlan8 is 1 and dtag_bng is 0.
  const Case cases[] = {
      {{"wan_ifname=vlan2", "wan_vdsl=1", "dtag_vlan8=1", "dtag_bng=0"}, {"8", "7"}, "nic-eth0.0007", true},
      {{"wan_ifname=vlan2", "wan_vdsl=1", "dtag_vlan8=1", "dtag_bng=1"}, {"7"}, "nic-eth0.0007", false},
      {{"wan_ifname=ixp1", "wan_vdsl=1", "dtag_vlan8=0", "dtag_bng=0"}, {"7"}, "nic-ixp1.0007", false},
  };
  for (const Case &c : cases) {
    for (const std::string &kv : c.settings) nvset(kv);
    // Without this, the calls and the tvnicfrom of the first case would show up in the second,
    // which expects neither VLAN 8 nor a TV interface.
    box.run("rm -f /sbx/log/vconfig.log /sbx/log/udhcpc.log; nvram unset tvnicfrom");
    boot();
    Args adds;
    for (const Args &a : box.recorded("vconfig"))
      if (a.size() == 4 && a[1] == "add") adds.push_back(a[3]);
    EXPECT_EQ(adds, c.vconfig_adds) << c.nic;
    EXPECT_TRUE(contains(box.read_file("/tmp/ppp/options.pppoe"), std::string("\n") + c.nic + "\n")) << c.nic;
    if (c.iptv) {
      EXPECT_EQ(nvget("tvnicfrom"), "eth0.0008");
      EXPECT_EQ(box.run("readlink /tmp/dhcpc_tv").out, "/sbin/rc\n");
      ASSERT_TRUE(wait_until([&] { return !box.recorded("udhcpc").empty(); }, 5));
      auto u = box.recorded("udhcpc")[0];
      // The pid file name tells the TV client from another udhcpc.
      EXPECT_TRUE(std::find(u.begin(), u.end(), "/var/run/udhcpc_tv.pid") != u.end());
    } else {
      EXPECT_EQ(nvget("tvnicfrom"), "");
    }
  }
}

TEST_F(Pppoe, HostileValuesKeepTheirPlace) {
  struct Case {
    const char *key, *value;
    const char *line;  // the line written, or "" when nothing may be written
    const char *log;
  };
  // Accepted values stay inside single quotes, with a backslash put before a quote or backslash:
  // it's becomes 'it\'s'. A line break gets the value refused and is logged as \x0a; a refused
  // password is logged as ***.
  const Case cases[] = {
      {"ppp_username", "bo'b \\ \"x\" #; $(reboot)", "user 'bo\\'b \\\\ \"x\" #; $(reboot)'", ""},
      {"ppp_passwd", "it's", "password 'it\\'s'", ""},
      {"ppp_username", "bob\nplugin /tmp/evil.so", "", "ppp_username \"bob\\x0aplugin /tmp/evil.so\" refused"},
      {"ppp_passwd", "pw\nnoauth", "", "ppp_passwd \"***\" refused"},
      {"pppoe_service", "isp' x \"y\" #", "plugin /usr/lib/rp-pppoe.so rp_pppoe_service 'isp\\' x \"y\" #'", ""},
      {"pppoe_host_uniq", "zz;reboot", "plugin /usr/lib/rp-pppoe.so", "pppoe_host_uniq \"zz;reboot\" refused"},
      {"ppp_mppe", "nomppe\nplugin /tmp/evil.so", "", "ppp_mppe \"nomppe\\x0aplugin /tmp/evil.so\" refused"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    // Resets the five keys so that a value from the case before cannot decide this one.
    nvset_all({"ppp_username=bob", "ppp_passwd=pw", "pppoe_service=", "pppoe_host_uniq=", "ppp_mppe="});
    nvset(std::string(c.key) + "=" + c.value);
    box.run("rm -f /sbx/log/pppd.log /tmp/ppp/options.pppoe");
    boot();
    std::string text = box.read_file("/tmp/ppp/options.pppoe");
    EXPECT_FALSE(contains(text, "evil")) << text;
    if (*c.log) {
      EXPECT_TRUE(contains(box.syslog(), c.log)) << box.syslog();
    }
    // A refused user name or password stops the dial: no file and no pppd. A refused ppp_mppe or
    // pppoe_host_uniq is only left out, and the file must still pass pppd's check.
    if (!*c.line && std::string(c.key) != "ppp_mppe") {
      EXPECT_FALSE(box.exists("/tmp/ppp/options.pppoe"));
      EXPECT_TRUE(box.recorded("pppd").empty());
      continue;
    }
    if (*c.line) {
      // The added line breaks force a whole-line match, even on the first line. For the refused
      // pppoe_host_uniq this proves that nothing follows the plugin path.
      EXPECT_TRUE(contains("\n" + text, std::string("\n") + c.line + "\n")) << text;
    }
    expect_pppd_accepts("/tmp/ppp/options.pppoe");
  }
  EXPECT_FALSE(contains(box.syslog(), "noauth"));
}

TEST_F(Pppoe, DualAccessOverADhcpUnderlay) {
  // The DHCP lease of the underlay starts the PPPoE part, with no MTU
  // clamp of the WAN start: no MTU lines without settings.
  nvset_all({"wan_proto=pppoe_dual", "pptp_use_dhcp=1", "ipv6_enable=1", "mtu_enable=0", "pppoe_ppp_mtu=",
             "pppoe_ppp_mru=1480", "pppoe_ifname=ixp1"});
  // rc acts by the name it is called under, so this link makes it the DHCP callback.
  ASSERT_EQ(box.run("ln -sf /sbin/rc /tmp/dhcpc && ip link set ixp1 up").status, 0);
  auto r = box.exec({"/tmp/dhcpc", "bound"}, {{"interface", "ixp1"},
                                              {"ip", "10.20.0.5"},
                                              {"subnet", "255.255.255.0"},
                                              {"router", "10.20.0.1"},
                                              {"dns", "10.20.0.53"},
                                              {"lease", "3600"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text = box.read_file("/tmp/ppp/options.pppoe");
  EXPECT_TRUE(sbx::matches_golden(text, "golden/pppoe_dual.opt"));
  expect_pppd_accepts("/tmp/ppp/options.pppoe");
  EXPECT_EQ(box.recorded("pppd").back(), (Args{"pppd", "file", "/tmp/ppp/options.pppoe"}));
  ASSERT_TRUE(wait_until([&] { return !box.recorded("redial").empty(); }, 5));
  EXPECT_FALSE(contains(r.err, "start_pppoe_dual")) << r.err;
}

TEST_F(Pppoe, PppoecdArgumentsAndDisconnectCallback) {
  // The recorder sets the interface name in place of a connected client. The callback then finds
  // the addresses on ppp0, prepared below, and the WAN values checked later match them.
  box.recorder("pppoecd", {.side_effect = "nvram set pppoe_ifname0=ppp0"});
  port("ppp0");
  box.run("ip addr add 100.64.0.2 peer 100.64.0.1 dev ppp0");
  nvset_all({"ppp_demand=1", "ppp_service=inet", "ppp_ac=", "ppp_static=1", "ppp_static_ip=100.64.0.2",
             "wan_mtu=1492", "action_service=", "pppoe_pid0=", "ppp_passwd=pa ss"});
  auto r = box.service({"disconnected_pppoe", "main", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(box.recorded("pppoecd").size(), 1u);
  // The password with a space must stay one argument, 5 minutes become 300 seconds, and wan_mtu
  // fills both -r and -t. The empty ppp_ac adds no argument.
  EXPECT_EQ(box.recorded("pppoecd")[0],
            (Args{"pppoecd", "ixp1", "-u", "bob", "-p", "pa ss", "-r", "1492", "-t", "1492", "-i", "300", "-I", "10",
                  "-T", "20", "-P", "0", "-N", "5", "-C", "disconnected_pppoe", "-R", "-s", "inet", "-L",
                  "100.64.0.2", "-k"}));
  EXPECT_FALSE(contains(box.syslog(), "pa ss")) << box.syslog();
  EXPECT_EQ(nvget("wan_ipaddr"), "100.64.0.2");
  EXPECT_EQ(nvget("wan_gateway"), "100.64.0.1");
  EXPECT_EQ(nvget("wan_netmask"), "255.255.255.255");
  EXPECT_EQ(box.run("readlink /tmp/ppp/set-pppoepid").out, "/sbin/rc\n");

  // Only a number naming a running pppoecd is signalled.
  box.recorder("pppoecd", {.stay_alive = true});
  // Leaves one pppoecd running to be signalled. The recorder is then replaced so that later starts
  // set the interface name again.
  box.exec({"pppoecd"});
  std::string pid = trim(box.run("busybox pidof pppoecd").out);
  ASSERT_FALSE(pid.empty());
  box.recorder("pppoecd", {.side_effect = "nvram set pppoe_ifname0=ppp0"});
  // 1 is a valid number but belongs to init; to kill, 0 and -1 mean groups of processes; the last
  // two are not plain numbers.
  for (const char *bad : {"1", "-1", "0", "$(reboot)", "1 2"}) {
    nvset(std::string("pppoe_pid0=") + bad);
    box.service({"disconnected_pppoe", "main", "0"});
  }
  EXPECT_TRUE(box.init_signals().empty());
  nvset("pppoe_pid0=" + pid);
  box.service({"disconnected_pppoe", "main", "0"});
  EXPECT_TRUE(wait_until([&] { return !box.recorder_signals("pppoecd").empty(); }, 5));

  // Nothing without demand dialling or with an action pending.
  size_t runs = box.recorded("pppoecd").size();
  nvset("action_service=start_pppoe");
  box.service({"disconnected_pppoe", "main", "0"});
  // Clearing the action while turning demand off tests the second condition alone.
  nvset_all({"action_service=", "ppp_demand=0"});
  box.service({"disconnected_pppoe", "main", "0"});
  EXPECT_EQ(box.recorded("pppoecd").size(), runs);
}

// One ping to the gateway is the traffic that triggers the dial. A gateway that is not a plain
// address sends none, so the count stays at 1.
TEST_F(Pppoe, ForceToDialPingsTheGateway) {
  nvset("wan_gateway=100.64.0.1");
  box.service({"force_to_dial", "start"});
  EXPECT_EQ(box.recorded("ping"), (std::vector<Args>{{"ping", "-c", "1", "100.64.0.1"}}));
  nvset("wan_gateway=1.2.3.4;reboot");
  box.service({"force_to_dial", "start"});
  EXPECT_EQ(box.recorded("ping").size(), 1u);
}

// No boot comes first, so the marker and the VLAN interface name are set by hand. With VDSL on,
// stopping must also remove that VLAN, in a single vconfig call.
TEST_F(Pppoe, StopsRemoveTheLinkMarker) {
  nvset_all({"wan_vdsl=1", "wan_iface=ixp1.0007"});
  box.write_file("/tmp/ppp/link", "ppp0");
  box.service({"pppoe", "stop"});
  EXPECT_FALSE(box.exists("/tmp/ppp/link"));
  EXPECT_EQ(box.recorded("vconfig"), (std::vector<Args>{{"vconfig", "rem", "ixp1.0007"}}));
}

}  // namespace
}  // namespace ppptest
