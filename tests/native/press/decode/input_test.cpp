// The input layer: block check and strip over whole reads, the end-of-input phases, further
// pieces, and the refusal of input it cannot strip.
#include "library/crc16.h"
#include "press/decode/input.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/native/press/decode/engine_fixture.h"
#include "tests/support/test_data.h"

#include <cstdlib>

using namespace press_test;

namespace {

// Reads count bytes through PressReadByte, counting the reads of the handle.
Bytes ReadBytes(size_t count, int* reads) {
    Bytes bytes;
    for (size_t i = 0; i < count; i++) {
        int32_t byte = PressReadByte();
        if (byte < 0) break;
        if (PressInput.pos == 1) ++*reads; // a refill hands out its first byte
        bytes.push_back(static_cast<uint8_t>(byte));
    }
    return bytes;
}

// The block check's CRC one bit at a time, as the format defines it.
uint16_t BitwiseCrc16(uint16_t crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; i++) {
        crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; bit++)
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

[[noreturn]] void ExitSeven(const char*) {
    _Exit(7);
}

} // namespace

using InputTest = PressEngineTest;

// Blocks are checked eight bytes per step; every length, alignment and start value must give
// what the bit-by-bit definition gives.
TEST(BlockCrc, EightBytesPerStepGiveTheBitwiseResult) {
    Bytes data = Noise(4096 + 16, 99);
    for (uint16_t start : {uint16_t(0xFFFF), uint16_t(0), uint16_t(0x8408)}) {
        for (size_t offset = 0; offset < 8; offset++) {
            for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 4094, 4096}) {
                uint16_t crc = start;
                Crc16Update(&crc, data.data() + offset, static_cast<uint32_t>(length));
                EXPECT_EQ(crc, BitwiseCrc16(start, data.data() + offset, length))
                    << start << " " << offset << " " << length;
            }
        }
    }
}

TEST_F(InputTest, ARecordOf199962PackedBytesTakes49ReadsAndYields199864DataBytes) {
    Bytes data = Noise(199864, 1);
    Bytes packed = fixtures::MakeCheckedStream(data);
    ASSERT_EQ(packed.size(), 199962u);
    InputFile input(packed);
    OpenInput(input.handle(), static_cast<int32_t>(packed.size()), true);
    int reads = 0;
    EXPECT_EQ(ReadBytes(data.size(), &reads), data);
    EXPECT_EQ(reads, 49);
    EXPECT_EQ(PressReadByte(), -1); // quietly, once
    EXPECT_PRESS_REPORT(PressReadByte(), PRESS_ERR_PAST_END);
}

TEST_F(InputTest, WithoutChecksTheBytesPassAsTheyAre) {
    Bytes data = Noise(10000, 2);
    InputFile input(data);
    OpenInput(input.handle(), static_cast<int32_t>(data.size()), false);
    int reads = 0;
    EXPECT_EQ(ReadBytes(data.size(), &reads), data);
    EXPECT_EQ(reads, 3);
}

class WideInputTest : public PressEngineTest {
  protected:
    void SetUp() override { PressControl(SetupRequest(PRESS_SETUP | PRESS_EXPAND, 50)); }
};

TEST_F(WideInputTest, AReadOf5000RawBytesIsCheckedAs4096And904) {
    ASSERT_EQ(PressEngine.inputBufferSize, 28672u);
    Bytes data = Noise(4996, 3);
    Bytes packed = fixtures::MakeCheckedStream(data);
    ASSERT_EQ(packed.size(), 5000u);
    {
        InputFile input(packed);
        OpenInput(input.handle(), 5000, true);
        int reads = 0;
        EXPECT_EQ(ReadBytes(data.size(), &reads), data);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(PressInput.limit, 4996u);
        PressInputClose();
    }
    // Damage in the second block only: it is checked on its own.
    packed[4500] ^= 0x10;
    InputFile damaged(packed);
    EXPECT_PRESS_REPORT(
        {
            PlatformSeekFile(damaged.handle(), 0, 0); // children share the file position
            OpenInput(damaged.handle(), 5000, true, true, ExitSeven);
            PressReadByte();
        },
        PRESS_ERR_CHECK_FATAL);
    // Not fatal by the flag, but every numbered report ends the run; the callback never runs.
    EXPECT_PRESS_REPORT(
        {
            PlatformSeekFile(damaged.handle(), 0, 0);
            OpenInput(damaged.handle(), 5000, true, false, ExitSeven);
            PressReadByte();
        },
        PRESS_ERR_CHECK);
}

TEST_F(InputTest, ALastReadOfTwoBytesPassesOnlyAsFFFF) {
    Bytes data = Noise(4094, 4);
    Bytes packed = fixtures::MakeCheckedStream(data);
    packed.push_back(0xFF);
    packed.push_back(0xFF);
    {
        InputFile input(packed);
        OpenInput(input.handle(), static_cast<int32_t>(packed.size()), true);
        int reads = 0;
        EXPECT_EQ(ReadBytes(data.size(), &reads), data);
        EXPECT_EQ(PressReadByte(), 0xFF); // the first check byte of the empty block
        EXPECT_EQ(PressInput.limit, 0u);
        EXPECT_EQ(PressReadByte(), -1);
        PressInputClose();
    }
    packed.back() = 0xFE;
    InputFile input(packed);
    EXPECT_PRESS_REPORT(
        {
            OpenInput(input.handle(), static_cast<int32_t>(packed.size()), true);
            int reads = 0;
            ReadBytes(data.size() + 1, &reads);
        },
        PRESS_ERR_CHECK_FATAL);
}

TEST_F(InputTest, ALastBlockOfOneByteIsRefused) {
    // 4096 k + 1 packed bytes: a last block too short for its check bytes.
    for (size_t blocks : {0u, 1u, 3u}) {
        Bytes packed = fixtures::MakeCheckedStream(Noise(blocks * 4094, 5));
        packed.push_back(0x42);
        InputFile input(packed);
        EXPECT_PRESS_REPORT(
            {
                OpenInput(input.handle(), static_cast<int32_t>(packed.size()), true);
                int reads = 0;
                ReadBytes(packed.size(), &reads);
            },
            PRESS_ERR_ONE_BYTE_BLOCK)
            << blocks << " blocks";
    }
}

TEST_F(InputTest, AShortReadIsReported) {
    Bytes packed = fixtures::MakeCheckedStream(Noise(100, 6));
    InputFile input(packed);
    EXPECT_PRESS_REPORT(
        {
            OpenInput(input.handle(), static_cast<int32_t>(packed.size()) + 10, true);
            PressReadByte();
        },
        PRESS_ERR_SHORT_READ);
}

TEST_F(InputTest, OpeningTwiceIsReportedAndClosingAClosedLayerChangesNothing) {
    EXPECT_EQ(PressInputClose(), 1u);
    EXPECT_EQ(PressInput.handle, NO_FILE);
    InputFile input({1, 2, 3});
    OpenInput(input.handle(), 3, false);
    EXPECT_TRUE(PressInput.open);
    EXPECT_PRESS_REPORT(OpenInput(input.handle(), 3, false), PRESS_ERR_REOPEN);
    EXPECT_EQ(PressInputClose(), 0u);
    EXPECT_FALSE(PressInput.open);
    EXPECT_EQ(PressInput.buffer, nullptr);
}

namespace {
FileHandle pieceHandle = NO_FILE;
std::vector<int32_t> pieceSizes;
int32_t pieceExact = 1;
int pieceCalls = 0;

void NextPiece(FileHandle* handle, int32_t* packedSize, int32_t* originalSize, int32_t* exactSize) {
    EXPECT_EQ(*originalSize, 0);
    EXPECT_EQ(*exactSize, 0);
    *handle = pieceHandle;
    *packedSize = pieceCalls < static_cast<int>(pieceSizes.size()) ? pieceSizes[pieceCalls] : 0;
    *exactSize = pieceExact;
    pieceCalls++;
}

void OpenPieces(FileHandle handle, int32_t firstSize) {
    PressEngine.bitBudget = firstSize + 4097;
    PressInputOpen(handle, PressEngine.inputBuffer, PressEngine.inputBufferSize, firstSize + 4097,
                   firstSize, nullptr, nullptr, NextPiece, 1, 1, nullptr);
}
} // namespace

TEST_F(InputTest, FurtherPiecesComeFromNextPieceEachInItsOwnBlocks) {
    Bytes first = Noise(2 * 4094, 7);
    Bytes second = Noise(5000, 8);
    Bytes packed = fixtures::MakeCheckedStream(first);
    Bytes secondPacked = fixtures::MakeCheckedStream(second);
    packed.insert(packed.end(), secondPacked.begin(), secondPacked.end());
    InputFile input(packed);
    pieceHandle = input.handle();
    pieceSizes = {static_cast<int32_t>(secondPacked.size())};
    pieceCalls = 0;
    for (int32_t exact : {1, 0}) {
        pieceExact = exact;
        pieceCalls = 0;
        PlatformSeekFile(input.handle(), 0, 0);
        OpenPieces(input.handle(), 8192);
        int reads = 0;
        Bytes expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_EQ(ReadBytes(expected.size(), &reads), expected);
        EXPECT_EQ(pieceCalls, 1);
        EXPECT_EQ(reads, 4);
        // A piece of known size resets the budget to it; one of open extent gives slack.
        int32_t size = static_cast<int32_t>(secondPacked.size());
        EXPECT_EQ(PressEngine.bitBudget, exact ? size : 4096 + size + 200) << exact;
        PressInputClose();
    }
}

TEST_F(InputTest, APieceOfSizeZeroIsRefused) {
    Bytes packed = fixtures::MakeCheckedStream(Noise(4094, 9));
    InputFile input(packed);
    pieceHandle = input.handle();
    pieceSizes = {0};
    pieceCalls = 0;
    EXPECT_PRESS_REPORT(
        {
            OpenPieces(input.handle(), 4096);
            int reads = 0;
            ReadBytes(8000, &reads);
        },
        PRESS_ERR_EMPTY_PIECE);
}
