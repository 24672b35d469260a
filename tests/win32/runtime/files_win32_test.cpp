// File operations over the real Win32 calls, run under Wine.
#include "runtime/files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <windows.h>

namespace {

const std::string PREFIX = "Ostrel Error: Unable to complete the installation process.  ";

class Win32Files : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // The same name in a death test's child process, which runs the test again.
        dir = std::string(temp) + "ostrel-files-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    std::string Write(const std::string& name, const std::string& content) {
        std::string path = dir + "\\" + name;
        FILE* out = fopen(path.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), out);
        fclose(out);
        return path;
    }
    static std::string Read(const std::string& path) {
        FILE* in = fopen(path.c_str(), "rb");
        std::string content;
        for (int c; (c = fgetc(in)) != EOF;) content.push_back(static_cast<char>(c));
        fclose(in);
        return content;
    }
};

TEST_F(Win32Files, FlagsMapToAccessAndCreation) {
    std::string path = Write("old.bin", "0123456789");
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), 0x8101, 0x80, "open"), 0u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "abc", 3, file, "write"), 0u);
    char byte;
    EXPECT_EQ(EReadFH(nullptr, file, &byte, 1, nullptr), 1u); // write access only
    ASSERT_EQ(ECloseFH(&file, path.c_str(), "close"), 0u);
    EXPECT_EQ(file, NO_FILE);
    EXPECT_EQ(Read(path), "abc3456789");

    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_READWRITE | FH_APPEND, 0, "open"), 0u);
    ASSERT_EQ(EWriteFH(nullptr, 0, "!", 1, file, "write"), 0u);
    ECloseFH(&file, path.c_str(), "close");
    EXPECT_EQ(Read(path), "abc3456789!");

    std::string missing = dir + "\\missing.bin";
    DeleteFileA(missing.c_str()); // from an earlier run
    EXPECT_EQ(EOpenFH(&file, missing.c_str(), FH_BINARY, 0, nullptr), 1u);
    EXPECT_EQ(file, NO_FILE);
    ASSERT_EQ(EOpenFH(&file, missing.c_str(), 0x180, 0x80, nullptr), 0u);
    ECloseFH(&file, missing.c_str(), nullptr);
    EXPECT_EQ(Read(missing), "");
}

TEST_F(Win32Files, TextModeIsRefusedEvenWithoutAFailureText) {
    std::string path = Write("t.txt", "x");
    FileHandle file = NO_FILE;
    EXPECT_EXIT(EOpenFH(&file, path.c_str(), FH_TEXT, 0, nullptr), testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nText mode not supported for file " + path));
}

TEST_F(Win32Files, OpenFailureCarriesTheSystemText) {
    std::string missing = dir + "\\missing.bin";
    FileHandle file = NO_FILE;
    SetLastError(ERROR_FILE_NOT_FOUND);
    uint32_t found = 0;
    std::string system = EGetOSErrorMsg(&found);
    ASSERT_EQ(found, 1u);
    // The system's text ends in CR LF, which the death test reads back as a line break.
    ASSERT_GE(system.size(), 2u);
    ASSERT_EQ(system.substr(system.size() - 2), "\r\n");
    system.replace(system.size() - 2, 2, "\n");
    EXPECT_EXIT(EOpenFH(&file, missing.c_str(), FH_BINARY, 0, "WinMain()"),
                testing::ExitedWithCode(1),
                FatalOutput("Ostrel Error", PREFIX + "\nUnable to open file: " + missing +
                                                "\n\nWinMain()" + system));
}

TEST_F(Win32Files, ShortReadsAndSeeks) {
    std::string path = Write("data", std::string(1000, 'x') + std::string(20, 'y'));
    FileHandle file = NO_FILE;
    ASSERT_EQ(EOpenFH(&file, path.c_str(), FH_BINARY, 0, "open"), 0u);
    ASSERT_EQ(ESeekFH(nullptr, file, 1000, SEEK_FROM_START, path.c_str(), "seek"), 0u);
    char buffer[64];
    uint32_t got = 0;
    EXPECT_EQ(EReadFH(&got, file, buffer, 37, nullptr), 1u);
    EXPECT_EQ(got, 20u);
    uint32_t position = 0;
    EXPECT_EQ(ESeekFH(&position, file, 5000, SEEK_FROM_START, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 5000u);
    EXPECT_EQ(EReadFH(&got, file, buffer, 1, nullptr), 1u);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(ESeekFH(&position, file, 7, 7, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(ESeekFH(&position, file, 0, SEEK_FROM_END, path.c_str(), "seek"), 0u);
    EXPECT_EQ(position, 1020u);
    ECloseFH(&file, path.c_str(), nullptr);
}

TEST_F(Win32Files, CopyToTheEndAndNothing) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content.push_back(static_cast<char>(i * 13));
    std::string source = Write("source", content);
    std::string target = dir + "\\target";
    FileHandle in = NO_FILE, out = NO_FILE;
    ASSERT_EQ(EOpenFH(&in, source.c_str(), FH_BINARY, 0, "open"), 0u);
    ASSERT_EQ(EOpenFH(&out, target.c_str(), 0x8101, 0x80, "open"), 0u);
    ESeekFH(nullptr, in, 1000, SEEK_FROM_START, source.c_str(), "seek");
    uint32_t copied = 0;
    EXPECT_EQ(ECopyFHLen(&copied, in, source.c_str(), out, target.c_str(), COPY_TO_END, "unable"),
              0u);
    EXPECT_EQ(copied, 4000u);
    EXPECT_EQ(ECopyFHLen(&copied, in, source.c_str(), out, target.c_str(), 0, "unable"), 0u);
    EXPECT_EQ(copied, 0u);
    ECloseFH(&in, source.c_str(), nullptr);
    ECloseFH(&out, target.c_str(), nullptr);
    EXPECT_EQ(Read(target), content.substr(1000));
}

TEST_F(Win32Files, FailedCloseStillLeavesNoHandle) {
    FileHandle bogus = 0x1234;
    EXPECT_EQ(ECloseFH(&bogus, "bogus", nullptr), 1u);
    EXPECT_EQ(bogus, NO_FILE);
}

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

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    InstallStderrFatalHandler();
    return RUN_ALL_TESTS();
}
