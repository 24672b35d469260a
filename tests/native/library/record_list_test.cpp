// The judgement of a record list by the loader's own rules: errors and warnings, each with the
// record's place in the list and in the loader's count.
#include "library/record_list.h"
#include "library/record_rules.h"

#include <gtest/gtest.h>

namespace {

using Kind = RecordListFinding;

struct Expected {
    Kind kind;
    uint32_t position;
    uint32_t fileIndex;
    uint32_t other;
};

struct JudgeCase {
    std::vector<std::string> names;
    std::vector<Expected> findings;
};

TEST(JudgeRecordList, FindsWhatTheLoaderWouldDoWithTheNames) {
    const JudgeCase cases[] = {
        {{"w32.exe", "a.txt", "flash.bmp"}, {{Kind::SplashNotShown, 2, 2, 0}}},
        {{"flash.bmp", "W32.EXE", "w16.exe"}, {{Kind::EngineSkipped, 2, 2, 0}}},
        {{"install.dat", "korvexec.exe"}, {}},
        {{"install.dat", "a"}, {{Kind::NoEngineFile, 2, 0, 0}}},
        {{"a", "b"}, {{Kind::NoEngineCommand, 2, 0, 0}}},
        {{}, {{Kind::NoEngineCommand, 0, 0, 0}}},
        // The loader counts from the first record that its search accepts.
        {{"i.exe", "a", "b", "c", "w32.exe"},
         {{Kind::PassedOver, 0, 0, 0},
          {Kind::EngineTooLate, 4, 3, 0},
          {Kind::NoEngineCommand, 5, 0, 0}}},
        {{"i.exe", "a", "b", "w32.exe"}, {{Kind::PassedOver, 0, 0, 0}}},
        {{"w32.exe", "KorvExec.Exe"}, {{Kind::EngineReplaced, 1, 1, 0}}},
        {{"w32.exe", "a.txt", "A.TXT", "CON"},
         {{Kind::DuplicateName, 2, 2, 1}, {Kind::RefusedName, 3, 3, 0}}},
        // A second flash.bmp is not shown, even at index 1.
        {{"flash.bmp", "FLASH.BMP", "w32.exe"},
         {{Kind::DuplicateName, 1, 1, 0}, {Kind::SplashNotShown, 1, 1, 0}}},
        // w16.exe is passed over before its name could be refused or written.
        {{"w16.exe", "w32.exe"}, {{Kind::EngineSkipped, 0, 0, 0}}},
    };
    for (const JudgeCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.names));
        const std::vector<RecordListProblem> found = JudgeRecordList(c.names);
        ASSERT_EQ(found.size(), c.findings.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].kind, c.findings[i].kind) << i;
            EXPECT_EQ(found[i].position, c.findings[i].position) << i;
            EXPECT_EQ(found[i].fileIndex, c.findings[i].fileIndex) << i;
            EXPECT_EQ(found[i].other, c.findings[i].other) << i;
        }
    }
}

} // namespace
