// The bit reader over the input layer: 16 bits ahead, the budget, and bytes past the end.
#include "press/decode/bit_reader.h"
#include "tests/native/press/decode/engine_fixture.h"

using namespace press_test;

using BitReaderTest = PressEngineTest;

TEST_F(BitReaderTest, ShowsSixteenBitsAheadAndFetchesAByteAtATime) {
    InputFile input({0x12, 0x34, 0x56, 0x78});
    OpenInput(input.handle(), 4, false);
    PressInitBits();
    EXPECT_EQ(PressBits.bitBuffer, 0x1234);
    EXPECT_EQ(PressBits.bitCount, 0);
    EXPECT_EQ(PressEngine.bitBudget, 2);
    EXPECT_EQ(PressGetBits(4), 0x1u);
    EXPECT_EQ(PressBits.bitBuffer, 0x2345);
    EXPECT_EQ(PressBits.bitCount, 4);
    EXPECT_EQ(PressGetBits(12), 0x234u);
    EXPECT_EQ(PressBits.bitBuffer, 0x5678);
    EXPECT_EQ(PressEngine.bitBudget, 0);
    EXPECT_EQ(PressGetBits(0), 0u);
    EXPECT_EQ(PressGetBits(16), 0x5678u);
}

TEST_F(BitReaderTest, ABudgetOfZeroFeedsZerosWithoutReading) {
    // No handle at all: any read would be a fatal short read.
    OpenInput(NO_FILE, 0, false);
    PressInitBits();
    EXPECT_EQ(PressBits.bitBuffer, 0);
    for (int n : {1, 7, 16, 9, 16}) EXPECT_EQ(PressGetBits(n), 0u) << n;
    EXPECT_EQ(PressInput.pos, 0u);
    EXPECT_FALSE(PressInput.endSeen);
}

TEST_F(BitReaderTest, AFetchPastTheEndGivesOnesAndTheSecondIsReported) {
    InputFile input({0xAB});
    OpenInput(input.handle(), 1, false);
    PressEngine.bitBudget = 10;
    PressInitBits();
    EXPECT_EQ(PressBits.bitBuffer, 0xABFF);
    EXPECT_TRUE(PressInput.endSeen);
    EXPECT_PRESS_REPORT(PressGetBits(8), PRESS_ERR_PAST_END);
}
