// Block decoding through whole runs and direct PressDecode calls: matches, blocks, one-symbol
// codes, chunking of the output and the write-failure loop.
#include "press/decode/decode.h"
#include "press/decode/huffman_table.h"
#include "tests/fixtures/checked_stream.h"
#include "tests/native/press/decode/engine_fixture.h"
#include "tests/native/press/decode/stream_builder.h"
#include "tests/support/test_data.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fcntl.h>
#include <thread>

using namespace press_test;

namespace {

using Matches = std::vector<std::pair<uint32_t, uint32_t>>; // length, distance

// Literals and matches, and the bytes they stand for after a zero-filled window.
struct Script {
    FullBlock block;
    BitWriter bits;
    Bytes expected;
    Bytes history = Bytes(PRESS_WINDOW_SIZE, 0); // what a match before the record's start reads

    void Literal(uint8_t byte) {
        block.PutLiteral(&bits, byte);
        expected.push_back(byte);
    }
    void Literals(const Bytes& bytes) {
        for (uint8_t byte : bytes) Literal(byte);
    }
    void Match(uint32_t length, uint32_t distance) {
        block.PutMatch(&bits, length, distance);
        for (uint32_t i = 0; i < length; i++) {
            int64_t from = static_cast<int64_t>(expected.size()) - distance - 1;
            expected.push_back(from >= 0 ? expected[from] : history[PRESS_WINDOW_SIZE + from]);
        }
    }
    // One block of the literals, then the matches.
    void LiteralsThenMatches(const Bytes& literals, const Matches& matches) {
        block.PutHeader(&bits, static_cast<uint32_t>(literals.size() + matches.size()));
        Literals(literals);
        for (auto [length, distance] : matches) Match(length, distance);
    }
    // The checked record, with two spare bytes so that the reader's look-ahead stays inside it.
    Bytes Packed() const {
        Bytes raw = bits.bytes();
        raw.push_back(0);
        raw.push_back(0);
        return fixtures::MakeCheckedStream(raw);
    }
};

} // namespace

using DecodeTest = PressEngineTest;

TEST_F(DecodeTest, AMatchOfLengthTenAtOffsetZeroRepeatsTheLastByte) {
    Script s;
    s.block.PutHeader(&s.bits, 4);
    s.Literals({'x', 'y', 'A'});
    s.Match(10, 0);
    RunResult run = RunRecord(s.Packed(), 13);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, Bytes({'x', 'y', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'}));
    EXPECT_EQ(run.originalLeft, 0);
}

TEST_F(DecodeTest, MatchesOfEveryLengthAndDistanceClass) {
    Script s;
    Matches matches;
    for (uint32_t p = 0; p < 14; p++) {
        uint32_t distance = p == 0 ? 0 : (1u << (p - 1)) + (p > 1 ? 1 : 0);
        matches.push_back({3 + p * 19, distance});
        matches.push_back({256, p == 0 ? 0 : (2u << (p - 1)) - 1}); // the top of each class
    }
    s.LiteralsThenMatches(Noise(9000, 7), matches);
    RunResult run = RunRecord(s.Packed(), static_cast<int32_t>(s.expected.size()));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, s.expected);
}

TEST_F(DecodeTest, MatchesAFewBytesBackRepeatThemAtEveryLength) {
    Script s;
    Bytes seed = Noise(64, 9);
    Matches matches;
    for (uint32_t distance = 0; distance < 8; distance++)
        for (uint32_t length : {3, 5, 7, 8, 9, 14, 15, 16, 17, 31, 64, 256})
            matches.push_back({length, distance});
    s.block.PutHeader(&s.bits, static_cast<uint32_t>(9 * matches.size()));
    for (auto [length, distance] : matches) {
        s.Literals(Bytes(seed.begin(), seed.begin() + 8)); // a fresh period for each
        s.Match(length, distance);
        std::rotate(seed.begin(), seed.begin() + 1, seed.end());
    }
    RunResult run = RunRecord(s.Packed(), static_cast<int32_t>(s.expected.size()));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, s.expected);
}

TEST_F(DecodeTest, AMatchStraddlesTwoDecodeCalls) {
    Script s;
    Bytes head = Noise(8189, 3);
    s.block.PutHeader(&s.bits, static_cast<uint32_t>(head.size() + 2));
    s.Literals(head);
    s.Match(10, 99); // 3 bytes into this chunk, 7 into the next
    s.Literal('!');
    Bytes packed = s.Packed();
    InputFile input(packed);
    OpenInput(input.handle(), static_cast<int32_t>(packed.size()), true);
    uint8_t* window = PressEngine.window;
    PressDecodeStart();
    PressDecode(PRESS_WINDOW_SIZE, window);
    EXPECT_EQ(Bytes(window, window + PRESS_WINDOW_SIZE),
              Bytes(s.expected.begin(), s.expected.begin() + 8192));
    EXPECT_EQ(PressDecoder.copyLeft, 7);
    EXPECT_LT(PressDecoder.copyFrom, PRESS_WINDOW_SIZE);
    PressDecode(8, window);
    EXPECT_EQ(Bytes(window, window + 8), Bytes(s.expected.begin() + 8192, s.expected.end()));
}

TEST_F(DecodeTest, MatchesReachBackAcrossTheStartOfTheChunk) {
    // Each source begins in the chunk before and runs into the one being made; the distances
    // below 8 and below the length overlap their own output.
    Script s;
    s.LiteralsThenMatches(Noise(8192 - 3, 5),
                          {{20, 9}, {5, 2}, {30, 40}, {8, 7}, {3, 70}, {256, 8191}, {17, 15}});
    RunResult run = RunRecord(s.Packed(), static_cast<int32_t>(s.expected.size()));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, s.expected);
}

TEST_F(DecodeTest, ABlockSizeOfZeroKeepsItsTablesForTheRestOfTheRecord) {
    Script s;
    s.block.PutHeader(&s.bits, 0);
    Bytes text = Noise(70000, 11); // far past 65535 codes: no second header is read
    s.Literals(text);
    s.Match(200, 5000);
    RunResult run = RunRecord(s.Packed(), static_cast<int32_t>(s.expected.size()));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, s.expected);
}

// The hot loop reads its bits a word at a time, but a run must end as the byte-at-a-time reader
// ends it: exactly the bytes that show the 16 bits after the last code taken from the budget,
// wherever the stream ends against the byte, the word and the 4094-byte block.
TEST_F(DecodeTest, ARunTakesOnlyTheBytesThatShowSixteenBitsPastItsLastCode) {
    for (size_t literals : {1, 2, 3, 5, 8, 13, 4000, 4093, 4094, 4095, 4096, 4103, 9000}) {
        Script s;
        s.block.PutHeader(&s.bits, static_cast<uint32_t>(literals + 1));
        s.Literals(Noise(literals, static_cast<uint32_t>(literals)));
        s.Match(3 + literals % 7, 0);
        Bytes packed = s.Packed();
        RunResult run = RunRecord(packed, static_cast<int32_t>(s.expected.size()));
        ASSERT_EQ(run.output, s.expected) << literals;
        int32_t fetched = static_cast<int32_t>((s.bits.bitCount() + 16 + 7) / 8);
        EXPECT_EQ(run.budgetLeft, static_cast<int32_t>(packed.size()) - fetched) << literals;
    }
}

TEST_F(DecodeTest, BlocksFollowEachOtherWithTheirOwnTables) {
    Script s;
    s.block.PutHeader(&s.bits, 3);
    s.Literals({'a', 'b', 'c'});
    // Second block: the literal/length code by a one-symbol pre-tree (every length 8, so codes
    // are the bytes themselves) and a one-symbol position code.
    s.bits.Put(2, 16);
    PutSingle(&s.bits, 5, 10);
    s.bits.Put(256, 9);
    PutSingle(&s.bits, 4, 0);
    for (uint8_t byte : {'x', 'y'}) s.bits.Put(byte, 8);
    s.expected.insert(s.expected.end(), {'x', 'y'});
    s.block.PutHeader(&s.bits, 1);
    s.Match(4, 1);
    RunResult run = RunRecord(s.Packed(), static_cast<int32_t>(s.expected.size()));
    EXPECT_EQ(run.output, Bytes({'a', 'b', 'c', 'x', 'y', 'x', 'y', 'x', 'y'}));
}

TEST_F(DecodeTest, AOneSymbolLiteralCodeCostsNoBits) {
    BitWriter bits;
    bits.Put(0, 16); // block size 0: one header for the whole record
    PutSingle(&bits, 5, 0);
    PutSingle(&bits, 9, 'Z');
    PutSingle(&bits, 4, 0);
    Bytes raw = bits.bytes();
    raw.resize(raw.size() + 2);
    RunResult run = RunRecord(fixtures::MakeCheckedStream(raw), 100000);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, Bytes(100000, 'Z'));
    EXPECT_EQ(run.originalLeft, 0);
    EXPECT_EQ(run.budgetLeft, 2); // every data byte fetched, the check bytes are left
}

// The last position symbol, 13, is a valid one-symbol code: its matches cost the length code
// and 12 extra bits. (14 and 15 are refused with the corrupt length lists below.)
TEST_F(DecodeTest, AOneSymbolPositionCodeOfTheLastSymbolDecodes) {
    FullBlock block;
    BitWriter bits;
    bits.Put(2 + 64, 16);
    PutPreLengths(&bits, block.preTree.lengths, 5, 3);
    PutCharLengths(&bits, block.literals.lengths, block.preTree);
    PutSingle(&bits, 4, 13);
    Bytes expected;
    for (int i = 0; i < 64; i++) {
        block.PutLiteral(&bits, static_cast<uint8_t>('A' + i % 26));
        expected.push_back(static_cast<uint8_t>('A' + i % 26));
    }
    // Two matches of 5 bytes from 4096 + 3 + 1 back: the window's zeros before the record.
    for (int i = 0; i < 2; i++) {
        block.literals.Put(&bits, 5 + 253);
        bits.Put(3, 12);
        expected.insert(expected.end(), 5, 0);
    }
    Bytes raw = bits.bytes();
    raw.resize(raw.size() + 2);
    RunResult run =
        RunRecord(fixtures::MakeCheckedStream(raw), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, expected);
}

TEST_F(DecodeTest, APositionCountOfFifteenStoresALengthTheTableIgnores) {
    Script s;
    std::vector<uint8_t> positions = s.block.positions.lengths;
    positions.push_back(5);
    s.bits.Put(2, 16);
    PutPreLengths(&s.bits, s.block.preTree.lengths, 5, 3);
    PutCharLengths(&s.bits, s.block.literals.lengths, s.block.preTree);
    PutPreLengths(&s.bits, positions, 4, -1);
    s.Literal('q');
    s.Match(20, 4100); // position symbol 13
    RunResult run = RunRecord(s.Packed(), static_cast<int32_t>(s.expected.size()));
    EXPECT_EQ(run.output, s.expected);
    EXPECT_EQ(PressTables.preLengths[14], 5);
}

TEST_F(DecodeTest, MatchesBeforeTheRecordReadZerosThenThePreviousRecord) {
    Script first;
    first.block.PutHeader(&first.bits, 2);
    first.Literal('k');
    first.Match(5, 3); // two bytes before the start
    RunResult one = RunRecord(first.Packed(), 6);
    EXPECT_EQ(one.output, Bytes({'k', 0, 0, 0, 'k', 0}));

    // The window is not cleared between records: the first one still sits at 0 to 5.
    Script second;
    second.history = one.output;
    second.history.resize(PRESS_WINDOW_SIZE, 0);
    second.block.PutHeader(&second.bits, 1);
    second.Match(6, PRESS_WINDOW_SIZE - 1);
    RunResult two = RunRecord(second.Packed(), 6);
    EXPECT_EQ(two.output, second.expected);
    EXPECT_EQ(two.output, one.output);
}

TEST_F(DecodeTest, AnOriginalSizeOfZeroWritesNothingButStartsTheReader) {
    Script s;
    s.block.PutHeader(&s.bits, 1);
    s.Literal('a');
    Bytes packed = s.Packed();
    RunResult run = RunRecord(packed, 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(run.budgetLeft, static_cast<int32_t>(packed.size()) - 2);
}

TEST_F(DecodeTest, OutputGoesOutInChunksOf8192) {
    BitWriter bits;
    bits.Put(0, 16);
    PutSingle(&bits, 5, 0);
    PutSingle(&bits, 9, 0x5A);
    PutSingle(&bits, 4, 0);
    Bytes raw = bits.bytes();
    raw.resize(raw.size() + 2);
    InputFile input(fixtures::MakeCheckedStream(raw));
    // A sequenced-packet socket keeps each write apart.
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets), 0);
    std::vector<size_t> writes;
    std::thread reader([&] {
        std::vector<char> message(65536);
        ssize_t got;
        while ((got = recv(sockets[1], message.data(), message.size(), 0)) > 0) {
            writes.push_back(static_cast<size_t>(got));
        }
    });
    PressRequest request =
        RunRequest(input.handle(), sockets[0], static_cast<int32_t>(raw.size() + 2), 568320);
    EXPECT_EQ(PressControl(request), 0);
    close(sockets[0]);
    reader.join();
    close(sockets[1]);
    ASSERT_EQ(writes.size(), 70u);
    for (size_t i = 0; i < 69; i++) ASSERT_EQ(writes[i], 8192u) << i;
    EXPECT_EQ(writes[69], 3072u);
}

namespace {
int failedWrites = 0;
int writableCopy = -1;
FileHandle failingHandle = NO_FILE;
std::string lastErrorText;

void RepairAfterThreeFailures(const char* text) {
    lastErrorText = text;
    if (++failedWrites == 3) dup2(writableCopy, static_cast<int>(failingHandle));
}
} // namespace

TEST_F(DecodeTest, AFailedWriteIsReportedAndTheSameChunkWrittenAgain) {
    Script s;
    s.block.PutHeader(&s.bits, 0);
    s.Literals(Noise(20000, 5));
    std::string path = TempPath("write");
    WriteWholeFile(path, {});
    writableCopy = open(path.c_str(), O_WRONLY);
    failingHandle = open(path.c_str(), O_RDONLY); // writes fail until the callback repairs it
    failedWrites = 0;
    InputFile input(s.Packed());
    PressRequest request =
        RunRequest(input.handle(), failingHandle, static_cast<int32_t>(s.Packed().size()), 20000);
    request.errorCallback = RepairAfterThreeFailures;
    EXPECT_EQ(PressControl(request), 0);
    EXPECT_EQ(failedWrites, 3);
    EXPECT_EQ(lastErrorText, "An error occured while attempting to decompress an output file.");
    close(failingHandle);
    close(writableCopy);
    EXPECT_EQ(ReadWholeFile(path), s.expected);
    remove(path.c_str());
}

TEST_F(DecodeTest, AFailedWriteWithTheDefaultCallbackEndsTheRun) {
    Script s;
    s.block.PutHeader(&s.bits, 1);
    s.Literal('a');
    InputFile input(s.Packed());
    std::string path = TempPath("readonly");
    WriteWholeFile(path, {});
    FileHandle readOnly = open(path.c_str(), O_RDONLY);
    PressRequest request =
        RunRequest(input.handle(), readOnly, static_cast<int32_t>(s.Packed().size()), 1);
    EXPECT_EXIT(PressControl(request), ::testing::ExitedWithCode(1), GenericFatalPattern());
    close(readOnly);
    remove(path.c_str());
}

TEST_F(DecodeTest, CorruptLengthListsAreRefused) {
    struct Case {
        const char* what;
        void (*write)(BitWriter*, const FullBlock&);
        int32_t number;
    };
    const Case cases[] = {
        {"pre-tree count 20",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             w->Put(20, 5);
         },
         PRESS_ERR_PRE_COUNT},
        {"pre-tree count 31",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             w->Put(31, 5);
         },
         PRESS_ERR_PRE_COUNT},
        {"pre-tree single symbol 19",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutSingle(w, 5, 19);
         },
         PRESS_ERR_SINGLE_SYMBOL},
        {"position single symbol 14",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutSingle(w, 5, 0);
             PutSingle(w, 9, 'a');
             PutSingle(w, 4, 14);
         },
         PRESS_ERR_SINGLE_SYMBOL},
        {"position single symbol 15",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutSingle(w, 5, 0);
             PutSingle(w, 9, 'a');
             PutSingle(w, 4, 15);
         },
         PRESS_ERR_SINGLE_SYMBOL},
        {"literal count 511",
         [](BitWriter* w, const FullBlock& b) {
             w->Put(1, 16);
             PutPreLengths(w, b.preTree.lengths, 5, 3);
             w->Put(511, 9);
         },
         PRESS_ERR_LITERAL_COUNT},
        {"literal single symbol 510",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutSingle(w, 5, 0);
             PutSingle(w, 9, 510);
         },
         PRESS_ERR_SINGLE_SYMBOL},
        {"zero run to entry 1030",
         [](BitWriter* w, const FullBlock&) {
             // Pre-tree: symbols 2 (a long zero run) and 3 (length 1), one bit each.
             w->Put(1, 16);
             PutPreLengths(w, {0, 0, 1, 1}, 5, 3);
             w->Put(510, 9);
             for (int i = 0; i < 2; i++) {
                 w->Put(0, 1); // symbol 2
                 w->Put(511, 9);
             }
         },
         PRESS_ERR_ZERO_RUN},
        {"zero run just past entry 510",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutPreLengths(w, {0, 0, 1, 1}, 5, 3);
             w->Put(2, 9);
             w->Put(1, 1); // symbol 3: length 1 at entry 0
             w->Put(0, 1); // symbol 2: 510 zeros from entry 1
             w->Put(490, 9);
         },
         PRESS_ERR_ZERO_RUN},
        // A list of lengths that are all 0 would leave lookups to what an earlier code left.
        {"pre-tree lengths all 0",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutPreLengths(w, {0, 0, 0, 0}, 5, 3);
         },
         PRESS_ERR_INCOMPLETE},
        {"literal lengths all 0",
         [](BitWriter* w, const FullBlock&) {
             w->Put(1, 16);
             PutPreLengths(w, {1, 1}, 5, 3);
             w->Put(5, 9);
             w->Put(0, 5); // symbol 0 five times: one zero length each
         },
         PRESS_ERR_INCOMPLETE},
        {"position lengths all 0",
         [](BitWriter* w, const FullBlock& b) {
             w->Put(1, 16);
             PutPreLengths(w, b.preTree.lengths, 5, 3);
             PutCharLengths(w, b.literals.lengths, b.preTree);
             PutPreLengths(w, {0, 0, 0}, 4, -1);
         },
         PRESS_ERR_INCOMPLETE},
        {"over-subscribed literal lengths",
         [](BitWriter* w, const FullBlock&) {
             // Pre-tree with one symbol, 3: every literal length is 1, 510 * 32768 bits of space.
             w->Put(1, 16);
             PutSingle(w, 5, 3);
             w->Put(4, 9);
         },
         PRESS_ERR_OVERSUBSCRIBED},
    };
    for (const Case& c : cases) {
        BitWriter bits;
        c.write(&bits, FullBlock());
        Bytes raw = bits.bytes();
        raw.resize(raw.size() + 64);
        Bytes packed = fixtures::MakeCheckedStream(raw);
        EXPECT_PRESS_REPORT(RunRecord(packed, 100), c.number) << c.what;
    }
}
