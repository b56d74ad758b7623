// nl80211 dumps as the kernel sends them, built with libnl, and libnl's own
// receive path fed from them instead of a socket (the kernel here has no
// nl80211). For the survey's tests and benchmarks.
#pragma once

#include <linux/nl80211.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <netlink/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "wireless/survey_genl.h"

namespace surveytest {

constexpr int nl80211_family = 0x1c;

inline std::string bytes_of(nl_msg *m) {
  const nlmsghdr *h = nlmsg_hdr(m);
  std::string b(reinterpret_cast<const char *>(h), h->nlmsg_len);
  b.resize(NLMSG_ALIGN(h->nlmsg_len), '\0');
  return b;
}

// One element: id, length, payload.
inline std::string ie(uint8_t id, const std::string &payload) {
  return std::string(1, static_cast<char>(id)) + static_cast<char>(payload.size()) + payload;
}
inline std::string raw(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

struct test_bss {
  std::string bssid = raw({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
  std::optional<uint32_t> freq = 2437;
  uint16_t beacon = 100, capability = 0x0431;
  int32_t signal_mbm = -4500;
  std::optional<std::string> ies;         // NL80211_BSS_INFORMATION_ELEMENTS
  std::optional<std::string> beacon_ies;  // NL80211_BSS_BEACON_IES
  bool with_bssid = true;
  bool short_frequency = false;  // a 2-byte frequency, which the policy refuses
};

inline nl_msg *reply(uint8_t cmd) {
  nl_msg *m = nlmsg_alloc();
  genlmsg_put(m, 0, 1, nl80211_family, 0, NLM_F_MULTI, cmd, 0);
  nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
  return m;
}

inline std::string finish(nl_msg *m) {
  std::string b = bytes_of(m);
  nlmsg_free(m);
  return b;
}

inline std::string bss_reply(const test_bss &b) {
  nl_msg *m = reply(NL80211_CMD_NEW_SCAN_RESULTS);
  nlattr *n = nla_nest_start(m, NL80211_ATTR_BSS);
  if (b.with_bssid) nla_put(m, NL80211_BSS_BSSID, static_cast<int>(b.bssid.size()), b.bssid.data());
  if (b.short_frequency)
    nla_put_u16(m, NL80211_BSS_FREQUENCY, 2437);
  else if (b.freq)
    nla_put_u32(m, NL80211_BSS_FREQUENCY, *b.freq);
  nla_put_u16(m, NL80211_BSS_BEACON_INTERVAL, b.beacon);
  nla_put_u16(m, NL80211_BSS_CAPABILITY, b.capability);
  nla_put_u32(m, NL80211_BSS_SIGNAL_MBM, static_cast<uint32_t>(b.signal_mbm));
  if (b.ies) nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, static_cast<int>(b.ies->size()), b.ies->data());
  if (b.beacon_ies) nla_put(m, NL80211_BSS_BEACON_IES, static_cast<int>(b.beacon_ies->size()), b.beacon_ies->data());
  nla_nest_end(m, n);
  return finish(m);
}

// A scan reply that carries no BSS at all.
inline std::string bare_reply(uint8_t cmd) { return finish(reply(cmd)); }

inline std::string survey_entry(uint32_t freq, std::optional<int8_t> noise, std::optional<uint64_t> active,
                                std::optional<uint64_t> busy) {
  nl_msg *m = reply(NL80211_CMD_NEW_SURVEY_RESULTS);
  nlattr *n = nla_nest_start(m, NL80211_ATTR_SURVEY_INFO);
  nla_put_u32(m, NL80211_SURVEY_INFO_FREQUENCY, freq);
  if (noise) nla_put_u8(m, NL80211_SURVEY_INFO_NOISE, static_cast<uint8_t>(*noise));
  if (active) nla_put_u64(m, NL80211_SURVEY_INFO_TIME, *active);
  if (busy) nla_put_u64(m, NL80211_SURVEY_INFO_TIME_BUSY, *busy);
  nla_nest_end(m, n);
  return finish(m);
}

inline std::string done() {
  nl_msg *m = nlmsg_alloc_simple(NLMSG_DONE, NLM_F_MULTI);
  int zero = 0;
  nlmsg_append(m, &zero, sizeof zero, NLMSG_ALIGNTO);
  return finish(m);
}

// The kernel's answer to a request: an error, or with 0 an acknowledgement.
inline std::string error_reply(int error) {
  nl_msg *m = nlmsg_alloc_simple(NLMSG_ERROR, 0);
  nlmsgerr e{};
  e.error = error;
  e.msg.nlmsg_len = sizeof e.msg;
  e.msg.nlmsg_type = nl80211_family;
  nlmsg_append(m, &e, sizeof e, NLMSG_ALIGNTO);
  return finish(m);
}

// The bytes each read of the receive path returns: one message a read.
struct feed {
  std::string_view data;
  size_t at = 0;
};
inline feed *current_feed = nullptr;

inline int feed_recv(nl_sock *, sockaddr_nl *nla, unsigned char **buf, ucred **) {
  feed &f = *current_feed;
  if (f.at >= f.data.size()) return 0;
  nlmsghdr h;
  std::memcpy(&h, f.data.data() + f.at, sizeof h);
  const size_t len = NLMSG_ALIGN(h.nlmsg_len);
  *buf = static_cast<unsigned char *>(std::malloc(len));
  std::memcpy(*buf, f.data.data() + f.at, len);
  f.at += len;
  std::memset(nla, 0, sizeof *nla);
  nla->nl_family = AF_NETLINK;
  return static_cast<int>(len);
}

inline int any_sequence(nl_msg *, void *) { return NL_OK; }

// The dump through genl_receive as a socket's replies: its result.
inline int receive(const std::string &dump, genl_reply_fn fn, void *arg) {
  feed f{dump};
  current_feed = &f;
  nl_sock *sk = nl_socket_alloc();
  nl_cb *cb = nl_cb_alloc(NL_CB_DEFAULT);
  nl_cb_overwrite_recv(cb, feed_recv);
  nl_cb_set(cb, NL_CB_SEQ_CHECK, NL_CB_CUSTOM, any_sequence, nullptr);
  const int r = genl_receive(sk, cb, fn, arg);
  nl_cb_put(cb);
  nl_socket_free(sk);
  current_feed = nullptr;
  return r;
}

// Elements of a full-featured 5 GHz access point: SSID, rates, DS, TIM,
// country, HT capabilities and operation, RSN, extended rates, VHT
// capabilities and operation, vendor WPA and WMM, HE capabilities.
inline std::string full_elements(const std::string &ssid, uint8_t channel) {
  const std::string ccmp = raw({0x00, 0x0f, 0xac, 4}), tkip = raw({0x00, 0x50, 0xf2, 2});
  std::string rsn = raw({1, 0}) + ccmp + raw({1, 0}) + ccmp + raw({2, 0}) + raw({0x00, 0x0f, 0xac, 2}) +
                    raw({0x00, 0x0f, 0xac, 8}) + raw({0x0c, 0x00});
  std::string ht(26, '\0');
  ht[0] = 0x6e, ht[1] = 0x01;           // 40 MHz, short GI 20/40
  ht[3] = ht[4] = static_cast<char>(0xff);  // MCS 0-15
  std::string htop(22, '\0');
  htop[0] = static_cast<char>(channel), htop[1] = 0x05;
  std::string vht = raw({0x32, 0x00, 0x80, 0x03, 0xfa, 0xff, 0, 0, 0xfa, 0xff, 0, 0});
  std::string he(22, '\x11');
  he[0] = 35;
  return ie(0, ssid) + ie(1, raw({0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c})) + ie(3, raw({channel})) +
         ie(5, raw({0, 3, 0, 0})) + ie(7, "US\x20\x24\x04\x17") + ie(45, ht) + ie(48, rsn) + ie(61, htop) +
         ie(191, vht) + ie(192, raw({1, 42, 0, 0, 0})) + ie(221, raw({0x00, 0x50, 0xf2, 2, 1, 1, 0x80, 0})) +
         ie(221, raw({0x00, 0x50, 0xf2, 1, 1, 0}) + tkip + raw({1, 0}) + tkip + raw({1, 0, 0x00, 0x50, 0xf2, 2})) + ie(255, he) +
         ie(127, raw({4, 0, 0, 2, 0, 0, 0, 0x40}));
}

}  // namespace surveytest
