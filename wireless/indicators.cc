// beep and ledtracking: a client link's signal-to-noise ratio as a beeper
// or LED rhythm on a GPIO line, for aligning an antenna. Both loop until
// killed, one line on standard output per round.
// `beep <interface> <gpio> <polarity>`,
// `ledtracking <interface> <gpio> <polarity> <snr-max> [<test-snr>]`.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/board.h"
#include "platform/value.h"
#include "platform/wifi_radio.h"
#include "wireless/wireless.h"

namespace {

void pause_us(long us) {
  timespec t{.tv_sec = us / 1000000, .tv_nsec = us % 1000000 * 1000};
  while (nanosleep(&t, &t) != 0) {
  }
}

// A round that would not wait at all pauses this long, so a steady reading
// neither spins nor floods the output.
constexpr long idle_round_us = 500000;

// The SNR of the first associated station, once there is one.
int wait_for_snr(const char *ifname) {
  for (;;) {
    unsigned char list[4 + 6 * 8];
    if (getassoclist(ifname, list, sizeof list) > 0) {
      const unsigned char *mac = list + 4;
      return getWifiInfo(ifname, mac, WIFI_INFO_SIGNAL) - getWifiInfo(ifname, mac, WIFI_INFO_NOISE);
    }
    printf("not associated, wait 5 seconds\n");
    sleep(5);
  }
}

struct line_args {
  const char *ifname;
  int gpio, polarity;
};

// The exit status of a refused argument.
int refuse(const char *prog, const char *what, const char *value, const char *why) {
  fprintf(stderr, "%s: %s\n", prog, refusal_text(what, value, why).c_str());
  return 1;
}

// The interface, GPIO line and polarity of argv[1..3], each named on
// standard error when refused.
std::optional<line_args> parse_line_args(char **argv) {
  // The kernel numbers lines of every controller on one scale, the later
  // ones well past a thousand.
  auto gpio = parse_int(argv[2], 0, 0x7fffffff);
  auto polarity = parse_int(argv[3], 0, 1);
  if (!parse_ifname(argv[1])) refuse(argv[0], "interface", argv[1], "not an interface name");
  else if (!gpio) refuse(argv[0], "gpio", argv[2], "not a GPIO line number");
  else if (!polarity) refuse(argv[0], "polarity", argv[3], "not 0 or 1");
  else return line_args{argv[1], static_cast<int>(*gpio), static_cast<int>(*polarity)};
  return std::nullopt;
}

}  // namespace

int beep_main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "%s <interface> <gpio> <polarity>\n", argv[0]);
    return 1;
  }
  auto a = parse_line_args(argv);
  if (!a) return 1;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  for (;;) {
    const int snr = wait_for_snr(a->ifname);
    if (snr < 0) {
      printf("snr is %d, invalid\n", snr);
      pause_us(idle_round_us);
    } else if (snr <= 30) {
      const int interval = (31 - snr) * 66;
      printf("snr is %d, beep interval %d\n", snr, interval);
      set_gpio(a->gpio, 1 - a->polarity);
      pause_us(interval * 1000L);
      set_gpio(a->gpio, a->polarity);
      pause_us(interval * 1000L);
    } else {
      printf("snr perfect, full beep (%d)\n", snr);
      set_gpio(a->gpio, 1 - a->polarity);
      pause_us(idle_round_us);
    }
  }
}

int ledtracking_main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "%s <interfacex> <gpio> <polarity> <snr-max>\n", argv[0]);
    return 1;
  }
  auto a = parse_line_args(argv);
  if (!a) return 1;
  auto snr_max = parse_int(argv[4], 0, 1000);
  std::optional<long long> test_snr;
  if (argc > 5) test_snr = parse_int(argv[5], -1000, 1000);
  if (!snr_max) return refuse(argv[0], "snr-max", argv[4], "not a number from 0 to 1000");
  if (argc > 5 && !test_snr) return refuse(argv[0], "test-snr", argv[5], "not a number from -1000 to 1000");
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (test_snr) printf("use testsnr %d\n", static_cast<int>(*test_snr));
  const int max = static_cast<int>(*snr_max), min = max / 6;
  int state = 0;
  for (;;) {
    const int snr = test_snr ? static_cast<int>(*test_snr) : wait_for_snr(a->ifname);
    if (snr < 0) {
      printf("snr is %d, invalid\n", snr);
      pause_us(idle_round_us);
      continue;
    }
    const int x = snr > min ? snr - min : 0, range = max - min;
    int period;
    if (range > x) {
      printf("else\n");
      period = 1000 - x * 875 / range;
      state = !state;
    } else {
      printf("snr >= snr_max - snr_min\n");
      period = 100;
      state = a->polarity;
    }
    pause_us(period * 500L);
    set_gpio(a->gpio, state);
    printf("%d,%d\n", a->gpio, state);
  }
}
