// The status checks: check_qmi against the stand-in's output as uqmi
// prints it, and output that is no report; the Sierra status script.
#include <string>
#include <vector>

#include "tests/mobile/mobile_box.h"

namespace mobiletest {
namespace {

class CheckQmi : public MobileBox {
 protected:
  // uqmi prints `report` (a printf format) for the signal request.
  void report(const std::string &printf_text) {
    box.write_file("/tmp/signal.txt", "");
    // The text sits in single quotes inside the shell and is then a printf format. It must hold no
    // single quote, a percent sign would be taken as a conversion, and "\\n" in the C++ source
    // comes out as a real line break.
    box.recorder("uqmi", {.side_effect = "case \"$*\" in *--get-signal-info*) printf '" + printf_text +
                                         "';; *--get-data-status*) echo '\"connected\"';; esac"},
                 {"/usr/sbin/uqmi"});
  }
  sbx::Result check() { return box.service({"check_qmi", "start"}); }
};

TEST_F(CheckQmi, ReadsSignalAndModeFromTheMultiLineReport) {
  box.write_file("/tmp/qmi-clientid", "12");
  report("{\\n\\t\"type\": \"lte\",\\n\\t\"rssi\": -67,\\n\\t\"rsrq\": -9,\\n\\t\"snr\": 12.4\\n}\\n");
  ASSERT_EQ(check().status, 0);
  EXPECT_EQ(nvget("wan_3g_signal"), "RSSI: -67 / RSRQ: -9");
  EXPECT_EQ(nvget("wan_3g_mode"), "lte");
  EXPECT_EQ(trim(box.read_file("/tmp/qmistatus")), "1");
  // The client id read from the file becomes "wds,12", and the connection state is asked for
  // before anything else.
  EXPECT_EQ(box.recorded("uqmi")[0], (Args{"uqmi", "-d", "/dev/cdc-wdm0", "--set-client-id", "wds,12",
                                           "--keep-client-id", "wds", "--get-data-status"}));

  // The cases share one store, so the reports without a type keep "wcdma" from the first. A
  // missing rsrq drops its half of the text, true becomes 1, and -7.5 is written with six
  // decimals.
  const struct {
    const char *report, *signal, *mode;
  } cases[] = {
      {"{\"rssi\": \"-70\", \"type\": \"wcdma\"}", "RSSI: -70", "wcdma"},
      {"{\"rssi\": true, \"rsrq\": -7.5}", "RSSI: 1 / RSRQ: -7.500000", "wcdma"},
      {"{\"rssi\": -90}", "RSSI: -90", "wcdma"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.report);
    report(c.report);
    ASSERT_EQ(check().status, 0);
    EXPECT_EQ(nvget("wan_3g_signal"), c.signal);
    EXPECT_EQ(nvget("wan_3g_mode"), c.mode);
  }
}

TEST_F(CheckQmi, OutputThatIsNoReportLeavesTheStoreAlone) {
  box.write_file("/tmp/qmi-clientid", "12");
  // These values occur in none of the reports, so any write would show.
  nvset_all({"wan_3g_signal=RSSI: -1", "wan_3g_mode=gsm"});
  std::string long_line(300, 'a');
  std::string huge(64 * 1024, 'b');
  // In turn: a cut-off object, an array at the top, nested values, a zero byte made by printf's
  // \000, plain text, and an unterminated string longer than 64 KiB.
  for (const std::string &r : {std::string("{\"rssi\": -6"), std::string("[{\"rssi\": -6}]"),
                               std::string("{\"rssi\": {\"rssi\": -6}, \"type\": [\"lte\"]}"),
                               std::string("{\"rssi\":\\000-5}"), long_line, "{\"x\":\"" + huge}) {
    SCOPED_TRACE(r.substr(0, 40));
    report(r);
    ASSERT_EQ(check().status, 0);
    EXPECT_EQ(nvget("wan_3g_signal"), "RSSI: -1");
    EXPECT_EQ(nvget("wan_3g_mode"), "gsm");
  }
  // A long type is cut; its line break does not become a second line.
  report("{\"type\": \"" + std::string(300, 'c') + "\\\\nx=1\"}");
  ASSERT_EQ(check().status, 0);
  // The type is 300 letters followed by an escaped line break. Cutting at 32 characters leaves
  // letters only.
  EXPECT_EQ(nvget("wan_3g_mode"), std::string(32, 'c'));
}

// The status file starts at 1, so reading 0 proves that the service rewrote it.
TEST_F(CheckQmi, UnreadableClientIdWritesZeroAndAMissingToolIsReported) {
  box.write_file("/tmp/qmistatus", "1\n");
  ASSERT_EQ(check().status, 0);
  EXPECT_EQ(trim(box.read_file("/tmp/qmistatus")), "0");
  EXPECT_TRUE(box.recorded("uqmi").empty());

  box.write_file("/tmp/qmi-clientid", "12");
  box.run("rm -f /sbx/rec/uqmi /usr/sbin/uqmi");
  auto r = check();
  EXPECT_TRUE(contains(r.err, "Could not open pipe for output.")) << r.err;
}

// The two services share one script and differ in the last word: direct IP adds "dip".
TEST_F(MobileBox, SierraStatusRunsTheScriptWithTheControlDevice) {
  nvset("3gcontrol=/dev/ttyUSB3");
  ASSERT_EQ(box.service({"check_sierradirectip", "start"}).status, 0);
  ASSERT_EQ(box.service({"check_sierrappp", "start"}).status, 0);
  EXPECT_EQ(box.recorded("sierrastatus.sh"),
            (std::vector<Args>{{"/etc/comgt/sierrastatus.sh", "/dev/ttyUSB3", "dip"},
                               {"/etc/comgt/sierrastatus.sh", "/dev/ttyUSB3"}}));
}

}  // namespace
}  // namespace mobiletest
