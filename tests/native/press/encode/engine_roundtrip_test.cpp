// Every level's checked streams expanded by our own engine through PressControl, as the loader
// runs it: byte-exact output, and all packedSize bytes read. Also the end-of-stream edge: the
// padding byte is what keeps the engine's read-ahead from its second ask past the data.
#include "platform/platform.h"
#include "press/decode/control.h"
#include "tests/native/press/encode/encoder_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace encoder_tests {
namespace {

struct EngineRun {
    int32_t result = -1;
    int32_t originalLeft = -1;
    uint32_t inputPosition = 0;
    Bytes output;
};

// Setup, one run and teardown exactly as the driver makes them.
EngineRun EngineExpand(const Bytes& checked, uint32_t originalSize) {
    const TempFolder folder("encoder-engine");
    EngineRun run;
    const std::string inPath = folder.File("in.bin");
    const std::string outPath = folder.File("out.bin");
    {
        std::ofstream out(inPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(checked.data()),
                  static_cast<std::streamsize>(checked.size()));
    }
    FileHandle in = PlatformOpenFile(inPath.c_str(), ACCESS_READ, false);
    FileHandle out = PlatformOpenFile(outPath.c_str(), ACCESS_READWRITE, true);
    PressControl(PressSetupRequest());
    PressRequest request =
        PressRecordRequest(in, out, static_cast<uint32_t>(checked.size()), originalSize);
    request.originalLeftOut = &run.originalLeft;
    run.result = PressControl(request);
    PressControl(PressTeardownRequest());
    run.inputPosition = PlatformSeekFile(in, 0, 1);
    PlatformCloseFile(in);
    PlatformCloseFile(out);
    std::ifstream result(outPath, std::ios::binary);
    run.output = Bytes(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
    return run;
}

constexpr PressLevel LEVELS[] = {PressLevel::Fast, PressLevel::Normal, PressLevel::Best};

void ExpectEngineGivesBack(const InputCase& input) {
    for (PressLevel level : LEVELS) {
        SCOPED_TRACE(std::string(input.name) + " at " + LevelName(level));
        const Bytes checked = Checked(CompressedCase(input, level));
        const EngineRun run = EngineExpand(checked, static_cast<uint32_t>(input.data.size()));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.originalLeft, 0);
        EXPECT_EQ(run.inputPosition, checked.size()) << "the run must read every packed byte";
        EXPECT_TRUE(run.output == input.data) << "the engine gave other bytes";
    }
}

TEST(EngineRoundTrip, EdgeCases) {
    for (const InputCase& input : EdgeCases()) ExpectEngineGivesBack(input);
}

TEST(EngineRoundTrip, RealFiles) {
    const std::vector<InputCase> cases = RealFileCases();
    if (cases.empty()) GTEST_SKIP() << "no Wine DLLs or licence texts on this machine";
    for (const InputCase& input : cases) ExpectEngineGivesBack(input);
}

// Without the padding byte a stream ends as standard LHA encoders end theirs: lhasa takes it,
// but the engine's second ask past the data ends the run.
TEST(EngineRoundTripDeathTest, StreamWithoutThePaddingByteEndsTheRun) {
    for (const InputCase& input : EdgeCases()) {
        if (input.name != "words_8193" && input.name != "one_byte") continue;
        SCOPED_TRACE(input.name);
        Bytes raw = CompressedCase(input, PressLevel::Normal);
        raw.pop_back();
        const std::optional<Bytes> lhasa = LhasaExpand(raw, input.data);
        ASSERT_TRUE(lhasa.has_value());
        EXPECT_TRUE(*lhasa == input.data);
        const Bytes checked = Checked(raw);
        EXPECT_EXIT(EngineExpand(checked, static_cast<uint32_t>(input.data.size())),
                    testing::ExitedWithCode(1),
                    "Fatal error in Ostrel: Unable to complete installation");
    }
}

} // namespace
} // namespace encoder_tests
