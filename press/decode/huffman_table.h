// Canonical Huffman tables: builds a one-step lookup table from code lengths, with tree links
// for codes longer than the table's index, and looks symbols up in it.
// Calls: press/bit_reader, press/engine_state (tables, reports), press/input (refusals).
#pragma once

#include "press/decode/bit_reader.h"
#include "press/decode/engine_state.h"
#include "press/format.h"

#include <cstdint>

void PressBuildTable(uint32_t nchar, const uint8_t* lengths, uint32_t tableBits, uint16_t* table);

// The decoder's fast form of a lookup table: each entry holds the symbol (bits 0 to 8) and its
// code length (bits 9 to 12) together, so that a lookup is one load; an entry with bit 15 set
// holds the root node of the tree of the codes longer than the table's index.
constexpr uint32_t PACKED_TREE = 0x8000;
constexpr uint32_t PACKED_LENGTH_SHIFT = 9;
constexpr uint32_t PACKED_SYMBOL_MASK = (1u << PACKED_LENGTH_SHIFT) - 1;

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
