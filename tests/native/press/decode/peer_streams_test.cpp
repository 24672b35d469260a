// Peers' streams: lh5 members that jlha wrote at test time (DLLs, text, bitmaps, an empty and
// highly repetitive files) decode byte for byte, natively and under Wine. The archives are
// named by members.txt in the folder that PRESS_PEER_DIR gives.
#include "tests/fixtures/checked_stream.h"
#include "tests/fixtures/lzh_reader.h"
#include "tests/native/press/decode/engine_fixture.h"

#include <cstdlib>
#include <fstream>

using namespace press_test;

namespace {

struct PeerStream {
    std::string name;
    fixtures::LzhMember member;
    Bytes original;
};

std::vector<PeerStream> LoadPeerStreams() {
    std::vector<PeerStream> streams;
    const char* dir = getenv("PRESS_PEER_DIR");
    if (dir == nullptr) return streams;
    std::ifstream list(std::string(dir) + "/members.txt");
    std::string name;
    while (std::getline(list, name)) {
        if (name.empty()) continue;
        PeerStream stream;
        stream.name = name;
        std::string base = std::string(dir) + "/" + name;
        if (!fixtures::ReadFirstLzhMemberFile(base + ".lzh", &stream.member)) {
            ADD_FAILURE() << "no archive for " << name;
            continue;
        }
        stream.original = ReadWholeFile(base);
        streams.push_back(std::move(stream));
    }
    return streams;
}

const std::vector<PeerStream>& PeerStreams() {
    static const std::vector<PeerStream> streams = LoadPeerStreams();
    return streams;
}

// jlha stores what lh5 cannot shrink as -lh0-; of those only the empty file is a valid stream.
bool IsLh5OrEmpty(const PeerStream& s) {
    return s.member.method == "-lh5-" || (s.member.method == "-lh0-" && s.original.empty());
}

size_t CheckBlocksOf(size_t dataBytes) {
    return (dataBytes + 4093) / 4094;
}

class PeerStreamTest : public PressEngineTest {
  protected:
    void SetUp() override {
        PressEngineTest::SetUp();
        if (getenv("PRESS_PEER_DIR") == nullptr) GTEST_SKIP() << "PRESS_PEER_DIR not set";
        ASSERT_FALSE(PeerStreams().empty());
    }
};

} // namespace

TEST_F(PeerStreamTest, TheSetHoldsFiveRealFilesOfAMegabyteOrMore) {
    int large = 0;
    for (const PeerStream& s : PeerStreams()) {
        EXPECT_TRUE(IsLh5OrEmpty(s)) << s.name << " " << s.member.method;
        EXPECT_EQ(s.member.originalSize, s.original.size()) << s.name;
        if (s.original.size() >= 1000000 && s.member.method == "-lh5-") large++;
    }
    EXPECT_GE(large, 5);
}

TEST_F(PeerStreamTest, PaddedStreamsDecodeByteForByte) {
    for (const PeerStream& s : PeerStreams()) {
        if (!IsLh5OrEmpty(s)) continue;
        Bytes packed = fixtures::MakeCheckedStream(s.member.data, 0);
        RunResult run = RunRecord(packed, static_cast<int32_t>(s.original.size()));
        EXPECT_EQ(run.result, 0) << s.name;
        EXPECT_EQ(run.originalLeft, 0) << s.name;
        EXPECT_TRUE(run.output == s.original) << s.name << ": output differs";
        if (s.original.empty()) continue;
        // The reader takes every data byte, the padding byte and one quiet -1: two past the
        // stream. The check bytes but one stay in the budget.
        size_t blocks = CheckBlocksOf(s.member.data.size() + 1);
        EXPECT_EQ(run.budgetLeft, static_cast<int32_t>(2 * blocks - 1)) << s.name;
    }
}

TEST_F(PeerStreamTest, UnpaddedStreamsAskTwoBytesPastTheEndAndAreReported) {
    for (const PeerStream& s : PeerStreams()) {
        if (s.member.method != "-lh5-") continue;
        Bytes packed = fixtures::MakeCheckedStream(s.member.data);
        EXPECT_PRESS_REPORT(RunRecord(packed, static_cast<int32_t>(s.original.size())),
                            PRESS_ERR_PAST_END)
            << s.name;
    }
}

TEST_F(PeerStreamTest, RawStreamsWithoutChecksDecodeWithinTheirBudget) {
    for (const PeerStream& s : PeerStreams()) {
        if (!IsLh5OrEmpty(s)) continue;
        RunResult run = RunRecord(s.member.data, static_cast<int32_t>(s.original.size()),
                                  [](PressRequest* r) { r->checkBlocks = 0; });
        EXPECT_EQ(run.result, 0) << s.name;
        EXPECT_TRUE(run.output == s.original) << s.name << ": output differs";
        EXPECT_EQ(run.budgetLeft, 0) << s.name;
    }
}

TEST_F(PeerStreamTest, RecordsBackToBackReadTheHandleForwardOnly) {
    // As the driver does: one handle, records one after another, no seeks between them.
    Bytes library;
    std::vector<const PeerStream*> records;
    std::vector<size_t> sizes;
    for (const PeerStream& s : PeerStreams()) {
        if (!IsLh5OrEmpty(s)) continue;
        Bytes packed = fixtures::MakeCheckedStream(s.member.data, 0);
        library.insert(library.end(), packed.begin(), packed.end());
        records.push_back(&s);
        sizes.push_back(packed.size());
    }
    InputFile input(library);
    uint32_t position = 0;
    for (size_t i = 0; i < records.size(); i++) {
        OutputFile output;
        PressRequest run =
            RunRequest(input.handle(), output.handle(), static_cast<int32_t>(sizes[i]),
                       static_cast<int32_t>(records[i]->original.size()));
        EXPECT_EQ(PressControl(run), 0) << records[i]->name;
        position += static_cast<uint32_t>(sizes[i]);
        EXPECT_EQ(PlatformSeekFile(input.handle(), 0, 1), position) << records[i]->name;
        EXPECT_TRUE(output.contents() == records[i]->original) << records[i]->name;
    }
}
