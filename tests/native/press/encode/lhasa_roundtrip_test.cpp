// Every level's streams on the edge cases and on real files, expanded by lhasa from a minimal
// level-0 archive: the independent check that we write the lh5 format.
#include "tests/native/press/encode/encoder_support.h"

#include <gtest/gtest.h>

namespace encoder_tests {
namespace {

constexpr PressLevel LEVELS[] = {PressLevel::Fast, PressLevel::Normal, PressLevel::Best};

void ExpectLhasaGivesBack(const InputCase& input) {
    for (PressLevel level : LEVELS) {
        SCOPED_TRACE(std::string(input.name) + " at " + LevelName(level));
        const Bytes& raw = CompressedCase(input, level);
        const std::optional<Bytes> expanded = LhasaExpand(raw, input.data);
        ASSERT_TRUE(expanded.has_value()) << "lhasa refused the stream";
        EXPECT_TRUE(*expanded == input.data) << "lhasa gave other bytes";
    }
}

TEST(LhasaRoundTrip, EdgeCases) {
    for (const InputCase& input : EdgeCases()) ExpectLhasaGivesBack(input);
}

TEST(LhasaRoundTrip, RealFiles) {
    const std::vector<InputCase> cases = RealFileCases();
    if (cases.empty()) GTEST_SKIP() << "no Wine DLLs or licence texts on this machine";
    for (const InputCase& input : cases) ExpectLhasaGivesBack(input);
}

} // namespace
} // namespace encoder_tests
