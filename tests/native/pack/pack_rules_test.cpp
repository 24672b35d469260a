// ostrel-pack's rules tested directly: record names, the loader warnings, the count slot's
// search and text, MS-DOS time stamps, the FILE=NAME split and the wording of counts and names.
#include "library/count_slot.h"
#include "pack/base/wording.h"
#include "pack/commands/create_inputs.h"
#include "pack/commands/record_time.h"
#include "pack/setup/count_slot.h"
#include "pack/setup/dos_time.h"
#include "pack/setup/record_names.h"
#include "tests/fixtures/library_writer.h"
#include "tests/native/pack/tool_runner.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

bool Mentions(const std::vector<std::string>& texts, const std::string& part) {
    for (const std::string& text : texts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

TEST(RecordNameRules, AcceptsShortNames) {
    for (const char* name : {"w32.exe", "A", "ABCDEFGH.TXT", "readme", "x_1-2.d~t", "install.dat",
                             "$A.B", "(1)!#%&'.@^`", "{a}"})
        EXPECT_EQ(RecordNameProblem(name), std::nullopt) << name;
}

TEST(RecordNameRules, RefusesWhatIsNotAnEightThreeNameOrThatTheLoaderRefuses) {
    for (const char* name :
         {"abcdefghi", "abcdefghi.txt", "a.txtx",  "a.b.c",        ".txt",         "x.",
          "a b",       "a/b",           "a\\b",    "c:x",          "..",           "nul",
          "com1.txt",  "LPT9",          "Con.Log", "toolongname1", "\xC3\xA4.txt", "a*b",
          "a?b",       "a\"b",          "a+b",     "a,b",          "a;b",          "a=b",
          "a[b",       "a]b",           "a|b",     "a<b",          "a>b"}) {
        const auto problem = RecordNameProblem(name);
        ASSERT_TRUE(problem.has_value()) << name;
        EXPECT_NE(problem->find(std::string("\"") + name + "\""), std::string::npos) << *problem;
    }
    EXPECT_TRUE(RecordNameProblem("").has_value());
}

TEST(RecordNameRules, NamesAlikeWithoutRegardToCaseAreRefusedAtTheSecond) {
    const auto problems = RecordNameListProblems({"a.txt", "B.TXT", "readme", "A.TXT"});
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].index, 3u);
    EXPECT_NE(problems[0].text.find("\"a.txt\" and \"A.TXT\""), std::string::npos);
    EXPECT_TRUE(RecordNameListProblems({"a.txt", "b.txt"}).empty());
}

// Names the loader tells apart that Windows may write to one file: code page case folding, and
// long names against short names that Windows (~N, its hashed form) or Wine (a hash) may give.
TEST(RecordNameRules, WindowsNameClashesAreFoundInBothOrders) {
    const struct {
        std::string a, b, reason; // reason empty: no clash
    } cases[] = {
        {"\xE9t\xE9.txt", "\xC9T\xC9.TXT", "in code page 1252"},
        {"\xFF.a", "\x9F.A", "in code page 1252"},
        {"\x82t\x82.txt", "\x90T\x90.TXT", "in code page 850"},
        {"\xED.a", "\xE8.a", "in code page 437"},
        {"ABCDEFGHIJKL", "ABCDEF~1",
         "\"ABCDEF~1\" may be the short 8.3 name that Windows gives "
         "\"ABCDEFGHIJKL\""},
        {"abcdefghi.jkl", "ABCDEF~2.JKL", "may be the short 8.3 name"},
        {"ABCDEFGHIJKL", "ABCD~XYZ", "may be the short 8.3 name"}, // Wine's form
        {"ABCDEFGHIJKL", "AB12F3~5", "may be the short 8.3 name"}, // hashed, after ~4
        {"a b+c.text", "AB_C~1.TEX", "may be the short 8.3 name"},
        {"ABCDEFGHIJKL", "ABCDEF~1.TXT", ""}, // the long name has no extension
        {"ABCDEFGHIJKL", "ABXDEF~1", ""},
        {"ABCDEFGH.TXT", "ABCDEF~1.TXT", ""}, // an 8.3 name gets no short name of its own
        {"ABCDEFGHIJKL", "ABCDEFGH", ""},
        {"\xE9.txt", "\xC8.txt", ""},
        {"a.txt", "A.TXT", ""}, // the loader's own comparison: a duplicate, reported as such
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.a + " " + test.b);
        for (const auto& [a, b] : {std::pair(test.a, test.b), std::pair(test.b, test.a)}) {
            const std::optional<std::string> clash = WindowsNameClash(a, b);
            EXPECT_EQ(clash.has_value(), !test.reason.empty());
            if (clash) {
                EXPECT_NE(clash->find(test.reason), std::string::npos) << *clash;
            }
        }
    }
}

struct WarningCase {
    std::vector<std::string> names;
    std::vector<std::string> expected; // parts of warnings that must appear
    size_t count;                      // how many warnings in all
};

TEST(LoaderWarnings, NameWhatTheLoaderWouldDoDifferently) {
    // A missing engine is an error of the setup's judgement, not a warning.
    const WarningCase cases[] = {
        {{"w32.exe", "a", "b"}, {}, 0},
        {{"W32.EXE"}, {}, 0},
        {{"install.dat", "a"}, {}, 0},
        {{"a", "b"}, {}, 0},
        {{}, {}, 0},
        {{"a", "b", "c", "w32.exe"}, {"record 3 \"w32.exe\" stands at index 3"}, 1},
        {{"install.dat", "a", "b", "c", "w32.exe"}, {"index 3 or later"}, 1},
        {{"w32.exe", "a", "flash.bmp"}, {"record 2 \"flash.bmp\" stands at index 2"}, 1},
        {{"flash.bmp", "w32.exe"}, {}, 0},
        {{"w16.exe", "w32.exe"}, {"record 0 \"w16.exe\"", "passes over"}, 1},
        {{"w32.exe", "a", "b", "w16.exe"}, {}, 0},
        // The loader counts from the first record that its search accepts.
        {{"i.exe", "a", "b", "w32.exe"}, {"passes over \"i.exe\""}, 1},
        {{"i.exe", "a", "b", "c", "w32.exe"}, {"record 3 \"w32.exe\""}, 2},
        {{"w32.exe", "KORVEXEC.EXE"}, {"record 1 \"KORVEXEC.EXE\" has the name"}, 1},
        {{"a", "b", "c", "w32.exe", "korvexec.exe"}, {"index 3 or later"}, 1},
    };
    for (const WarningCase& test : cases) {
        const std::vector<std::string> warnings = LoaderWarnings(test.names);
        EXPECT_EQ(warnings.size(), test.count) << ::testing::PrintToString(test.names);
        for (const std::string& part : test.expected)
            EXPECT_TRUE(Mentions(warnings, part))
                << part << " in " << ::testing::PrintToString(warnings);
    }
    EXPECT_EQ(PassedOverAtFront({"I.EXE", "i.exe", "a", "i.exe"}), 2u);
}

TEST(CountSlot, TextKeepsTheSlotsShapeAndReadsBackAsTheCount) {
    EXPECT_EQ(CountSlotText(4), "0000000004");
    EXPECT_EQ(CountSlotText(0), "0000000000");
    EXPECT_EQ(CountSlotText(4294967295u), "4294967295");
    EXPECT_EQ(CountSlotValue("0000000004"), 4u);
    EXPECT_EQ(CountSlotValue(FILE_COUNT_SLOT_INITIAL.text),
              static_cast<uint32_t>(FILE_COUNT_UNKNOWN));
    EXPECT_EQ(CountSlotValue("12"), 12u);
}

// Slots placed at chosen offsets of a file larger than one scan chunk.
std::vector<uint64_t> ScanFile(const fixtures::Bytes& bytes, bool initial) {
    TempFolder dir{"pack"};
    const std::string path = dir.File("image");
    EXPECT_TRUE(fixtures::WriteFileBytes(path, bytes));
    const int descriptor = open(path.c_str(), O_RDONLY);
    std::vector<uint64_t> found = initial ? FindInitialCountSlots(descriptor, bytes.size())
                                          : FindCountSlotCandidates(descriptor, bytes.size());
    close(descriptor);
    return found;
}

void Put(fixtures::Bytes& image, size_t offset, const std::string& text) {
    std::copy(text.begin(), text.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    image[offset + text.size()] = 0;
}

TEST(CountSlot, SearchFindsEveryWholeSlotAlsoAcrossChunks) {
    fixtures::Bytes image(200000, 'x');
    Put(image, 65536 - 5, FILE_COUNT_SLOT_INITIAL.text); // across the first chunk boundary
    EXPECT_EQ(ScanFile(image, true), (std::vector<uint64_t>{65531}));
    Put(image, 150000, FILE_COUNT_SLOT_INITIAL.text);
    EXPECT_EQ(ScanFile(image, true), (std::vector<uint64_t>{65531, 150000}));
    // Without its terminator the text is not the slot.
    fixtures::Bytes unterminated(100, 'x');
    std::string digits = "0123456789ABCDEF";
    std::copy(digits.begin(), digits.end(), unterminated.begin() + 10);
    EXPECT_TRUE(ScanFile(unterminated, true).empty());
    // The search stops at the length it is given.
    fixtures::Bytes tail(50, 'x');
    Put(tail, 39, FILE_COUNT_SLOT_INITIAL.text);
    EXPECT_EQ(ScanFile(tail, true).size(), 1u);
}

TEST(CountSlot, CandidatesAreTenDigitsWithTheirTerminatorAfterNoDigit) {
    fixtures::Bytes image(70000, 'x');
    Put(image, 0, "0000000004");     // at the very start
    Put(image, 65530, "0000000012"); // across a chunk boundary
    Put(image, 1000, "00000000004"); // eleven digits: no slot
    Put(image, 2000, "000000004");   // nine digits: no slot
    EXPECT_EQ(ScanFile(image, false), (std::vector<uint64_t>{0, 65530}));
}

TEST(DosTime, LocalTimeInTheFormatsRangeAndBack) {
    struct tm example {};
    example.tm_year = 96;
    example.tm_mon = 9;
    example.tm_mday = 15;
    example.tm_hour = 18;
    example.tm_min = 58;
    example.tm_sec = 26;
    example.tm_isdst = -1;
    EXPECT_EQ(RecordTime({}, mktime(&example)), fixtures::EXAMPLE_FILE_TIME);
    EXPECT_EQ(DosTimeText(fixtures::EXAMPLE_FILE_TIME, ' '), "1996-10-15 18:58:26");
    EXPECT_EQ(DosTimeText(fixtures::EXAMPLE_FILE_TIME, 'T'), "1996-10-15T18:58:26");

    example.tm_year = 70; // before 1980: the format's first day
    EXPECT_EQ(DosTimeText(RecordTime({}, mktime(&example)), ' '), "1980-01-01 00:00:00");
    example.tm_year = 210; // after 2107: its last moment
    EXPECT_EQ(DosTimeText(RecordTime({}, mktime(&example)), ' '), "2107-12-31 23:59:58");
}

TEST(FileArguments, SplitAtTheLastEqualsSign) {
    using Split = std::pair<std::string, std::string>;
    EXPECT_EQ(SplitFileArgument("build/engine.exe=w32.exe"), Split("build/engine.exe", "w32.exe"));
    EXPECT_EQ(SplitFileArgument("dir/file.txt"), Split("dir/file.txt", "file.txt"));
    EXPECT_EQ(SplitFileArgument("file.txt"), Split("file.txt", "file.txt"));
    EXPECT_EQ(SplitFileArgument("a=b=c.txt"), Split("a=b", "c.txt"));
    EXPECT_EQ(SplitFileArgument("a.txt="), Split("a.txt", ""));
}

TEST(DosTime, OnlyRealDaysAndTimesAreValid) {
    const auto stamp = [](unsigned year, unsigned month, unsigned day, unsigned hour,
                          unsigned minute, unsigned halfSeconds) {
        return ((year - 1980) << 9 | month << 5 | day) << 16 |
               (hour << 11 | minute << 5 | halfSeconds);
    };
    const std::pair<uint32_t, bool> cases[] = {
        {stamp(1996, 10, 15, 18, 58, 13), true}, {stamp(2000, 2, 29, 0, 0, 0), true},
        {stamp(2100, 2, 29, 0, 0, 0), false},    {stamp(2001, 2, 29, 0, 0, 0), false},
        {stamp(2001, 4, 31, 0, 0, 0), false},    {stamp(2001, 0, 1, 0, 0, 0), false},
        {stamp(2001, 13, 1, 0, 0, 0), false},    {stamp(2001, 1, 0, 0, 0, 0), false},
        {stamp(2001, 1, 1, 24, 0, 0), false},    {stamp(2001, 1, 1, 23, 60, 0), false},
        {stamp(2001, 1, 1, 23, 59, 29), true},   {stamp(2001, 1, 1, 23, 59, 30), false},
    };
    for (const auto& [fileTime, valid] : cases) {
        EXPECT_EQ(IsValidDosTime(fileTime), valid) << DosTimeText(fileTime, ' ');
        EXPECT_EQ(DosTimeMoment(fileTime).has_value(), valid) << DosTimeText(fileTime, ' ');
    }
    const DosTimeFields fields = DecodeDosTime(stamp(2001, 13, 1, 0, 0, 0));
    EXPECT_EQ(fields.month, 13u); // kept as stored, to be shown as it is
}

TEST(Wording, CountsTakeTheirPluralForms) {
    EXPECT_EQ(Counted(0, "record"), "0 records");
    EXPECT_EQ(Counted(1, "record"), "1 record");
    EXPECT_EQ(Counted(2, "byte"), "2 bytes");
    EXPECT_EQ(Counted(1, "entry", "entries"), "1 entry");
    EXPECT_EQ(Counted(3, "entry", "entries"), "3 entries");
}

TEST(Wording, NamesAreEscapedReversiblyAndMessagesKeepReadableUtf8) {
    const std::pair<std::string, std::string> names[] = {
        {"w32.exe", "w32.exe"},          {"a\\b", "a\\\\b"},        {"\x1b[2J", "\\x1B[2J"},
        {"\t\n\x7f", "\\x09\\x0A\\x7F"}, {"\xe4.txt", "\\xE4.txt"}, {"\xc3\xa4", "\\xC3\\xA4"}};
    for (const auto& [raw, shown] : names) EXPECT_EQ(EscapedName(raw), shown);
    const std::pair<std::string, std::string> messages[] = {
        {"plain 'text'", "plain 'text'"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 stays readable
        {"a\x1b]0;title\x07", "a\\x1B]0;title\\x07"},
        {"csi \xc2\x9b and \x9b", "csi \\xC2\\x9B and \\x9B"}, // C1 in either form
        {"cut \xe2\x82", "cut \\xE2\\x82"},                    // an unfinished sequence
        {"long \xc0\xaf", "long \\xC0\\xAF"},                  // an overlong one
        {"line\nbreak", "line\\x0Abreak"}};
    for (const auto& [raw, shown] : messages) EXPECT_EQ(TerminalSafe(raw), shown);
}

} // namespace
