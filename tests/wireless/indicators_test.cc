// beep and ledtracking: the station and its signal come from the
// interface's stations file; the GPIO line's "direction" file is a FIFO
// that one reader holds open for reading and writing (so it never sees an
// end and no write is lost), so every level set reaches a log in order
// ("high" and "low" set the line in one step). Each loop runs for a few
// rounds and is killed; no durations are asserted.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

struct Rounds {
  std::vector<std::string> lines;  // standard output
  std::vector<std::string> levels;  // "high" or "low", in the order set
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    lines.push_back(text.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

class Indicators : public ::testing::Test {
 protected:
  void SetUp() override {
    box.fixture("/sys/class/gpio/gpio5/value", "0\n");
    ASSERT_EQ(box.run("rm -f /sys/class/gpio/gpio5/direction && mkfifo /sys/class/gpio/gpio5/direction").status, 0);
  }
  // The command until it has printed `lines` whole lines (or ten seconds
  // passed), then killed; what it printed and set.
  Rounds run_until(const std::string &command, size_t lines) {
    // Each run has files of its own: nothing of an earlier loop lands in them.
    const std::string n = std::to_string(++runs), out_file = "/tmp/loop" + n + ".out", gpio_log = "/tmp/gpio" + n + ".log";
    auto r = box.run("cat 0<>/sys/class/gpio/gpio5/direction >" + gpio_log + " 2>/dev/null & echo $!; " + command +
                     " >" + out_file + " 2>&1 </dev/null & echo $!");
    std::vector<std::string> pids = lines_of(r.out);
    EXPECT_EQ(pids.size(), 2u) << r.out << r.err;
    if (pids.size() != 2) return {};
    auto whole_lines = [&] {
      std::string printed = box.read_file(out_file);
      printed.erase(printed.rfind('\n') + 1);  // a line being written
      return lines_of(printed);
    };
    for (int i = 0; i < 100 && whole_lines().size() < lines; i++) box.run("sleep 0.1");
    // The reader gets a moment for what the loop set last.
    // The reader gets a moment for what the loop set last; both are gone
    // before the next run begins.
    auto stop = [&](const std::string &pid) {
      return "kill " + pid + "; for i in $(seq 100); do kill -0 " + pid + " 2>/dev/null || break; sleep 0.05; done; ";
    };
    box.run(stop(pids[1]) + "sleep 0.2; " + stop(pids[0]));
    Rounds out;
    out.lines = whole_lines();
    const std::string levels = box.read_file(gpio_log);
    const std::regex level("high|low");
    for (auto it = std::sregex_iterator(levels.begin(), levels.end(), level); it != std::sregex_iterator(); ++it)
      out.levels.push_back(it->str());
    return out;
  }
  void station(const std::string &ifname, int signal, int noise) {
    box.write_file("/etc/wiphy/" + ifname + ".stations",
                   "# fixture\nstation 00:11:22:33:44:55 " + std::to_string(signal) +
                       "\nstation 00:11:22:33:44:66 -20\nnoise " + std::to_string(noise) + "\n");
  }
  sbx::Sandbox box;
  int runs = 0;
};

TEST(IndicatorArguments, AWrongCountGivesTheUsageAndABadValueIsNamed) {
  struct Case {
    std::vector<std::string> args;
    const char *err;  // the whole of standard error, or what it holds
    bool whole;
  } cases[] = {
      {{"beep", "main"}, "beep <interface> <gpio> <polarity>\n", true},
      {{"beep", "main", "wlan0", "5"}, "beep <interface> <gpio> <polarity>\n", true},
      {{"beep", "main", "wlan0", "5", "0", "1"}, "beep <interface> <gpio> <polarity>\n", true},
      {{"ledtracking", "main"}, "ledtracking <interfacex> <gpio> <polarity> <snr-max>\n", true},
      {{"ledtracking", "main", "wlan0", "5", "0"}, "ledtracking <interfacex> <gpio> <polarity> <snr-max>\n", true},
      {{"beep", "main", "wlan0", "five", "0"}, "gpio \"five\" refused", false},
      {{"beep", "main", "../x", "5", "0"}, "interface \"../x\" refused", false},
      {{"beep", "main", "wlan0", "5", "2"}, "polarity \"2\" refused", false},
      {{"ledtracking", "main", "wlan0", "5", "0", "60x"}, "snr-max \"60x\" refused", false},
      {{"ledtracking", "main", "wlan0", "5", "0", "60", "ten"}, "test-snr \"ten\" refused", false},
  };
  sbx::Sandbox box;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.args.size()));
    auto r = box.service(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    if (c.whole) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

TEST_F(Indicators, BeepPacesByTheFirstStationsSnr) {
  struct Case {
    int signal, noise;
    const char *polarity;
    const char *line;
    std::vector<std::string> levels;  // the repeating pattern
  } cases[] = {
      {-60, -90, "0", "snr is 30, beep interval 66", {"high", "low"}},
      {-60, -90, "1", "snr is 30, beep interval 66", {"low", "high"}},
      {-59, -90, "0", "snr perfect, full beep (31)", {"high"}},
      {-59, -90, "1", "snr perfect, full beep (31)", {"low"}},
      {-70, -60, "0", "snr is -10, invalid", {}},
      {-60, 0, "0", "snr is -60, invalid", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.line) + " polarity " + c.polarity);
    station("wlan0", c.signal, c.noise);
    Rounds r = run_until(std::string("/sbin/service beep main wlan0 5 ") + c.polarity, 3);
    ASSERT_GE(r.lines.size(), 3u);
    for (const std::string &l : r.lines) EXPECT_EQ(l, c.line);
    if (c.levels.empty()) {
      EXPECT_TRUE(r.levels.empty());
      continue;
    }
    ASSERT_GE(r.levels.size(), 2u);
    for (size_t i = 0; i < r.levels.size(); i++) EXPECT_EQ(r.levels[i], c.levels[i % c.levels.size()]) << i;
  }
}

TEST_F(Indicators, WithoutAStationBothWaitForAnAssociation) {
  for (const char *command : {"/sbin/service beep main wlan0 5 0", "/sbin/service ledtracking main wlan0 5 0 60"}) {
    SCOPED_TRACE(command);
    Rounds r = run_until(command, 1);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"not associated, wait 5 seconds"}));
    EXPECT_TRUE(r.levels.empty());
  }
}

TEST_F(Indicators, LedtrackingTogglesBelowTheTopAndHoldsThePolarityAtIt) {
  struct Case {
    const char *args;  // snr-max and test SNR
    const char *polarity;
    const char *line;
    std::vector<std::string> levels;
  } cases[] = {
      // snr_min 10, x 0: period 1000, a toggle each round.
      {"60 10", "0", "else", {"high", "low"}},
      {"60 10", "1", "else", {"high", "low"}},
      // x 50 reaches the range 50: period 100, the state the polarity.
      {"60 60", "1", "snr >= snr_max - snr_min", {"high"}},
      {"60 60", "0", "snr >= snr_max - snr_min", {"low"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.args) + " polarity " + c.polarity);
    Rounds r = run_until(std::string("/sbin/service ledtracking main wlan0 5 ") + c.polarity + " " + c.args, 7);
    ASSERT_GE(r.lines.size(), 7u);
    const std::string test_snr = std::string(c.args).substr(3);
    EXPECT_EQ(r.lines[0], "use testsnr " + test_snr);
    // Each round: what was decided, then the line and state set.
    const size_t rounds = (r.lines.size() - 1) / 2;
    for (size_t i = 0; i < rounds; i++) {
      EXPECT_EQ(r.lines[1 + 2 * i], c.line) << i;
      EXPECT_EQ(r.lines[2 + 2 * i], "5," + std::string(c.levels[i % c.levels.size()] == "high" ? "1" : "0")) << i;
    }
    ASSERT_GE(r.levels.size(), rounds);
    for (size_t i = 0; i < r.levels.size(); i++) EXPECT_EQ(r.levels[i], c.levels[i % c.levels.size()]) << i;
  }
}

// Without a test SNR the first station's signal over the noise is tracked:
// 60 reaches the top.
TEST_F(Indicators, LedtrackingReadsTheStation) {
  station("wlan1", -35, -95);
  Rounds r = run_until("/sbin/service ledtracking main wlan1 5 1 60", 4);
  ASSERT_GE(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], "snr >= snr_max - snr_min");
  EXPECT_EQ(r.lines[1], "5,1");
  ASSERT_FALSE(r.levels.empty());
  EXPECT_EQ(r.levels[0], "high");
}

// GPIO numbers are the kernel's: a board whose controllers sit above the
// first thousand lines drives them as any other.
TEST(IndicatorLines, AHighGpioNumberIsDriven) {
  sbx::Sandbox box;
  box.fixture("/sys/class/gpio/gpio1100/value", "0\n");
  auto r = box.run("/sbin/service ledtracking main wlan0 1100 1 60 60 >/tmp/loop.out 2>&1 </dev/null & echo $!");
  for (int i = 0; i < 50 && box.read_file("/tmp/loop.out").find("1100,1\n") == std::string::npos; i++)
    box.run("sleep 0.1");
  box.run("kill " + r.out);
  EXPECT_NE(box.read_file("/tmp/loop.out").find("snr >= snr_max - snr_min\n1100,1\n"), std::string::npos)
      << box.read_file("/tmp/loop.out");
  EXPECT_EQ(box.read_file("/sys/class/gpio/gpio1100/value"), "1");
}

}  // namespace
