// The library readers over the real Win32 file calls and free-space query, run under Wine. The
// header and search tests of the native program run here too (they are compiled in beside).
#include "library/prescan.h"
#include "runtime/fatal.h"
#include "runtime/files.h"
#include "tests/native/library/library_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

using fixtures::Bytes;
using librarytest::TempLibrary;

namespace {

Bytes ImageWithTotal(uint32_t first, uint32_t second) {
    Bytes image(2000, 0x90);
    fixtures::RecordSpec a = fixtures::StoredRecord("A.TXT", Bytes(100, 'a'));
    a.originalSize = first;
    fixtures::RecordSpec b = fixtures::StoredRecord("B.TXT", Bytes(10, 'b'));
    b.originalSize = second;
    fixtures::AppendRecords(image, {a, b});
    return image;
}

} // namespace

TEST(PrescanWin32, SmallLibraryPassesOnTheRealDrive) {
    uint32_t freeBytes = 0;
    ASSERT_EQ(EGetDiskFree(&freeBytes, 'c'), 0u);
    ASSERT_GT(freeBytes, 200000u);
    TempLibrary file(ImageWithTotal(100, 10));
    LibraryScan scan;
    EXPECT_EQ(PrescanLibrary(file.handle(), "C:\\SETUP.EXE", 2000, FILE_COUNT_UNKNOWN,
                             "c:\\windows\\temp\\", &scan),
              PRESCAN_OK);
    EXPECT_EQ(scan.count, 2u);
    EXPECT_EQ(PrescanLibrary(file.handle(), "C:\\SETUP.EXE", 2000, 2, "C:\\", &scan), PRESCAN_OK);
}

TEST(PrescanWin32, MoreThan4GiBFailsWithTheTrueFigure) {
    // The free figure depends on the host; \d+ stands for it.
    std::string pattern = "^";
    pattern.append(
        Literal(std::string(FATAL_CAPTION) + "\n" + ERROR_PREFIX + "Drive c: only has "));
    pattern.append("\\d+");
    pattern.append(Literal("K bytes free.  At least 8388607K bytes are needed.\n"));
    pattern.append("$");
    EXPECT_EXIT(
        {
            TempLibrary file(ImageWithTotal(0xFFFFFFFF, 0xFFFFFFFF));
            LibraryScan scan;
            PrescanLibrary(file.handle(), "C:\\SETUP.EXE", 2000, FILE_COUNT_UNKNOWN, "c:\\", &scan);
        },
        ::testing::ExitedWithCode(1), pattern);
}

TEST(PrescanWin32, ADriveThatDoesNotAnswerHasNoRoom) {
    // No drive Q: the query fails, the free bytes stay 0, and even a total of 0 fails.
    EXPECT_EXIT(
        {
            TempLibrary file(ImageWithTotal(0, 0));
            LibraryScan scan;
            PrescanLibrary(file.handle(), "C:\\SETUP.EXE", 2000, 0, "q:\\temp\\", &scan);
        },
        ::testing::ExitedWithCode(1),
        librarytest::PrefixedFatalPattern(
            "Drive q: only has 0K bytes free.  At least 0K bytes are needed."));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    InstallStderrFatalHandler();
    return RUN_ALL_TESTS();
}
