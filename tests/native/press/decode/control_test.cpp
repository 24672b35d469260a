// PressControl: the request checks, setup and teardown, runs and what they hand back, and the
// recovery point that abandons a run.
#include "press/decode/control.h"
#include "press/decode/decode.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/native/press/decode/engine_fixture.h"
#include "tests/native/press/decode/stream_builder.h"

#include "runtime/memory.h"

#include <cstdlib>

using namespace press_test;

namespace {

// A record of n copies of byte: one block whose literal code has a single symbol.
Bytes RepeatedByteRecord(uint8_t byte) {
    BitWriter bits;
    bits.Put(0, 16);
    PutSingle(&bits, 5, 0);
    PutSingle(&bits, 9, byte);
    PutSingle(&bits, 4, 0);
    Bytes raw = bits.bytes();
    raw.resize(raw.size() + 2);
    return fixtures::MakeCheckedStream(raw);
}

} // namespace

class ControlTest : public ::testing::Test {
  protected:
    void TearDown() override { PressControl(TeardownRequest()); }
};

TEST_F(ControlTest, SetupMapsLevelsToBufferSizes) {
    for (auto [level, size] : {std::pair{0, 4096u}, {50, 28672u}, {100, 28672u}, {200, 61440u}}) {
        PressControl(SetupRequest(PRESS_SETUP | PRESS_EXPAND | PRESS_BUFFER2, level));
        EXPECT_EQ(PressEngine.inputBufferSize, size) << level;
        EXPECT_EQ(PressEngine.buffer2Size, size) << level;
        EXPECT_NE(PressEngine.inputBuffer, nullptr);
        EXPECT_NE(PressEngine.buffer2, nullptr);
        EXPECT_NE(PressEngine.window, nullptr);
        PressControl(TeardownRequest());
        EXPECT_EQ(PressEngine.window, nullptr);
        EXPECT_EQ(PressTables.left, nullptr);
        EXPECT_EQ(PressEngine.errorCallback, nullptr);
    }
}

TEST_F(ControlTest, ASecondSetupLeavesTheTablesInPlace) {
    EXPECT_EQ(PressControl(SetupRequest()), 0);
    uint16_t* left = PressTables.left;
    uint16_t* literalTable = PressTables.literalTable;
    EXPECT_EQ(PressControl(SetupRequest()), 0);
    EXPECT_EQ(PressTables.left, left);
    EXPECT_EQ(PressTables.literalTable, literalTable);
}

TEST_F(ControlTest, TeardownWithNothingSetUpDoesNothing) {
    EXPECT_EQ(PressControl(TeardownRequest()), 0);
    // A setup without either buffer leaves teardown nothing to do, window and tables included.
    EXPECT_EQ(PressControl(SetupRequest(PRESS_SETUP)), 0);
    uint8_t* window = PressEngine.window;
    EXPECT_EQ(PressControl(TeardownRequest()), 0);
    EXPECT_EQ(PressEngine.window, window);
    EXPECT_NE(PressTables.left, nullptr);
    __EMemFree(&PressEngine.window);
    PressFreeTables();
}

TEST_F(ControlTest, RequestChecksAreReported) {
    InputFile input({0});
    OutputFile output;
    PressRequest run = RunRequest(input.handle(), output.handle(), 1, 1);
    EXPECT_PRESS_REPORT(PressControl(run), PRESS_ERR_NO_BUFFER);
    EXPECT_PRESS_REPORT(PressControl(SetupRequest(PRESS_SETUP | PRESS_EXPAND, 7)), PRESS_ERR_LEVEL);

    PressControl(SetupRequest());
    PressRequest buffer2 = run;
    buffer2.flags = PRESS_BUFFER2;
    EXPECT_PRESS_REPORT(PressControl(buffer2), PRESS_ERR_NO_BUFFER);
    for (FileHandle bad : {FileHandle{0}, NO_FILE}) {
        PressRequest noInput = run;
        noInput.inputHandle = bad;
        EXPECT_PRESS_REPORT(PressControl(noInput), PRESS_ERR_NO_INPUT) << bad;
        PressRequest noOutput = run;
        noOutput.outputHandle = bad;
        EXPECT_PRESS_REPORT(PressControl(noOutput), PRESS_ERR_NO_OUTPUT) << bad;
    }
    PressRequest nothing = run;
    nothing.flags = 0;
    EXPECT_PRESS_REPORT(PressControl(nothing), PRESS_ERR_NOTHING_ASKED);
}

TEST_F(ControlTest, ARunForBufferTwoOnlyChecksHandlesAndDoesNothing) {
    PressControl(SetupRequest(PRESS_SETUP | PRESS_EXPAND | PRESS_BUFFER2, 0));
    InputFile input({1, 2, 3});
    PressRequest run = RunRequest(input.handle(), NO_FILE, 3, 3);
    run.flags = PRESS_BUFFER2;
    run.outputSink = 1; // passes the output check without a handle
    int32_t budget = -5;
    run.budgetLeftOut = &budget;
    EXPECT_EQ(PressControl(run), 0);
    EXPECT_EQ(PlatformSeekFile(input.handle(), 0, 1), 0u); // nothing read
    EXPECT_EQ(budget, -5);
}

TEST_F(ControlTest, ACompleteRunHandsBackTheBudgetAndNoBytesLeft) {
    PressControl(SetupRequest());
    Bytes packed = RepeatedByteRecord('r');
    InputFile input(packed);
    OutputFile output;
    int32_t budget = -1;
    int32_t left = -1;
    PressRequest run =
        RunRequest(input.handle(), output.handle(), static_cast<int32_t>(packed.size()), 50000);
    run.budgetLeftOut = &budget;
    run.originalLeftOut = &left;
    EXPECT_EQ(PressControl(run), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(budget, 2); // the two check bytes that the reader never sees
    EXPECT_EQ(output.contents(), Bytes(50000, 'r'));
    EXPECT_EQ(PlatformSeekFile(input.handle(), 0, 1), packed.size()); // read to the record's end
    EXPECT_FALSE(PressInput.open);
}

TEST_F(ControlTest, AnEmptyRecordReadsAndWritesNothing) {
    PressControl(SetupRequest());
    InputFile input({});
    OutputFile output;
    int32_t budget = -1;
    PressRequest run = RunRequest(input.handle(), output.handle(), 0, 0);
    run.budgetLeftOut = &budget;
    EXPECT_EQ(PressControl(run), 0);
    EXPECT_EQ(budget, 0);
    EXPECT_TRUE(output.contents().empty());
}

namespace {
FileHandle givenHandle = NO_FILE;
int32_t givenPacked = 0;
int32_t givenOriginal = 0;

void GivePiece(FileHandle* handle, int32_t* packedSize, int32_t* originalSize, int32_t* exactSize) {
    *handle = givenHandle;
    *packedSize = givenPacked;
    *originalSize = givenOriginal;
    *exactSize = 1;
}

void AbandonOnFurtherPiece(FileHandle*, int32_t*, int32_t*, int32_t*) {
    PressAbandonRun(PressInput.recovery);
}
} // namespace

TEST_F(ControlTest, NextPieceSuppliesTheHandleAndSizesOfARun) {
    PressControl(SetupRequest());
    Bytes packed = RepeatedByteRecord('n');
    InputFile input(packed);
    OutputFile output;
    PressRequest run = RunRequest(NO_FILE, output.handle(), 0, 0);
    run.exactSize = 0; // written by nextPiece
    run.nextPiece = GivePiece;
    givenHandle = 0;
    EXPECT_EQ(PressControl(run), 1); // handle 0: nothing opened, nothing written
    EXPECT_FALSE(PressInput.open);
    EXPECT_TRUE(output.contents().empty());

    givenHandle = input.handle();
    givenPacked = static_cast<int32_t>(packed.size());
    givenOriginal = 3000;
    EXPECT_EQ(PressControl(run), 0);
    EXPECT_EQ(output.contents(), Bytes(3000, 'n'));
}

TEST_F(ControlTest, AnAbandonedRunReturnsOneAndLeavesTheEngineUsable) {
    PressControl(SetupRequest());
    Bytes packed = RepeatedByteRecord('a');
    {
        // Open-ended: after the first piece the layer asks for another, which abandons.
        InputFile input(packed);
        OutputFile output;
        int32_t left = -1;
        PressRequest run = RunRequest(input.handle(), output.handle(), 3, 10000);
        run.exactSize = 0;
        run.nextPiece = AbandonOnFurtherPiece;
        run.checkBlocks = 0;
        run.originalLeftOut = &left;
        EXPECT_EQ(PressControl(run), 1);
        EXPECT_EQ(left, 10000);
        EXPECT_FALSE(PressInput.open);
        EXPECT_EQ(PressInput.recovery, nullptr);
    }
    InputFile input(packed);
    OutputFile output;
    EXPECT_EQ(PressControl(RunRequest(input.handle(), output.handle(),
                                      static_cast<int32_t>(packed.size()), 10)),
              0);
    EXPECT_EQ(output.contents(), Bytes(10, 'a'));
}

TEST_F(ControlTest, ARunWithoutCheckBlocksAndAnExactBudgetStopsBeforeTheEnd) {
    PressControl(SetupRequest());
    BitWriter bits;
    FullBlock block;
    block.PutHeader(&bits, 3);
    for (uint8_t byte : {'e', 'n', 'd'}) block.PutLiteral(&bits, byte);
    Bytes raw = bits.bytes(); // no spare bytes: the budget ends the fetching
    InputFile input(raw);
    OutputFile output;
    PressRequest run =
        RunRequest(input.handle(), output.handle(), static_cast<int32_t>(raw.size()), 3);
    run.checkBlocks = 0;
    EXPECT_EQ(PressControl(run), 0);
    EXPECT_EQ(output.contents(), Bytes({'e', 'n', 'd'}));
}

namespace {
size_t countedBytes = 0;
void* CountingCalloc(size_t count, size_t size) {
    countedBytes += count * size;
    return calloc(count, size);
}
} // namespace

TEST_F(ControlTest, MemoryIsTakenAtSetupOnlyWhateverTheRecordsSize) {
    MemorySetRawAllocator(CountingCalloc);
    countedBytes = 0;
    PressControl(SetupRequest());
    // Window, input buffer and the six tables; the rest is the allocator's registry.
    const size_t engineBytes = 8192 + 4096 + 2 * 2038 + 510 + 19 + 8192 + 512;
    EXPECT_GE(countedBytes, engineBytes);
    EXPECT_LT(countedBytes, engineBytes + 1024);
    countedBytes = 0;
    Bytes packed = RepeatedByteRecord('m');
    InputFile input(packed);
    OutputFile output;
    EXPECT_EQ(PressControl(RunRequest(input.handle(), output.handle(),
                                      static_cast<int32_t>(packed.size()), 1000000)),
              0);
    EXPECT_EQ(countedBytes, 0u);
    MemorySetRawAllocator(nullptr);
}
