// File operations over the real Win32 calls, run under Wine: what the shared cases of
// tests/native/runtime/files_test.cpp expect here, and the free-space queries of real drives.
#include "runtime/files.h"
#include "tests/native/runtime/files_test.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

namespace files_test {

const FileHandle CLOSED_HANDLE = 0x1234;

namespace {

// The system's text for an error code, as EGetOSErrorMsg gives it after the failed call.
std::string SystemText(DWORD code) {
    SetLastError(code);
    uint32_t found = 0;
    const char* text = EGetOSErrorMsg(&found);
    EXPECT_EQ(found, 1u) << code;
    std::string system = text != nullptr ? text : "";
    // The system's text ends in CR LF, which the death test reads back as a line break.
    EXPECT_TRUE(system.size() >= 2 && system.compare(system.size() - 2, 2, "\r\n") == 0) << system;
    if (system.size() >= 2) system.replace(system.size() - 2, 2, "\n");
    return system;
}

} // namespace

std::string MissingFileText() {
    return SystemText(ERROR_FILE_NOT_FOUND);
}

std::string ClosedHandleText() {
    return SystemText(ERROR_INVALID_HANDLE);
}

namespace {

TEST(Win32Disk, RealDriveReportsClampedFreeSpace) {
    uint32_t free = 0;
    ASSERT_EQ(EGetDiskFree(&free, 'c'), 0u);
    EXPECT_GT(free, 0u);
    EXPECT_LE(free, FREE_SPACE_MAX);
    EXPECT_EQ(EGetDiskFree(&free, '@'), 1u); // no such drive
}

TEST(Win32Disk, GetDiskFreeSpaceTakesTheRootsOfEveryForm) {
    // The roots that DiskRootOfPath gives for a drive, a prefixed drive and the current drive.
    for (const char* directory : {"c:\\windows\\", "\\\\?\\C:\\windows\\", "\\windows\\"}) {
        char root[DISK_ROOT_SIZE];
        ASSERT_TRUE(DiskRootOfPath(directory, root, sizeof root)) << directory;
        uint32_t free = 0;
        EXPECT_EQ(EGetDiskFreeOfRoot(&free, root), 0u) << root;
        EXPECT_GT(free, 0u) << root;
    }
    uint32_t free = 0;
    EXPECT_EQ(EGetDiskFreeOfRoot(&free, "\\\\no-such-ostrel-server\\share\\"), 1u);
    EXPECT_EQ(EGetDiskFreeOfRoot(&free, "\\:\\"), 1u); // what a share's TEMP once gave
}

} // namespace
} // namespace files_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    InstallStderrFatalHandler();
    return RUN_ALL_TESTS();
}
