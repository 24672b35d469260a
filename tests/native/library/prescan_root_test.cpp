// The free-space check of the pre-scan for a TEMP directory without a drive letter: a share's
// root is asked for and named, the drive forms keep their message.
#include "library/prescan.h"
#include "tests/native/library/library_test_support.h"

#include <gtest/gtest.h>

using librarytest::InjectedFreeSpace;
using librarytest::PrefixedFatalPattern;
using librarytest::TempLibrary;

namespace {

constexpr uint32_t LOADER_BYTES = 100;

// A 5000-byte stored record behind a stand-in loader: 4K needed.
fixtures::Bytes OneRecord() {
    fixtures::Bytes image(LOADER_BYTES, 0x90);
    fixtures::AppendRecords(image, {fixtures::StoredRecord("A.TXT", fixtures::Bytes(5000, 7))});
    return image;
}

struct RootCase {
    const char* directory;
    const char* rootAsked; // "" when nothing is asked
    const char* drive;     // as the message names it
};

const RootCase ROOT_CASES[] = {
    {"\\\\server\\share\\tmp\\", "\\\\server\\share\\", "\\\\server\\share\\"},
    {"\\\\?\\UNC\\server\\share\\", "\\\\server\\share\\", "\\\\server\\share\\"},
    {"\\\\?\\c:\\temp\\", "C:\\", "c:"},
    {"\\TEMP\\", "\\", "\\"},
    {"\\\\server\\", "", "\\\\server\\"}, // no share: nothing to ask, nothing free
};

} // namespace

TEST(PrescanLibrary, AsksForTheRootOfAShareOrPrefixedDrive) {
    for (const RootCase& c : ROOT_CASES) {
        if (c.rootAsked[0] == '\0') continue;
        SCOPED_TRACE(c.directory);
        TempLibrary file(OneRecord());
        InjectedFreeSpace space(5001);
        LibraryScan scan;
        PrescanLibrary(file.handle(), "SETUP.EXE", LOADER_BYTES, FILE_COUNT_UNKNOWN, c.directory,
                       &scan);
        EXPECT_EQ(InjectedFreeSpace::LastRootAsked(), c.rootAsked);
    }
}

using PrescanRootDeathTest = ::testing::Test;

TEST(PrescanRootDeathTest, NamesTheShareWhereTheDriveWouldStand) {
    for (const RootCase& c : ROOT_CASES) {
        SCOPED_TRACE(c.directory);
        const char* freeK = c.rootAsked[0] == '\0' ? "0" : "4";
        EXPECT_EXIT(
            {
                TempLibrary file(OneRecord());
                InjectedFreeSpace space(5000);
                LibraryScan scan;
                PrescanLibrary(file.handle(), "SETUP.EXE", LOADER_BYTES, FILE_COUNT_UNKNOWN,
                               c.directory, &scan);
            },
            ::testing::ExitedWithCode(1),
            PrefixedFatalPattern(std::string("Drive ") + c.drive + " only has " + freeK +
                                 "K bytes free.  At least 4K bytes are needed."));
    }
}
