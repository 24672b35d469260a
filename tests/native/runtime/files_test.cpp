// File operations that give the same results over the posix layer and the real Win32 calls:
// built into the native runtime tests and into the Win32 ones run under Wine.
#include "tests/native/runtime/files_test.h"

#include "runtime/files.h"
#include "runtime/memory.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace files_test {
namespace {

TEST_F(Files, WriteFlagsKeepTheTailOfALongerFile) {
    std::string path = Write("old.bin", "0123456789");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_BINARY | FH_CREATE | FH_WRITE, 0x80, "open"), 0u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "abc", 3, file, "write"), 0u);
    char byte;
    EXPECT_EQ(EReadFH(nullptr, file, &byte, 1, nullptr), 1u); // write access only
    ASSERT_EQ(ECloseFH(&file, path.c_str(), "close"), 0u);
    EXPECT_EQ(file, NO_FILE);
    EXPECT_EQ(Read(path), "abc3456789");
}

TEST_F(Files, AppendOpensAtTheEnd) {
    std::string path = Write("log", "12345");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_APPEND | FH_READWRITE, 0, "open"), 0u);
    uint32_t position = 0;
    ASSERT_EQ(ESeekFH(&position, file, 0, SEEK_FROM_CURRENT, path.c_str(), nullptr), 0u);
    EXPECT_EQ(position, 5u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "!", 1, file, "write"), 0u);
    ECloseFH(&file, path.c_str(), "close");
    EXPECT_EQ(Read(path), "12345!");
}

TEST_F(Files, TruncateFlagEmptiesAndCreateMakesMissingFiles) {
    std::string path = Write("old.bin", "0123456789");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_TRUNCATE | FH_WRITE, 0, nullptr), 0u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "ab", 2, file, nullptr), 0u);
    ECloseFH(&file, path.c_str(), nullptr);
    EXPECT_EQ(Read(path), "ab");

    std::string fresh = folder.File("fresh.bin");
    EXPECT_EQ(EOpenFH(&file, fresh.c_str(), FH_BINARY, 0, nullptr), 1u); // must exist
    EXPECT_EQ(file, NO_FILE);
    ASSERT_EQ(EOpenFH(&file, fresh.c_str(), FH_NOINHERIT | FH_CREATE, 0x80, nullptr), 0u);
    EXPECT_GT(file, 0);
    ECloseFH(&file, fresh.c_str(), nullptr);
    EXPECT_TRUE(PlatformFileExists(fresh.c_str()));
    EXPECT_EQ(Read(fresh), "");
}

// The loader cuts an output to its length only when the open found an older file there.
TEST_F(Files, OnlyAFileTheOpenMadeCountsAsNew) {
    const std::string made = folder.File("made.bin"), old = Write("old.bin", "0123456789");
    const uint32_t create = FH_BINARY | FH_CREATE | FH_WRITE;
    FileHandle file = NO_FILE, other = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, made.c_str(), create, 0x80, "open"), 0u);
    EXPECT_TRUE(EOpenedNewFile(file));
    ASSERT_EQ(EOpenFH(&other, old.c_str(), create, 0x80, "open"), 0u);
    EXPECT_FALSE(EOpenedNewFile(other)); // it was there
    EXPECT_FALSE(EOpenedNewFile(file));  // only the last open counts
    ECloseFH(&other, old.c_str(), "close");
    ECloseFH(&file, made.c_str(), "close");

    for (uint32_t flags : {create, FH_BINARY}) { // there now: opened, not made
        ASSERT_EQ(EOpenFH(&file, made.c_str(), flags, 0x80, "open"), 0u);
        EXPECT_FALSE(EOpenedNewFile(file));
        ECloseFH(&file, made.c_str(), "close");
    }

    const std::string fresh = folder.File("fresh.bin");
    ASSERT_EQ(EOpenFH(&file, fresh.c_str(), create, 0x80, "open"), 0u);
    const FileHandle value = file;
    ECloseFH(&file, fresh.c_str(), "close");
    EXPECT_FALSE(EOpenedNewFile(value)); // closed: a later handle may get the same value
    EXPECT_EQ(Read(old), "0123456789");
}

TEST_F(Files, OpenFailuresAndTextMode) {
    std::string missing = folder.File("missing.bin");
    FileHandle file = NO_FILE;
    EXPECT_EXIT(EOpenFH(&file, missing.c_str(), FH_BINARY, 0, "WinMain()"),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nUnable to open file: " + missing +
                                                "\n\nWinMain()" + MissingFileText()));
    // Text mode is refused even without a failure text, whether the file is there or not.
    for (const std::string& path : {missing, Write("t.txt", "x")}) {
        EXPECT_EXIT(
            EOpenFH(&file, path.c_str(), FH_TEXT, 0, nullptr), testing::ExitedWithCode(1),
            FatalOutput("Ostrel Error", PREFIX + "\nText mode not supported for file " + path));
    }
}

TEST_F(Files, ShortReadsAndSeeksPastTheEnd) {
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
    uint32_t position = 0;
    EXPECT_EQ(ESeekFH(&position, file, 5000, SEEK_FROM_START, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 5000u);
    EXPECT_EQ(EReadFH(&got, file, buffer, 1, nullptr), 1u); // past the end
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(EReadFH(nullptr, file, buffer, 1, nullptr), 1u);
    // An unknown origin moves from the start, without the landing test.
    EXPECT_EQ(ESeekFH(&position, file, 7, 7, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(ESeekFH(&position, file, 0, SEEK_FROM_END, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 1020u);
    ESeekFH(nullptr, file, 1000, SEEK_FROM_START, path.c_str(), "seek");
    EXPECT_EXIT(EReadFH(&got, file, buffer, 37, "the text"), testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nUnable to read file\nthe text"));
    ECloseFH(&file, path.c_str(), nullptr);
}

TEST(FileHandles, ARefusedSeekReportsTheFileAndTheSystemText) {
    // Without a text the failure comes back; with one the report names the file.
    uint32_t position = 0;
    EXPECT_EQ(ESeekFH(&position, CLOSED_HANDLE, 0, SEEK_FROM_START, "x.bin", nullptr), 1u);
    EXPECT_EQ(position, 0xFFFFFFFFu);
    EXPECT_EXIT(ESeekFH(nullptr, CLOSED_HANDLE, 0, SEEK_FROM_START, "x.bin", "ignored"),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nUnable to seek within file \"x.bin\"\n\n" +
                                                ClosedHandleText()));
}

TEST(FileHandles, CloseLeavesNoHandleEvenWhenItFails) {
    FileHandle bogus = CLOSED_HANDLE;
    EXPECT_EQ(ECloseFH(&bogus, "bogus", nullptr), 1u);
    EXPECT_EQ(bogus, NO_FILE);
    bogus = CLOSED_HANDLE;
    EXPECT_EXIT(
        ECloseFH(&bogus, "bogus", "closing input file"), testing::ExitedWithCode(1),
        FatalOutput("Ostrel Error", PREFIX + "\nUnable to close file: bogus\nclosing input file"));
}

// Blocks of at most 937 bytes, to see the copy work in chunks.
void* Small(size_t count, size_t size) {
    return count * size <= 937 ? calloc(count, size) : nullptr;
}

TEST_F(Files, CopyToTheEndFromTheCurrentPositionAndNothing) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 7));
    std::string source = Write("source", content);
    std::string target = folder.File("target");
    FileHandle in = NO_FILE, out = NO_FILE;
    ASSERT_EQ(EOpenFH(&in, source.c_str(), FH_BINARY, 0, "open"), 0u);
    ASSERT_EQ(EOpenFH(&out, target.c_str(), FH_BINARY | FH_CREATE | FH_WRITE, 0x80, "open"), 0u);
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
    std::string target = folder.File("target");
    FileHandle in = NO_FILE, out = NO_FILE;
    ASSERT_EQ(EOpenFH(&in, source.c_str(), FH_BINARY, 0, "open"), 0u);
    ASSERT_EQ(EOpenFH(&out, target.c_str(), FH_CREATE | FH_WRITE, 0, "open"), 0u);
    uint32_t copied = 9;
    EXPECT_EQ(ECopyFHLen(&copied, in, source.c_str(), out, target.c_str(), 10, nullptr), 1u);
    EXPECT_EQ(copied, 0u);
    ECloseFH(&in, source.c_str(), nullptr);
    ECloseFH(&out, target.c_str(), nullptr);
    // Opened in the statement: a Win32 child that runs the test again cannot open for writing
    // a file that its parent holds open.
    EXPECT_EXIT(
        {
            EOpenFH(&in, source.c_str(), FH_BINARY, 0, "open");
            EOpenFH(&out, target.c_str(), FH_CREATE | FH_WRITE, 0, "open");
            ECopyFHLen(nullptr, in, source.c_str(), out, target.c_str(), 10, "unable");
        },
        testing::ExitedWithCode(1),
        FatalOutput("Ostrel Error", PREFIX +
                                        "\nUnable to read file\nAn error occured "
                                        "while copying file \"" +
                                        source + "\" to file \"" + target + "\"\nunable"));
}

} // namespace
} // namespace files_test
