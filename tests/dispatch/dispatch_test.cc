// The service command: listing, lookup, methods, the skip rule, the entry
// names it answers to, and the main vector.
#include <gtest/gtest.h>

#include "dispatch/dispatcher.h"
#include "tests/support/sandbox.h"

namespace {

// Drives the service command from outside and judges it by exit status, output and the daemons
// that were launched. The tests follow a command line through the dispatcher: too few words give
// the listing, an unknown service or method gives 255, and a known one runs its start, stop or
// main routine. Links to /sbin/rc under other names must end in the same main routines, and
// startservice and stopservice in the same starts and stops. Each test gets a sandbox of its own,
// so settings and launch counts do not carry over.
class Dispatch : public ::testing::Test {
 protected:
  sbx::Sandbox box;
};

TEST_F(Dispatch, ListingAloneAndWithoutMethod) {
  for (auto argv : {std::vector<std::string>{"service"}, {"service", "lan"}}) {
    auto r = box.exec(argv);
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(sbx::matches_golden(r.out, "usage.golden")) << argv.size() << " words";
  }
}

// The methods line up at column 32 with tab stops of 8: after the leading tab, 3g ends at column
// 10 and needs three tabs, iptqueue ends at 16 and needs two, and dns_clear_resolv ends at 24 and
// needs one.
TEST_F(Dispatch, ListingTabsByNameLength) {
  auto out = box.exec({"service"}).out;
  EXPECT_NE(out.find("\t3g\t\t\t[stop] \n"), std::string::npos);
  EXPECT_NE(out.find("\tdns_clear_resolv\t[start] [stop] [restart] (emulated) \n"),
            std::string::npos);
  EXPECT_NE(out.find("\tiptqueue\t\t[start] [stop] [restart] (emulated) \n"), std::string::npos);
  // The listing is cut at this heading because dhcpc stands in both halves, with stop in the first
  // and main in the second, while ipfmt may appear in the second alone.
  auto mains = out.substr(out.find("List of main routines:"));
  EXPECT_NE(mains.find("\tdhcpc\t\t\t[main]\n"), std::string::npos);
  EXPECT_NE(mains.find("\tipfmt\t\t\t[main]\n"), std::string::npos);
  auto services = out.substr(0, out.find("List of main routines:"));
  EXPECT_NE(services.find("\tdhcpc\t\t\t[stop] \n"), std::string::npos);
  EXPECT_EQ(services.find("ipfmt"), std::string::npos);
}

TEST_F(Dispatch, UnknownServiceAndMissingMethods) {
  auto r = box.service({"no_such_service", "start"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "method no_such_service not found\n");

  // The services exist here but lack the method, and "Start" shows that case matters. The status
  // is 255 as for an unknown service, but stderr does not say so.
  struct Case {
    std::vector<std::string> args;
  } cases[] = {
      {{"wan", "start"}},     {{"wan", "restart"}}, {{"wan", "main"}},
      {{"ipfmt", "start"}},   {{"lan", "reload"}},  {{"lan", "Start"}},
      {{"syslog", "main"}},
  };
  for (const auto &c : cases) {
    auto r = box.service(c.args);
    EXPECT_EQ(r.status, 255) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
  }
}

TEST_F(Dispatch, DebugTraceNamesMethodAndService) {
  // The message about the missing function is part of the trace, so it takes level 2 to see it.
  box.write_file("/tmp/.debug_level", "2\n");
  auto r = box.service({"wan", "start"});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("call service for wan\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("function start_wan not found\n"), std::string::npos) << r.err;
}

// ipfmt with one argument after the option parses it as CIDR, so a plain
// address shows that the routine was handed a count of 3.
TEST_F(Dispatch, MainGetsServiceNameAndWordsAfterMethod) {
  auto r = box.service({"ipfmt", "main", "b", "192.168.1.1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "invalid cidr string\n");
  r = box.service({"getmask", "main"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "getmask <netmask>\n");
  // "-f" among the words of main is just another word.
  r = box.service({"getmask", "main", "-f"});
  EXPECT_EQ(r.status, 0);
}

// Each callback name must behave exactly as the main routine of its service
// given the same words.
TEST_F(Dispatch, CallbackNamesReachTheirRoutines) {
  struct Case {
    std::string as, service;
  } cases[] = {
      {"/tmp/ppp/ip-up", "ipup"},       {"/tmp/ppp/ip-down", "ipdown"},
      {"/tmp/dhcpc", "dhcpc"},          {"/tmp/dhcpc_tv", "dhcpc_tv"},
      {"/sbin/filter", "filter"},       {"/sbin/dhcp6c-state", "dhcp6c_state"},
      {"/sbin/ddns_success", "ddns_success"},
  };
  box.run("mkdir -p /tmp/ppp");
  for (const auto &c : cases) {
    // The link gives the same program another name; the run below differs from the service call in
    // nothing but that name and the words main needs.
    box.run("ln -sf /sbin/rc " + c.as);
    auto via_name = box.exec({c.as, "no-such-event"});
    auto via_service = box.service({c.service, "main", "no-such-event"});
    EXPECT_EQ(via_name.status, via_service.status) << c.as;
    EXPECT_EQ(via_name.out, via_service.out) << c.as;
    EXPECT_EQ(via_name.err, via_service.err) << c.as;
  }
  // startservice and stopservice come back to the dispatcher.
  box.recorder("syslogd", {.stay_alive = true});
  box.exec({"nvram", "set", "syslogd_enable=1"});
  box.exec({"startservice", "syslog"});
  // The second start is skipped, as the daemon runs and nothing changed, so the count stays at 1.
  // The _f form forces a launch and brings it to 2.
  box.exec({"startservice", "syslog"});
  EXPECT_EQ(box.recorded("syslogd").size(), 1u);
  box.exec({"startservice_f", "syslog"});
  EXPECT_EQ(box.recorded("syslogd").size(), 2u);
  box.exec({"stopservice", "syslog"});
  EXPECT_NE(box.run("busybox pidof syslogd").status, 0);
}

TEST_F(Dispatch, CrashtestDiesByFatalSignalWithBreadcrumb) {
  auto r = box.service({"crashtest", "start"});
  // A status above 128 is the shell's way to report death by a signal, 128 plus its number, so an
  // ordinary error exit such as 1 or 127 does not pass.
  EXPECT_GT(r.status, 128) << "status " << r.status;
  EXPECT_NE(box.read_file("/tmp/rc_crash.log").find("crashtest"), std::string::npos);
  EXPECT_NE(box.syslog().find("crashtest"), std::string::npos) << box.syslog();
}

}  // namespace
