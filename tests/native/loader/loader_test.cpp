// The loader's decisions on strings: the temporary directory, the executable's directory, the
// record-name rules and the engine command.
#include "library/record_rules.h"
#include "loader/driver.h"
#include "loader/engine_command.h"
#include "loader/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TempDir, GetsOneTrailingBackslash) {
    char dir[PATH_CHARS];
    for (auto [value, expected] : {std::pair{"C:\\TEMP", "C:\\TEMP\\"},
                                   {"C:\\TEMP\\", "C:\\TEMP\\"},
                                   {"c:\\", "c:\\"},
                                   {"D:\\A B", "D:\\A B\\"}}) {
        ASSERT_TRUE(SettleTempDir(value, dir, sizeof dir)) << value;
        EXPECT_STREQ(dir, expected);
    }
    std::string longest(PATH_CHARS - 2, 'x'); // with the backslash, exactly fills the buffer
    EXPECT_TRUE(SettleTempDir(longest.c_str(), dir, sizeof dir));
    EXPECT_FALSE(SettleTempDir((longest + "x").c_str(), dir, sizeof dir));
}

TEST(ExeDir, DriveLetterAndDirectory) {
    struct Case {
        const char* module;
        const char* expected;
    } cases[] = {
        {"D:\\SETUP\\SETUP.EXE", "D:\\SETUP\\"},
        {"D:\\SETUP.EXE", "D:\\"},
        {"C:\\Documents and Settings\\me\\setup.exe", "C:\\Documents and Settings\\me\\"},
        {"D:/dist/setup.exe", "D:/dist/"},
        {"\\\\server\\share\\setup\\setup.exe", "\\\\server\\share\\setup\\"},
        {"D:SETUP\\SETUP.EXE", "D:SETUP\\"}, // relative: no separator added in front
    };
    for (const Case& c : cases) {
        char dir[PATH_CHARS];
        ASSERT_TRUE(ExeDirFromModulePath(c.module, dir, sizeof dir)) << c.module;
        EXPECT_STREQ(dir, c.expected) << c.module;
    }
    char small[8];
    EXPECT_FALSE(ExeDirFromModulePath("D:\\LONGNAME\\SETUP.EXE", small, sizeof small));
}

TEST(RecordRules, FirstMatchingRuleDecides) {
    struct Case {
        const char* name;
        uint32_t index;
        bool splashPending;
        RecordRule rule;
    } cases[] = {
        {"W32.EXE", 0, true, RecordRule::Engine},
        {"w32.exe", 2, true, RecordRule::Engine},
        {"w32.exe", 3, true, RecordRule::Plain},
        {"W16.exe", 1, true, RecordRule::SkipData},
        {"w16.exe", 3, true, RecordRule::Plain},
        {"INSTALL.DAT", 7, true, RecordRule::InstallData},
        {"flash.bmp", 0, true, RecordRule::Splash},
        {"FLASH.BMP", 1, true, RecordRule::Splash},
        {"flash.bmp", 2, true, RecordRule::Plain},
        {"flash.bmp", 0, false, RecordRule::Plain},
        {"readme.txt", 0, true, RecordRule::Plain},
        {"w32.exe2", 0, true, RecordRule::Plain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyRecord(c.name, c.index, c.splashPending), c.rule)
            << c.name << " at " << c.index;
}

TEST(EngineCommand, TempDirSourceDirAndCommandLine) {
    char command[ENGINE_COMMAND_CHARS];
    ASSERT_TRUE(FormatEngineCommand(command, sizeof command, "C:\\TEMP\\", "D:\\SETUP\\", ""));
    EXPECT_STREQ(command, "C:\\TEMP\\KORVEXEC.EXE -s D:\\SETUP\\ ");
    ASSERT_TRUE(FormatEngineCommand(command, sizeof command, "C:\\TEMP\\", "C:\\TEMP", "A B"));
    EXPECT_STREQ(command, "C:\\TEMP\\KORVEXEC.EXE -s C:\\TEMP A B");

    // 1299 characters fit, one more does not.
    std::string fixed = "C:\\TEMP\\KORVEXEC.EXE -s D:\\ ";
    std::string line(ENGINE_COMMAND_CHARS - 1 - fixed.size(), 'a');
    EXPECT_TRUE(FormatEngineCommand(command, sizeof command, "C:\\TEMP\\", "D:\\", line.c_str()));
    EXPECT_EQ(command, fixed + line); // whole, also beyond the formatter's 1024 characters
    EXPECT_FALSE(
        FormatEngineCommand(command, sizeof command, "C:\\TEMP\\", "D:\\", (line + "a").c_str()));
}

TEST(FileCountSlot, InitialTextMeansTheCountIsUnknown) {
    EXPECT_STREQ(FileCountSlot.text, "0123456789");
    EXPECT_EQ(atol(FileCountSlot.text), FILE_COUNT_UNKNOWN);
}

} // namespace
