// Builds the canonical Huffman lookup tables and their tree links.
#include "press/decode/huffman_table.h"

#include "press/decode/input.h"

#include <cstring>

// A run of n cells is one cell, or a power of two of them from a multiple of itself: canonical
// codes of one length start at a multiple of their run. So runs go a machine word of cells a store
// (two, or four natively), one table at a time, with few enough live values for a 32-bit build's
// registers.
using Cells = uintptr_t;
constexpr uint32_t CELLS_PER_STORE = sizeof(Cells) / sizeof(uint16_t);

static void FillRun(uint16_t* cells, uint32_t n, uint32_t value) {
    if (n < CELLS_PER_STORE) {
        for (uint32_t i = 0; i < n; i++) cells[i] = static_cast<uint16_t>(value);
        return;
    }
    const Cells word = value * (~Cells{0} / 0xFFFF); // value in every cell
    do {
        n -= CELLS_PER_STORE;
        memcpy(cells + n, &word, sizeof word);
    } while (n != 0);
}

// Cells [from, to) of table take ch, and those of packed, when set, ch and its code length len.
static inline void FillCells(uint16_t* table, uint16_t* packed, uint32_t from, uint32_t to,
                             uint32_t ch, uint32_t len) {
    FillRun(table + from, to - from, ch);
    if (packed != nullptr) FillRun(packed + from, to - from, PackedEntry(ch, len));
}

// With packed set, each entry also goes there in the fast form.
static void BuildTable(uint32_t nchar, const uint8_t* lengths, uint32_t tableBits, uint16_t* table,
                       uint16_t* packed) {
    uint16_t count[PRESS_MAX_CODE_LENGTH + 1] = {};
    uint16_t start[PRESS_MAX_CODE_LENGTH + 2] = {};
    uint16_t weight[PRESS_MAX_CODE_LENGTH + 1] = {};
    for (const uint8_t *length = lengths, *end = lengths + nchar; length != end; length++) {
        if (*length >= 1 && *length <= PRESS_MAX_CODE_LENGTH) count[*length]++;
    }
    // Start codes in 16-bit arithmetic: a complete code sums to 65536 and wraps to 0. The sum is
    // also kept in full, because one that wraps more than once fills past the table and links.
    uint32_t space = 0;
    for (uint32_t len = 1; len <= PRESS_MAX_CODE_LENGTH; len++) {
        start[len + 1] = static_cast<uint16_t>(start[len] + (count[len] << (16 - len)));
        space += static_cast<uint32_t>(count[len]) << (16 - len);
    }
    if (start[PRESS_MAX_CODE_LENGTH + 1] != 0) PressReport(PRESS_ERR_INCOMPLETE, PRESS_TO_ERROR);
    if (space > 0x10000) PressRefuse(PRESS_ERR_OVERSUBSCRIBED);

    const uint32_t jut = 16 - tableBits;
    for (uint32_t len = 1; len <= tableBits; len++) {
        start[len] = static_cast<uint16_t>(start[len] >> jut);
        weight[len] = static_cast<uint16_t>(1u << (tableBits - len));
    }
    for (uint32_t len = tableBits + 1; len <= PRESS_MAX_CODE_LENGTH; len++) {
        weight[len] = static_cast<uint16_t>(1u << (16 - len));
    }
    // Cells from k on hold the roots of the trees of the longer codes.
    const uint32_t tableSize = 1u << tableBits;
    uint32_t k = static_cast<uint32_t>(start[tableBits + 1] >> jut);
    if (k != 0) {
        for (uint32_t i = k; i < tableSize; i++) table[i] = 0;
    }

    uint16_t* left = PressTables.left;
    uint16_t* right = PressTables.right;
    uint32_t avail = nchar;
    const uint32_t mask = 1u << (15 - tableBits);
    for (uint32_t ch = 0; ch < nchar; ch++) {
        uint32_t len = lengths[ch];
        if (len == 0) continue;
        if (len > PRESS_MAX_CODE_LENGTH) {
            PressReport(PRESS_ERR_LENGTH, PRESS_TO_ERROR);
            continue; // never entered into a table
        }
        uint16_t next = static_cast<uint16_t>(start[len] + weight[len]);
        if (len <= tableBits) {
            FillCells(table, packed, start[len], next, ch, len);
        } else {
            uint32_t code = start[len];
            uint16_t* cell = &table[code >> jut];
            for (uint32_t step = len - tableBits; step != 0; step--) {
                if (*cell == 0) {
                    left[avail] = right[avail] = 0;
                    *cell = static_cast<uint16_t>(avail++);
                }
                cell = (code & mask) != 0 ? &right[*cell] : &left[*cell];
                code <<= 1;
            }
            *cell = static_cast<uint16_t>(ch);
        }
        start[len] = next;
    }
    // A complete code has a tree below every cell from k on.
    if (packed != nullptr && k != 0) {
        for (uint32_t i = k; i < tableSize; i++)
            packed[i] = static_cast<uint16_t>(PACKED_TREE | table[i]);
    }
}

void PressBuildTable(uint32_t nchar, const uint8_t* lengths, uint32_t tableBits, uint16_t* table) {
    BuildTable(nchar, lengths, tableBits, table, nullptr);
}

void PressBuildPackedTable(uint32_t nchar, const uint8_t* lengths, uint32_t tableBits,
                           uint16_t* table, uint16_t* packed) {
    BuildTable(nchar, lengths, tableBits, table, packed);
}
