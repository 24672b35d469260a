// File operations over the posix layer: the same results as the Win32 calls give.
#include "runtime/files.h"
#include "runtime/memory.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string PREFIX = "Ostrel Error: Unable to complete the installation process.  ";

class Files : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char pattern[] = "/tmp/ostrel-files-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(Files, OutputFlagsKeepTheTailOfALongerFile) {
    std::string path = Write("old.bin", "0123456789");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_BINARY | FH_CREATE | FH_WRITE, 0x80, "open"), 0u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "abc", 3, file, "write"), 0u);
    ASSERT_EQ(ECloseFH(&file, path.c_str(), "close"), 0u);
    EXPECT_EQ(file, NO_FILE);
    EXPECT_EQ(Read(path), "abc3456789");
}

TEST_F(Files, TruncateFlagEmptiesAndCreateMakesMissingFiles) {
    std::string path = Write("old.bin", "0123456789");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_TRUNCATE | FH_WRITE, 0, nullptr), 0u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "ab", 2, file, nullptr), 0u);
    ECloseFH(&file, path.c_str(), nullptr);
    EXPECT_EQ(Read(path), "ab");

    std::string fresh = dir + "/fresh.bin";
    EXPECT_EQ(EOpenFH(&file, fresh.c_str(), FH_BINARY, 0, nullptr), 1u); // must exist
    EXPECT_EQ(file, NO_FILE);
    ASSERT_EQ(EOpenFH(&file, fresh.c_str(), FH_NOINHERIT | FH_CREATE, 0x80, nullptr), 0u);
    EXPECT_GT(file, 0);
    ECloseFH(&file, fresh.c_str(), nullptr);
    EXPECT_TRUE(PlatformFileExists(fresh.c_str()));
}

TEST_F(Files, AppendOpensAtTheEnd) {
    std::string path = Write("log", "12345");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_APPEND | FH_READWRITE, 0, nullptr), 0u);
    uint32_t position = 0;
    ASSERT_EQ(ESeekFH(&position, file, 0, SEEK_FROM_CURRENT, path.c_str(), nullptr), 0u);
    EXPECT_EQ(position, 5u);
    ECloseFH(&file, path.c_str(), nullptr);
}

TEST_F(Files, OpenFailuresAndTextMode) {
    std::string missing = dir + "/missing.bin";
    FileHandle file = NO_FILE;
    EXPECT_EXIT(EOpenFH(&file, missing.c_str(), FH_BINARY, 0, "WinMain()"),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nUnable to open file: " + missing +
                                                "\n\nWinMain()No such file or directory"));
    EXPECT_EXIT(
        EOpenFH(&file, missing.c_str(), FH_TEXT, 0, nullptr), testing::ExitedWithCode(1),
        FatalOutput("Ostrel Error", PREFIX + "\nText mode not supported for file " + missing));
}

TEST_F(Files, ReadsAreExact) {
    std::string path = Write("data", std::string(1000, 'x') + std::string(20, 'y'));
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_BINARY, 0, "open"), 0u);
    ASSERT_EQ(ESeekFH(nullptr, file, 1000, SEEK_FROM_START, path.c_str(), "seek"), 0u);
    char buffer[64];
    uint32_t got = 99;
    EXPECT_EQ(EReadFH(&got, file, buffer, 37, nullptr), 1u);
    EXPECT_EQ(got, 20u);
    EXPECT_EQ(EReadFH(&got, file, buffer, 1, nullptr), 1u); // at the end
    EXPECT_EQ(got, 0u);
    ESeekFH(nullptr, file, 1000, SEEK_FROM_START, path.c_str(), "seek");
    EXPECT_EXIT(EReadFH(&got, file, buffer, 37, "the text"), testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nUnable to read file\nthe text"));
    ECloseFH(&file, path.c_str(), nullptr);
}

TEST_F(Files, SeeksPastTheEndAndOtherOrigins) {
    std::string path = Write("fifty", std::string(50, 'z'));
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_BINARY, 0, "open"), 0u);
    uint32_t position = 0;
    EXPECT_EQ(ESeekFH(&position, file, 100, SEEK_FROM_START, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 100u);
    char byte;
    EXPECT_EQ(EReadFH(nullptr, file, &byte, 1, nullptr), 1u);
    // An unknown origin moves from the start, without the landing test.
    EXPECT_EQ(ESeekFH(&position, file, 7, 7, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(ESeekFH(&position, file, 0, SEEK_FROM_END, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 50u);
    ECloseFH(&file, path.c_str(), nullptr);
    // A refused move: without a text it comes back, with one the report names the file.
    FileHandle closed = 1000;
    EXPECT_EQ(ESeekFH(&position, closed, 0, SEEK_FROM_START, "x.bin", nullptr), 1u);
    EXPECT_EQ(position, 0xFFFFFFFFu);
    EXPECT_EXIT(
        ESeekFH(nullptr, closed, 0, SEEK_FROM_START, "x.bin", "ignored"),
        testing::ExitedWithCode(1),
        FatalOutput("Ostrel Error",
                    PREFIX + "\nUnable to seek within file \"x.bin\"\n\nBad file descriptor"));
}

TEST_F(Files, CloseLeavesNoHandleEvenWhenItFails) {
    FileHandle bogus = 1000;
    EXPECT_EQ(ECloseFH(&bogus, "bogus", nullptr), 1u);
    EXPECT_EQ(bogus, NO_FILE);
    bogus = 1000;
    EXPECT_EXIT(
        ECloseFH(&bogus, "bogus", "closing input file"), testing::ExitedWithCode(1),
        FatalOutput("Ostrel Error", PREFIX + "\nUnable to close file: bogus\nclosing input file"));
}

// Blocks of at most 937 bytes, to see the copy work in chunks.
void* Small(size_t count, size_t size) {
    return count * size <= 937 ? calloc(count, size) : nullptr;
}

TEST_F(Files, CopyToTheEndFromTheCurrentPosition) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 7));
    std::string source = Write("source", content);
    std::string target = dir + "/target";
    FileHandle in = NO_FILE, out = NO_FILE;
    ASSERT_EQ(EOpenFH(&in, source.c_str(), FH_BINARY, 0, "open"), 0u);
    ASSERT_EQ(EOpenFH(&out, target.c_str(), FH_CREATE | FH_WRITE, 0, "open"), 0u);
    ESeekFH(nullptr, in, 1000, SEEK_FROM_START, source.c_str(), "seek");
    MemorySetRawAllocator(Small);
    uint32_t copied = 0;
    uint32_t result =
        ECopyFHLen(&copied, in, source.c_str(), out, target.c_str(), COPY_TO_END, "unable");
    MemorySetRawAllocator(nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(copied, 4000u);
    uint32_t position = 0;
    ESeekFH(&position, in, 0, SEEK_FROM_CURRENT, source.c_str(), "seek");
    EXPECT_EQ(position, 5000u);
    EXPECT_EQ(ECopyFHLen(&copied, in, source.c_str(), out, target.c_str(), 0, "unable"), 0u);
    EXPECT_EQ(copied, 0u);
    ECloseFH(&in, source.c_str(), nullptr);
    ECloseFH(&out, target.c_str(), nullptr);
    EXPECT_EQ(Read(target), content.substr(1000));
}

TEST_F(Files, CopyFailuresReportTheCopyMessage) {
    std::string source = Write("short", "abc");
    std::string target = dir + "/target";
    FileHandle in = NO_FILE, out = NO_FILE;
    EOpenFH(&in, source.c_str(), FH_BINARY, 0, "open");
    EOpenFH(&out, target.c_str(), FH_CREATE | FH_WRITE, 0, "open");
    uint32_t copied = 9;
    EXPECT_EQ(ECopyFHLen(&copied, in, source.c_str(), out, target.c_str(), 10, nullptr), 1u);
    EXPECT_EQ(copied, 0u);
    ESeekFH(nullptr, in, 0, SEEK_FROM_START, source.c_str(), "seek");
    EXPECT_EXIT(ECopyFHLen(nullptr, in, source.c_str(), out, target.c_str(), 10, "unable"),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX +
                                                "\nUnable to read file\nAn error occured "
                                                "while copying file \"" +
                                                source + "\" to file \"" + target + "\"\nunable"));
}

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
