// The wireless-extensions radios.
#include "wireless/radio.h"

namespace {
// The most virtual interfaces any legacy radio of this run asked for: the
// driver's limit only grows while the radios are set up one after another.
int maxvaps;
}  // namespace

void reset_legacy_maxvaps(void) { maxvaps = 0; }
