// The fatal entry points and the wsprintf-style formatter they use.
#include "platform/platform.h"
#include "runtime/fatal.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string PREFIX = "Ostrel Error: Unable to complete the installation process.  ";
const std::string GENERIC = "Fatal error in Ostrel: Unable to complete installation";

TEST(FatalDeathTest, OneBoxThenStatusOne) {
    EXPECT_EXIT(FatalError("%sCould not find name of the currently executing file.", ERROR_PREFIX),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error",
                            PREFIX + "Could not find name of the currently executing file."));
    EXPECT_EXIT(FatalErrorText("FIND"), testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", "FIND"));
    EXPECT_EXIT(FatalErrorText("100% %s sure"), testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", "100% %s sure"));
}

TEST(FatalDeathTest, NumberedErrorsShowTheGenericText) {
    for (int32_t number : {500, 505, 2451, 41390}) {
        EXPECT_EXIT(FatalErrorCode(number, FATAL_LIST_END), testing::ExitedWithCode(1),
                    FatalOutput("Ostrel Error", GENERIC))
            << number;
    }
    EXPECT_EXIT(DefaultEngineCallback("An error occured while attempting to decompress an output "
                                      "file."),
                testing::ExitedWithCode(1), FatalOutput("Ostrel Error", GENERIC));
}

std::string Formatted(const char* format, ...) {
    char buffer[FATAL_MESSAGE_CHARS + 1];
    va_list args;
    va_start(args, format);
    FormatFatalMessage(buffer, format, args);
    va_end(args);
    return buffer;
}

TEST(FatalMessage, LongMessagesAreCutAtTheEndWithAMark) {
    std::string fits(FATAL_MESSAGE_CHARS, 'a');
    EXPECT_EQ(Formatted("%s", fits.c_str()), fits);
    std::string longer = Formatted("%s%s", ERROR_PREFIX, std::string(1500, 'b').c_str());
    EXPECT_EQ(longer.size(), FATAL_MESSAGE_CHARS);
    EXPECT_EQ(longer.substr(0, PREFIX.size()), PREFIX);
    EXPECT_EQ(longer.substr(longer.size() - 4), "b...");
}

std::string Format(uint32_t size, const char* format, ...) {
    std::string buffer(size, '\x7f');
    va_list args;
    va_start(args, format);
    uint32_t length = PlatformFormatV(buffer.data(), size, format, args);
    va_end(args);
    EXPECT_EQ(buffer[length], 0);
    return buffer.substr(0, length);
}

TEST(Formatter, FollowsTheWindowsDirectives) {
    EXPECT_EQ(Format(100, "%lu files, %u, %d", 4000000000u, 7u, -12), "4000000000 files, 7, -12");
    EXPECT_EQ(Format(100, "Drive %c: %s", 'c', "ok"), "Drive c: ok");
    EXPECT_EQ(Format(100, "[%5d][%-4s][%05u][%x][%X]", 42, "ab", 7u, 255u, 255u),
              "[   42][ab  ][00007][ff][FF]");
    EXPECT_EQ(Format(100, "100%% %q"), "100% %q");
    EXPECT_EQ(Format(6, "%s", "abcdefgh"), "abcde");
    EXPECT_EQ(Format(5000, "%s", std::string(3000, 'x').c_str()).size(), 1024u);
}

} // namespace
