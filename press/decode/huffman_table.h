// Canonical Huffman tables: builds a one-step lookup table from code lengths, with tree links
// for codes longer than the table's index, and looks symbols up in it.
#pragma once

#include "press/decode/bit_reader.h"
#include "press/decode/engine_state.h"
#include "press/format.h"

#include <cstdint>

void PressBuildTable(uint32_t nchar, const uint8_t* lengths, uint32_t tableBits, uint16_t* table);

// The decoder's fast form of a lookup table: each entry holds the symbol and its code length
// together, so that a lookup is one load; an entry with bit 15 set holds the root node of the
// tree of the codes longer than the table's index. With a 64-bit bit word the length takes the
// low 6 bits, which an x86 shift of the word takes as its count, so that the word is shifted by
// the entry itself, and the symbol lies above it; on the loader's 32-bit build the symbol takes
// the low bits (0 to 8) and the length bits 9 to 12, which costs fewer bytes of code there.
constexpr uint32_t PACKED_TREE = 0x8000;
constexpr uint32_t PACKED_SYMBOL_SHIFT = WORD_BITS == 64 ? 6 : 0;
constexpr uint32_t PACKED_LENGTH_SHIFT = WORD_BITS == 64 ? 0 : 9;
constexpr uint32_t PACKED_MATCH = 0x100 << PACKED_SYMBOL_SHIFT; // a symbol of 256 or more

constexpr uint32_t PackedEntry(uint32_t symbol, uint32_t length) {
    return symbol << PACKED_SYMBOL_SHIFT | length << PACKED_LENGTH_SHIFT;
}
// The parts of an entry that holds no tree node.
constexpr uint32_t PackedSymbol(uint32_t entry) {
    if constexpr (PACKED_SYMBOL_SHIFT != 0) return entry >> PACKED_SYMBOL_SHIFT;
    return entry & 0x1FF;
}
constexpr uint32_t PackedLength(uint32_t entry) {
    if constexpr (PACKED_LENGTH_SHIFT != 0) return entry >> PACKED_LENGTH_SHIFT;
    return entry & 0x3F;
}

// PressBuildTable, which also fills `packed` (as large as table, or null for none) with the fast
// form of the same entries in the same pass.
void PressBuildPackedTable(uint32_t nchar, const uint8_t* lengths, uint32_t tableBits,
                           uint16_t* table, uint16_t* packed);

// Looks the next symbol up: one table step, then tree links bit by bit below the index, and
// consumes the symbol's code.
inline uint32_t PressLookupSymbolOf(PressBitState& b, const uint16_t* table, uint32_t tableBits,
                                    uint32_t nchar, const uint8_t* lengths) {
    uint32_t bits = b.bitBuffer;
    uint32_t entry = table[bits >> (16 - tableBits)];
    if (entry >= nchar) {
        uint32_t mask = 1u << (15 - tableBits);
        do {
            entry = (bits & mask) != 0 ? PressTables.right[entry] : PressTables.left[entry];
            mask >>= 1;
        } while (entry >= nchar);
    }
    PressFillBitsOf(b, lengths[entry]);
    return entry;
}

inline uint32_t PressLookupSymbol(const uint16_t* table, uint32_t tableBits, uint32_t nchar,
                                  const uint8_t* lengths) {
    return PressLookupSymbolOf(PressBits, table, tableBits, nchar, lengths);
}
