// What a setup author ships with: --mtime forms, the close match for a mistyped command, @LIST
// files, the loader's place, and the resource rewrite on the real loader (when the Win32 build is
// there) with its PE fields and checksum; the tool's messages for each as a user sees them.
#include "pack/base/cli_error.h"
#include "pack/commands/command_line.h"
#include "pack/commands/loader_path.h"
#include "pack/commands/record_time.h"
#include "pack/pe/pe_checksum.h"
#include "pack/pe/pe_resources.h"
#include "pack/setup/dos_time.h"
#include "tests/fixtures/library_writer.h"
#include "tests/native/pack/tool_runner.h"
#include "tests/support/temp_folder.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::string Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Mtime, AcceptsCalendarAndSecondsForms) {
    const struct {
        const char* text;
        const char* recorded; // as list shows it; null: refused
    } cases[] = {
        {"2024-02-29", "2024-02-29 00:00:00"},
        {"2024-02-29 12:34", "2024-02-29 12:34:00"},
        {"2024-02-29T12:34:57", "2024-02-29 12:34:56"}, // two-second steps
        {"@0", nullptr},                                // 1970: before the format begins
        {"@315532800", "1980-01-01 00:00:00"},
        {"@1700000000", "2023-11-14 22:13:20"},
        {"2107-12-31 23:59:58", "2107-12-31 23:59:58"},
        {"2108-01-01", nullptr},
        {"1979-12-31", nullptr},
        {"2023-02-29", nullptr},
        {"2024-13-01", nullptr},
        {"2024-01-01 24:00", nullptr},
        {"2024-01-01 12", nullptr},
        {"2024-01-01 12:00:00Z", nullptr},
        {"2024-1-1", nullptr},
        {"2024-01-01 -1:00", nullptr}, // a sign in a field is no digit
        {"2024-01-01 01:-5", nullptr},
        {"2024-01-01 01:05:-1", nullptr},
        {"2024-+1-01", nullptr},
        {"2024- 1-01", nullptr},
        {"@-5", nullptr},
        {"@12x", nullptr},
        {"", nullptr},
    };
    for (const auto& example : cases) {
        const std::optional<uint32_t> time = ParseMtime(example.text);
        if (example.recorded == nullptr) {
            EXPECT_EQ(time, std::nullopt) << example.text;
        } else {
            ASSERT_TRUE(time) << example.text;
            EXPECT_EQ(DosTimeText(*time, ' '), example.recorded) << example.text;
        }
    }
}

TEST(Mtime, SourceDateEpochCapsInUtcAndMtimeWins) {
    const RecordTimes capped = RecordTimesFrom("", "1700000000");
    EXPECT_EQ(DosTimeText(RecordTime(capped, 1800000000), ' '), "2023-11-14 22:13:20");
    EXPECT_EQ(DosTimeText(RecordTime(capped, 1600000000), ' '), "2020-09-13 12:26:40");
    const RecordTimes fixed = RecordTimesFrom("2001-02-03", "1700000000");
    EXPECT_EQ(DosTimeText(RecordTime(fixed, 1600000000), ' '), "2001-02-03 00:00:00");
    EXPECT_FALSE(RecordTimesFrom("", "").clamp); // set but empty counts as not set
    EXPECT_THROW(RecordTimesFrom("", "17e8"), CliError);
    EXPECT_THROW(RecordTimesFrom("soon", nullptr), CliError);
}

TEST(CommandLine, SuggestsTheClosestCommand) {
    const std::vector<std::string> commands = {"create", "list", "extract", "test", "help"};
    const struct {
        const char* typed;
        const char* suggested;
    } cases[] = {{"lsit", "list"},  {"craete", "create"},    {"extarct", "extract"},
                 {"tset", "test"},  {"ext", "extract"},      {"lis", "list"},
                 {"pack", nullptr}, {"frobnicate", nullptr}, {"x", nullptr}};
    for (const auto& example : cases) {
        const std::optional<std::string> close = ClosestCommand(example.typed, commands);
        if (example.suggested == nullptr)
            EXPECT_EQ(close, std::nullopt) << example.typed;
        else
            EXPECT_EQ(close, std::optional<std::string>(example.suggested)) << example.typed;
    }
}

TEST(CommandLine, ListFilesExpandInPlace) {
    TempFolder scratch{"pack"};
    const std::string list =
        Write(scratch.File("files.lst"), "a.txt\r\n# a comment\n\nsub/b.bin=B.BIN\nc d.txt\n");
    EXPECT_EQ(ExpandFileLists({"first", "@" + list, "last"}),
              (std::vector<std::string>{"first", "a.txt", "sub/b.bin=B.BIN", "c d.txt", "last"}));
    EXPECT_THROW(ExpandFileLists({"@" + Write(scratch.File("empty.lst"), "# nothing\n\n")}),
                 CliError);
    EXPECT_THROW(ExpandFileLists({"@" + scratch.File("missing.lst")}), CliError);
}

TEST(LoaderPlace, GivenThenEnvironmentThenBesideThePacker) {
    TempFolder scratch{"pack"};
    const std::string tool = scratch.File("bin/ostrel-pack");
    EXPECT_EQ(ResolveLoader("given.exe", "env.exe", tool), "given.exe");
    EXPECT_EQ(ResolveLoader("", "env.exe", tool), "env.exe");
    try {
        ResolveLoader("", "", tool);
        ADD_FAILURE() << "no loader is there";
    } catch (const CliError& error) {
        EXPECT_EQ(std::string(error.what()), "no loader (ostrel.exe) found: looked at '" +
                                                 scratch.File("share/ostrel/ostrel.exe") + "', '" +
                                                 scratch.File("win32/ostrel.exe") + "', '" +
                                                 scratch.File("bin/ostrel.exe") +
                                                 "'; give --loader PATH or set OSTREL_LOADER");
    }
    mkdir((scratch.File("bin")).c_str(), 0755);
    Write(scratch.File("bin/ostrel.exe"), "MZ");
    EXPECT_EQ(ResolveLoader("", nullptr, tool), scratch.File("bin/ostrel.exe"));
    mkdir((scratch.File("share")).c_str(), 0755);
    mkdir((scratch.File("share/ostrel")).c_str(), 0755);
    Write(scratch.File("share/ostrel/ostrel.exe"), "MZ");
    EXPECT_EQ(ResolveLoader("", nullptr, tool), scratch.File("share/ostrel/ostrel.exe"));
}

TEST(ToolMessages, CommandsHelpAndOutputNames) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* text; // in stdout or stderr
    } cases[] = {
        {{"lsit", "setup.exe"},
         2,
         "ostrel-pack: unknown command 'lsit' (did you mean 'list'?); 'ostrel-pack help' lists "
         "the commands\n"},
        {{"pack"}, 2, "ostrel-pack: unknown command 'pack'; 'ostrel-pack help' lists the commands"},
        {{"help", "extarct"}, 2, "unknown command 'extarct' (did you mean 'extract'?)"},
        {{"--version"}, 0, "ostrel-pack 1."},
        {{"help"}, 0, "Subcommands:"},
        {{"help", "create"}, 0, "Usage: ostrel-pack create [OPTIONS]"},
        {{"help", "-q", "test"}, 0, "Usage: ostrel-pack test [OPTIONS] setup"},
        {{"create", "-q", "-o", "-", "x"},
         1,
         "ostrel-pack: the setup cannot go to standard output ('-'): give a file (./- for one "
         "named '-')\n"},
        {{"extract", "-q", "x.exe", "-C", "-"},
         1,
         "ostrel-pack: the extracted files cannot go to standard output ('-'): give a directory "
         "(./- for one named '-')\n"},
    };
    for (const auto& example : cases) {
        const ToolRun run = RunTool(example.arguments);
        EXPECT_EQ(run.status, example.status) << example.arguments[0];
        EXPECT_TRUE(Contains(run.out + run.err, example.text)) << example.arguments[0] << "\n"
                                                               << run.out << run.err;
    }
    const ToolRun help = RunTool({"create", "--help"});
    EXPECT_FALSE(Contains(help.out, OSTREL_PACK_TOOL)) << help.out;
    EXPECT_FALSE(Contains(help.out, "/build/")) << help.out;
}

// A stand-in loader: "MZ", bytes, the slot once.
std::string FakeLoader(const TempFolder& scratch) {
    std::string image = "MZ" + std::string(300, 'x');
    image.append(fixtures::FILE_COUNT_SLOT, fixtures::FILE_COUNT_SLOT_BYTES);
    return Write(scratch.File("loader.exe"), image + std::string(200, 'y'));
}

TEST(ToolMessages, ListsExtractsChosenRecordsAndIsQuiet) {
    TempFolder scratch{"pack"};
    const std::string loader = FakeLoader(scratch);
    Write(scratch.File("a.txt"), "alpha");
    Write(scratch.File("b.txt"), "bravo");
    Write(scratch.File("files.lst"), scratch.File("a.txt=w32.exe\n") + scratch.File("b.txt\n"));
    const std::string setup = scratch.File("setup.exe");
    ASSERT_EQ(RunTool({"create", "-q", "-o", setup, "--loader", loader, "--mtime", "2001-02-03",
                       "@" + scratch.File("files.lst")})
                  .status,
              0);
    const ToolRun listed = RunTool({"list", setup});
    EXPECT_TRUE(Contains(listed.out, "resources: none\n")) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "b.txt         stored")) << listed.out;
    EXPECT_TRUE(Contains(listed.out, "2001-02-03 00:00:00")) << listed.out;
    const ToolRun quiet = RunTool({"list", "-q", setup});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    const ToolRun chosen = RunTool({"extract", "-q", setup, "B.TXT", "-C", scratch.File("out")});
    EXPECT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(access((scratch.File("out/b.txt")).c_str(), F_OK), 0);
    EXPECT_NE(access((scratch.File("out/w32.exe")).c_str(), F_OK), 0);
    const ToolRun missing = RunTool({"extract", "-q", setup, "c.txt", "-C", scratch.File("none")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "ostrel-pack: " + setup + ": no record is named 'c.txt'\n");
}

TEST(ToolMessages, RefusesResourcesThatCannotWork) {
    TempFolder scratch{"pack"};
    const std::string fake = FakeLoader(scratch);
    const std::string data = Write(scratch.File("w32.exe"), "engine");
    const std::string bad = Write(scratch.File("bad.bin"), "not an icon");
    const std::string html = Write(scratch.File("page.xml"), "<?xml version=\"1.0\"?><html/>");
    const struct {
        std::vector<std::string> options;
        std::string text;
    } cases[] = {
        {{"--icon", bad},
         "ostrel-pack: the icon '" + bad +
             "' is no usable .ico file: it does not start with an icon directory\n"},
        {{"--icon", scratch.File("none.ico")},
         "ostrel-pack: cannot open the icon '" + scratch.File("none.ico") +
             "': No such file or directory\n"},
        {{"--manifest", html},
         "ostrel-pack: the manifest '" + html +
             "' is no application manifest: its first element is not <assembly>\n"},
        {{"--version-info", "ProductName"},
         "ostrel-pack: --version-info 'ProductName' is not KEY=VALUE\n"},
        {{"--version-info", "=x"}, "ostrel-pack: --version-info needs a KEY before the '='\n"},
        {{"--version-info", "A=1", "--version-info", "A=2"},
         "ostrel-pack: --version-info A is given twice\n"},
        {{"--version-info", "Comments=\xC3("},
         "ostrel-pack: the --version-info value of Comments is not valid UTF-8\n"},
        {{"--version-info", "A=1", "--loader", fake},
         "ostrel-pack: the loader '" + fake +
             "' is no PE executable: its resources cannot be replaced (use ostrel.exe as "
             "built)\n"},
    };
    for (const auto& example : cases) {
        // Windows hands a program its arguments in UTF-16: bytes that are no UTF-8 never reach
        // ostrel-pack.exe as such.
        if (ToolRunsUnderWine() && Contains(example.text, "not valid UTF-8")) continue;
        std::vector<std::string> arguments = {"create", "-o", scratch.File("setup.exe")};
        if (std::find(example.options.begin(), example.options.end(), "--loader") ==
            example.options.end()) {
            arguments.push_back("--loader");
            arguments.push_back(fake);
        }
        arguments.insert(arguments.end(), example.options.begin(), example.options.end());
        arguments.push_back(data);
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.status, 1) << example.text;
        EXPECT_EQ(run.err, example.text);
        EXPECT_NE(access((scratch.File("setup.exe")).c_str(), F_OK), 0) << example.text;
    }
}

// The real loader, when the Win32 build is there.
std::optional<ByteVector> RealLoader() {
    std::ifstream file(OSTREL_WIN32_LOADER, std::ios::binary);
    if (!file) return std::nullopt;
    return ByteVector((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

uint32_t Field32(const ByteVector& image, size_t at) {
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
           static_cast<uint32_t>(image[at + 3]) << 24;
}

uint32_t ChecksumOf(const ByteVector& image, uint64_t offset) {
    FILE* file = std::tmpfile();
    std::fwrite(image.data(), 1, image.size(), file);
    std::fflush(file);
    const uint32_t sum = PeChecksum(fileno(file), image.size(), offset);
    std::fclose(file);
    return sum;
}

TEST(LoaderResources, RewriteKeepsTheImageSoundAndReadsBack) {
    const std::optional<ByteVector> loader = RealLoader();
    if (!loader) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    // The linker's checksum of the loader is the one PeChecksum computes.
    const std::optional<uint64_t> checksumAt = PeChecksumOffset(*loader);
    ASSERT_TRUE(checksumAt);
    EXPECT_EQ(ChecksumOf(*loader, *checksumAt), Field32(*loader, *checksumAt));

    const std::optional<ResourceSummary> own = DescribeResources(*loader);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->icons, std::vector<std::string>{"32x32, 4 bits"});
    EXPECT_EQ(own->executionLevel, "asInvoker");
    EXPECT_EQ(own->versionStrings.at(0).first, "FileDescription");

    ResourceEdits edits;
    std::string longText(3000, 'v'); // grows the section by pages
    edits.versionStrings = {
        {"ProductName", "Prödukt"}, {"FileVersion", "3.1"}, {"Comments", longText}};
    edits.manifest = ByteVector(600, ' ');
    const std::string manifest = "<assembly/>";
    std::copy(manifest.begin(), manifest.end(), edits.manifest->begin());
    const ByteVector rewritten = RewriteResources(*loader, edits);
    const std::optional<ResourceSummary> summary = DescribeResources(rewritten);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->versionStrings, edits.versionStrings);
    EXPECT_EQ(summary->fileVersion, "3.1.0.0");
    EXPECT_EQ(summary->productVersion, "3.1.0.0");
    EXPECT_EQ(summary->manifestBytes, 600u);
    EXPECT_EQ(summary->icons, own->icons); // not asked for: kept

    // SizeOfImage covers the moved relocations, which sit right behind the new resources and
    // are byte for byte what they were; the file ends with them.
    const uint32_t pe = Field32(rewritten, 0x3C);
    const size_t sections = pe + 24 + (rewritten[pe + 20] | rewritten[pe + 21] << 8);
    const size_t count = rewritten[pe + 6];
    const size_t last = sections + 40 * (count - 1);
    const uint32_t relocationRva = Field32(rewritten, last + 12);
    EXPECT_EQ(Field32(rewritten, pe + 24 + 96 + 8 * 5), relocationRva);
    EXPECT_EQ(Field32(rewritten, pe + 24 + 56),
              (relocationRva + Field32(rewritten, last + 8) + 0xFFF) / 0x1000 * 0x1000);
    EXPECT_EQ(uint64_t{Field32(rewritten, last + 20)} + Field32(rewritten, last + 16),
              rewritten.size());
    const size_t oldLast = last;
    EXPECT_TRUE(std::equal(rewritten.end() - Field32(rewritten, last + 16), rewritten.end(),
                           loader->end() - Field32(*loader, oldLast + 16)));
    EXPECT_GT(rewritten.size(), loader->size() + 3000);
    // Everything before the resource section stays, but for the header fields.
    const size_t rsrcHeader = last - 40;
    const uint32_t rsrcOffset = Field32(*loader, rsrcHeader + 20);
    EXPECT_TRUE(std::equal(loader->begin() + 0x400, loader->begin() + rsrcOffset,
                           rewritten.begin() + 0x400));
}

TEST(LoaderResources, SetupsCarryTheirIconAndAWholeFileChecksum) {
    const std::optional<ByteVector> loader = RealLoader();
    if (!loader) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    TempFolder scratch{"pack"};
    const std::string icon = scratch.File("two.ico");
    {
        // Two bitmap images of 48 bytes each (their headers are all that is checked).
        std::string file("\0\0\1\0\2\0", 6);
        for (int i = 0; i < 2; ++i) {
            const char side = static_cast<char>(16 << i);
            const char offset = static_cast<char>(38 + 48 * i);
            file += std::string{side, side, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, offset, 0, 0, 0};
        }
        for (int i = 0; i < 2; ++i) file += std::string(1, '\x28') + std::string(47, '\0');
        Write(icon, file);
    }
    const std::string setup = scratch.File("setup.exe");
    const ToolRun run =
        RunTool({"create", "-q", "-o", setup, "--loader", OSTREL_WIN32_LOADER, "--icon", icon,
                 "--version-info", "ProductName=X", Write(scratch.File("w32.exe"), "engine")});
    ASSERT_EQ(run.status, 0) << run.err;
    const ToolRun listed = RunTool({"list", setup});
    EXPECT_TRUE(Contains(listed.out, "resources: icon 16x16, 32 bits + 32x32, 32 bits; manifest "
                                     "of "))
        << listed.out;
    EXPECT_TRUE(Contains(listed.out, "\n  ProductName: X\n")) << listed.out;
    EXPECT_EQ(RunTool({"test", "-q", setup}).status, 0);
    ByteVector bytes;
    ASSERT_TRUE(fixtures::ReadFileBytes(setup, &bytes));
    const uint64_t at = *PeChecksumOffset(bytes);
    EXPECT_EQ(Field32(bytes, at), ChecksumOf(bytes, at));
}

} // namespace

namespace {

// An icon whose image holds a valid record header: the loader would start its library there.
TEST(LoaderResources, RefusesResourcesThatHoldARecordHeader) {
    const std::optional<ByteVector> loader = RealLoader();
    if (!loader) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    TempFolder scratch{"pack"};
    const std::string fakeSetup = scratch.File("fake.exe");
    ASSERT_EQ(RunTool({"create", "-q", "-o", fakeSetup, "--loader", FakeLoader(scratch),
                       Write(scratch.File("w32.exe"), "engine")})
                  .status,
              0);
    ByteVector fake;
    ASSERT_TRUE(fixtures::ReadFileBytes(fakeSetup, &fake));
    const std::string header(fake.end() - 6 - 41, fake.end() - 6); // the record before its data
    ASSERT_EQ(header.substr(0, 2), "RR");
    std::string image = std::string(1, '\x28') + std::string(39, '\0') + header;
    const char size = static_cast<char>(image.size());
    const std::string icon =
        Write(scratch.File("header.ico"),
              std::string("\0\0\1\0\1\0", 6) +
                  std::string{1, 1, 0, 0, 1, 0, 32, 0, size, 0, 0, 0, 22, 0, 0, 0} + image);
    const ToolRun run = RunTool({"create", "-o", scratch.File("setup.exe"), "--loader",
                                 OSTREL_WIN32_LOADER, "--icon", icon, scratch.File("w32.exe")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "ostrel-pack: the icon, manifest or version information holds "
                                  "what the loader would take for the start of its library (a "
                                  "record header at offset "))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "): the setup would not extract\n")) << run.err;
    EXPECT_NE(access((scratch.File("setup.exe")).c_str(), F_OK), 0);
}

} // namespace
