// The table builder: exact contents, completeness, over-long lengths, over-subscription, and
// codes longer than the table's index.
#include "press/decode/huffman_table.h"
#include "tests/native/press/decode/engine_fixture.h"

#include <vector>

using namespace press_test;

using HuffmanTableTest = PressEngineTest;

TEST_F(HuffmanTableTest, BuildsCanonicalEntries) {
    const uint8_t lengths[] = {1, 2, 3, 3};
    uint16_t* table = PressTables.preTable;
    PressBuildTable(4, lengths, 8, table);
    for (uint32_t i = 0; i < 256; i++) {
        uint16_t expected = i < 128 ? 0 : i < 192 ? 1 : i < 224 ? 2 : 3;
        ASSERT_EQ(table[i], expected) << "entry " << i;
    }
}

TEST_F(HuffmanTableTest, ShortCodesFillTheTableAndCreateNoNode) {
    const uint8_t lengths[] = {2, 2, 2, 2};
    PressTables.left[4] = PressTables.right[4] = 0xBEEF;
    PressBuildTable(4, lengths, 8, PressTables.preTable);
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(PressTables.preTable[i], i / 64);
    EXPECT_EQ(PressTables.left[4], 0xBEEF);
    EXPECT_EQ(PressTables.right[4], 0xBEEF);
}

TEST_F(HuffmanTableTest, AllLengthsZeroLeavesTheTableAsItWas) {
    const uint8_t lengths[19] = {};
    for (uint32_t i = 0; i < 256; i++) PressTables.preTable[i] = static_cast<uint16_t>(i + 7);
    PressBuildTable(19, lengths, 8, PressTables.preTable);
    for (uint32_t i = 0; i < 256; i++) ASSERT_EQ(PressTables.preTable[i], i + 7);
}

TEST_F(HuffmanTableTest, AThirteenBitCodeTakesOneTreeStep) {
    // Lengths 1 to 12 for symbols 0 to 11, then two codes of 13 bits: 1111 1111 1111 0 and ...1.
    std::vector<uint8_t> lengths(PRESS_LITERAL_SYMBOLS, 0);
    for (uint32_t s = 0; s < 12; s++) lengths[s] = static_cast<uint8_t>(s + 1);
    lengths[12] = lengths[13] = 13;
    PressBuildTable(PRESS_LITERAL_SYMBOLS, lengths.data(), 12, PressTables.literalTable);
    uint16_t node = PressTables.literalTable[0xFFF];
    ASSERT_GE(node, PRESS_LITERAL_SYMBOLS);
    EXPECT_EQ(PressTables.left[node], 12);
    EXPECT_EQ(PressTables.right[node], 13);

    OpenInput(NO_FILE, 0, false); // a budget of 0: lookups shift in zeros
    for (auto [bits, symbol] :
         {std::pair{0xFFF0u, 12u}, {0xFFF8u, 13u}, {0xFFE0u, 11u}, {0x0000u, 0u}, {0xC000u, 2u}}) {
        PressBits.bitBuffer = static_cast<uint16_t>(bits);
        PressBits.bitCount = 0;
        PressBits.byteBits = 0;
        EXPECT_EQ(
            PressLookupSymbol(PressTables.literalTable, 12, PRESS_LITERAL_SYMBOLS, lengths.data()),
            symbol)
            << std::hex << bits;
        uint32_t consumed = lengths[symbol];
        EXPECT_EQ(PressBits.bitBuffer, static_cast<uint16_t>(bits << consumed)) << std::hex << bits;
    }
}

TEST_F(HuffmanTableTest, LengthsThatLeaveCodeSpaceUnusedAreReported) {
    const uint8_t lengths[] = {1, 2};
    EXPECT_PRESS_REPORT(PressBuildTable(2, lengths, 8, PressTables.preTable), PRESS_ERR_INCOMPLETE);
}

TEST_F(HuffmanTableTest, ALengthAboveSixteenIsReported) {
    const uint8_t lengths[] = {1, 1, 17};
    EXPECT_PRESS_REPORT(PressBuildTable(3, lengths, 8, PressTables.preTable), PRESS_ERR_LENGTH);
}

TEST_F(HuffmanTableTest, OversubscribedLengthsThatWrapToZeroAreRefused) {
    // Each sums to a multiple of 65536 above it, and each would fill past a table or the links.
    struct Case {
        std::vector<uint8_t> lengths;
        uint32_t tableBits;
    };
    std::vector<Case> cases = {
        {{1, 1, 1, 1}, 8},                // 131072, past the 256 entries
        {{1, 1, 2, 2, 2, 2}, 8},          // 131072 with two lengths
        {{1, 1, 1, 1, 1, 1}, 8},          // 196608
        {std::vector<uint8_t>(19, 0), 8}, // filled below: 131072 with long codes
        {std::vector<uint8_t>(PRESS_LITERAL_SYMBOLS, 8), 12}, // 510 * 256 + 2 * 256 = 131072
    };
    cases[3].lengths = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    cases[4].lengths[0] = cases[4].lengths[1] = 7;
    for (const Case& c : cases) {
        uint16_t* table = c.tableBits == 8 ? PressTables.preTable : PressTables.literalTable;
        EXPECT_PRESS_REPORT(PressBuildTable(static_cast<uint32_t>(c.lengths.size()),
                                            c.lengths.data(), c.tableBits, table),
                            PRESS_ERR_OVERSUBSCRIBED)
            << c.lengths.size() << " lengths";
    }
}
