// Block decoding: each block carries a pre-tree, the literal/length code (coded with the
// pre-tree) and the position code, then its literal/length codes and matches.
#include "press/decode/decode.h"

#include "press/decode/bit_reader.h"
#include "press/decode/huffman_table.h"
#include "press/decode/input.h"
#include "runtime/files.h"

#include <cstring>

PER_THREAD PressDecoderState PressDecoder = {0, 0, 0};

const char WRITE_FAILURE_TEXT[] = "An error occured while attempting to decompress an output file.";

constexpr uint32_t CHUNK_SIZE = PRESS_WINDOW_SIZE;
constexpr int32_t PRE_COUNT_BITS = 5;
constexpr int32_t PRE_SPECIAL = 3; // after the third pre-tree length, 2 bits of further zeros
constexpr int32_t POSITION_COUNT_BITS = 4;
constexpr int32_t NO_SPECIAL = -1;
constexpr int32_t LITERAL_COUNT_BITS = 9;

// The fast forms of the literal/length and position tables (see PACKED_TREE).
static PER_THREAD uint16_t PackedLiterals[1u << LITERAL_TABLE_BITS];
static PER_THREAD uint16_t PackedPositions[1u << PRE_TABLE_BITS];

// A chunk is made in a straight line after a copy of the window, which is the history of every
// match in it (a match reaches 8192 bytes back at most): no copy wraps, and a wide copy may run
// up to 13 bytes past its end, into output not yet made or the 16 bytes of slack.
static PER_THREAD uint8_t ChunkLine[2 * PRESS_WINDOW_SIZE + 16];

// A list of lengths that are all 0 describes no code: the table builder leaves its table as it
// was, and lookups would find what an earlier code, or an earlier record, left there.
static void RefuseEmptyCode(const uint8_t* lengths, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        if (lengths[i] != 0) return;
    PressRefuse(PRESS_ERR_INCOMPLETE);
}

static uint32_t LookupPre() {
    return PressLookupSymbol(PressTables.preTable, PRE_TABLE_BITS, PRESS_PRE_SYMBOLS,
                             PressTables.preLengths);
}

// A pre-tree or position length list: a count, then 3-bit lengths, 7 and up continued in unary.
// With packed set, the table's fast form goes there too.
static void ReadPreLengths(uint32_t nn, int32_t nbit, int32_t special, uint16_t* packed) {
    uint8_t* length = PressTables.preLengths;
    uint32_t count = PressGetBits(nbit);
    if (count == 0) {
        // A code of one symbol, which takes no bits; it must be a symbol of this list's own
        // alphabet (19 for the pre-tree, 14 for positions).
        uint32_t c = PressGetBits(nbit);
        if (c >= nn) PressRefuse(PRESS_ERR_SINGLE_SYMBOL);
        for (uint32_t i = 0; i < nn; i++) length[i] = 0;
        for (uint32_t i = 0; i < (1u << PRE_TABLE_BITS); i++) {
            PressTables.preTable[i] = static_cast<uint16_t>(c);
            if (packed != nullptr) packed[i] = static_cast<uint16_t>(PackedEntry(c, 0));
        }
        return;
    }
    // A count field can say up to 31; the array holds 19.
    if (count > PRESS_PRE_SYMBOLS) PressRefuse(PRESS_ERR_PRE_COUNT);
    uint32_t i = 0;
    while (i < count) {
        uint32_t c = PressBits.bitBuffer >> 13;
        if (c == 7) {
            for (uint32_t mask = 1u << 12; (PressBits.bitBuffer & mask) != 0; mask >>= 1) c++;
        }
        PressFillBits(c < 7 ? 3 : static_cast<int32_t>(c - 3));
        length[i++] = static_cast<uint8_t>(c);
        if (static_cast<int32_t>(i) == special) {
            uint32_t zeros = PressGetBits(2);
            for (; zeros != 0; zeros--) length[i++] = 0;
        }
    }
    for (; i < nn; i++) length[i] = 0;
    RefuseEmptyCode(length, nn);
    PressBuildPackedTable(nn, length, PRE_TABLE_BITS, PressTables.preTable, packed);
}

void PressReadPreLengths(uint32_t nn, int32_t nbit, int32_t special) {
    ReadPreLengths(nn, nbit, special, nullptr);
}

static uint32_t ReadLengthsWide(uint32_t i, uint32_t count, uint8_t* length);

// The literal/length length list, coded with the pre-tree: 0 to 2 are runs of zeros, 3 to 18
// the lengths 1 to 16.
void PressReadCharLengths() {
    uint8_t* length = PressTables.literalLengths;
    uint32_t count = PressGetBits(LITERAL_COUNT_BITS);
    if (count == 0) {
        uint32_t c = PressGetBits(LITERAL_COUNT_BITS);
        if (c >= PRESS_LITERAL_SYMBOLS) PressRefuse(PRESS_ERR_SINGLE_SYMBOL);
        for (uint32_t i = 0; i < PRESS_LITERAL_SYMBOLS; i++) length[i] = 0;
        for (uint32_t i = 0; i < (1u << LITERAL_TABLE_BITS); i++) {
            PressTables.literalTable[i] = static_cast<uint16_t>(c);
            PackedLiterals[i] = static_cast<uint16_t>(PackedEntry(c, 0));
        }
        return;
    }
    if (count > PRESS_LITERAL_SYMBOLS) PressRefuse(PRESS_ERR_LITERAL_COUNT);
    uint32_t i = 0;
    while ((i = ReadLengthsWide(i, count, length)) < count) {
        // Near the edge of the input buffer or of the budget: one entry a byte at a time.
        uint32_t s = LookupPre();
        if (s <= 2) {
            uint32_t zeros = s == 0 ? 1 : s == 1 ? PressGetBits(4) + 3 : PressGetBits(9) + 20;
            // A run may pass count, but not the end of the array.
            if (zeros > PRESS_LITERAL_SYMBOLS - i) PressRefuse(PRESS_ERR_ZERO_RUN);
            for (; zeros != 0; zeros--) length[i++] = 0;
        } else {
            length[i++] = static_cast<uint8_t>(s - 2);
        }
    }
    for (; i < PRESS_LITERAL_SYMBOLS; i++) length[i] = 0;
    RefuseEmptyCode(length, PRESS_LITERAL_SYMBOLS);
    PressBuildPackedTable(PRESS_LITERAL_SYMBOLS, length, LITERAL_TABLE_BITS,
                          PressTables.literalTable, PackedLiterals);
}

// A position symbol p: offset 0 for p = 0, else 2^(p-1) plus p - 1 more bits.
static uint32_t DecodePositionOf(PressBitState& bits) {
    uint32_t p = PressLookupSymbolOf(bits, PressTables.preTable, PRE_TABLE_BITS,
                                     PRESS_POSITION_SYMBOLS, PressTables.preLengths);
    if (p == 0) return 0;
    return (1u << (p - 1)) + PressGetBitsOf(bits, static_cast<int32_t>(p - 1));
}

uint32_t PressDecodePosition() {
    return DecodePositionOf(PressBits);
}

void PressDecodeStart() {
    PressInitBits();
    PressDecoder.blockLeft = 0;
    PressDecoder.copyLeft = 0;
}

static void ReadBlockHeader() {
    PressDecoder.blockLeft = static_cast<int32_t>(PressGetBits(16));
    PressReadPreLengths(PRESS_PRE_SYMBOLS, PRE_COUNT_BITS, PRE_SPECIAL);
    PressReadCharLengths();
    ReadPreLengths(PRESS_POSITION_SYMBOLS, POSITION_COUNT_BITS, NO_SPECIAL, PackedPositions);
}

// A code longer than the table's index: the tree below the packed entry's node, walked by the
// bits under the index in the next 16 (bits); gives the symbol's packed entry.
[[gnu::noinline]] static uint32_t LongCodeEntry(uint32_t bits, uint32_t entry, uint32_t tableBits,
                                                uint32_t nchar, const uint8_t* lengths) {
    uint32_t mask = 1u << (15 - tableBits);
    do {
        entry = (bits & mask) != 0 ? PressTables.right[entry] : PressTables.left[entry];
        mask >>= 1;
    } while (entry >= nchar);
    return PackedEntry(entry, lengths[entry]);
}

// Copies the pending match to out[r...] until it ends or the chunk is full: a match that
// straddles two chunks, or overlaps its own output closely (the fast loop copies the rest).
// Bytes go one at a time in ascending order, so that an overlapping match repeats.
static uint32_t CopyMatch(uint32_t r, uint32_t count, uint8_t* out) {
    PressDecoderState& d = PressDecoder;
    if (d.copyLeft <= 0) return r;
    uint32_t take = static_cast<uint32_t>(d.copyLeft);
    if (take > count - r) take = count - r;
    // copyFrom is a window position; the byte it names lies 1 to 8192 bytes back.
    uint32_t back = ((r - d.copyFrom - 1) & PRESS_WINDOW_MASK) + 1;
    const uint8_t* in = out + r - back;
    for (uint32_t i = 0; i < take; i++) out[r + i] = in[i];
    d.copyFrom += take;
    d.copyLeft -= static_cast<int32_t>(take);
    return r + take;
}

// Copies 8 bytes, which may overlap the 8 before them.
[[gnu::always_inline]] static inline void CopyEight(uint8_t* out, const uint8_t* in) {
    uint64_t eight;
    memcpy(&eight, in, 8);
    memcpy(out, &eight, 8);
}

// Copies length (3 or more) bytes from a source 8 or more bytes back, 8 bytes at a time in
// ascending order, so that every byte read is final. The first 16 go whatever the length, without
// a branch (most matches are that short); so up to 13 bytes past out + length may change, into
// output not yet made or the chunk's slack.
[[gnu::always_inline]] static inline void CopyApart(uint8_t* out, const uint8_t* in,
                                                    uint32_t length) {
    CopyEight(out, in);
    CopyEight(out + 8, in + 8);
    for (uint32_t i = 16; i < length; i += 8) CopyEight(out + i, in + i);
}

// Copies length (3 or more) bytes from a source 1 to 7 bytes back (back), which repeat with that
// period: one at a time until a whole number of periods spans 8 bytes or more, then 8 at a time
// from that far back. The last 8 may pass out + length, as in CopyApart.
[[gnu::always_inline]] static inline void CopyRepeating(uint8_t* out, uint32_t back,
                                                        uint32_t length) {
    uint32_t period = back;
    while (period < 8) period += back;
    const uint8_t* in = out - back;
    uint32_t i = 0;
    for (; i < period && i < length; i++) out[i] = in[i];
    for (; i < length; i += 8) CopyEight(out + i, out + i - period);
}

// A code takes at most 16 + 16 + 12 bits: 6 bytes or less of input.
constexpr uint32_t MAX_CODE_BYTES = 6;

// How many codes the fast loop may decode before it looks again: no more than the block has left
// (none below 0, for a block size of 0), than the chunk has room for at a byte each, and than the
// input buffer holds ahead. A top-up reads a word from `next`, which lies at most a word beyond
// the first bit not yet used; that bit moves 6 bytes or less a code, and starts before `next`.
static uint32_t FastCodes(uint32_t blockLeft, uint32_t room, const uint8_t* next,
                          const uint8_t* stop) {
    ptrdiff_t ahead = stop - next - 2 * static_cast<ptrdiff_t>(sizeof(PressBitWord));
    if (ahead < static_cast<ptrdiff_t>(MAX_CODE_BYTES)) return 0;
    uint32_t codes = static_cast<uint32_t>(ahead) / MAX_CODE_BYTES;
    if (codes > room) codes = room;
    return codes < blockLeft ? codes : blockLeft;
}

// The match of the literal/length symbol c at r, whose offset is decoded; gives the new r.
[[gnu::always_inline]] static inline uint32_t CopyNewMatch(uint32_t r, uint32_t count, uint8_t* out,
                                                           uint32_t c, uint32_t offset) {
    uint32_t length = c - PRESS_MATCH_BASE;
    if (length <= count - r) {
        // The common match, inside this chunk: apart from its output, or repeating a few bytes.
        if (offset >= 7) {
            CopyApart(out + r, out + r - offset - 1, length);
        } else {
            CopyRepeating(out + r, offset + 1, length);
        }
        return r + length;
    }
    PressDecoder.copyLeft = static_cast<int32_t>(length);
    PressDecoder.copyFrom = r - offset - 1;
    return CopyMatch(r, count, out);
}

// The symbol of a packed entry that holds no tree node, its code consumed.
[[gnu::always_inline]] static inline uint32_t TakeEntry(PressBitWord& word, uint32_t& avail,
                                                        uint32_t entry) {
    uint32_t used = PackedLength(entry);
    word <<= used;
    avail -= used;
    return PackedSymbol(entry);
}

// A packed entry's symbol, its code consumed; a code longer than the table's index is walked
// down its tree first, with the next 16 bits.
[[gnu::always_inline]] static inline uint32_t TakeSymbol(PressBitWord& word, uint32_t& avail,
                                                         uint32_t entry, uint32_t tableBits,
                                                         uint32_t nchar, const uint8_t* lengths) {
    if ((entry & PACKED_TREE) != 0)
        entry = LongCodeEntry(static_cast<uint32_t>(word >> (WORD_BITS - 16)), entry & ~PACKED_TREE,
                              tableBits, nchar, lengths);
    return TakeEntry(word, avail, entry);
}

// The n extra bits of a position (0 to 12), consumed; the shift by one first keeps n = 0 in range.
[[gnu::always_inline]] static inline uint32_t TakeExtra(PressBitWord& word, uint32_t& avail,
                                                        uint32_t n) {
    uint32_t value = static_cast<uint32_t>((word >> 1) >> (WORD_BITS - 1 - n));
    word <<= n;
    avail -= n;
    return value;
}

// The entries of the literal/length length list from i on, until count lengths are set, through
// the word-wide reader while the input buffer holds a margin ahead; gives the new i. An entry
// takes a pre-tree code and its extra bits, 16 + 9 bits, within one top-up of a 64-bit word. In a
// 32-bit build, the loader's, this path would cost more bytes than it saves time: none there.
constexpr ptrdiff_t LENGTHS_MARGIN = 2 * sizeof(PressBitWord);

static uint32_t ReadLengthsWide(uint32_t i, uint32_t count, uint8_t* length) {
    if constexpr (WORD_BITS < 64) {
        return i;
    } else {
        PressWideBits bits = PressLoadWideBits();
        PressBitWord word = bits.word;
        uint32_t avail = bits.avail;
        const uint8_t* next = bits.next;
        const uint16_t* table = PressTables.preTable;
        const uint8_t* preLengths = PressTables.preLengths;
        while (i < count && bits.stop - next >= LENGTHS_MARGIN) {
            PressTopUpWide(word, avail, next);
            uint32_t s = table[word >> (WORD_BITS - PRE_TABLE_BITS)];
            if (s >= PRESS_PRE_SYMBOLS)
                s = PackedSymbol(LongCodeEntry(static_cast<uint32_t>(word >> (WORD_BITS - 16)), s,
                                               PRE_TABLE_BITS, PRESS_PRE_SYMBOLS, preLengths));
            uint32_t used = preLengths[s];
            word <<= used;
            avail -= used;
            if (s > 2) {
                length[i++] = static_cast<uint8_t>(s - 2);
                continue;
            }
            uint32_t zeros = s == 0   ? 1
                             : s == 1 ? TakeExtra(word, avail, 4) + 3
                                      : TakeExtra(word, avail, 9) + 20;
            // A run may pass count, but not the end of the array.
            if (zeros > PRESS_LITERAL_SYMBOLS - i) {
                bits.word = word;
                bits.avail = avail;
                bits.next = next;
                PressStoreWideBits(bits);
                PressRefuse(PRESS_ERR_ZERO_RUN);
            }
            for (; zeros != 0; zeros--) length[i++] = 0;
        }
        bits.word = word;
        bits.avail = avail;
        bits.next = next;
        PressStoreWideBits(bits);
        return i;
    }
}

// A position symbol's offset: 0 for p = 0, else 2^(p-1) plus p - 1 extra bits.
[[gnu::always_inline]] static inline uint32_t PositionOffset(uint32_t p, uint32_t extra) {
    return p == 0 ? 0 : (1u << (p - 1)) + extra;
}

// Decodes codes through the word-wide reader, its state in locals, while the block lasts, the
// chunk has room and the input buffer holds a margin ahead; gives the new r. The per-code checks
// of the byte-at-a-time path reduce to a count of codes, and the reader tops up without a branch.
// On the loader's 32-bit build, -Os keeps nearly every value of this loop on the stack (there a
// stack operand costs about the bytes of a register); -O2 keeps them in registers, for about 250
// bytes and 0.9x the loop's time. Alignment padding would cost bytes and buys nothing here.
#ifdef _WIN32
__attribute__((optimize("O2", "no-align-functions", "no-align-jumps", "no-align-loops",
                        "no-align-labels")))
#endif
static uint32_t
DecodeFast(uint32_t r, uint32_t count, uint8_t* out) {
    PressDecoderState& d = PressDecoder;
    PressWideBits bits = PressLoadWideBits();
    PressBitWord word = bits.word;
    uint32_t avail = bits.avail;
    const uint8_t* next = bits.next;
    const uint8_t* const stop = bits.stop;
    const uint8_t* literalLengths = PressTables.literalLengths;
    const uint8_t* positionLengths = PressTables.preLengths;
    uint32_t codes;
    while ((codes = FastCodes(static_cast<uint32_t>(d.blockLeft), count - r, next, stop)) != 0) {
        // A block size of 0 leaves blockLeft below 0 for the rest of the record.
        d.blockLeft = static_cast<int32_t>(static_cast<uint32_t>(d.blockLeft) - codes);
        if constexpr (WORD_BITS >= 64) {
            // After a top-up the word holds a whole code (16 + 16 + 12 bits), and 12 bits or more
            // are left after it: enough for the next code's table index, which is looked up
            // before the top-up so that the two overlap.
            PressTopUpWide(word, avail, next);
            uint32_t entry = PackedLiterals[word >> (WORD_BITS - LITERAL_TABLE_BITS)];
            do {
                uint32_t c = TakeSymbol(word, avail, entry, LITERAL_TABLE_BITS,
                                        PRESS_LITERAL_SYMBOLS, literalLengths);
                if (c <= 0xFF) {
                    out[r++] = static_cast<uint8_t>(c);
                    entry = PackedLiterals[word >> (WORD_BITS - LITERAL_TABLE_BITS)];
                    // 40 bits or more are left: two more literals of the table, of 12 bits or
                    // less each, go without a top-up and leave 16 for the next lookup.
                    for (uint32_t more = 0;
                         more < 2 && (entry & (PACKED_TREE | PACKED_MATCH)) == 0 && codes > 1;
                         more++) {
                        codes--;
                        out[r++] = static_cast<uint8_t>(TakeEntry(word, avail, entry));
                        entry = PackedLiterals[word >> (WORD_BITS - LITERAL_TABLE_BITS)];
                    }
                    PressTopUpWide(word, avail, next);
                    continue;
                }
                uint32_t p =
                    TakeSymbol(word, avail, PackedPositions[word >> (WORD_BITS - PRE_TABLE_BITS)],
                               PRE_TABLE_BITS, PRESS_POSITION_SYMBOLS, positionLengths);
                uint32_t offset = PositionOffset(p, TakeExtra(word, avail, p == 0 ? 0 : p - 1));
                entry = PackedLiterals[word >> (WORD_BITS - LITERAL_TABLE_BITS)];
                PressTopUpWide(word, avail, next);
                r = CopyNewMatch(r, count, out, c, offset);
                // The match took more than the byte of room counted for it: the codes it left
                // uncounted go back to the block.
                if (codes - 1 > count - r) {
                    d.blockLeft += static_cast<int32_t>(codes - 1 - (count - r));
                    codes = count - r + 1;
                }
            } while (--codes != 0);
        } else {
            // A 32-bit word holds 24 bits or more after a top-up: one before each part of a code,
            // and one at the end, so that 16 or more are ahead when the loop ends.
            do {
                PressTopUpWide(word, avail, next);
                uint32_t c = TakeSymbol(word, avail,
                                        PackedLiterals[word >> (WORD_BITS - LITERAL_TABLE_BITS)],
                                        LITERAL_TABLE_BITS, PRESS_LITERAL_SYMBOLS, literalLengths);
                if (c <= 0xFF) {
                    out[r++] = static_cast<uint8_t>(c);
                    // A literal of the table whose code is among the bits left goes without a
                    // top-up: the bits under its index beyond its code do not change its entry.
                    uint32_t entry = PackedLiterals[word >> (WORD_BITS - LITERAL_TABLE_BITS)];
                    if ((entry & (PACKED_TREE | PACKED_MATCH)) == 0 &&
                        PackedLength(entry) <= avail && codes > 1) {
                        codes--;
                        out[r++] = static_cast<uint8_t>(TakeEntry(word, avail, entry));
                    }
                    continue;
                }
                PressTopUpWide(word, avail, next);
                uint32_t p =
                    TakeSymbol(word, avail, PackedPositions[word >> (WORD_BITS - PRE_TABLE_BITS)],
                               PRE_TABLE_BITS, PRESS_POSITION_SYMBOLS, positionLengths);
                PressTopUpWide(word, avail, next);
                uint32_t offset = PositionOffset(p, TakeExtra(word, avail, p == 0 ? 0 : p - 1));
                r = CopyNewMatch(r, count, out, c, offset);
                if (codes - 1 > count - r) {
                    d.blockLeft += static_cast<int32_t>(codes - 1 - (count - r));
                    codes = count - r + 1;
                }
            } while (--codes != 0);
            if (avail < 16) PressTopUpWide(word, avail, next);
        }
    }
    bits.word = word;
    bits.avail = avail;
    bits.next = next;
    PressStoreWideBits(bits);
    return r;
}

// One code through the byte-at-a-time reader, which fetches across the edges of the input
// buffer and of the budget; gives the new r.
static uint32_t DecodeOne(uint32_t r, uint32_t count, uint8_t* out) {
    PressDecoderState& d = PressDecoder;
    // A block size of 0 leaves blockLeft below 0 for the rest of the record.
    d.blockLeft = static_cast<int32_t>(static_cast<uint32_t>(d.blockLeft) - 1);
    uint32_t c = PressLookupSymbol(PressTables.literalTable, LITERAL_TABLE_BITS,
                                   PRESS_LITERAL_SYMBOLS, PressTables.literalLengths);
    if (c <= 0xFF) {
        out[r] = static_cast<uint8_t>(c);
        return r + 1;
    }
    d.copyLeft = static_cast<int32_t>(c - PRESS_MATCH_BASE);
    d.copyFrom = r - PressDecodePosition() - 1;
    return CopyMatch(r, count, out);
}

void PressDecode(uint32_t count, uint8_t* window) {
    PressDecoderState& d = PressDecoder;
    // The chunk is made after a copy of the window; then it takes its place in the window.
    memcpy(ChunkLine, window, PRESS_WINDOW_SIZE);
    uint8_t* out = ChunkLine + PRESS_WINDOW_SIZE;
    uint32_t r = CopyMatch(0, count, out);
    while (r < count) {
        // A block's first code follows its header whatever its size says.
        if (d.blockLeft == 0) {
            ReadBlockHeader();
            r = DecodeOne(r, count, out);
            continue;
        }
        r = DecodeFast(r, count, out);
        if (r != count && d.blockLeft != 0) r = DecodeOne(r, count, out);
    }
    memcpy(window, out, count);
    d.copyFrom &= PRESS_WINDOW_MASK;
}

bool PressAbortRequested() {
    return false;
}

void PressIdle() {}

int32_t PressExpand() {
    PressDecodeStart();
    while (PressEngine.originalLeft > 0) {
        uint32_t n = static_cast<uint32_t>(PressEngine.originalLeft);
        if (n > CHUNK_SIZE) n = CHUNK_SIZE;
        PressDecode(n, PressEngine.window);
        if (PressAbortRequested()) return 1;
        // The error callback may return; then the same chunk is written again.
        while (EWriteFH(nullptr, 0, PressEngine.window, n, PressEngine.outputHandle, nullptr) !=
               0) {
            PressEngine.errorCallback(WRITE_FAILURE_TEXT);
        }
        if (PressEngine.idleFlag != 0) PressIdle();
        PressEngine.originalLeft -= static_cast<int32_t>(n);
    }
    return 0;
}
