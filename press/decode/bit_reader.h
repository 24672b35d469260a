// The bit reader: always shows the next 16 bits of the compressed stream, most significant bit
// first, fetching one byte at a time within the run's bit budget. 16-bit arithmetic throughout.
#pragma once

#include "press/decode/engine_state.h"
#include "press/decode/input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

struct PressBitState {
    uint16_t bitBuffer; // the next 16 bits; its top bit is the next bit
    uint16_t byteBits;  // the byte fetched last
    int32_t bitCount;   // low bits of byteBits not yet in bitBuffer, 0 to 8
};

extern PER_THREAD PressBitState PressBits;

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

// The decoder's fast loop reads through a word-wide view of the same reader: a machine word of
// upcoming bits, filled from the input buffer several bytes at a time. It must end exactly where
// the byte-at-a-time reader would, so it takes bytes ahead only from what is already in the input
// buffer and within the budget, and runs only while a margin of such bytes is left; the edges of
// the buffer and of the budget are crossed by the byte-at-a-time reader. PressStoreWideBits hands
// the bytes taken ahead back to the buffer and the budget.
using PressBitWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr uint32_t WORD_BITS = 8 * sizeof(PressBitWord);

struct PressWideBits {
    PressBitWord word;   // the next `avail` bits of the stream at the top; below them the
                         // stream's next bits again, or zeros
    uint32_t avail;      // 16 or more between codes
    const uint8_t* next; // the input buffer's first byte not yet counted in avail
    const uint8_t* stop; // the end of what may be taken ahead: the buffer's data, the budget
    const uint8_t* from; // next when the budget was last read
    int32_t budget;      // the engine's bit budget at that point
};

// The input layer and the budget as the byte-at-a-time reader left them.
inline void PressTakeInput(PressWideBits& w) {
    const PressInputState& in = PressInput;
    // After a read of a block without data, pos lies one past limit.
    uint32_t ready = in.pos < in.limit ? in.limit - in.pos : 0;
    int32_t budget = PressEngine.bitBudget;
    if (budget < 0 || static_cast<uint32_t>(budget) < ready) ready = budget < 0 ? 0 : budget;
    w.next = w.from = in.buffer + in.pos;
    w.stop = w.next + ready;
    w.budget = budget;
}

// Hands the bytes taken so far, less `early` ones given back, to the input layer and the budget.
inline void PressGiveInput(const PressWideBits& w, uint32_t early) {
    uint32_t taken = static_cast<uint32_t>(w.next - w.from) - early;
    PressInput.pos = static_cast<uint32_t>(w.next - PressInput.buffer) - early;
    PressEngine.bitBudget = w.budget - static_cast<int32_t>(taken);
}

inline PressWideBits PressLoadWideBits() {
    const PressBitState& b = PressBits;
    uint32_t pending = static_cast<uint32_t>(b.byteBits) & ((1u << b.bitCount) - 1);
    PressBitWord bits = (static_cast<PressBitWord>(b.bitBuffer) << b.bitCount) | pending;
    PressWideBits w;
    w.avail = 16 + static_cast<uint32_t>(b.bitCount);
    w.word = bits << (WORD_BITS - w.avail);
    PressTakeInput(w);
    return w;
}

// Back to the byte-at-a-time state: whole bytes beyond the 16 bits ahead and the pending bits of
// the last one were taken early, so they return to the input buffer and the budget.
inline void PressStoreWideBits(const PressWideBits& w) {
    uint32_t extra = w.avail - 16;
    PressBitState& b = PressBits;
    b.bitCount = static_cast<int32_t>(extra % 8);
    b.bitBuffer = static_cast<uint16_t>(w.word >> (WORD_BITS - 16));
    b.byteBits = static_cast<uint16_t>((w.word >> (WORD_BITS - 16 - b.bitCount)) & 0xFF);
    PressGiveInput(w, extra / 8);
}

[[gnu::always_inline]] inline PressBitWord PressLoadBigEndian(const uint8_t* bytes) {
    PressBitWord value;
    memcpy(&value, bytes, sizeof value);
    if constexpr (sizeof value == 8) {
        return __builtin_bswap64(value);
    } else {
        return __builtin_bswap32(value);
    }
}

// Tops the word up to WORD_BITS - 8 or more bits with one load of a word, without a branch:
// the caller has made sure that a word's bytes lie before `stop`. Of the load, the whole bytes
// that fit are counted; the part of the next byte below them is that byte's own bits, which the
// next top-up puts in the same place again.
[[gnu::always_inline]] inline void PressTopUpWide(PressBitWord& word, uint32_t& avail,
                                                  const uint8_t*& next) {
    word |= PressLoadBigEndian(next) >> avail;
    next += (WORD_BITS - 1 - avail) / 8;
    avail |= WORD_BITS - 8;
}
