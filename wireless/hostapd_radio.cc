// The radio section of a hostapd file: queues, country, PHY mode, channel
// and width, HT/VHT/HE capabilities, beacon interval.
#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "platform/store.h"
#include "platform/value.h"
#include "wireless/hostapd.h"
#include "wireless/radio.h"

using namespace hostapd_caps;

namespace {

constexpr const char *tag = "hostapd";

constexpr const char *queues =
    "wmm_ac_bk_cwmin=4\nwmm_ac_bk_cwmax=10\nwmm_ac_bk_aifs=7\nwmm_ac_bk_txop_limit=0\nwmm_ac_bk_acm=0\n"
    "wmm_ac_be_aifs=3\nwmm_ac_be_cwmin=4\nwmm_ac_be_cwmax=10\nwmm_ac_be_acm=0\n"
    "wmm_ac_vi_aifs=2\nwmm_ac_vi_cwmin=3\nwmm_ac_vi_cwmax=4\nwmm_ac_vi_txop_limit=94\nwmm_ac_vi_acm=0\n"
    "wmm_ac_vo_aifs=2\nwmm_ac_vo_cwmin=2\nwmm_ac_vo_cwmax=3\nwmm_ac_vo_txop_limit=47\nwmm_ac_vo_acm=0\n"
    "tx_queue_data3_aifs=7\ntx_queue_data3_cwmin=15\ntx_queue_data3_cwmax=1023\ntx_queue_data3_burst=0\n"
    "tx_queue_data2_aifs=3\ntx_queue_data2_cwmin=15\ntx_queue_data2_cwmax=63\n"
    "tx_queue_data1_aifs=1\ntx_queue_data1_cwmin=7\ntx_queue_data1_cwmax=15\ntx_queue_data1_burst=3.0\n"
    "tx_queue_data0_aifs=1\ntx_queue_data0_cwmin=3\ntx_queue_data0_cwmax=7\ntx_queue_data0_burst=1.5";

constexpr const char *he_edca =
    "he_default_pe_duration=4\nhe_rts_threshold=1023\nhe_mu_edca_qos_info_param_count=0\n"
    "he_mu_edca_qos_info_q_ack=0\nhe_mu_edca_qos_info_queue_request=0\nhe_mu_edca_qos_info_txop_request=0\n"
    "he_mu_edca_ac_be_aifsn=8\nhe_mu_edca_ac_be_aci=0\nhe_mu_edca_ac_be_ecwmin=9\nhe_mu_edca_ac_be_ecwmax=10\n"
    "he_mu_edca_ac_be_timer=255\nhe_mu_edca_ac_bk_aifsn=15\nhe_mu_edca_ac_bk_aci=1\nhe_mu_edca_ac_bk_ecwmin=9\n"
    "he_mu_edca_ac_bk_ecwmax=10\nhe_mu_edca_ac_bk_timer=255\nhe_mu_edca_ac_vi_ecwmin=5\n"
    "he_mu_edca_ac_vi_ecwmax=7\nhe_mu_edca_ac_vi_aifsn=5\nhe_mu_edca_ac_vi_aci=2\nhe_mu_edca_ac_vi_timer=255\n"
    "he_mu_edca_ac_vo_aifsn=5\nhe_mu_edca_ac_vo_aci=3\nhe_mu_edca_ac_vo_ecwmin=5\nhe_mu_edca_ac_vo_ecwmax=7\n"
    "he_mu_edca_ac_vo_timer=255";

// Reading can write: nvram_default_get stores a non-empty def under an unset key, so the defaults
// passed in this file end up in the settings.
std::string get(const char *x, const char *name, const char *def = "") {
  return nvram_default_get((std::string(x) + "_" + name).c_str(), def);
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (v == s) return true;
  return false;
}

// A number setting, or def when it is no number in range (logged).
long long number(const char *x, const char *name, const char *def, long long lo, long long hi) {
  const std::string v = get(x, name, def);
  const std::string key = std::string(x) + "_" + name;
  if (auto n = checked_int(tag, key.c_str(), v, lo, hi)) return *n;
  // The result is dereferenced unchecked, so def must itself be a number within lo and hi, as
  // "100" is for the beacon interval's 15 to 65535.
  return *parse_int(def, lo, hi);
}

// The IEEE channel number of a 2.4, 4.9 or 5 GHz frequency.
int channel_of_freq(int freq) {
  // Channel 14 lies off the 5 MHz grid, so it has to be matched before the arithmetic.
  if (freq == 2484) return 14;
  // 2437 gives (2437 - 2407) / 5 = 6; a frequency of 2407 or less, such as an undecided 0, gives
  // channel 0.
  if (freq < 2484) return freq > 2407 ? (freq - 2407) / 5 : 0;
  // The 4.9 GHz channels count from 4000, so 4920 gives 184, while 5180 falls through to (5180 -
  // 5000) / 5 = 36.
  if (freq >= 4910 && freq <= 4980) return (freq - 4000) / 5;
  return (freq - 5000) / 5;
}

// The width of a channelbw setting; the last match wins.
int width_of(std::string_view bw) {
  // An unset or unknown setting stays at 20. The value 8080 is a tag for two 80 MHz blocks and not
  // a width, so code that compares widths must treat it separately.
  int w = 20;
  if (bw == "40") w = 40;
  if (bw == "10") w = 10;
  if (bw == "5") w = 5;
  if (bw == "2040") w = 40;
  if (bw == "80") w = 80;
  if (bw == "160") w = 160;
  if (bw == "80+80") w = 8080;
  return w;
}

// Call this only for a radio with HE. On 2.4 GHz it writes the ieee80211ax=1 line itself; on 5 GHz
// the caller has already written that line, which is why band24 decides it.
void he_block(config_lines &out, const char *x, bool band24) {
  if (get(x, "mubf") == "1") out.fixed("he_mu_beamformer=1");
  if (get(x, "subf") == "1") {
    out.fixed("he_su_beamformer=1");
    out.fixed("he_su_beamformee=1");
  }
  if (band24) out.fixed("ieee80211ax=1");
  out.fixed(he_edca);
  const long long color = number(x, "bss_color", "128", -1, 255);
  // 0 and -1 pass the range check but write no color line.
  if (color > 0) out.addf("bss_color", "he_bss_color=%lld", color);
  out.addf("bss_color_partial", "he_bss_color_partial=%d", get(x, "bss_color_partial") == "1");
  out.addf("twt_required", "he_twt_required=%d", get(x, "twt_required") == "1");
}

}  // namespace

void hostapd_oper_lines(config_lines &out, const char *prefix, const hostapd_channel &c) {
  // The offset counts 5 MHz steps from the primary channel to the block's centre, and dir gives
  // the side: 5500 with offset 6 and dir 1 is 5500 + 30 = 5530, the centre of an 80 MHz block.
  // With offset 14 it is 5570, the centre of a 160 MHz block.
  const int seg0 = c.freq + 5 * c.offset * c.dir;
  switch (c.width) {
    case 8080:
      out.addf("channelbw", "%s_oper_chwidth=3", prefix);
      out.addf("channel", "%s_oper_centr_freq_seg0_idx_freq=%d", prefix, seg0);
      out.addf("channel2", "%s_oper_centr_freq_seg1_idx_freq=%d", prefix, c.freq2);
      break;
    case 160:
      out.addf("channelbw", "%s_oper_chwidth=2", prefix);
      out.addf("channel", "%s_oper_centr_freq_seg0_idx_freq=%d", prefix, seg0);
      break;
    case 40:
      out.addf("channelbw", "%s_oper_chwidth=0", prefix);
      // The offset is not worked out for 40 MHz, so the centre is a fixed 10 MHz away: 5500 with
      // dir 1 gives 5510.
      out.addf("channel", "%s_oper_centr_freq_seg0_idx_freq=%d", prefix, c.freq + 10 * c.dir);
      break;
    case 80:
      out.addf("channelbw", "%s_oper_chwidth=1", prefix);
      out.addf("channel", "%s_oper_centr_freq_seg0_idx_freq=%d", prefix, seg0);
      break;
    default: out.addf("channelbw", "%s_oper_chwidth=0", prefix);
  }
}

// Besides returning the text, this fills chan for the caller. Width comes first, then direction
// and offset, then frequency; the capability, band and operating-channel lines read those values,
// so they must stay after the channel choice. With virtual_header set, neither the stored
// frequency nor the automatic choice decides the channel.
std::string hostapd_radio_section(const char *x, const std::string &bss, bool virtual_header,
                                  const hostapd_phy &phy, hostapd_channel &chan) {
  config_lines out(tag);
  out.fixed("driver=nl80211");
  out.fixed("ctrl_interface=/var/run/hostapd");
  out.fixed(queues);
  const char *country = getIsoName(nvram_default_get("wlan0_regdomain", "UNITED_STATES"));
  // A null from getIsoName becomes DE, so the format is not handed a null string.
  out.addf("wlan0_regdomain", "country_code=%s", country ? country : "DE");

  const std::string m = get(x, "net_mode");
  // These two keys are missing from queues because they depend on the mode; each branch must write
  // both.
  if (is_ath5k(phy) || one_of(m, {"ac-only", "mixed", "acn-mixed", "ax-only", "axg-only", "xacn-mixed"})) {
    out.fixed("tx_queue_data2_burst=2.0");
    out.fixed("wmm_ac_be_txop_limit=0");
  } else {
    out.fixed("tx_queue_data2_burst=0");
    out.fixed("wmm_ac_be_txop_limit=64");
  }
  const std::string bw = get(x, "channelbw");
  const int w = width_of(bw);
  // Not every path below assigns dir, offset and freq2, so values left by the caller have to be
  // cleared first.
  chan = hostapd_channel{};
  chan.width = w;
  // The mode lists of these two tests must include each mode for which a later line writes
  // ieee80211ac=1 or ieee80211ax=1; otherwise the file would hold both values for one key.
  if (has_ac(phy) && !one_of(m, {"acn-mixed", "ac-only", "ax-only", "xacn-mixed", "mixed"}))
    out.fixed("ieee80211ac=0");
  if (has_ax(phy) && !one_of(m, {"xacn-mixed", "ax-only", "axg-only", "mixed"})) out.fixed("ieee80211ax=0");

  // Despite its key this is a frequency in MHz, and 0 asks for the automatic choice further down.
  const long long fixed_freq = number(x, "channel", "0", 0, 100000);
  const char *p = "HT20";
  // d and o, like f and f2 later, are references into chan, so assigning them changes what
  // hostapd_oper_lines and the caller see.
  int &d = chan.dir, &o = chan.offset;
  // With WEP, or a mode outside this list, no ieee80211n line is written and the stored channel
  // gets no direction or offset here.
  if (one_of(m, {"ng-only", "na-only", "n2-only", "n5-only", "ac-only", "ax-only", "axg-only", "acn-mixed",
                 "xacn-mixed", "mixed"}) &&
      get(x, "akm") != "wep") {
    if (!is_ath5k(phy)) {
      if (!one_of(m, {"mixed", "ng-only", "na-only"})) out.fixed("require_ht=1");
      out.fixed("ieee80211n=1");
      // width_of maps both "40" and "2040" to 40, so the raw setting has to be compared to tell a
      // switchable width from a fixed one.
      if (bw == "2040") {
        out.fixed("dynamic_ht40=1");
      } else {
        out.fixed("noscan=1");
        out.fixed("dynamic_ht40=0");
      }
    }
    // Blocks of 80 MHz and more need a direction and an offset; 40 MHz passes null for the offset,
    // which then stays as reset. The returned word may be replaced below, and the ht_capab step
    // tests it for null.
    if (w == 80 || w == 160 || w == 8080)
      p = get_channeloffset(static_cast<int>(fixed_freq), w, &d, &o);
    else if (w == 40)
      p = get_channeloffset(static_cast<int>(fixed_freq), w, &d, nullptr);
  }

  int &f = chan.freq, &f2 = chan.freq2;
  const bool has5 = has_5ghz(phy), has24 = has_2ghz(phy);
  if (virtual_header) {
    // The client's association decides the channel: a placeholder.
    if (w == 8080 || w == 80) {
      // The first block is then centred on 5530 and the second on 5775. A plain 80 gets f2 as
      // well, but its operating lines do not use it.
      d = 1, o = 6, f2 = 5775, p = "HT40+", f = 5500;
    } else if (w == 160) {
      d = 1, o = 14, p = "HT40+", f = 5500;
    } else {
      p = w == 40 ? "HT40+" : "HT20";
      // 5 GHz is tested first, so a dual-band radio gets 5500 as its placeholder.
      f = has5 ? 5500 : has24 ? 2437 : 0;
    }
  } else {
    f = static_cast<int>(fixed_freq);
    f2 = static_cast<int>(number(x, "channel2", "0", 0, 100000));
    if (f == 0) {
      fprintf(stderr, "call mac80211autochannel for interface: %s\n", x);
      // The tag 8080 is no width to search for, so 80+80 asks for a 160 MHz choice.
      const hostapd_autochannel ac = hostapd_choose_channel(phy.caps, w == 160 || w == 8080 ? 160 : w);
      if (ac.freq) {
        f = ac.freq;
        fprintf(stderr, "mac80211autochannel interface: %s frequency: %d\n", x, f);
        // A position of the primary channel counts only when both the block flags at f and the
        // chosen channel's own flags hold its bit.
        const int usable = hostapd_block_flags(phy.caps, f, w) & ac.flags;
        struct position {
          int bit, d, o;
          const char *p;
        };
        // Each row turns a position bit into direction, offset and HT40 sign. With f at 5500, 0x04
        // puts the centre at 5500 + 30 = 5530 and 0x20 at 5500 - 30 = 5470.
        static constexpr position w80[] = {
            {0x10, -1, 2, "HT40+"}, {0x04, 1, 6, "HT40+"}, {0x20, -1, 6, "HT40-"}, {0x08, 1, 2, "HT40-"}};
        // Direction points to the block's centre, the sign to the neighbouring 20 MHz channel, so
        // they can disagree: 0x02 lies 10 * 5 = 50 MHz below the centre yet pairs downward.
        static constexpr position w160[] = {{0x01, 1, 14, "HT40+"}, {0x02, 1, 10, "HT40-"}, {0x04, 1, 6, "HT40+"},
                                            {0x08, 1, 2, "HT40-"},  {0x10, -1, 2, "HT40+"}, {0x20, -1, 6, "HT40-"},
                                            {0x40, -1, 10, "HT40+"}, {0x80, -1, 14, "HT40-"}};
        static constexpr position w40[] = {{0x10, -1, 0, "HT40-"}, {0x08, 1, 0, "HT40+"}};
        // The loop does not stop at a match, so row order is priority and the last usable row
        // wins: with 0x10 and 0x08 both set, w40 ends on HT40+. Without a match d, o and p keep
        // their earlier values.
        auto apply = [&](const auto &table, bool keep_o) {
          for (const position &pos : table) {
            if (!(usable & pos.bit)) continue;
            d = pos.d;
            if (!keep_o) o = pos.o;
            p = pos.p;
          }
        };
        if (w == 80 || w == 8080)
          apply(w80, false);
        else if (w == 160)
          apply(w160, false);
        else if (w == 40)
          apply(w40, true);
        else
          p = "HT20";
      } else if (has24) {
        // Here 2.4 GHz comes first, unlike in the placeholder branch, so a dual-band radio without
        // a chosen channel lands on 2437. Only the frequency changes.
        f = 2437;
      } else if (has5) {
        f = 5500;
        if (w == 8080 || w == 80) {
          d = 1, o = 6, f2 = 5775, p = "HT40+";
        } else if (w == 160) {
          d = 1, o = 14, p = "HT40+";
        } else if (w == 40) {
          d = 1, p = "HT40+";
        } else {
          p = "HT20";
        }
      }
    }
  }

  const bool shortgi = get(x, "shortgi", "1") == "1";
  const bool subf = get(x, "subf", "0") == "1", mubf = get(x, "mubf", "0") == "1";
  if (!is_ath5k(phy)) {
    const bool gf = get(x, "gf", "0") == "1";
    // The listed modes ask for LDPC even when the setting turns it off.
    const bool ldpc =
        get(x, "ldpc", "1") == "1" || one_of(m, {"mixed", "ac-only", "acn-mixed", "axg-only", "xacn-mixed", "ax-only"});
    const std::string smps = get(x, "smps");
    const std::string caps = ht_capab_flags(phy.caps, shortgi, gf, w > 20, ldpc);
    // The setting alone is not enough: a "2" on a radio without dynamic SMPS adds no flag.
    const char *smps_flag = smps == "1" && has_static_smps(phy)    ? "[SMPS-STATIC]"
                            : smps == "2" && has_dynamic_smps(phy) ? "[SMPS-DYNAMIC]"
                                                                   : "";
    if (p)
      out.addf("channelbw", "ht_capab=[%s]%s%s", p, caps.c_str(), smps_flag);
    else if (*smps_flag)
      out.addf("smps", "ht_capab=%s%s", caps.c_str(), smps_flag);
  }
  // Filled in for the caller on 2.4 GHz too, although that branch writes no vht_capab line.
  chan.vht = vht_capab_flags(phy.caps, shortgi, w == 80 || w == 160 || w == 8080, w == 160, w == 8080, subf, mubf);

  // The band follows the resolved frequency and not the radio's abilities, so this must come after
  // the channel choice. An f of 0 also takes the 2.4 GHz branch.
  if (f < 4000) {
    if (m == "b-only") {
      out.fixed("hw_mode=b");
      out.fixed("supported_rates=10 20 55 110");
    } else if (m == "bg-mixed" || m == "mixed" || m == "axg-only") {
      if (m != "bg-mixed" && has_ax(phy)) he_block(out, x, true);
      out.fixed("hw_mode=g");
      out.fixed("basic_rates=10 20 55 60 110 120 240");
      out.fixed("supported_rates=10 20 55 60 90 110 120 180 240 360 480 540");
    } else {
      out.fixed("basic_rates=60 110 120 240");
      out.fixed("supported_rates=60 90 110 120 180 240 360 480 540");
      out.fixed("hw_mode=g");
    }
  } else {
    if (has_ac(phy) && has5) {
      const bool he = has_ax(phy);
      if (one_of(m, {"mixed", "ac-only", "acn-mixed", "ax-only", "xacn-mixed"}) && !chan.vht.empty())
        out.addf("vht_capab", "vht_capab=%s", chan.vht.c_str());
      if (m == "ac-only") out.fixed("ieee80211ac=1\nrequire_vht=1\nieee80211d=1\nieee80211h=1");
      if (m == "acn-mixed") out.fixed("ieee80211ac=1\nrequire_ht=1\nieee80211d=1\nieee80211h=1");
      if (he && one_of(m, {"xacn-mixed", "ax-only"})) {
        out.fixed("ieee80211ax=1\nieee80211ac=1\nrequire_ht=1\nieee80211d=1\nieee80211h=1");
        if (m == "ax-only") out.fixed("require_vht=1\nrequire_he=1");
      }
      if (m == "mixed") {
        if (he) out.fixed("ieee80211ax=1");
        out.fixed("ieee80211ac=1\nieee80211d=1\nieee80211h=1");
      }
      if (he && one_of(m, {"mixed", "xacn-mixed", "ax-only"})) he_block(out, x, false);
      out.fixed("no_country_ie=1");
      hostapd_oper_lines(out, "vht", chan);
      if (he && one_of(m, {"ax-only", "xacn-mixed", "mixed"})) hostapd_oper_lines(out, "he", chan);
    }
    out.fixed("hw_mode=a");
    out.fixed("basic_rates=60 120 240");
    if (m == "a-only") out.fixed("supported_rates=60 90 120 180 240 360 480 540");
  }
  // Both lines derive from f, so they agree: 5500 writes channel=100 and frequency=5500.
  out.addf("channel", "channel=%d", channel_of_freq(f));
  out.addf("channel", "frequency=%d", f);

  long long bcn = number(x, "bcn", "100", 15, 65535);
  // Virtual interfaces on a radio with a beacon limit raise a short interval: 50 becomes 100,
  // while without them 50 stays.
  if (bcn < 100 && !get(x, "vifs").empty() && has_beacon_limit(phy)) bcn = 100;
  out.addf("bcn", "beacon_int=%lld", bcn);
  const std::string at = get(x, "at_policy");
  if (at == "0" || at == "1" || at == "2") out.addf("at_policy", "airtime_mode=%s", at.c_str());
  out.fixed("");
  // x only selects the settings; the interface name in the file is bss, which may differ.
  out.addf("ifname", "interface=%s", bss.c_str());
  return out.text();
}
