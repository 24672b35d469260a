// The bit reader: always shows the next 16 bits of the compressed stream, most significant bit
// first, fetching one byte at a time within the run's bit budget. 16-bit arithmetic throughout.
// Calls: press/input (PressReadByte), press/engine_state (the bit budget).
#pragma once

#include "press/decode/engine_state.h"
#include "press/decode/input.h"

#include <cstdint>

struct PressBitState {
    uint16_t bitBuffer; // the next 16 bits; its top bit is the next bit
    uint16_t byteBits;  // the byte fetched last
    int32_t bitCount;   // low bits of byteBits not yet in bitBuffer, 0 to 8
};

extern PressBitState PressBits;

// The next byte of the stream, or a zero byte once the budget is spent; an end-of-input -1
// arrives as 0xFF.
inline uint16_t PressFetchByte() {
    if (PressEngine.bitBudget == 0) return 0;
    PressEngine.bitBudget = static_cast<int32_t>(static_cast<uint32_t>(PressEngine.bitBudget) - 1);
    return static_cast<uint16_t>(PressReadByte() & 0xFF);
}

// Discards the top n bits (0 to 17) of bitBuffer and shifts in n new ones. The decoder runs it
// on a local copy of the state, which its window stores cannot alias.
inline void PressFillBitsOf(PressBitState& b, int32_t n) {
    uint32_t buffer = n < 16 ? (static_cast<uint32_t>(b.bitBuffer) << n) & 0xFFFF : 0;
    while (n > b.bitCount) {
        int32_t d = n - b.bitCount;
        if (d < 16) {
            buffer |= (static_cast<uint32_t>(b.byteBits) << d) & 0xFFFF;
            n = d;
        }
        b.byteBits = PressFetchByte();
        b.bitCount = 8;
    }
    b.bitCount -= n;
    b.bitBuffer = static_cast<uint16_t>(buffer | (b.byteBits >> b.bitCount));
}

inline void PressFillBits(int32_t n) {
    PressFillBitsOf(PressBits, n);
}

// The top n bits (0 to 16) of bitBuffer, which are then discarded.
inline uint32_t PressGetBitsOf(PressBitState& b, int32_t n) {
    uint32_t value = n > 0 ? static_cast<uint32_t>(b.bitBuffer) >> (16 - n) : 0;
    PressFillBitsOf(b, n);
    return value;
}

inline uint32_t PressGetBits(int32_t n) {
    return PressGetBitsOf(PressBits, n);
}

// Clears the reader and fills bitBuffer with the first 16 bits.
void PressInitBits();
