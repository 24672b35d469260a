// File operations over the posix layer: what the shared cases of files_test.cpp expect here,
// the free space of an injected geometry and the error texts that come from errno.
#include "runtime/files.h"
#include "tests/native/runtime/files_test.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace files_test {

const FileHandle CLOSED_HANDLE = 1000;

std::string MissingFileText() {
    return "No such file or directory";
}

std::string ClosedHandleText() {
    return "Bad file descriptor";
}

namespace {

// The free-space cases: only the posix layer takes an injected geometry.
struct Geometry {
    uint32_t sectors, bytes, clusters, expected;
};
Geometry answer;
bool Answer(const char*, DiskGeometry* geometry) {
    *geometry = {answer.sectors, answer.bytes, answer.clusters, 0};
    return true;
}

TEST(FreeSpace, ClampsOneStepEarlyAtTheEdge) {
    const Geometry cases[] = {
        {8, 512, 1000, 4096000},       {64, 512, 65535, 2147450880},  {64, 512, 65537, 2147483647},
        {1, 512, 4194303, 2147483647}, {1, 512, 4194302, 2147482624},
    };
    PlatformSetDiskGeometryHook(Answer);
    for (const Geometry& c : cases) {
        EXPECT_EQ(ClampFreeBytes(c.sectors, c.bytes, c.clusters), c.expected);
        answer = c;
        uint32_t free = 0;
        EXPECT_EQ(EGetDiskFree(&free, 'c'), 0u);
        EXPECT_EQ(free, c.expected);
    }
    PlatformSetDiskGeometryHook(nullptr);
    uint32_t free = 0;
    EXPECT_EQ(EGetDiskFree(&free, 'C'), 0u); // the real file system
    EXPECT_GT(free, 0u);
}

TEST_F(Files, WriteFailureHintsAtFreeSpace) {
    std::string path = Write("ro", "x");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_BINARY, 0, "open"), 0u); // read only
    EXPECT_EQ(EWriteFH(nullptr, 0, "abcde", 5, file, nullptr), 1u);
    answer = {1, 1, 3, 3};
    PlatformSetDiskGeometryHook(Answer);
    EXPECT_EXIT(EWriteFH(nullptr, 2, "abcde", 5, file, "Write failed. "),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", "Write failed. Drive C: only has 3 bytes free, and "
                                            "this installation program must write 5 bytes to "
                                            "continue."));
    PlatformSetDiskGeometryHook(nullptr);
    ECloseFH(&file, path.c_str(), nullptr);
}

TEST(OsMessage, LastErrorText) {
    errno = ENOENT;
    uint32_t found = 0;
    const char* text = EGetOSErrorMsg(&found);
    EXPECT_EQ(found, 1u);
    EXPECT_STREQ(text, "No such file or directory");
    errno = 0;
    EXPECT_EQ(EGetOSErrorMsg(&found), nullptr);
    EXPECT_EQ(found, 0u);
}

} // namespace
} // namespace files_test
