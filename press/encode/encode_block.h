// The encoder's block layer: the code alphabet of the stream, the bit writer, and one block's
// code tables, exact size and output.
#pragma once

#include "press/encode/encode.h"
#include "press/format.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t PRESS_MAX_BLOCK_CODES = 65535;

// One literal/length code: symbol < 256 is a literal; otherwise a match of symbol - 253 bytes
// that copies from offset + 1 bytes back.
struct PressCode {
    uint16_t symbol;
    uint16_t offset;
};

inline PressCode LiteralCode(uint8_t byte) {
    return {byte, 0};
}
inline PressCode MatchCode(uint32_t length, uint32_t distance) {
    return {static_cast<uint16_t>(length + PRESS_MATCH_BASE), static_cast<uint16_t>(distance - 1)};
}

// Position symbol p of an offset: 0 for offset 0, else the bit width; p - 1 extra bits follow.
inline uint32_t PositionSymbol(uint32_t offset) {
    return static_cast<uint32_t>(std::bit_width(offset));
}

// Most significant bit first, into a small buffer that goes to the sink when full.
class BitWriter {
  public:
    explicit BitWriter(ByteSink& out) : out(out) {}
    void Put(uint32_t value, int bits);
    // Completes the last byte with zero bits and hands everything to the sink.
    void Flush();

  private:
    ByteSink& out;
    uint64_t pending = 0;
    int pendingBits = 0;
    uint8_t buffer[8192];
    size_t filled = 0;
};

struct PressCodeCounts {
    uint32_t charFreq[PRESS_LITERAL_SYMBOLS] = {};
    uint32_t posFreq[PRESS_POSITION_SYMBOLS] = {};
    uint32_t codes = 0;

    void Add(PressCode code);
    void Add(const PressCodeCounts& other);
};

// The code tables of one block and the pre-tree coding of its literal/length lengths.
struct BlockPlan {
    uint8_t charLength[PRESS_LITERAL_SYMBOLS];
    uint16_t charCode[PRESS_LITERAL_SYMBOLS];
    uint8_t posLength[PRESS_POSITION_SYMBOLS];
    uint16_t posCode[PRESS_POSITION_SYMBOLS];
    uint8_t preLength[PRESS_PRE_SYMBOLS];
    uint16_t preCode[PRESS_PRE_SYMBOLS];
    int32_t charSingle; // the only literal/length symbol, or -1
    int32_t posSingle;  // the only position symbol (0 when none is used), or -1
    int32_t preSingle;
    uint32_t codes;
};

// Builds the tables for a block with these counts; returns the block's exact size in bits.
uint64_t PlanBlock(const PressCodeCounts& counts, BlockPlan& plan);

// The cheapest way to cut codes[0, count) into blocks, each measured exactly, choosing among
// the candidate cuts (ascending offsets between 0 and count). Gives the chosen cuts, 0 and
// count included; no block is empty or holds more than PRESS_MAX_BLOCK_CODES codes.
std::vector<size_t> ChooseBlockCuts(const PressCode* codes, size_t count,
                                    const std::vector<size_t>& candidates);

// Writes one block (count <= PRESS_MAX_BLOCK_CODES) whose counts gave the plan.
void WriteBlock(BitWriter& bits, const BlockPlan& plan, const PressCode* codes, size_t count);
