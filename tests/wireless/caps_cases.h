// Capability flags of fixture phys as hostapd's ht_capab and vht_capab
// lines give them.
#pragma once

#include <cstdint>

namespace wifitest {

// Pairs raw capability masks and feature switches with the hostapd flag strings they must give. A
// flag needs both its mask bit and, where one exists, its switch: the first two rows share 0x19ef,
// but the second turns off shortgi, wide and ldpc and so loses the LDPC, short guard interval and
// DSSS_CCK-40 flags. A zero vht_capab gives an empty string. Rows are filled by position, so
// moving a field would silently shift the values of every row.
struct CapsCase {
  uint32_t ht_capab, vht_capab;
  bool shortgi, greenfield, wide, ldpc;
  bool wide80, is160, is8080, subf, mubf;
  const char *ht, *vht;
};

// An ath9k 2.4 GHz phy, then 5 GHz VHT phys at 80, 160 and 80+80.
constexpr CapsCase caps_cases[] = {
    {0x19ef, 0, true, false, true, true, false, false, false, false, false,
     "[LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935][DSSS_CCK-40]", ""},
    {0x19ef, 0, false, true, false, false, false, false, false, false, false, "[TX-STBC][RX-STBC1][MAX-AMSDU-7935]",
     ""},
    {0x09ff, 0x338001b2, true, false, true, true, true, false, false, false, false,
     "[LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]",
     "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN]"
     "[TX-ANTENNA-PATTERN]"},
    {0x09ef, 0x339b79f6, true, false, true, true, true, true, false, true, true,
     "[LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]",
     "[MAX-MPDU-11454][VHT160][RXLDPC][SHORT-GI-80][SHORT-GI-160][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMER]"
     "[SU-BEAMFORMEE][MU-BEAMFORMER][MU-BEAMFORMEE][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]"},
    {0x09ef, 0x0000017a, true, false, true, true, true, false, true, false, false,
     "[LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935]",
     "[MAX-MPDU-11454][VHT160-80PLUS80][RXLDPC][SHORT-GI-80][SHORT-GI-160][RX-STBC-1]"},
};

}  // namespace wifitest
