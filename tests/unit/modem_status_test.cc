// The modem's signal report: uqmi's JSON as it prints it, and output that
// is no report at all, which must leave both settings untouched.
#include <gtest/gtest.h>

#include <string>

#include "wan/modem_status.h"

namespace {

using opt = std::optional<std::string>;

TEST(ModemSignalReport, ReadsMembersOfEachType) {
  struct {
    const char *name;
    std::string text;
    // nullopt means the report gave no value for that setting, which is different from an empty
    // string.
    opt signal, mode;
  } cases[] = {
      {"uqmi multi-line", "{\n\t\"type\": \"lte\",\n\t\"rssi\": -67,\n\t\"rsrq\": -9,\n\t\"rsrp\": -95,\n\t\"snr\": 12.4\n}\n",
       "RSSI: -67 / RSRQ: -9", "lte"},
      {"strings", R"({"rssi":"-70","rsrq":"-11","type":"wcdma"})", "RSSI: -70 / RSRQ: -11", "wcdma"},
      {"booleans", R"({"rssi":true,"rsrq":false,"type":true})", "RSSI: 1 / RSRQ: 0", "1"},
      {"reals", R"({"rssi":-67.5,"rsrq":-9.25})", "RSSI: -67.500000 / RSRQ: -9.250000", std::nullopt},
      {"rssi alone", R"({"type":"gsm","rssi":-80})", "RSSI: -80", "gsm"},
      {"no type", R"({"rssi":-80,"rsrq":-3})", "RSSI: -80 / RSRQ: -3", std::nullopt},
      {"rsrq alone gives no signal", R"({"rsrq":-3,"type":"lte"})", std::nullopt, "lte"},
      {"object, array and null are absent", R"({"rssi":{"v":1},"rsrq":[1],"type":null})", std::nullopt,
       std::nullopt},
      {"rsrq an array", R"({"rssi":-60,"rsrq":[1,2]})", "RSSI: -60", std::nullopt},
      {"empty object", "{}", std::nullopt, std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    modem_signal s = parse_signal_report(c.text);
    EXPECT_EQ(s.signal, c.signal);
    EXPECT_EQ(s.mode, c.mode);
  }
}

TEST(ModemSignalReport, TextThatIsNoObjectChangesNothing) {
  // Two hundred braces that are never closed: deep nesting has to end in a plain refusal. The last
  // case below puts the same nesting inside a member.
  std::string nested(200, '{');
  // Several of these hold a readable rssi before the text goes wrong, so a parser that kept what
  // it had read so far would fail. The two with a NUL are given their sizes, 13 and 15, so that
  // the NUL and what follows it stay in the text; stopping at the NUL would make the second look
  // like a good report.
  const std::string cases[] = {
      "",
      "garbage",
      R"([{"rssi":-60}])",
      R"("rssi")",
      "42",
      R"({"rssi": -6)",
      R"({"rssi": -60, "type": "lte")",
      R"({"rssi":-60} {"rssi":-1})",
      R"({"rssi":-60} trailing)",
      std::string("\0{\"rssi\":-60}", 13),
      std::string("{\"rssi\":-60}\0{}", 15),
      nested,
      "{\"a\":" + nested,
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(text.substr(0, 40));
    modem_signal s = parse_signal_report(text);
    EXPECT_EQ(s.signal, std::nullopt);
    EXPECT_EQ(s.mode, std::nullopt);
  }
}

TEST(ModemSignalReport, MemberTextIsCleanedAndBounded) {
  // The raw string leaves the escapes for the JSON parser to decode. Control characters are then
  // dropped and the rest is joined: "-6", NUL, "7" gives -67, and the newline before wan_proto
  // goes, so the member cannot spread over two lines.
  modem_signal s = parse_signal_report(R"({"type":"lte\nwan_proto=dhcp\r","rssi":"-6\u00007","rsrq":"\t-9\u001b"})");
  EXPECT_EQ(s.mode, "ltewan_proto=dhcp");
  EXPECT_EQ(s.signal, "RSSI: -67 / RSRQ: -9");

  // 64 KiB on one line: the member is cut, nothing else changes.
  std::string big(64 * 1024, 'x');
  s = parse_signal_report("{\"type\":\"" + big + "\",\"rssi\":\"" + big + "\"}");
  EXPECT_EQ(s.mode, std::string(modem_member_max, 'x'));
  // The limit applies to the member's own text; the "RSSI: " label comes on top of it.
  EXPECT_EQ(s.signal, "RSSI: " + std::string(modem_member_max, 'x'));

  // Integers beyond int saturate rather than wrap into a plausible value.
  s = parse_signal_report(R"({"rssi":99999999999999})");
  EXPECT_EQ(s.signal, "RSSI: 2147483647");
}

}  // namespace
