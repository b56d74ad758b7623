// `service site_survey main [ifname]`: scan, record what answered in
// "/tmp/site_survey" for the web interface, and print one line a network.
// A mac80211 interface is surveyed over nl80211, any other through the
// legacy driver's scan table.
#include "wireless/survey.h"

// net/if.h before the kernel's headers, which then leave its types alone.
#include <net/if.h>
#include <linux/nl80211.h>
#include <linux/wireless.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/file.h"
#include "platform/log.h"
#include "platform/run.h"
#include "platform/store.h"
#include "platform/value.h"
#include "platform/wifi.h"
#include "wireless/survey_genl.h"
#include "wireless/wireless.h"

namespace {

// Both survey paths have the same shape: an external tool triggers the scan with its output
// discarded, the results are then fetched from the kernel or driver into fixed-size records, and
// write_and_print stores and lists them. The entry point checks the interface name and removes the
// old result file before choosing a path, so a path that gives up early leaves no result file.
// Records travel as raw bytes, with a zero frequency marking the end of the used ones.
constexpr const char *tag = "site_survey";
constexpr size_t legacy_table_size = 0x6000;
constexpr unsigned long legacy_scan_ioctl = 0x89F9;

// The legacy driver's private request: buf filled by the driver, 0 or -1.
int do80211priv(const char *ifname, unsigned long op, void *buf, size_t len) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  iwreq wrq{};
  // wrq starts zeroed and at most IFNAMSIZ - 1 bytes are copied, so the name stays zero-ended even
  // when cut.
  std::strncpy(wrq.ifr_name, ifname, IFNAMSIZ - 1);
  wrq.u.data.pointer = buf;
  // The length field has 16 bits: the table's 0x6000 (24576) fits, but a buffer of 64 KiB or more
  // would be announced too short.
  wrq.u.data.length = static_cast<uint16_t>(len);
  const int r = ioctl(s, op, &wrq);
  close(s);
  return r < 0 ? -1 : 0;
}

int write_and_print(std::span<const site_survey_record> records, bool legacy) {
  if (write_file_atomic(survey_file, survey_file_text(records), 0644) != 0) {
    ost_loginfo(tag, "cannot write %s: %s", survey_file, std::strerror(errno));
    return -1;
  }
  // What the web interface will read is what is shown.
  const std::vector<site_survey_record> back = survey_records_of(file_to_string(survey_file));
  fputs(survey_lines(back, legacy).c_str(), stderr);
  return 0;
}

// A message that could not be built takes the same logging path as a failed request. Nothing is
// returned, so the caller carries on with whatever fn has gathered.
void dump(genl_family &nl, uint8_t cmd, unsigned ifindex, genl_reply_fn fn, void *arg) {
  nl_msg_ptr msg = nl.message(cmd, true);
  int r = msg ? nla_put_u32(msg.get(), NL80211_ATTR_IFINDEX, ifindex) : -NLE_NOMEM;
  if (r >= 0) r = nl.request(msg, fn, arg);
  if (r < 0) ost_loginfo(tag, "nl80211 command %u failed: %s", cmd, nl_geterror(r));
}

int survey_mac80211(const std::string &ifname) {
  survey_scan scan;
  genl_family nl;
  if (!nl.open("nl80211")) {
    fprintf(stderr, "nl80211 not found\n");
    ost_loginfo(tag, "%s: the kernel has no nl80211, no survey", ifname.c_str());
    return -1;
  }
  const unsigned ifindex = if_nametoindex(ifname.c_str());
  if (!ifindex) {
    ost_loginfo(tag, "%s: no such interface", ifname.c_str());
    return -1;
  }
  // Waits for a fresh scan; the results are read below.
  argv_builder("iw").add("dev", ifname, "scan").run("/dev/null");
  // The channel survey has to come before the scan results, because scan_reply takes its figures
  // from these tables.
  dump(nl, NL80211_CMD_GET_SURVEY, ifindex, survey_reply, scan.tables.get());
  scan.count = 0;
  dump(nl, NL80211_CMD_GET_SCAN, ifindex, scan_reply, &scan);
  // Three arrays of 7000 entries, about 140 KB with a 4-byte int.
  scan.tables.reset();  // read into the records: the file needs the room
  return write_and_print(scan.records, false);
}

int survey_legacy(const std::string &ifname) {
  std::vector<uint8_t> table(legacy_table_size);
  argv_builder("iwlist").add(ifname, "scan").run("/dev/null");
  if (do80211priv(ifname.c_str(), legacy_scan_ioctl, table.data(), table.size()) < 0) {
    fprintf(stderr, "unable to get scan results\n");
    ost_loginfo(tag, "%s: unable to get scan results", ifname.c_str());
    return -1;
  }
  std::vector<site_survey_record> records(survey_max_results);
  // Entries the decoder leaves untouched keep frequency 0, which ends the listing, so its returned
  // count is not needed here.
  std::memset(records.data(), 0, records.size() * sizeof(site_survey_record));
  decode_legacy_table(table, records);
  return write_and_print(records, true);
}

// 100 less the busy share of the active time, in percent.
unsigned long long quality(const site_survey_record &r) {
  // No measured time counts as a free channel, and also keeps the division below from dividing by
  // zero.
  if (!r.active) return 100;
  // Without this, a busy time above the active time would wrap the unsigned subtraction.
  if (r.busy >= r.active) return 0;
  // Active 200 and busy 50 give 100 - 25 = 75. The busy share is rounded down, so 1 of 300 still
  // gives 100.
  return 100 - r.busy * 100 / r.active;
}

}  // namespace

std::string survey_file_text(std::span<const site_survey_record> records) {
  // The text has the full 63488 bytes whatever the number of records: missing ones are zeros,
  // those past 256 are dropped.
  std::string text(survey_file_size, '\0');
  std::memcpy(text.data(), records.data(), std::min(text.size(), records.size_bytes()));
  return text;
}

std::vector<site_survey_record> survey_records_of(std::string_view text) {
  // The division drops a partial record at the end, so the copy stays within text.
  std::vector<site_survey_record> records(text.size() / sizeof(site_survey_record));
  std::memcpy(records.data(), text.data(), records.size() * sizeof(site_survey_record));
  return records;
}

std::string survey_lines(std::span<const site_survey_record> records, bool legacy) {
  // The low byte alone is tested, since flag bits can be set without a channel number: 0x1000
  // counts as channel 0.
  const auto shown = [legacy](const site_survey_record &r) { return r.frequency && (!legacy || (r.channel & 0xff)); };
  size_t count = 0;
  while (count < records.size() && shown(records[count])) count++;
  std::string out;
  // A line is about 250 bytes: one allocation, not a doubling of 64 KiB.
  out.reserve(count * 256);
  char line[512];
  int i = 0;
  for (const site_survey_record &r : records.first(count)) {
    const char *ssid = r.SSID[0] ? r.SSID : "hidden";
    // The precisions keep each read inside its field even if the file's text lacks an end. The
    // second channel figure includes the flag bits: channel 36 with 0x3000 prints as 36/12324.
    if (legacy)
      snprintf(line, sizeof line,
               "[%2d] SSID[%20.32s] BSSID[%.17s] channel[%2d] frequency[%4d] rssi[%d] noise[%d] active[%llu] "
               "busy[%llu] quality[%llu] beacon[%d] cap[%x] dtim[%d] rate[%d] enc[%.127s]\n",
               i, ssid, r.BSSID, r.channel & 0xff, r.frequency, r.signal, r.noise,
               static_cast<unsigned long long>(r.active), static_cast<unsigned long long>(r.busy), quality(r),
               r.beacon_period, r.capability, r.dtim_period, r.rate_count, r.ENCINFO);
    else
      snprintf(line, sizeof line,
               "[%2d] SSID[%20.32s] BSSID[%.17s] channel[%2d/%4d] frequency[%4d] numsta[%d] rssi[%d] noise[%d] "
               "active[%llu] busy[%llu] quality[%llu] beacon[%d] cap[%x] dtim[%d] rate[%d] enc[%.127s]\n",
               i, ssid, r.BSSID, r.channel & 0xff, r.channel, r.frequency, r.numsta, r.signal, r.noise,
               static_cast<unsigned long long>(r.active), static_cast<unsigned long long>(r.busy), quality(r),
               r.beacon_period, r.capability, r.dtim_period, r.rate_count, r.ENCINFO);
    out += line;
    i++;
  }
  return out;
}

int site_survey_main(int argc, char **argv) {
  const bool given = argc > 1 && argv[1];
  const char *name = given ? argv[1] : nvram_safe_get("wifi_display");
  const std::optional<std::string> ifname = parse_ifname(name);
  // Checked before the unlink, so a refused name leaves the earlier results in place.
  if (!ifname) {
    log_refused(tag, given ? "interface" : "wifi_display", name, "not an interface name");
    return -1;
  }
  unlink(survey_file);
  return is_mac80211(ifname->c_str()) ? survey_mac80211(*ifname) : survey_legacy(*ifname);
}
