// The built ostrel-pack as a user runs it: create, list, extract and test on real files and on
// hostile setups from the fixtures' library writer; exit statuses and messages.
#include "library/record_header.h"
#include "tests/native/pack/pack_cli_fixture.h"

#include <filesystem>
#include <unistd.h>

namespace {

using namespace packtest;

TEST_F(PackCli, CreateWritesTheLoaderThenOneCheckedRecordPerFileInOrder) {
    const ToolRun created = Create(UsualFiles());
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, ""); // no warnings, and no progress bar when stderr is no terminal
    EXPECT_TRUE(Contains(created.out, "4 records (2 compressed, 2 stored)")) << created.out;

    const Bytes image = FileBytes(setup);
    const Bytes loaderBytes = FileBytes(loader);
    const auto slot = fixtures::FindFileCountSlots(loaderBytes)[0];
    Bytes expectedLoader = loaderBytes;
    const std::string count = "0000000004";
    std::copy(count.begin(), count.end(), expectedLoader.begin() + static_cast<long>(slot));
    ASSERT_GT(image.size(), loaderBytes.size());
    EXPECT_TRUE(std::equal(expectedLoader.begin(), expectedLoader.end(), image.begin()));

    const json listing = List(setup);
    EXPECT_EQ(listing["libraryOffset"], loaderBytes.size());
    EXPECT_EQ(listing["countSlot"]["text"], count);
    EXPECT_EQ(listing["countSlot"]["count"], 4);
    const json& records = listing["records"];
    ASSERT_EQ(records.size(), 4u);
    const char* methods[] = {"compressed", "compressed", "stored", "stored"};
    uint64_t next = loaderBytes.size();
    for (size_t i = 0; i < 4; ++i) {
        const json& record = records[i];
        const Bytes& original = files[i].second;
        EXPECT_EQ(record["index"], i);
        EXPECT_EQ(record["name"], files[i].first);
        EXPECT_EQ(record["method"], methods[i]);
        EXPECT_EQ(record["originalSize"], original.size());
        EXPECT_EQ(record["dataCrc"], fixtures::Crc16Of(original));
        if (record["method"] == "stored")
            EXPECT_EQ(record["packedSize"], original.size());
        else
            EXPECT_LT(record["packedSize"].get<uint64_t>(), original.size() / 2);
        // Records follow each other directly: packedSize counts every check byte.
        ASSERT_EQ(record["offset"], next);
        next += RECORD_HEADER_SIZE + record["packedSize"].get<uint64_t>();

        const size_t at = record["offset"].get<size_t>();
        EXPECT_EQ(Little16(image, at + 16), 0xFFFF);
        EXPECT_EQ(Little16(image, at + 20), 0);
        EXPECT_EQ(Little16(image, at + 22), 1);
        EXPECT_EQ(Little16(image, at + 24), i < 2 ? METHOD_COMPRESSED : METHOD_STORED);
        const std::string field(image.begin() + static_cast<long>(at + 26),
                                image.begin() + static_cast<long>(at + 39));
        EXPECT_EQ(field, files[i].first + std::string(13 - files[i].first.size(), '\0'));
    }
    EXPECT_EQ(next, image.size());
    EXPECT_EQ(records[1]["fileTime"], fixtures::EXAMPLE_FILE_TIME);
    // The time with the local offset; the time zones themselves are tested with the JSON times.
    EXPECT_EQ(records[1]["time"].get<std::string>().substr(0, 19), "1996-10-15T18:58:26");
    EXPECT_EQ(records[3]["ratio"], nullptr);

    const ToolRun text = RunTool({"list", setup});
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(Contains(text.out, "count slot \"0000000004\": the setup records that it holds 4 "
                                   "files"))
        << text.out;
    EXPECT_TRUE(Contains(text.out, "1996-10-15 18:58:26")) << text.out;

    const ToolRun extracted = RunTool({"extract", setup, "-C", dir.File("out")});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    ExpectExtractedExactly(dir.File("out"));
    const ToolRun tested = RunTool({"test", setup});
    EXPECT_EQ(tested.status, 0) << tested.err;
    EXPECT_TRUE(Contains(tested.out, "4 records OK"));
}

TEST_F(PackCli, NoCountLeavesTheSlotAndStoreLevelStoresEveryFile) {
    const ToolRun created = Create(UsualFiles(), {"--no-count", "--level", "store"});
    ASSERT_EQ(created.status, 0) << created.err;
    const Bytes image = FileBytes(setup);
    EXPECT_EQ(fixtures::FindFileCountSlots(image).size(), 1u);
    const json listing = List(setup);
    EXPECT_EQ(listing["countSlot"]["recorded"], false);
    EXPECT_EQ(listing["countSlot"]["count"], nullptr);
    for (const json& record : listing["records"]) {
        EXPECT_EQ(record["method"], "stored");
        EXPECT_EQ(record["packedSize"], record["originalSize"]);
    }
    EXPECT_EQ(RunTool({"test", setup}).status, 0);
    EXPECT_EQ(RunTool({"extract", "-q", setup, "-C", dir.File("out")}).status, 0);
    ExpectExtractedExactly(dir.File("out"));
}

TEST_F(PackCli, LeadingIExeRecordsAreNotCountedBecauseTheSearchPassesOverThem) {
    const ToolRun created =
        Create({Write("i.exe", Prose(500, 4)), Write("engine.bin", Program(900, 5)) + "=w32.exe"});
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(Contains(created.err, "passes over \"i.exe\"")) << created.err;
    const json listing = List(setup);
    EXPECT_EQ(listing["countSlot"]["count"], 1);
    ASSERT_EQ(listing["records"].size(), 1u);
    EXPECT_EQ(listing["records"][0]["name"], "w32.exe");
    EXPECT_EQ(RunTool({"test", setup}).status, 0);
}

// Flips one byte inside a record's data and runs test and extract on the copy.
TEST_F(PackCli, OneFlippedByteInAnyRecordsDataFailsTestNamingThatRecordOnly) {
    ASSERT_EQ(Create(UsualFiles()).status, 0);
    const Bytes image = FileBytes(setup);
    const json records = List(setup)["records"];
    struct Flip {
        size_t record;
        std::string where; // "middle" or "check" (the first block's check bytes)
        std::string reason;
    };
    const Flip flips[] = {{0, "middle", "block CRC mismatch"},
                          {0, "check", "block CRC mismatch in block 0"},
                          {1, "middle", "block CRC mismatch"},
                          {2, "middle", "data CRC mismatch"}};
    for (const Flip& flip : flips) {
        const json& record = records[flip.record];
        const size_t data = record["offset"].get<size_t>() + RECORD_HEADER_SIZE;
        const size_t packed = record["packedSize"].get<size_t>();
        Bytes damaged = image;
        damaged[flip.where == "check" ? data + 4094 : data + packed / 2] ^= 0x20;
        const std::string copy = Write("damaged.exe", damaged);

        const ToolRun tested = RunTool({"test", copy});
        EXPECT_EQ(tested.status, 1);
        const std::string label =
            "record " + std::to_string(flip.record) + " (\"" + record["name"].get<std::string>();
        EXPECT_TRUE(Contains(tested.err, label + "\", at offset " + record["offset"].dump() +
                                             "): " + flip.reason))
            << tested.err;
        // One line, for that record alone: the engine goes on with the next ones.
        EXPECT_EQ(std::count(tested.err.begin(), tested.err.end(), '\n'), 1) << tested.err;

        const std::string out = dir.File("out" + std::to_string(flip.record) + flip.where);
        const ToolRun extracted = RunTool({"extract", copy, "-C", out});
        EXPECT_EQ(extracted.status, 1);
        EXPECT_TRUE(Contains(extracted.err, label)) << extracted.err;
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string path = out + "/" + files[i].first;
            if (i == flip.record)
                EXPECT_FALSE(std::filesystem::exists(path)) << path;
            else
                EXPECT_EQ(FileBytes(path), files[i].second) << path;
        }
    }
}

TEST_F(PackCli, DamagedLibrariesAreReportedWithTheRecordAndTheReason) {
    ASSERT_EQ(Create(UsualFiles()).status, 0);
    const Bytes image = FileBytes(setup);
    const json records = List(setup)["records"];
    const size_t second = records[1]["offset"].get<size_t>();

    Bytes cut(image.begin(), image.begin() + static_cast<long>(second + 41 + 100));
    ToolRun run = RunTool({"test", Write("cut.exe", cut)});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "record 1 (\"text.txt\", at offset " + std::to_string(second) +
                                      "): data cut short by the end of the file"))
        << run.err;

    Bytes badHeader = image;
    badHeader[second + 30] ^= 1; // inside the name: the header CRC fails
    run = RunTool({"test", Write("header.exe", badHeader)});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "record 1 (at offset " + std::to_string(second) +
                                      "): bad header: header CRC mismatch"))
        << run.err;
    run = RunTool({"list", dir.File("header.exe")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.out, "w32.exe")) << run.out; // what could be read is still shown

    run = RunTool({"list", loader});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "no library found")) << run.err;
}

TEST_F(PackCli, ExtractRefusesTheNamesTheLoaderRefusesAndStaysInItsDirectory) {
    Bytes image = LoaderImage(1);
    const Bytes good = fixtures::BytesOf("good data");
    fixtures::AppendRecords(image, {fixtures::StoredRecord("../evil.txt", fixtures::BytesOf("x")),
                                    fixtures::StoredRecord("sub/x.txt", fixtures::BytesOf("x")),
                                    fixtures::StoredRecord("c:evil", fixtures::BytesOf("x")),
                                    fixtures::StoredRecord("..", fixtures::BytesOf("x")),
                                    fixtures::StoredRecord("NUL.txt", fixtures::BytesOf("x")),
                                    fixtures::StoredRecord("good.txt", good),
                                    fixtures::StoredRecord("GOOD.TXT", fixtures::BytesOf("y"))});
    const std::string hostile = Write("hostile.exe", image);
    const std::string out = dir.File("deep/out");
    const ToolRun run = RunTool({"extract", hostile, "-C", out});
    EXPECT_EQ(run.status, 1);
    for (const char* label :
         {"record 0 (\"../evil.txt\")", "record 1 (\"sub/x.txt\")", "record 2 (\"c:evil\")",
          "record 3 (\"..\")", "record 4 (\"NUL.txt\")", "record 6 (\"GOOD.TXT\")"})
        EXPECT_TRUE(Contains(run.err, label)) << label << " in " << run.err;
    EXPECT_FALSE(Contains(run.err, "record 5")) << run.err;
    EXPECT_EQ(FileBytes(out + "/good.txt"), good);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        written.push_back(entry.path().lexically_relative(dir.path()).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"deep", "deep/out", "deep/out/good.txt",
                                                 "hostile.exe", "loader.exe"}));

    const ToolRun tested = RunTool({"test", hostile});
    EXPECT_EQ(tested.status, 1);
    EXPECT_TRUE(Contains(tested.err, "record 0 (\"../evil.txt\", at offset "));
    EXPECT_TRUE(Contains(tested.err, "the loader refuses to write a file of this name"))
        << tested.err;
}

TEST_F(PackCli, BadUsageExitsWithTwoAndHelpWithZero) {
    const std::vector<std::vector<std::string>> usages = {
        {},
        {"bogus"},
        {"create", "a.txt"},
        {"create", "-o", "x.exe"},
        {"create", "-o", "x.exe", "--level", "max", "a.txt"},
        {"list"},
        {"list", "a.exe", "b.exe"},
        {"extract", "--nope", "s.exe"},
        {"test", "-C"},
    };
    for (const auto& usage : usages) {
        const ToolRun run = RunTool(usage);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(usage);
        EXPECT_FALSE(run.err.empty());
    }
    for (const char* command : {"create", "list", "extract", "test"}) {
        const ToolRun run = RunTool({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_TRUE(Contains(run.out, "Usage:")) << run.out;
    }
}

TEST_F(PackCli, ErrorsNameTheFileAndTheReasonAndLeaveNoOutput) {
    ToolRun run = Create({Write("a.txt", Prose(100, 1)), dir.File("missing.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, Quote(dir.File("missing.txt")) + ": No such file or directory"))
        << run.err;

    run = RunTool({"create", "-o", setup, "--loader", dir.File("none.exe"), dir.File("a.txt")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "the loader " + Quote(dir.File("none.exe")) + ": No such file"))
        << run.err;

    run = RunTool({"test", dir.File("gone.exe")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, Quote(dir.File("gone.exe")) + ": No such file")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(setup));
}

TEST_F(PackCli, ALoaderMustHoldTheCountSlotExactlyOnce) {
    const std::string input = Write("engine.bin", Program(100, 1)) + "=w32.exe";
    const std::pair<int, std::string> cases[] = {{0, "is not found"}, {2, "is found 2 times"}};
    for (const auto& [slots, message] : cases) {
        ASSERT_TRUE(fixtures::WriteFileBytes(loader, LoaderImage(slots)));
        const ToolRun run = Create({input});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(Contains(run.err, "the loader " + Quote(loader) + ": the file-count slot"))
            << run.err;
        EXPECT_TRUE(Contains(run.err, message)) << run.err;
        EXPECT_FALSE(std::filesystem::exists(setup));
    }
    // A setup whose slot was patched is no loader any more.
    ASSERT_TRUE(fixtures::WriteFileBytes(loader, LoaderImage(1)));
    ASSERT_EQ(Create({input}).status, 0);
    loader = setup;
    setup = dir.File("again.exe");
    EXPECT_EQ(Create({input}).status, 1);
}

TEST_F(PackCli, RecordNamesAreCheckedBeforeAnythingIsWritten) {
    const std::string input = Write("engine.bin", Prose(100, 1));
    const std::vector<std::vector<std::string>> cases = {
        {input + "=toolongname.txt"}, {input + "=a.b.c"}, {input + "=nul.txt"},
        {input + "=a b.txt"},         {input + "="},      {input + "=w32.exe", input + "=W32.EXE"},
    };
    for (const auto& inputs : cases) {
        const ToolRun run = Create(inputs);
        EXPECT_EQ(run.status, 1) << ::testing::PrintToString(inputs);
        EXPECT_TRUE(Contains(run.err, Quote(input) + ": ")) << run.err;
        EXPECT_FALSE(std::filesystem::exists(setup));
    }
    // A file's own name must be an 8.3 name too, unless it is given one.
    EXPECT_EQ(Create({Write("a-long-name.txt", Program(100, 1))}).status, 1);
    EXPECT_EQ(Create({dir.File("a-long-name.txt=w32.exe")}).status, 0);
}

TEST_F(PackCli, WarningsAboutTheLoadersSpecialNamesDoNotStopCreate) {
    const std::string a = Write("a.txt", Program(100, 1));
    const ToolRun run =
        Create({a + "=w32.exe", a + "=b.txt", a + "=c.txt", a + "=w32.exe", a + "=flash.bmp"});
    EXPECT_EQ(run.status, 1) << run.err; // alike without regard to case
    const ToolRun works = Create({a + "=w32.exe", a + "=w16.exe", a + "=c.txt", a + "=flash.bmp"});
    EXPECT_EQ(works.status, 0) << works.err;
    EXPECT_TRUE(Contains(works.err, "warning: record 3 \"flash.bmp\" stands at index 2 or later"))
        << works.err;
    EXPECT_TRUE(Contains(works.err, "warning: record 1 \"w16.exe\"")) << works.err;
    EXPECT_EQ(RunTool({"test", setup}).status, 0);
}

TEST_F(PackCli, FilesOf2GiBOrMoreAreRefusedBeforeAnythingIsRead) {
    const std::string big = dir.File("big.bin");
    const std::string almost = dir.File("almost.bin");
    ASSERT_EQ(truncate(Write("big.bin", {}).c_str(), 0x80000000LL), 0); // sparse
    ASSERT_EQ(truncate(Write("almost.bin", {}).c_str(), 0x7FFFFFFFLL), 0);
    ToolRun run = Create({big});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, Quote(big) + " is 2 GiB or more")) << run.err;
    // Each below the limit, but the loader's free-space check could never pass for both.
    run = Create({almost, almost + "=other.bin"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "free-space check")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(setup));
}

} // namespace
