// nl80211's channel-survey and scan replies into the survey's tables and
// records. Attributes are checked against a policy before any is read.
#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/iface.h"
#include "wireless/survey.h"

// Turns netlink replies into survey data: survey_reply files noise and times under their frequency
// in MHz, and scan_reply fills the next free record, then looks up the same tables by that
// record's frequency. The survey replies therefore have to be in before the scan replies for
// records to carry measured values. Both callbacks return NL_SKIP whatever they find, so a bad
// reply is dropped and the rest are still read. The constructors set what remains where a reply
// says nothing.
survey_tables::survey_tables() {
  for (int &n : noise) n = -95;
  std::memset(active, 0, sizeof active);
  std::memset(busy, 0, sizeof busy);
}

survey_scan::survey_scan() : records(survey_max_results) {
  // Zeroing matters because scan_reply leaves a field alone when its attribute is missing, so an
  // absent signal or capability reads as 0.
  std::memset(records.data(), 0, records.size() * sizeof(site_survey_record));
  for (site_survey_record &r : records) r.numsta = -1;
}

namespace {

// An unparsable reply reads as one without attributes.
void top_attrs(nl_msg *msg, nlattr **tb) {
  genlmsghdr *gnlh = static_cast<genlmsghdr *>(nlmsg_data(nlmsg_hdr(msg)));
  if (nla_parse(tb, NL80211_ATTR_MAX, genlmsg_attrdata(gnlh, 0), genlmsg_attrlen(gnlh, 0), nullptr) < 0)
    std::memset(tb, 0, sizeof(nlattr *) * (NL80211_ATTR_MAX + 1));
}

// Parsing fails on an attribute shorter than its type here, so the getters in survey_reply never
// read past a payload.
constexpr auto survey_policy = [] {
  std::array<nla_policy, NL80211_SURVEY_INFO_MAX + 1> p{};
  p[NL80211_SURVEY_INFO_FREQUENCY].type = NLA_U32;
  p[NL80211_SURVEY_INFO_NOISE].type = NLA_U8;
  p[NL80211_SURVEY_INFO_TIME].type = NLA_U64;
  p[NL80211_SURVEY_INFO_TIME_BUSY].type = NLA_U64;
  return p;
}();

constexpr auto bss_policy = [] {
  std::array<nla_policy, NL80211_BSS_MAX + 1> p{};
  // ether_etoa reads six bytes, so a shorter address must fail the parse.
  p[NL80211_BSS_BSSID].minlen = 6;
  p[NL80211_BSS_FREQUENCY].type = NLA_U32;
  p[NL80211_BSS_TSF].type = NLA_U64;
  p[NL80211_BSS_BEACON_INTERVAL].type = NLA_U16;
  p[NL80211_BSS_CAPABILITY].type = NLA_U16;
  p[NL80211_BSS_SIGNAL_MBM].type = NLA_U32;
  p[NL80211_BSS_SIGNAL_UNSPEC].type = NLA_U8;
  p[NL80211_BSS_STATUS].type = NLA_U32;
  p[NL80211_BSS_SEEN_MS_AGO].type = NLA_U32;
  return p;
}();

// The span points into the message and is good only while the callback runs.
std::span<const uint8_t> payload(const nlattr *a) {
  return {static_cast<const uint8_t *>(nla_data(a)), static_cast<size_t>(nla_len(a))};
}

}  // namespace

int survey_reply(nl_msg *msg, void *arg) {
  survey_tables &t = *static_cast<survey_tables *>(arg);
  nlattr *tb[NL80211_ATTR_MAX + 1];
  top_attrs(msg, tb);
  nlattr *info = tb[NL80211_ATTR_SURVEY_INFO];
  if (!info) return NL_SKIP;
  nlattr *s[NL80211_SURVEY_INFO_MAX + 1];
  if (nla_parse_nested(s, NL80211_SURVEY_INFO_MAX, info, survey_policy.data()) < 0) return NL_SKIP;
  if (!s[NL80211_SURVEY_INFO_FREQUENCY]) return NL_SKIP;
  const uint32_t f = nla_get_u32(s[NL80211_SURVEY_INFO_FREQUENCY]);
  // The frequency is the table index, so this bound has to come before the writes below.
  if (f >= survey_tables::max_freq) return NL_SKIP;
  // The byte holds a signed dBm value: 0xa6 is 166 unsigned and becomes -90.
  t.noise[f] = s[NL80211_SURVEY_INFO_NOISE] ? static_cast<int8_t>(nla_get_u8(s[NL80211_SURVEY_INFO_NOISE])) : -95;
  // Active and busy time are kept only as a pair; if one is missing, both are stored as 0.
  const bool times = s[NL80211_SURVEY_INFO_TIME] && s[NL80211_SURVEY_INFO_TIME_BUSY];
  t.active[f] = times ? nla_get_u64(s[NL80211_SURVEY_INFO_TIME]) : 0;
  t.busy[f] = times ? nla_get_u64(s[NL80211_SURVEY_INFO_TIME_BUSY]) : 0;
  return NL_SKIP;
}

int scan_reply(nl_msg *msg, void *arg) {
  survey_scan &scan = *static_cast<survey_scan *>(arg);
  nlattr *tb[NL80211_ATTR_MAX + 1];
  top_attrs(msg, tb);
  if (!tb[NL80211_ATTR_BSS]) {
    fprintf(stderr, "bss info missing!\n");
    return NL_SKIP;
  }
  nlattr *bss[NL80211_BSS_MAX + 1];
  if (nla_parse_nested(bss, NL80211_BSS_MAX, tb[NL80211_ATTR_BSS], bss_policy.data()) < 0) {
    fprintf(stderr, "failed to parse nested attributes!\n");
    return NL_SKIP;
  }
  // Once the records are full, further replies are dropped without an error.
  if (!bss[NL80211_BSS_BSSID] || scan.count >= survey_max_results) return NL_SKIP;
  site_survey_record &r = scan.records[scan.count];
  r.ENCINFO[0] = '\0';
  r.rate_count = 0;
  ether_etoa(static_cast<const unsigned char *>(nla_data(bss[NL80211_BSS_BSSID])), r.BSSID);
  if (bss[NL80211_BSS_FREQUENCY]) r.frequency = static_cast<uint16_t>(nla_get_u32(bss[NL80211_BSS_FREQUENCY]));
  if (bss[NL80211_BSS_BEACON_INTERVAL]) r.beacon_period = nla_get_u16(bss[NL80211_BSS_BEACON_INTERVAL]);
  if (bss[NL80211_BSS_CAPABILITY]) r.capability = nla_get_u16(bss[NL80211_BSS_CAPABILITY]);
  // The attribute is a signed count of hundredths of a dBm carried as unsigned, hence the cast
  // before dividing: -6550 becomes -65, rounded toward zero.
  if (bss[NL80211_BSS_SIGNAL_MBM])
    r.signal = static_cast<int16_t>(static_cast<int32_t>(nla_get_u32(bss[NL80211_BSS_SIGNAL_MBM])) / 100);
  // The beacon's elements are used only when the general set is absent; the two are never merged.
  if (bss[NL80211_BSS_INFORMATION_ELEMENTS])
    decode_elements(payload(bss[NL80211_BSS_INFORMATION_ELEMENTS]), r);
  else if (bss[NL80211_BSS_BEACON_IES])
    decode_elements(payload(bss[NL80211_BSS_BEACON_IES]), r);
  // No survey is kept from 7000 MHz up: the noise is unknown there.
  r.noise = -95;
  if (scan.tables && r.frequency < survey_tables::max_freq) {
    r.noise = static_cast<int16_t>(scan.tables->noise[r.frequency]);
    r.active = scan.tables->active[r.frequency];
    r.busy = scan.tables->busy[r.frequency];
  }
  // A channel already set from the elements wins. Only an empty low byte is filled from the
  // frequency, and the high byte is kept.
  if (!(r.channel & 0xff)) r.channel |= static_cast<uint16_t>(ieee80211_mhz2ieee(r.frequency) & 0xff);
  // Counting last keeps count equal to both the number of filled records and the next free index.
  scan.count++;
  return NL_SKIP;
}
