// What an exit 0 of ostrel-pack promises, over the cases seen: create refuses setups that every
// run would fail with (and warns of those that work otherwise than their names suggest), test
// judges any setup by the same rules, and list and extract fail, naming the record and offset,
// on a setup that is not whole.
#include "tests/native/pack/pack_cli_fixture.h"

#include "library/byte_order.h"
#include "splash/dib.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace packtest {
namespace {

// A 2x2 bitmap of the given depth, with a colour table below 16 bits, its image header
// headerSize bytes long (40; 108 and 124 as ImageMagick writes by default).
Bytes Bitmap(uint16_t bits, uint32_t headerSize = INFO_HEADER_BYTES) {
    const uint32_t colours = bits <= 8 ? 1u << bits : 0;
    const uint32_t stride = (bits * 2u + 31) / 32 * 4;
    InfoHeader header{};
    header.biSize = INFO_HEADER_BYTES;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biSizeImage = stride * 2;
    header.biClrUsed = colours;
    const uint32_t bitsOffset = FILE_HEADER_BYTES + headerSize + 4 * colours;
    Bytes file(bitsOffset + stride * 2, 0);
    file[0] = 'B';
    file[1] = 'M';
    WriteLe32(file.data() + 2, static_cast<uint32_t>(file.size()));
    WriteLe32(file.data() + 10, bitsOffset);
    EncodeInfoHeader(header, file.data() + FILE_HEADER_BYTES);
    WriteLe32(file.data() + FILE_HEADER_BYTES, headerSize); // the rest of a longer one is zero
    for (size_t i = FILE_HEADER_BYTES + headerSize; i < file.size(); ++i)
        file[i] = static_cast<uint8_t>(i);
    return file;
}

struct CreateCase {
    std::string what;
    std::vector<std::pair<std::string, Bytes>> records; // NAME, bytes, in order
    int status;
    std::vector<std::string> err; // parts of the error output
};

TEST_F(PackCli, CreateRefusesWhatEveryRunWouldFailWithAndSaysWhatToDo) {
    const Bytes engine = Program(2000, 1);
    const Bytes text = Prose(300, 2);
    // install.dat is named only where it would mend the setup: with a record that supplies
    // KORVEXEC.EXE, the file its command starts.
    const std::string noEngine = "error: no record named \"w32.exe\" (among the first three): "
                                 "this setup would end with \"Error finding installation "
                                 "engine\" on every run; give the engine with --engine FILE, or "
                                 "put a file named w32.exe among the first three\n";
    const std::string refusedSplash = "the loader would refuse this splash bitmap and end every "
                                      "run with an error box: ";
    const std::string remedy =
        "make one that it shows, 8 or 24 bits with a 40-byte header, for "
        "example with `convert in.png -background white -alpha remove -alpha off BMP3:flash.bmp`";
    const std::string noProgram = "is no Windows program (no MZ header): every run of this setup "
                                  "would end with \"Windows NT/95 refused to execute the "
                                  "command\"; give a Windows program (.exe) as the engine";
    Bytes dll = engine;
    dll[64 + 4 + 18 + 1] |= 0x20; // IMAGE_FILE_DLL in the COFF header's characteristics
    const CreateCase cases[] = {
        // A shell glob sorts the engine late.
        {"glob order",
         {{"a.txt", text}, {"b.txt", text}, {"c.txt", text}, {"w32.exe", engine}},
         1,
         {noEngine, "warning: record 3 \"w32.exe\" stands at index 3 or later",
          "the setup would fail as the error above says"}},
        {"no engine", {{"readme.txt", text}}, 1, {noEngine}},
        {"the engine's file without its command",
         {{"readme.txt", text}, {"korvexec.exe", engine}},
         1,
         {"error: no record named \"w32.exe\" (among the first three) or \"install.dat\": this "
          "setup would end with \"Error finding installation engine\" on every run; give the "
          "engine with --engine FILE, put a file named w32.exe among the first three, or add a "
          "record named install.dat to start the \"KORVEXEC.EXE\" record as the engine\n"}},
        {"install.dat alone",
         {{"install.dat", text}},
         1,
         {"error: no record is written as TEMP\\KORVEXEC.EXE", "--engine FILE"}},
        {"V5 splash",
         {{"w32.exe", engine}, {"flash.bmp", Bitmap(24, 124)}},
         1,
         {"(\"flash.bmp\"): " + refusedSplash +
              "its image header is not the 40-byte one (a 108- "
              "or 124-byte V4 or V5 header",
          remedy}},
        {"V4 splash first",
         {{"flash.bmp", Bitmap(8, 108)}, {"w32.exe", engine}},
         1,
         {refusedSplash + "its image header is not the 40-byte one"}},
        {"16-bit splash",
         {{"w32.exe", engine}, {"flash.bmp", Bitmap(16)}},
         1,
         {refusedSplash + "it has no colour table and is not 24-bit", remedy}},
        {"32-bit splash", {{"w32.exe", engine}, {"flash.bmp", Bitmap(32)}}, 1, {remedy}},
        // 65536 colours are none in the 16-bit count.
        {"8-bit splash naming 65536 colours",
         {{"w32.exe", engine},
          {"flash.bmp",
           [&] {
               Bytes bitmap = Bitmap(8);
               WriteLe32(bitmap.data() + FILE_HEADER_BYTES + 32, 0x10000);
               return bitmap;
           }()}},
         1,
         {refusedSplash + "it has no colour table and is not 24-bit"}},
        {"not a bitmap",
         {{"w32.exe", engine}, {"flash.bmp", text}},
         1,
         {refusedSplash + "it is not a BMP file"}},
        {"two errors",
         {{"a.txt", text}, {"flash.bmp", Bitmap(16)}},
         1,
         {noEngine, "it has no colour table", "the setup would fail as the 2 errors above say"}},
        // Warnings: the setup still works.
        {"8-bit splash", {{"w32.exe", engine}, {"flash.bmp", Bitmap(8)}}, 0, {}},
        {"24-bit splash", {{"flash.bmp", Bitmap(24)}, {"w32.exe", engine}}, 0, {}},
        {"late splash is not judged",
         {{"w32.exe", engine}, {"a.txt", text}, {"flash.bmp", text}},
         0,
         {"warning: record 2 \"flash.bmp\" stands at index 2 or later"}},
        {"korvexec.exe",
         {{"w32.exe", engine}, {"korvexec.exe", engine}},
         0,
         {"warning: record 1 \"korvexec.exe\" has the name under which the loader writes "
          "\"w32.exe\""}},
        // The loader starts what was written to KORVEXEC.EXE last.
        {"engine no program", {{"w32.exe", text}}, 1, {"\"w32.exe\"): the engine " + noProgram}},
        {"empty engine", {{"w32.exe", {}}}, 1, {"the engine is no Windows program (it is empty)"}},
        {"DLL engine", {{"w32.exe", dll}}, 1, {"is no Windows program (a DLL, not a program)"}},
        {"MS-DOS engine",
         {{"w32.exe", Bytes(engine.begin(), engine.begin() + 64)}},
         1,
         {"(an MZ header, but no PE header: an MS-DOS program)"}},
        {"korvexec.exe no program",
         {{"w32.exe", engine}, {"korvexec.exe", text}},
         1,
         {"\"korvexec.exe\"): written over the engine (TEMP\\KORVEXEC.EXE) last, it is what "
          "the loader starts, and it " +
          noProgram}},
        {"w16.exe", {{"w16.exe", text}, {"w32.exe", engine}}, 0, {"passes over it"}},
    };
    for (const CreateCase& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<std::string> inputs;
        for (size_t i = 0; i < test.records.size(); ++i)
            inputs.push_back(Write("in" + std::to_string(i), test.records[i].second) + "=" +
                             test.records[i].first);
        std::filesystem::remove(setup);
        const ToolRun run = Create(inputs, {"-q"});
        EXPECT_EQ(run.status, test.status) << run.err;
        for (const std::string& part : test.err) EXPECT_TRUE(Contains(run.err, part)) << run.err;
        EXPECT_EQ(std::filesystem::exists(setup), test.status == 0);
        if (test.status == 0) {
            EXPECT_EQ(RunTool({"test", "-q", setup}).status, 0);
        }
    }
}

// A damaged header right after "i.exe" records stops the loader there: test says so (the loader
// no longer searches past it to the next record).
TEST_F(PackCli, TestStopsAtADamagedHeaderAfterIexeRecords) {
    const Bytes data = Prose(500, 1);
    fixtures::RecordSpec damaged = fixtures::StoredRecord("a.txt", data);
    damaged.badHeaderCrc = true;
    Bytes image = fixtures::PeImage(4096);
    const std::vector<uint32_t> at =
        fixtures::AppendRecords(image, {fixtures::StoredRecord("i.exe", data), damaged,
                                        fixtures::StoredRecord("w32.exe", data)});
    const ToolRun run = RunTool({"test", Write("after.exe", image)});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "record 0 (at offset " + std::to_string(at[1]) +
                                      "): bad header: header CRC mismatch (the record after "
                                      "\"i.exe\" records follows them directly)"))
        << run.err;
}

TEST_F(PackCli, TestJudgesSetupsThatAnotherToolWroteByTheSameRules) {
    const Bytes engine = Program(500, 1);
    struct TestCase {
        std::string what;
        std::vector<fixtures::RecordSpec> records;
        std::vector<std::string> err; // empty: OK
    };
    const TestCase cases[] = {
        {"no engine",
         {fixtures::StoredRecord("a.txt", engine)},
         {"no record named \"w32.exe\" (among the first three): this setup"}},
        {"refused splash",
         {fixtures::StoredRecord("w32.exe", engine),
          fixtures::StoredRecord("flash.bmp", Bitmap(16))},
         {"record 1 (\"flash.bmp\", at offset ",
          "the loader would refuse this splash bitmap and end every run with an error box: it "
          "has no colour table and is not 24-bit"}},
        {"duplicate names",
         {fixtures::StoredRecord("w32.exe", engine), fixtures::StoredRecord("a.txt", engine),
          fixtures::StoredRecord("A.TXT", engine)},
         {"record 2 (\"A.TXT\", at offset ",
          "the same name without regard to case as record 1 (\"a.txt\", at offset "}},
        {"refused name",
         {fixtures::StoredRecord("w32.exe", engine), fixtures::StoredRecord("con.txt", engine)},
         {"record 1 (\"con.txt\", at offset ", "the loader refuses to write a file of this name"}},
        {"good splash",
         {fixtures::StoredRecord("w32.exe", engine),
          fixtures::StoredRecord("flash.bmp", Bitmap(8))},
         {}},
        {"one file on Windows, by case",
         {fixtures::StoredRecord("w32.exe", engine),
          fixtures::StoredRecord("\xE9t\xE9.txt", engine),
          fixtures::StoredRecord("\xC9T\xC9.TXT", engine)},
         {"record 2 (\"\\xC9T\\xC9.TXT\", at offset ",
          "Windows may write it to the same file as record 1 (",
          "the same name without regard to case in code page 1252"}},
        {"one file on Windows, by a short name",
         {fixtures::StoredRecord("w32.exe", engine), fixtures::StoredRecord("ABCDEFGHIJKL", engine),
          fixtures::StoredRecord("ABCDEF~1", engine)},
         {"record 2 (\"ABCDEF~1\", at offset ",
          "\"ABCDEF~1\" may be the short 8.3 name that Windows gives \"ABCDEFGHIJKL\""}},
        {"engine no program",
         {fixtures::StoredRecord("w32.exe", Prose(500, 2))},
         {"record 0 (\"w32.exe\", at offset ", "the engine is no Windows program (no MZ header)"}},
        {"engine replaced",
         {fixtures::StoredRecord("w32.exe", engine),
          fixtures::StoredRecord("KORVEXEC.EXE", Prose(500, 2))},
         {"record 1 (\"KORVEXEC.EXE\", at offset ",
          "written over the engine (TEMP\\KORVEXEC.EXE) last"}},
    };
    for (const TestCase& test : cases) {
        SCOPED_TRACE(test.what);
        Bytes image = LoaderImage(1);
        fixtures::AppendRecords(image, test.records);
        const ToolRun run = RunTool({"test", Write("other.exe", image)});
        EXPECT_EQ(run.status, test.err.empty() ? 0 : 1) << run.err;
        for (const std::string& part : test.err) EXPECT_TRUE(Contains(run.err, part)) << run.err;
        if (test.err.empty()) {
            EXPECT_TRUE(Contains(run.out, "2 records OK")) << run.out;
        }
    }
    // Names that create refuses, from another writer: warnings, as the loader writes them.
    Bytes image = LoaderImage(1);
    fixtures::AppendRecords(image, {fixtures::StoredRecord("w32.exe", engine),
                                    fixtures::StoredRecord("ABCDEFGHIJKLM", engine),
                                    fixtures::StoredRecord("\xE9t\xE9.txt", engine)});
    const ToolRun run = RunTool({"test", Write("other.exe", image)});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "warning: record 1 (\"ABCDEFGHIJKLM\", at offset ")) << run.err;
    EXPECT_TRUE(Contains(run.err, "record name \"ABCDEFGHIJKLM\" is longer than 12 characters, "
                                  "which create refuses: Windows may store or match such a name "
                                  "otherwise than it is written"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "is not an 8.3 name")) << run.err;
    EXPECT_TRUE(Contains(run.out, "3 records OK")) << run.out;
}

// Setups over the real loader, where the library starts where the loader's image ends.
TEST_F(PackCli, SetupsThatAreNotWholeFailInListExtractAndTestNamingTheRecord) {
    std::ifstream real(OSTREL_WIN32_LOADER, std::ios::binary);
    if (!real) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    const uint32_t imageEnd =
        static_cast<uint32_t>(std::filesystem::file_size(OSTREL_WIN32_LOADER));
    const std::string engine = Write("engine.bin", Program(3000, 1));
    const std::string a = Write("a.txt", Prose(400, 2));
    const std::string b = Write("b.bin", Noise(300, 3));
    // Records that decode alone: what follows a record lost with its header can still be read.
    ASSERT_EQ(RunTool({"create", "-q", "--independent-records", "-o", setup, "--loader",
                       OSTREL_WIN32_LOADER, engine + "=w32.exe", a, b})
                  .status,
              0);
    const json records = List(setup)["records"];
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(records[0]["offset"], imageEnd);
    const uint32_t second = records[1]["offset"].get<uint32_t>();
    const uint32_t third = records[2]["offset"].get<uint32_t>();
    const Bytes image = FileBytes(setup);
    const auto patchedCount = [&image](const std::string& text) {
        Bytes patched = image;
        const std::string count = "0000000003";
        const auto at = std::search(patched.begin(), patched.end(), count.begin(), count.end());
        std::copy(text.begin(), text.end(), at);
        return patched;
    };
    struct HeldCase {
        std::string what;
        Bytes image;
        std::string err;
        uint32_t index;
        uint32_t offset;
    };
    Bytes firstFlipped = image;
    firstFlipped[imageEnd + 20] ^= 0x04;
    Bytes signatureFlipped = image;
    signatureFlipped[imageEnd] ^= 0x01;
    const HeldCase cases[] = {
        {"first header's CRC", firstFlipped,
         "record 0 (at offset " + std::to_string(imageEnd) +
             "): bad header: header CRC mismatch (the library starts where the loader's image "
             "ends)",
         0, imageEnd},
        {"first header's signature", signatureFlipped,
         "record 0 (at offset " + std::to_string(imageEnd) + "): bad header: no record header", 0,
         imageEnd},
        {"cut inside the first header", Bytes(image.begin(), image.begin() + imageEnd + 10),
         "record 0 (at offset " + std::to_string(imageEnd) +
             "): bad header: cut short by the end of the file",
         0, imageEnd},
        {"cut where the loader ends", Bytes(image.begin(), image.begin() + imageEnd),
         "record 0 (at offset " + std::to_string(imageEnd) +
             "): missing: the file ends where the loader's image ends and the library should "
             "start",
         0, imageEnd},
        {"cut at a record boundary", Bytes(image.begin(), image.begin() + third),
         "record 2 (at offset " + std::to_string(third) +
             "): missing: the setup records that it holds 3 files, but the library holds 2 "
             "records, ending at offset " +
             std::to_string(third),
         2, third},
        {"second header's CRC",
         [&] {
             Bytes flipped = image;
             flipped[second + 30] ^= 0x80;
             return flipped;
         }(),
         "record 1 (at offset " + std::to_string(second) + "): bad header: header CRC mismatch", 1,
         second},
        {"count too small", patchedCount("0000000002"),
         "the setup records that it holds 2 files, but the library holds 3 records: the loader "
         "would not extract record 2 (\"b.bin\", at offset " +
             std::to_string(third) + ")",
         2, third},
    };
    for (const HeldCase& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string copy = Write("held.exe", test.image);
        for (const std::string command : {"list", "extract", "test"}) {
            std::vector<std::string> arguments = {command, copy};
            if (command == "extract") arguments = {command, "-q", copy, "-C", dir.File("out")};
            const ToolRun run = RunTool(arguments);
            EXPECT_EQ(run.status, 1) << command;
            EXPECT_TRUE(Contains(run.err, test.err)) << command << ": " << run.err;
        }
        const ToolRun listed = RunTool({"list", "--json", copy});
        EXPECT_EQ(listed.status, 1);
        const json error = json::parse(listed.out)["error"];
        EXPECT_TRUE(Contains(error["message"].get<std::string>(), test.err)) << error.dump();
        EXPECT_EQ(error["index"], test.index);
        EXPECT_EQ(error["offset"], test.offset);
        std::filesystem::remove_all(dir.File("out"));
    }
    // After a lost first header, what could be read is still listed and extracted; the listing
    // keeps the library's start and says where the records it shows begin.
    const std::string held = Write("held.exe", firstFlipped);
    const ToolRun listed = RunTool({"list", held});
    EXPECT_TRUE(Contains(listed.out, "library at offset " + std::to_string(imageEnd) + ","))
        << listed.out;
    EXPECT_TRUE(Contains(listed.out, "first header is damaged; below are the records from offset " +
                                         std::to_string(second) + " on"))
        << listed.out;
    const json listing = json::parse(RunTool({"list", "--json", held}).out);
    EXPECT_EQ(listing["libraryOffset"], imageEnd);
    EXPECT_EQ(listing["recordsFrom"], second);
    ASSERT_EQ(listing["records"].size(), 2u);
    EXPECT_EQ(listing["records"][0]["name"], "a.txt");
    EXPECT_EQ(listing["records"][0]["offset"], second);
    EXPECT_EQ(json::parse(RunTool({"list", "--json", setup}).out)["recordsFrom"], nullptr);
    const ToolRun extracted = RunTool({"extract", "-q", held, "-C", dir.File("rest")});
    EXPECT_EQ(extracted.status, 1);
    EXPECT_EQ(FileBytes(dir.File("rest/a.txt")), FileBytes(a));
    EXPECT_EQ(FileBytes(dir.File("rest/b.bin")), FileBytes(b));
    EXPECT_FALSE(std::filesystem::exists(dir.File("rest/w32.exe")));
}

// Another writer's count in any form the loader's atol reads: where the loader has its slot,
// a number the loader stops at or passes by.
TEST_F(PackCli, TestReadsTheCountSlotInEveryFormTheLoaderReads) {
    std::ifstream real(OSTREL_WIN32_LOADER, std::ios::binary);
    if (!real) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    const std::string engine = Write("engine.bin", Program(300, 1));
    const std::string a = Write("a.txt", Prose(200, 2));
    const std::string b = Write("b.txt", Prose(100, 3));
    ASSERT_EQ(RunTool({"create", "-q", "-o", setup, "--loader", OSTREL_WIN32_LOADER,
                       engine + "=w32.exe", a, b})
                  .status,
              0);
    const Bytes image = FileBytes(setup);
    const std::string written = "0000000003";
    const auto slot = std::search(image.begin(), image.end(), written.begin(), written.end());
    ASSERT_NE(slot, image.end());
    const struct {
        std::string text; // zero-filled to the slot's eleven bytes
        std::string err;  // empty: OK
    } cases[] = {
        {"5", "the setup records that it holds 5 files, but the library holds 3 records"},
        {"2", "the setup records that it holds 2 files, but the library holds 3 records: the "
              "loader would not extract record 2"},
        {" 000000008", "the setup records that it holds 8 files"},
        {"+000000008", "the setup records that it holds 8 files"},
        {"-000000001", "the setup records a negative count (-1), which the loader takes for "
                       "4294967295 files"},
        {"0", "the setup records that it holds 0 files"},
        {"3", ""},
        {"\t+3", ""},
        {" 123456789", ""}, // what the loader takes for no count
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        Bytes patched = image;
        const size_t at = static_cast<size_t>(slot - image.begin());
        std::fill_n(patched.begin() + static_cast<std::ptrdiff_t>(at), 11, 0);
        std::copy(test.text.begin(), test.text.end(), patched.begin() + static_cast<long>(at));
        const std::string path = Write("other.exe", patched);
        const ToolRun run = RunTool({"test", path});
        EXPECT_EQ(run.status, test.err.empty() ? 0 : 1) << run.err;
        if (!test.err.empty()) {
            EXPECT_TRUE(Contains(run.err, test.err)) << run.err;
        }
        EXPECT_FALSE(Contains(run.out + run.err, "count slot not found"));
        const ToolRun list = RunTool({"list", "--json", path});
        const json slotJson = json::parse(list.out)["countSlot"];
        ASSERT_TRUE(slotJson.is_object()) << list.out;
        EXPECT_EQ(slotJson["offset"], at);
        EXPECT_EQ(slotJson["recorded"], test.text != " 123456789");
    }
}

// A splash whose device bitmap no display driver may make: the headers alone show it (the file
// may end early; the loader then shows the rest black).
TEST_F(PackCli, ASplashTooLargeForADeviceBitmapIsWarnedOf) {
    const std::string engine = Write("engine.exe", Program(300, 1));
    const struct {
        int32_t width, height;
        bool warned;
    } cases[] = {{12000, 12000, true}, {8192, -8193, true}, {8192, 8192, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(test.width) + " x " + std::to_string(test.height));
        Bytes bitmap = Bitmap(24);
        WriteLe32(bitmap.data() + FILE_HEADER_BYTES + 4, static_cast<uint32_t>(test.width));
        WriteLe32(bitmap.data() + FILE_HEADER_BYTES + 8, static_cast<uint32_t>(test.height));
        const std::string splash = Write("big.bmp", bitmap);
        std::filesystem::remove(setup);
        const ToolRun run = Create({"--engine", engine, "--splash", splash}, {"-q", "--strict"});
        const bool warned = Contains(run.err, "splash needs a device bitmap of ");
        EXPECT_EQ(warned, test.warned) << run.err;
        if (test.warned) {
            EXPECT_TRUE(Contains(run.err, "warning: " + Quote(splash) + " (\"flash.bmp\"): a " +
                                              std::to_string(test.width) + " x " +
                                              std::to_string(std::abs(test.height)) + " splash"))
                << run.err;
            EXPECT_TRUE(Contains(run.err, "end with \"Could not create bitmap!\"")) << run.err;
            EXPECT_EQ(run.status, 1); // --strict
        }
    }
}

} // namespace
} // namespace packtest
