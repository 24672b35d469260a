// The bit reader's state and its start; the per-bit operations are inline in the header, since
// they run once per code.
#include "press/decode/bit_reader.h"

PER_THREAD PressBitState PressBits = {0, 0, 0};

void PressInitBits() {
    PressBits.bitBuffer = 0;
    PressBits.bitCount = 0;
    PressBits.byteBits = 0;
    PressFillBits(16);
}
