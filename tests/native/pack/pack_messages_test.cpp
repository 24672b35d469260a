// What ostrel-pack says and how it is asked: the engine and splash options, --strict, names
// escaped for the terminal, JSON errors and times, plural forms and the count slot in words.
#include "tests/native/pack/pack_cli_fixture.h"

#include <algorithm>
#include <filesystem>

namespace {

using namespace packtest;

// A 4x2 24-bit bitmap with the 40-byte header that every bitmap reader takes.
Bytes SmallBitmap() {
    const auto le = [](Bytes& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    Bytes bmp = fixtures::BytesOf("BM");
    const uint32_t pixels = 12 * 2; // rows of 12 bytes, already a multiple of 4
    le(bmp, 14 + 40 + pixels, 4);
    le(bmp, 0, 4);
    le(bmp, 14 + 40, 4);
    for (const auto& [value, bytes] : std::vector<std::pair<uint32_t, int>>{{40, 4},
                                                                            {4, 4},
                                                                            {2, 4},
                                                                            {1, 2},
                                                                            {24, 2},
                                                                            {0, 4},
                                                                            {pixels, 4},
                                                                            {2835, 4},
                                                                            {2835, 4},
                                                                            {0, 4},
                                                                            {0, 4}})
        le(bmp, value, bytes);
    for (uint32_t i = 0; i < pixels; ++i) bmp.push_back(static_cast<uint8_t>(i * 9));
    return bmp;
}

std::vector<std::string> Names(const json& listing) {
    std::vector<std::string> names;
    for (const json& record : listing["records"]) names.push_back(record["name"]);
    return names;
}

using Names_ = std::vector<std::string>;

TEST_F(PackCli, EngineAndSplashOptionsPutTheirFilesFirstUnderTheirRoles) {
    const std::string engine = Write("engine.bin", Program(4000, 1));
    const std::string splash = Write("logo.bmp", SmallBitmap());
    const std::string text = Write("a.txt", Prose(300, 2));
    const std::string odd = Write("odd=name.bin", Program(200, 3)); // an '=' in the path itself

    ToolRun run = Create({text, "--splash", splash, "--engine", engine, text + "=b.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ""); // the engine and the splash where the loader wants them: no warning
    EXPECT_EQ(Names(List(setup)), (Names_{"w32.exe", "flash.bmp", "a.txt", "b.txt"}));
    EXPECT_EQ(RunTool({"extract", "-q", setup, "-C", dir.File("out")}).status, 0);
    EXPECT_EQ(FileBytes(dir.File("out/w32.exe")), FileBytes(engine));
    EXPECT_EQ(FileBytes(dir.File("out/flash.bmp")), FileBytes(splash));

    const std::vector<std::pair<std::vector<std::string>, Names_>> cases = {
        {{"--engine", engine}, {"w32.exe"}},
        {{"--engine", odd, text}, {"w32.exe", "a.txt"}},
        {{"--splash", splash, engine + "=w32.exe"}, {"flash.bmp", "w32.exe"}},
    };
    for (const auto& [arguments, names] : cases) {
        run = Create(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Names(List(setup)), names) << ::testing::PrintToString(arguments);
    }
    EXPECT_EQ(FileBytes(setup).size() > FileBytes(loader).size(), true);

    // A second engine is a second "w32.exe": refused before anything is written.
    std::filesystem::remove(setup);
    run = Create({"--engine", engine, text + "=W32.EXE"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "\"w32.exe\" and \"W32.EXE\" are alike")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(setup));
    // Nothing to store at all is a usage error.
    run = Create({});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "FILE[=NAME] or --engine")) << run.err;
}

TEST_F(PackCli, StrictRefusesEverySetupWithAWarningAndWritesNothing) {
    const std::string a = Write("a.txt", Program(100, 1));
    const Bytes previous = fixtures::BytesOf("the previous setup");
    struct StrictCase {
        std::vector<std::string> inputs;
        std::string refusal; // empty: no warning, written
    };
    const StrictCase cases[] = {
        {{a + "=w32.exe", a + "=w16.exe", a + "=c.txt", a + "=flash.bmp"},
         "not writing " + Quote(setup) + ": --strict treats the 2 warnings above as errors"},
        {{a + "=w32.exe", a + "=w16.exe"},
         "not writing " + Quote(setup) + ": --strict treats the warning above as an error"},
        {{a + "=w32.exe", a + "=b.txt"}, ""},
    };
    for (const StrictCase& test : cases) {
        SCOPED_TRACE(::testing::PrintToString(test.inputs));
        ASSERT_TRUE(fixtures::WriteFileBytes(setup, previous));
        const ToolRun plain = Create(test.inputs, {"-q"});
        EXPECT_EQ(plain.status, 0) << plain.err; // without --strict, warnings do not stop it
        ASSERT_TRUE(fixtures::WriteFileBytes(setup, previous));
        const ToolRun strict = Create(test.inputs, {"-q", "--strict"});
        if (test.refusal.empty()) {
            EXPECT_EQ(strict.status, 0) << strict.err;
            EXPECT_EQ(strict.err, "");
            continue;
        }
        EXPECT_EQ(strict.status, 1);
        EXPECT_TRUE(Contains(strict.err, "ostrel-pack: warning: ")) << strict.err;
        EXPECT_TRUE(Contains(strict.err, "ostrel-pack: " + test.refusal)) << strict.err;
        EXPECT_EQ(FileBytes(setup), previous);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
            << "a temporary file is left";
    }
}

TEST_F(PackCli, NamesWithControlBytesReachTheTerminalEscaped) {
    Bytes image = LoaderImage(1);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"a\x1b[2Jb.t", "a\\x1B[2Jb.t"},
        {"bell\a\r\n.x", "bell\\x07\\x0D\\x0A.x"},
        {"\xe4\x9b"
         "c.txt",
         "\\xE4\\x9Bc.txt"},
        {"back\\sl", "back\\\\sl"},
        {"plain.txt", "plain.txt"}};
    std::vector<fixtures::RecordSpec> records;
    for (const auto& [raw, shown] : names)
        records.push_back(fixtures::StoredRecord(raw, fixtures::BytesOf("x")));
    fixtures::AppendRecords(image, records);
    const std::string hostile = Write("hostile.exe", image);

    const ToolRun text = RunTool({"list", hostile});
    EXPECT_FALSE(HoldsControlBytes(text.out + text.err)) << text.out << text.err;
    const ToolRun listed = RunTool({"list", "--json", hostile});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json listing = json::parse(listed.out); // valid JSON, whatever bytes the names hold
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(Contains(text.out, "  " + names[i].second + " ")) << names[i].second;
        EXPECT_EQ(listing["records"][i]["name"], names[i].second);
    }
    // Every other command's messages about them are escaped too.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"test", hostile},
          std::vector<std::string>{"extract", hostile, "-C", dir.File("out")}}) {
        const ToolRun run = RunTool(command);
        EXPECT_FALSE(HoldsControlBytes(run.out + run.err)) << run.out << run.err;
    }
}

TEST_F(PackCli, ListJsonReportsEveryFailureAsAnErrorObjectOnStandardOutput) {
    ASSERT_EQ(Create(UsualFiles()).status, 0);
    Bytes damaged = FileBytes(setup);
    const size_t second = List(setup)["records"][1]["offset"].get<size_t>();
    damaged[second + 30] ^= 1;
    std::filesystem::create_directory(dir.File("folder"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {loader, "no library found: not a setup executable"},
        {dir.File("missing.exe"), "No such file or directory"},
        {dir.File("folder"), "is not a regular file"},
        {Write("damaged.exe", damaged), "record 1 (at offset " + std::to_string(second) + ")"},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path);
        const ToolRun run = RunTool({"list", "--json", path});
        EXPECT_EQ(run.status, 1);
        const json report = json::parse(run.out);
        EXPECT_EQ(report["file"], path);
        EXPECT_TRUE(Contains(report["error"]["message"].get<std::string>(), message)) << run.out;
        EXPECT_TRUE(Contains(run.err, message)) << run.err; // and still said on standard error
    }
    const json whole = List(setup);
    EXPECT_EQ(whole["error"], nullptr);
    EXPECT_EQ(
        json::parse(RunTool({"list", "--json", dir.File("damaged.exe")}).out)["records"].size(),
        1u); // what could be read is still listed
}

TEST_F(PackCli, CountsTakeTheirPluralFormsAndTheCountSlotIsSaidInWords) {
    // One byte can be no engine: the setup of a one-byte record is another writer's.
    Bytes image = LoaderImage(1);
    ASSERT_EQ(fixtures::PatchFileCountSlot(image, "0000000001"), fixtures::SlotPatch::OK);
    fixtures::AppendRecords(image, {fixtures::StoredRecord("w32.exe", fixtures::BytesOf("x"))});
    const std::string byte = Write("byte.exe", image);
    ToolRun run = RunTool({"list", byte});
    EXPECT_TRUE(Contains(run.out, "count slot \"0000000001\": the setup records that it holds 1 "
                                  "file\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "\n1 record, 1 byte packed, 1 byte original (100.0%)\n"))
        << run.out;
    EXPECT_TRUE(Contains(RunTool({"extract", byte, "-C", dir.File("out")}).out,
                         ": 1 of 1 record extracted into "));

    const std::string one = Write("one.exe", Program(100, 1));
    run = Create({one + "=w32.exe"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, ": 1 record (")) << run.out;
    EXPECT_TRUE(Contains(run.out, "100 bytes packed into ")) << run.out;
    EXPECT_TRUE(
        Contains(run.out, "; count slot set to 1: the setup records that it holds 1 file\n"))
        << run.out;
    EXPECT_TRUE(Contains(RunTool({"test", setup}).out, ": 1 record OK\n"));

    run = Create({one + "=w32.exe"}, {"--no-count"});
    EXPECT_TRUE(Contains(run.out, "count slot left as it was: the setup does not record how many "
                                  "files it holds"))
        << run.out;
    EXPECT_TRUE(Contains(RunTool({"list", setup}).out,
                         "count slot \"0123456789\": the setup does not record how many files it "
                         "holds"));
}

TEST_F(PackCli, TestNamesTheRecordAndOffsetWhereTheCountSlotDisagrees) {
    const std::string a = Write("a.txt", Program(300, 1));
    ASSERT_EQ(Create({a + "=w32.exe", a + "=b.txt", a + "=c.txt"}).status, 0);
    const json records = List(setup)["records"];
    const Bytes image = FileBytes(setup);
    const size_t end =
        records[2]["offset"].get<size_t>() + 41 + records[2]["packedSize"].get<size_t>();
    const std::string b = "record 1 (\"b.txt\", at offset " + records[1]["offset"].dump() + ")";
    const std::string c = "record 2 (\"c.txt\", at offset " + records[2]["offset"].dump() + ")";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0000000004", "the setup records that it holds 4 files, but the library holds 3 records, "
                       "ending at offset " +
                           std::to_string(end) +
                           ": the loader would look for record 3 there and stop with "
                           "\"appears to be corrupted\""},
        {"0000000002", "the setup records that it holds 2 files, but the library holds 3 records: "
                       "the loader would not extract " +
                           c},
        {"0000000001", "the setup records that it holds 1 file, but the library holds 3 records: "
                       "the loader would not extract the 2 records from " +
                           b + " on"},
    };
    for (const auto& [slot, message] : cases) {
        Bytes patched = image;
        const std::string count = "0000000003";
        const auto at = std::search(patched.begin(), patched.end(), count.begin(), count.end());
        ASSERT_NE(at, patched.end());
        std::copy(slot.begin(), slot.end(), at);
        const ToolRun run = RunTool({"test", Write("patched.exe", patched)});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err, message)) << run.err;
    }
}

uint32_t Dos(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
             unsigned second) {
    return ((year - 1980) << 9 | month << 5 | day) << 16 | (hour << 11 | minute << 5 | second / 2);
}

// A stamp is a wall-clock time without a zone: the same record lists the same time wherever
// it is listed, never with an offset that would make it another moment.
TEST_F(PackCli, JsonTimesAreTheStampsWallClockTimeInEveryZoneAndTheRawStampIsDecodedToo) {
    Bytes image = LoaderImage(1);
    const uint32_t stamps[] = {fixtures::EXAMPLE_FILE_TIME, Dos(1996, 1, 10, 12, 0, 0),
                               Dos(2001, 13, 1, 0, 0, 0), Dos(2001, 2, 29, 0, 0, 0),
                               Dos(1996, 3, 31, 2, 30, 0)}; // in the hour CET skips
    std::vector<fixtures::RecordSpec> records;
    const char* const names[] = {"summer.txt", "winter.txt", "month13.txt", "feb29.txt", "gap.txt"};
    for (size_t i = 0; i < 5; ++i) {
        records.push_back(fixtures::StoredRecord(names[i], {}));
        records.back().fileTime = stamps[i];
    }
    fixtures::AppendRecords(image, records);
    const std::string times = Write("times.exe", image);

    // POSIX rules, so that no time zone database is needed.
    for (const char* zone : {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", "TZ=EST5EDT,M4.1.0,M10.5.0",
                             "TZ=UTC0", "TZ=IST-5:30", "TZ=JST-9"}) {
        SCOPED_TRACE(zone);
        const ToolRun run = RunTool({"list", "--json", times}, {zone});
        ASSERT_EQ(run.status, 0) << run.err;
        const json listed = json::parse(run.out)["records"];
        EXPECT_EQ(listed[0]["time"], "1996-10-15T18:58:26");
        EXPECT_EQ(listed[1]["time"], "1996-01-10T12:00:00");
        EXPECT_EQ(listed[2]["time"], nullptr); // month 13
        EXPECT_EQ(listed[3]["time"], nullptr); // 29 February 2001
        EXPECT_EQ(listed[4]["time"], "1996-03-31T02:30:00");
    }
    const json listed = List(times)["records"];
    EXPECT_EQ(listed[0]["fileTime"], fixtures::EXAMPLE_FILE_TIME);
    EXPECT_EQ(listed[0]["fileTimeDecoded"], json({{"year", 1996},
                                                  {"month", 10},
                                                  {"day", 15},
                                                  {"hour", 18},
                                                  {"minute", 58},
                                                  {"second", 26},
                                                  {"valid", true}}));
    EXPECT_EQ(listed[2]["fileTime"], stamps[2]);
    EXPECT_EQ(listed[2]["fileTimeDecoded"]["month"], 13);
    EXPECT_EQ(listed[2]["fileTimeDecoded"]["valid"], false);
    EXPECT_EQ(listed[3]["fileTimeDecoded"]["valid"], false);
}

// -q silences the table, not the JSON asked for; and a file that is no setup lists with the
// keys of any other, so that a reader of the JSON needs no second shape.
TEST_F(PackCli, JsonIsPrintedUnderQuietAndHasTheSameKeysForAFileThatIsNoSetup) {
    Bytes image = LoaderImage(1);
    fixtures::AppendRecords(image, {fixtures::StoredRecord("a.txt", fixtures::BytesOf("alpha"))});
    const std::string good = Write("good.exe", image);
    const ToolRun full = RunTool({"list", "--json", good});
    ASSERT_EQ(full.status, 0) << full.err;
    const ToolRun quiet = RunTool({"list", "-q", "--json", good});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, full.out);
    const json listing = json::parse(full.out);
    ASSERT_EQ(listing["records"].size(), 1u);

    for (const std::string& other : {Write("notes.txt", Prose(300, 3)), dir.File("none.exe")}) {
        SCOPED_TRACE(other);
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"--json"}, std::vector<std::string>{"-q", "--json"}}) {
            std::vector<std::string> arguments = {"list"};
            arguments.insert(arguments.end(), options.begin(), options.end());
            arguments.push_back(other);
            const ToolRun run = RunTool(arguments);
            EXPECT_EQ(run.status, 1);
            const json failed = json::parse(run.out);
            std::vector<std::string> keys, expected;
            for (const auto& item : failed.items()) keys.push_back(item.key());
            for (const auto& item : listing.items()) expected.push_back(item.key());
            EXPECT_EQ(keys, expected);
            EXPECT_EQ(failed["file"], other);
            EXPECT_EQ(failed["records"], json::array());
            EXPECT_TRUE(failed["error"]["message"].is_string());
            EXPECT_TRUE(Contains(run.err, "ostrel-pack: ")) << run.err;
        }
    }
}

} // namespace
