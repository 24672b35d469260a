// The encoder's block layer: code tables of a block, their coding in the block header, the
// block's exact size and its output.
#include "press/encode/encode_block.h"

#include "press/encode/huffman_build.h"

#include <algorithm>
#include <vector>

void BitWriter::Put(uint32_t value, int bits) {
    if (bits == 0) return;
    pending = (pending << bits) | (value & ((uint64_t{1} << bits) - 1));
    pendingBits += bits;
    while (pendingBits >= 8) {
        pendingBits -= 8;
        buffer[filled++] = static_cast<uint8_t>(pending >> pendingBits);
        if (filled == sizeof(buffer)) {
            out.Put(buffer, filled);
            filled = 0;
        }
    }
}

void BitWriter::Flush() {
    if (pendingBits > 0) Put(0, 8 - pendingBits);
    if (filled > 0) out.Put(buffer, filled);
    filled = 0;
}

void PressCodeCounts::Add(PressCode code) {
    ++charFreq[code.symbol];
    if (code.symbol >= 256) ++posFreq[PositionSymbol(code.offset)];
    ++codes;
}

void PressCodeCounts::Add(const PressCodeCounts& other) {
    for (uint32_t i = 0; i < PRESS_LITERAL_SYMBOLS; ++i) charFreq[i] += other.charFreq[i];
    for (uint32_t i = 0; i < PRESS_POSITION_SYMBOLS; ++i) posFreq[i] += other.posFreq[i];
    codes += other.codes;
}

namespace {

// Writing and measuring share one path: every helper sends its bits when given a writer and
// always returns how many it takes.
uint32_t Send(BitWriter* bits, uint32_t value, int count) {
    if (bits != nullptr) bits->Put(value, count);
    return static_cast<uint32_t>(count);
}

// The single symbol of a code with exactly one used symbol, or -1.
int32_t OnlySymbol(const uint32_t* freqs, uint32_t count) {
    int32_t found = -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (freqs[i] == 0) continue;
        if (found >= 0) return -1;
        found = static_cast<int32_t>(i);
    }
    return found;
}

uint32_t UsedCount(const uint8_t* lengths, uint32_t count) {
    while (count > 0 && lengths[count - 1] == 0) --count;
    return count;
}

// A pre-tree or position length list: count, then 3 bits per length (7 and up continue in
// unary), and after the entry at the special index a 2-bit run of zero lengths.
uint32_t SendShortLengths(BitWriter* bits, const uint8_t* lengths, uint32_t alphabet, int nbit,
                          int32_t single, uint32_t special) {
    if (single >= 0) return Send(bits, 0, nbit) + Send(bits, static_cast<uint32_t>(single), nbit);
    const uint32_t count = UsedCount(lengths, alphabet);
    uint32_t total = Send(bits, count, nbit);
    uint32_t i = 0;
    while (i < count) {
        const uint32_t length = lengths[i++];
        if (length < 7) {
            total += Send(bits, length, 3);
        } else {
            // 111, then length - 7 one bits and a closing zero.
            const int ones = static_cast<int>(length) - 7;
            total += Send(bits, 7, 3) + Send(bits, ((1u << ones) - 1) << 1, ones + 1);
        }
        if (i == special) {
            uint32_t zeros = 0;
            while (zeros < 3 && i + zeros < count && lengths[i + zeros] == 0) ++zeros;
            total += Send(bits, zeros, 2);
            i += zeros;
        }
    }
    return total;
}

// One pre-tree symbol of the literal/length length list, with its extra bits.
struct PreSymbol {
    uint8_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

// Zero runs: 1 or 2 as symbol 0 each, 3 to 18 as symbol 1, 19 as symbols 0 and 1, and 20 to
// 531 as symbol 2; a nonzero length l is symbol l + 2.
std::vector<PreSymbol> PreSymbols(const uint8_t* charLength) {
    std::vector<PreSymbol> out;
    const uint32_t count = UsedCount(charLength, PRESS_LITERAL_SYMBOLS);
    uint32_t i = 0;
    while (i < count) {
        if (charLength[i] != 0) {
            out.push_back({static_cast<uint8_t>(charLength[i] + 2), 0, 0});
            ++i;
            continue;
        }
        uint32_t run = 0;
        while (i + run < count && charLength[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (uint32_t k = 0; k < run; ++k) out.push_back({0, 0, 0});
        } else if (run <= 18) {
            out.push_back({1, 4, static_cast<uint16_t>(run - 3)});
        } else if (run == 19) {
            out.push_back({0, 0, 0});
            out.push_back({1, 4, 15});
        } else {
            out.push_back({2, 9, static_cast<uint16_t>(run - 20)});
        }
    }
    return out;
}

uint32_t SendCharLengths(BitWriter* bits, const BlockPlan& plan,
                         const std::vector<PreSymbol>& preSymbols) {
    uint32_t total = Send(bits, UsedCount(plan.charLength, PRESS_LITERAL_SYMBOLS), 9);
    for (const PreSymbol& s : preSymbols) {
        if (plan.preSingle < 0)
            total += Send(bits, plan.preCode[s.symbol], plan.preLength[s.symbol]);
        total += Send(bits, s.extra, s.extraBits);
    }
    return total;
}

// Block size, pre-tree, literal/length lengths and position lengths.
uint32_t SendBlockHeader(BitWriter* bits, const BlockPlan& plan) {
    uint32_t total = Send(bits, plan.codes, 16);
    if (plan.charSingle >= 0) {
        // No pre-tree is needed; send the single-symbol form of both.
        total += Send(bits, 0, 5) + Send(bits, 0, 5);
        total += Send(bits, 0, 9) + Send(bits, static_cast<uint32_t>(plan.charSingle), 9);
    } else {
        const std::vector<PreSymbol> preSymbols = PreSymbols(plan.charLength);
        total += SendShortLengths(bits, plan.preLength, PRESS_PRE_SYMBOLS, 5, plan.preSingle, 3);
        total += SendCharLengths(bits, plan, preSymbols);
    }
    total += SendShortLengths(bits, plan.posLength, PRESS_POSITION_SYMBOLS, 4, plan.posSingle, ~0u);
    return total;
}

// Lengths (or the single-symbol form) and codes of one alphabet.
void PlanCode(const uint32_t* freqs, uint32_t count, uint8_t* lengths, uint16_t* codes,
              int32_t& single) {
    single = OnlySymbol(freqs, count);
    if (single >= 0) {
        std::fill(lengths, lengths + count, 0);
        std::fill(codes, codes + count, 0);
        return;
    }
    BuildCodeLengths(freqs, count, PRESS_MAX_CODE_LENGTH, lengths);
    BuildCanonicalCodes(lengths, count, codes);
}

} // namespace

uint64_t PlanBlock(const PressCodeCounts& counts, BlockPlan& plan) {
    plan.codes = counts.codes;
    PlanCode(counts.charFreq, PRESS_LITERAL_SYMBOLS, plan.charLength, plan.charCode,
             plan.charSingle);
    PlanCode(counts.posFreq, PRESS_POSITION_SYMBOLS, plan.posLength, plan.posCode, plan.posSingle);
    // A block of literals only still sends a position list: its single-symbol form.
    bool anyPosition = false;
    for (uint32_t p = 0; p < PRESS_POSITION_SYMBOLS; ++p) anyPosition |= counts.posFreq[p] != 0;
    if (!anyPosition) plan.posSingle = 0;

    if (plan.charSingle >= 0) {
        std::fill(plan.preLength, plan.preLength + PRESS_PRE_SYMBOLS, 0);
        plan.preSingle = 0;
    } else {
        uint32_t preFreq[PRESS_PRE_SYMBOLS] = {};
        for (const PreSymbol& s : PreSymbols(plan.charLength)) ++preFreq[s.symbol];
        PlanCode(preFreq, PRESS_PRE_SYMBOLS, plan.preLength, plan.preCode, plan.preSingle);
    }

    uint64_t total = SendBlockHeader(nullptr, plan);
    for (uint32_t c = 0; c < PRESS_LITERAL_SYMBOLS; ++c)
        total += uint64_t{counts.charFreq[c]} * plan.charLength[c];
    for (uint32_t p = 0; p < PRESS_POSITION_SYMBOLS; ++p)
        total += uint64_t{counts.posFreq[p]} * (plan.posLength[p] + (p > 1 ? p - 1 : 0));
    return total;
}

std::vector<size_t> ChooseBlockCuts(const PressCode* codes, size_t count,
                                    const std::vector<size_t>& candidates) {
    // Every cut point: 0, the candidates inside (0, count), and count.
    std::vector<size_t> points{0};
    for (size_t c : candidates)
        if (c > points.back() && c < count) points.push_back(c);
    points.push_back(count);
    const size_t pieces = points.size() - 1;
    std::vector<PressCodeCounts> pieceCounts(pieces);
    for (size_t i = 0; i < pieces; ++i)
        for (size_t k = points[i]; k < points[i + 1]; ++k) pieceCounts[i].Add(codes[k]);

    // best[j]: the least size of the codes before point j; back[j]: the cut before it.
    std::vector<uint64_t> best(pieces + 1, UINT64_MAX);
    std::vector<size_t> back(pieces + 1, 0);
    best[0] = 0;
    BlockPlan plan;
    for (size_t j = 1; j <= pieces; ++j) {
        PressCodeCounts sum;
        for (size_t i = j; i-- > 0;) {
            sum.Add(pieceCounts[i]);
            if (sum.codes > PRESS_MAX_BLOCK_CODES && i + 1 < j) break;
            const uint64_t total = best[i] + PlanBlock(sum, plan);
            if (total < best[j]) {
                best[j] = total;
                back[j] = i;
            }
        }
    }
    std::vector<size_t> cuts;
    for (size_t j = pieces; j > 0; j = back[j]) cuts.push_back(points[j]);
    cuts.push_back(0);
    std::reverse(cuts.begin(), cuts.end());
    return cuts;
}

void WriteBlock(BitWriter& bits, const BlockPlan& plan, const PressCode* codes, size_t count) {
    SendBlockHeader(&bits, plan);
    for (size_t i = 0; i < count; ++i) {
        const PressCode code = codes[i];
        bits.Put(plan.charCode[code.symbol], plan.charLength[code.symbol]);
        if (code.symbol < 256) continue;
        const uint32_t p = PositionSymbol(code.offset);
        bits.Put(plan.posCode[p], plan.posLength[p]);
        if (p > 1) bits.Put(code.offset - (1u << (p - 1)), static_cast<int>(p) - 1);
    }
}
