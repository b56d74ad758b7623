// Access restrictions' pure pieces in process: schedules at chosen local
// times, the day lists cron reads, the cron lines, the /tmp/.rule update,
// web words; and the filter-services tables and definitions text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "firewall/fw_rules.h"
#include "platform/filters.h"

namespace {

// Checks the time rules of access restrictions, mostly with the time handed in as a number; one
// test reads the clock and runs only when its environment variables are set. A schedule text is
// judged by schedule_state_at, read into fields by parse_schedule and turned into crontab lines by
// cron_lines. The later tests cover the rule file's fields and the web words, then hold the
// service table against the definitions text, which is built by get_filter_services and read back
// by parse_filter_services.
TEST(FirewallSchedule, StatesAtChosenTimes) {
  constexpr int sun = 0, tue = 2, wed = 3, sat = 6;
  // State 2 is a timed schedule in force, 1 the always form, 0 one not in force or not readable.
  // Times are hours times 100 plus minutes, so 500 is 05:00. When the start is later than the end,
  // a time at or after the start or at or before the end fits: 2330 and 500 fit 22:00 to 06:00,
  // 1200 does not.
  struct {
    const char *tod;
    int hhmm, wday, state;
  } cases[] = {
      {"22:00 06:00 1-5", 2330, tue, 2},  // wraps midnight
      {"22:00 06:00 1-5", 500, tue, 2},
      {"22:00 06:00 1-5", 1200, tue, 0},
      {"22:00 06:00 1-5", 2330, sat, 0},
      {"22:00 06:00 1-5", 2200, wed, 2},  // edges are inside
      {"22:00 06:00 1-5", 600, wed, 2},
      {"22:00 06:00 1-5", 601, wed, 0},
      {"22:00 06:00 1-5", 2159, wed, 0},
      {"8:30 17:00 0,6", 1200, sun, 2},
      {"8:30 17:00 0,6", 1200, wed, 0},
      {"8:30 17:00 0,6", 829, sat, 0},
      {"10:00 10:00 3", 1, wed, 2},  // equal ends: all day
      {"0:0 23:59 0-6", 1200, wed, 1},
      {"0:0 23:59 0-0", 1200, wed, 1},  // the always form, whatever its days say
      {"0:0 23:59 1-5", 1200, wed, 2},  // not the always form
      {"0:0 23:59 1-5", 1200, sat, 0},
      {"", 1200, wed, 0},
      {"25:00 06:00 1-9", 2330, tue, 0},
      {"22:00 06:60 1-5", 2330, tue, 0},
      {"22:00 06:00 1-7", 2330, tue, 0},
      {"22:00 06:00 5-1", 2330, tue, 0},
      {"22:00 06:00 1-5;reboot", 2330, tue, 0},
      {"22:00 06:00", 2330, tue, 0},
      {"22:00 06:00 1-5 x", 2330, tue, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.tod) + " at " + std::to_string(c.hhmm) + " day " + std::to_string(c.wday));
    EXPECT_EQ(schedule_state_at(c.tod, c.hhmm, c.wday), c.state);
  }
}

// Run by its ctest entries under Debian's faketime, each with a faked
// clock, a schedule and the state it must have then.
TEST(FirewallScheduleClock, StateAtTheFakedTime) {
  const char *tod = getenv("RC_SCHEDULE_TOD"), *want = getenv("RC_SCHEDULE_STATE");
  // An ordinary run sets neither variable, and the skip keeps it from failing on the machine's
  // real time.
  if (!tod || !want) GTEST_SKIP() << "only under faketime";
  EXPECT_EQ(schedule_state_now(tod), atoi(want)) << tod << " at " << getenv("FAKETIME");
}

TEST(FirewallSchedule, CronReadableOnly) {
  // The fields end up in crontab lines, where a newline in the text would add a line of its own
  // and an hour such as 24 could not be read.
  for (const char *bad : {"25:00 06:00 1-5", "22:00 24:00 1-5", "22:61 06:00 1-5", "22:00 06:00 1-9",
                          "22:00 06:00 ", "22:00 06:00 1,,2", "22:00 06:00 ,1", "22:00 06:00 1-", "-1:00 06:00 1",
                          "22:00 06:00 1-5\n* * * * * root sh", "22:00 06:00 *", "022:00 06:00 1", "22:00 6 1",
                          "22:00 06:00 1-5\t", "a:b c:d 1"})
    EXPECT_FALSE(parse_schedule(bad)) << bad;
  // One digit is enough for an hour or a minute, while 022 above has one too many. The day list is
  // kept as written and goes into the cron line in that form.
  auto s = parse_schedule("22:0 6:05 0,2-4,6");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->start_h, 22);
  EXPECT_EQ(s->end_m, 5);
  EXPECT_EQ(s->days, "0,2-4,6");
}

TEST(FirewallSchedule, DayLists) {
  EXPECT_TRUE(day_in_list("1-5", 1));
  EXPECT_TRUE(day_in_list("1-5", 5));
  EXPECT_FALSE(day_in_list("1-5", 0));
  EXPECT_FALSE(day_in_list("1-5", 6));
  EXPECT_TRUE(day_in_list("0,6", 6));
  EXPECT_FALSE(day_in_list("0,6", 3));
  EXPECT_TRUE(day_in_list("2,4-5", 4));
  EXPECT_FALSE(day_in_list("7,9", 0));  // days outside 0-6 are ignored
}

TEST(FirewallSchedule, CronLinesByteForByte) {
  // Minutes are padded with a zero and hours with a space. The start of the schedule gives the add
  // line and its end the del line, each with the rule's number.
  EXPECT_EQ(cron_lines(2, *parse_schedule("22:00 06:00 1-5")),
            "00 22 * * 1-5 root /sbin/filter add 2\n00  6 * * 1-5 root /sbin/filter del 2\n");
  EXPECT_EQ(cron_lines(13, *parse_schedule("0:0 23:59 1-5")),
            "00  0 * * 1-5 root /sbin/filter add 13\n59 23 * * 1-5 root /sbin/filter del 13\n");
}

TEST(FirewallRuleFile, FieldUpdate) {
  const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";
  // Fields count from 1, and each ends with a comma, the last one too. Text that does not start
  // with a readable field gives no value, which is not the same as an unchanged text.
  EXPECT_EQ(rule_file_update(zeros, 3, true), "0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
  EXPECT_EQ(rule_file_update("1,1,1,", 2, false), "1,0,1,");
  EXPECT_EQ(rule_file_update("1,1,1,", 9, false), "1,1,1,");  // beyond the fields: none changed
  EXPECT_EQ(rule_file_update("0,1,x,1,", 1, true), "1,1,");    // the leading run only
  EXPECT_FALSE(rule_file_update("", 1, true));
  EXPECT_FALSE(rule_file_update("garbage", 1, true));
}

TEST(FirewallWebWords, Limits) {
  EXPECT_TRUE(web_word_ok("example.com"));
  EXPECT_TRUE(web_word_ok(std::string(128, 'a')));
  for (const std::string &bad : {std::string(129, 'a'), std::string("a\"b"), std::string("a\\b"), std::string("a\nb"),
                                 std::string("a\x7f"), std::string()})
    EXPECT_FALSE(web_word_ok(bad)) << bad;
}

TEST(FilterServices, TablesAndDefinitionsText) {
  // Exact sizes make a row lost or doubled in an edit show; a wanted change to a table must change
  // its number here.
  EXPECT_EQ(windows_telemetry_nets().size(), 167u);
  EXPECT_EQ(ad_telemetry_nets().size(), 4u);
  EXPECT_EQ(ubnt_telemetry_addrs().size(), 15u);
  EXPECT_EQ(p2p_protocols().size(), 13u);
  for (auto nets : {windows_telemetry_nets(), ad_telemetry_nets(), ubnt_telemetry_addrs()})
    for (const ipv4_net &n : nets) {
      uint32_t a = uint32_t(n.a) << 24 | uint32_t(n.b) << 16 | uint32_t(n.c) << 8 | n.d;
      ASSERT_TRUE(n.bits >= 8 && n.bits <= 32);
      // No host bits may be set. For 24 bits, ~0u >> 24 is 0xff and its complement the mask
      // 0xffffff00, so the last byte must be 0. 32 is handled apart because shifting a 32-bit
      // value by 32 is undefined.
      EXPECT_EQ(a & ~(n.bits == 32 ? ~0u : ~(~0u >> n.bits)), 0u) << int(n.a) << "." << int(n.b);  // a network
    }
  // Every service reads back from the text as it is in the table, once.
  std::string text = get_filter_services();
  std::vector<service_definition> defs = parse_filter_services(text);
  ASSERT_EQ(defs.size(), filter_service_table().size());
  std::set<std::string_view> names;
  for (size_t i = 0; i < defs.size(); i++) {
    // Compared by position, so one definition skipped in parsing would shift those after it; equal
    // sizes are therefore required first.
    const filter_service &s = filter_service_table()[i];
    EXPECT_EQ(defs[i].name, s.name);
    EXPECT_EQ(defs[i].proto, svc_kind_name(s.kind));
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
  }
  EXPECT_EQ(defs[0].port, "20:21");
  EXPECT_EQ(text.substr(0, 10), "$NAME:003:");
  EXPECT_EQ(get_filters_list().size(), filter_service_table().size() - 1);  // less ping (icmp)
  EXPECT_EQ(p2p_option("BitTorrent"), "bit");
  EXPECT_FALSE(p2p_option("bittorrent2"));
  EXPECT_EQ(get_risk_by_name("tls-obsolete-version"), 17);
  EXPECT_EQ(get_risk_by_name("http"), 0);
  EXPECT_FALSE(get_dep_by_name("http"));
  int ndpi = 0;
  // Both kinds of record must occur, so the count has to lie strictly between 0 and the whole.
  for (const raw_filter &r : get_raw_filters()) ndpi += is_ndpi_record(r);
  EXPECT_GT(ndpi, 0);
  EXPECT_LT(ndpi, static_cast<int>(get_raw_filters().size()));
}

TEST(FilterServices, MalformedDefinitionsAreSkipped) {
  // A field is a dollar sign, its name, a length of three decimal digits and that many characters:
  // $PORT:002:21 holds 21. An empty port is accepted, an empty name is not, and empty records
  // between separators do not count.
  struct {
    const char *text;
    size_t count;
  } cases[] = {
      {"$NAME:003:ftp$PROT:003:tcp$PORT:002:21<&nbsp;>", 1},
      {"$NAME:003:ftp$PROT:003:tcp$PORT:002:21", 1},           // no separator after the last
      {"$NAME:009:ftp$PROT:003:tcp$PORT:002:21<&nbsp;>", 0},  // length runs past the end
      {"$NAME:0x3:ftp$PROT:003:tcp$PORT:002:21<&nbsp;>", 0},
      {"$NAME:003ftp$PROT:003:tcp$PORT:002:21<&nbsp;>", 0},
      {"$NAME:003:ftp$PORT:002:21<&nbsp;>", 0},  // no PROT
      {"$NAME:000:$PROT:003:tcp$PORT:002:21<&nbsp;>", 0},
      {"$NAME:003:ftp$PROT:008:tcpudpxx$PORT:002:21<&nbsp;>", 0},  // too wide
      {"<&nbsp;><&nbsp;>$NAME:001:a$PROT:003:udp$PORT:000:<&nbsp;>", 1},
      {"$NAME", 0},
      {"", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(parse_filter_services(c.text).size(), c.count) << c.text;
  EXPECT_EQ(definition_field("$NAME:003:ftp$PROT:003:tcp", "PROT"), "tcp");
  EXPECT_FALSE(definition_field("$NAME:003:ftp", "PORT"));
}

}  // namespace
