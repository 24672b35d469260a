// What a setup author ships with: --mtime forms, the close match for a mistyped command, @LIST
// files, the loader's place, and the resource rewrite on the real loader (when the Win32 build is
// there) with its PE fields, checksum, execution level and version numbers; the tool's messages
// for each as a user sees them.
#include "pack/base/cli_error.h"
#include "pack/commands/command_line.h"
#include "pack/commands/loader_path.h"
#include "pack/commands/record_time.h"
#include "pack/pe/manifest.h"
#include "pack/pe/pe_checksum.h"
#include "pack/pe/pe_resources.h"
#include "pack/pe/version_info.h"
#include "pack/setup/dos_time.h"
#include "tests/fixtures/library_writer.h"
#include "tests/native/pack/tool_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_data.h"

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#include <utime.h>

namespace {

std::string Write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// An engine that Windows starts, as text.
std::string Engine() {
    const std::vector<uint8_t> bytes = Program(200, 1);
    return std::string(bytes.begin(), bytes.end());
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

TEST(Mtime, ATimeThatAStampCannotHoldCarriesANote) {
    const std::string even = ": MS-DOS times hold even seconds only";
    const struct {
        const char* mtime;
        const char* sourceDateEpoch;
        std::string note; // empty: none
    } cases[] = {
        {"2024-02-29T12:34:57", nullptr,
         "--mtime '2024-02-29T12:34:57' is recorded as 2024-02-29 12:34:56" + even},
        {"2024-02-29 12:34:56", nullptr, ""},
        {"2024-02-29 12:34", nullptr, ""},
        {"@1700000001", nullptr, "--mtime '@1700000001' is recorded as 2023-11-14 22:13:20" + even},
        {"@1700000000", nullptr, ""},
        {"", "1700000001",
         "SOURCE_DATE_EPOCH 1700000001 is recorded as 2023-11-14 22:13:20 (UTC)" + even},
        {"", "1700000000", ""},
        {"", "1",
         "SOURCE_DATE_EPOCH 1 is recorded as 1980-01-01 00:00:00 (UTC): MS-DOS times "
         "begin in 1980"},
        {"", "99999999999",
         "SOURCE_DATE_EPOCH 99999999999 is recorded as 2107-12-31 23:59:58 "
         "(UTC): MS-DOS times end in 2107"},
    };
    for (const auto& example : cases) {
        const RecordTimes times = RecordTimesFrom(example.mtime, example.sourceDateEpoch);
        EXPECT_EQ(times.roundingNote.value_or(""), example.note) << example.mtime;
    }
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

TEST(CommandLine, ListFilesExpandInPlaceTrimmedAndNested) {
    TempFolder scratch{"pack"};
    const std::string inner = Write(scratch.File("inner.lst"), "\t inner.txt \r\n");
    const std::string list =
        Write(scratch.File("files.lst"), "a.txt\r\n  # a comment\n \t\nsub/b.bin=B.BIN  \n"
                                         "  c d.txt\n @" +
                                             inner + "\n");
    EXPECT_EQ(ExpandFileLists({"first", "@" + list, "last"}),
              (std::vector<std::string>{"first", "a.txt", "sub/b.bin=B.BIN", "c d.txt", "inner.txt",
                                        "last"}));
    EXPECT_THROW(ExpandFileLists({"@" + Write(scratch.File("empty.lst"), "# nothing\n\n")}),
                 CliError);
    EXPECT_THROW(ExpandFileLists({"@" + scratch.File("missing.lst")}), CliError);

    // A list that holds itself, at once or through another, is refused by name.
    const std::string self = scratch.File("self.lst");
    Write(self, "a.txt\n@" + self + "\n");
    const std::string one = scratch.File("one.lst"), two = scratch.File("two.lst");
    Write(one, "@" + two + "\n");
    Write(two, "b.txt\n@" + scratch.File("./one.lst") + "\n");
    const struct {
        std::string list;
        std::string message;
    } loops[] = {
        {self, "the list '" + self + "' names the list '" + self +
                   "', which holds it: a list cannot hold itself"},
        {one, "the list '" + two + "' names the list '" + scratch.File("./one.lst") +
                  "', which holds it: a list cannot hold itself"},
    };
    for (const auto& loop : loops) {
        try {
            ExpandFileLists({"@" + loop.list});
            ADD_FAILURE() << loop.list << " was read";
        } catch (const CliError& error) {
            EXPECT_EQ(std::string(error.what()), loop.message);
        }
    }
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
    Write(scratch.File("a.txt"), Engine());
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

// Every bad entry of a list in one run, so that a long list is mended in one go; one alone is
// the message itself.
TEST(ToolMessages, ReportsEveryBadInputAtOnce) {
    TempFolder scratch{"pack"};
    const std::string loader = FakeLoader(scratch);
    const std::string good = Write(scratch.File("good.txt"), "good");
    const std::string missing = scratch.File("missing.txt");
    const std::string folder = scratch.File("sub");
    mkdir(folder.c_str(), 0755);
    Write(scratch.File("files.lst"),
          good + "=w32.exe\n" + missing + "\n=x.txt\n" + folder + "\n" + good + "=bad name\n");
    const std::string setup = scratch.File("setup.exe");
    const ToolRun run =
        RunTool({"create", "-o", setup, "--loader", loader, "@" + scratch.File("files.lst")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "ostrel-pack: error: cannot open '" + missing +
                  "': No such file or directory\n"
                  "ostrel-pack: error: no file before the '=' in '=x.txt'\n"
                  "ostrel-pack: error: '" +
                  folder +
                  "' is not a regular file\n"
                  "ostrel-pack: error: '" +
                  good +
                  "': record name \"bad name\" is not an 8.3 name (1-8 letters, digits or "
                  "!#$%&'()-@^_`{}~, optionally a dot and 1-3 more); give the file another name "
                  "with FILE=NAME\n"
                  "ostrel-pack: the 4 errors above name inputs that cannot be packed; nothing was "
                  "written\n");
    EXPECT_NE(access(setup.c_str(), F_OK), 0);
    const ToolRun one = RunTool({"create", "-o", setup, "--loader", loader, good, missing});
    EXPECT_EQ(one.err, "ostrel-pack: cannot open '" + missing + "': No such file or directory\n");
}

// The rounding of a given time is a note (not a warning: --strict passes it), said only when a
// record carries that time, and not under -q.
TEST(ToolMessages, NotesAGivenTimeThatIsRounded) {
    TempFolder scratch{"pack"};
    const std::string loader = FakeLoader(scratch);
    const std::string file = Write(scratch.File("w32.exe"), Engine());
    struct utimbuf old = {1600000000, 1600000000}; // older than the SOURCE_DATE_EPOCH below
    ASSERT_EQ(utime(file.c_str(), &old), 0);
    const std::string note = "ostrel-pack: note: --mtime '2024-02-29T12:34:57' is recorded as "
                             "2024-02-29 12:34:56: MS-DOS times hold even seconds only\n";
    const std::string epochNote = "ostrel-pack: note: SOURCE_DATE_EPOCH 1500000001 is recorded "
                                  "as 2017-07-14 02:40:00 (UTC): MS-DOS times hold even seconds "
                                  "only\n";
    const struct {
        std::vector<std::string> options;
        std::string environment;
        std::string err;
    } cases[] = {
        {{"--mtime", "2024-02-29T12:34:57"}, "", note},
        {{"--mtime", "2024-02-29T12:34:57", "--strict"}, "", note},
        {{"--mtime", "2024-02-29T12:34:58"}, "", ""},
        {{"--mtime", "2024-02-29T12:34:57", "-q"}, "", ""},
        {{}, "SOURCE_DATE_EPOCH=1500000001", epochNote}, // the file is capped at it
        {{}, "SOURCE_DATE_EPOCH=1700000001", ""},        // the file keeps its own time
    };
    for (const auto& example : cases) {
        std::vector<std::string> arguments = {"create", "-o", scratch.File("setup.exe"), "--loader",
                                              loader};
        arguments.insert(arguments.end(), example.options.begin(), example.options.end());
        arguments.push_back(file);
        std::vector<std::string> environment;
        if (!example.environment.empty()) environment.push_back(example.environment);
        const ToolRun run = RunTool(arguments, environment);
        EXPECT_EQ(run.status, 0) << example.environment << run.err;
        EXPECT_EQ(run.err, example.err) << example.environment;
    }
}

// Whether the roff text names the option: its hyphens escaped, after a blank or a font change
// and not followed by more of a name (so "-j" is not found in "--json").
bool NamesOption(const std::string& page, const std::string& option) {
    std::string escaped;
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    for (size_t at = page.find(escaped); at != std::string::npos; at = page.find(escaped, at + 1)) {
        const bool starts =
            (at > 0 && page[at - 1] == ' ') || (at >= 3 && page.compare(at - 3, 3, "\\fP") == 0);
        const char next = at + escaped.size() < page.size() ? page[at + escaped.size()] : ' ';
        if (starts && !std::isalnum(static_cast<unsigned char>(next)) && next != '\\') return true;
    }
    return false;
}

// The manual page names every option that a command's help lists.
TEST(ToolMessages, TheManualPageNamesEveryOptionOfTheHelp) {
    std::ifstream manual(OSTREL_PACK_MANUAL);
    ASSERT_TRUE(manual) << OSTREL_PACK_MANUAL;
    const std::string page((std::istreambuf_iterator<char>(manual)),
                           std::istreambuf_iterator<char>());
    EXPECT_FALSE(NamesOption(page, "--frobnicate")); // the check can fail
    size_t options = 0;
    for (const char* command : {"create", "list", "extract", "test", "help"}) {
        const ToolRun help = RunTool({"help", command});
        ASSERT_EQ(help.status, 0);
        std::istringstream lines(help.out.substr(help.out.find("Options:")));
        std::string line;
        while (std::getline(lines, line)) {
            // "  -o,--output TEXT REQUIRED ...": the names up to the first blank.
            if (line.rfind("  -", 0) != 0) continue;
            std::istringstream names(line.substr(2, line.find(' ', 2) - 2));
            for (std::string name; std::getline(names, name, ',');) {
                EXPECT_TRUE(NamesOption(page, name)) << command << " " << name;
                ++options;
            }
        }
    }
    EXPECT_GT(options, 20u);
}

TEST(ToolMessages, RefusesResourcesThatCannotWork) {
    TempFolder scratch{"pack"};
    const std::string fake = FakeLoader(scratch);
    const std::string data = Write(scratch.File("w32.exe"), Engine());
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
                 "--version-info", "ProductName=X", Write(scratch.File("w32.exe"), Engine())});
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
    const std::string fakeLoader = FakeLoader(scratch);
    ASSERT_EQ(RunTool({"create", "-q", "-o", fakeSetup, "--loader", fakeLoader,
                       Write(scratch.File("w32.exe"), Engine())})
                  .status,
              0);
    ByteVector fake;
    ASSERT_TRUE(fixtures::ReadFileBytes(fakeSetup, &fake));
    const auto start = static_cast<std::ptrdiff_t>(std::filesystem::file_size(fakeLoader));
    const std::string header(fake.begin() + start, fake.begin() + start + 41); // the record's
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

namespace {

const std::string ADMIN_MANIFEST =
    "<?xml version=\"1.0\"?>\n<asmv1:assembly xmlns:asmv1=\"urn:schemas-microsoft-com:asm.v1\" "
    "manifestVersion=\"1.0\"><trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security>"
    "<requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\"/>"
    "</requestedPrivileges></security></trustInfo></asmv1:assembly>\n";

ByteVector BytesOf(const std::string& text) {
    return ByteVector(text.begin(), text.end());
}

std::string LevelOf(const std::string& setup) {
    ByteVector bytes;
    EXPECT_TRUE(fixtures::ReadFileBytes(setup, &bytes));
    const std::optional<ResourceSummary> summary = DescribeResources(bytes);
    return summary ? summary->executionLevel : "no resources";
}

// The loader's CreateProcessA cannot raise rights: the setup asks for the engine's level unless
// told otherwise, and every disagreement that remains is a warning.
TEST(LoaderResources, SetupAsksForTheEnginesExecutionLevel) {
    const std::optional<ByteVector> loader = RealLoader();
    if (!loader) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    TempFolder scratch{"pack"};
    const auto engineAsking = [&](const std::string& level) {
        ResourceEdits edits;
        edits.manifest = WithExecutionLevel(BytesOf(ADMIN_MANIFEST), level);
        const ByteVector image = RewriteResources(*loader, edits);
        return Write(scratch.File(level + ".exe"), std::string(image.begin(), image.end()));
    };
    const std::string admin = engineAsking("requireAdministrator");
    const std::string highest = engineAsking("highestAvailable");
    const std::string plain = Write(scratch.File("plain.bin"), Engine()); // no manifest
    const std::string given = Write(scratch.File("given.manifest"),
                                    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                                    "manifestVersion=\"1.0\"></assembly>");
    const ByteVector asInvoker = WithExecutionLevel(BytesOf(ADMIN_MANIFEST), "asInvoker");
    const std::string invoker =
        Write(scratch.File("invoker.manifest"), std::string(asInvoker.begin(), asInvoker.end()));
    const std::string more = "more than the setup's ";
    const std::string refused = ": unless the setup itself runs with those rights, Windows "
                                "refuses to start it and every run ends with \"refused to execute "
                                "the command\"";
    const struct {
        std::string what, engine;
        std::vector<std::string> options;
        std::string level;
        std::string warnings; // the whole standard error
    } cases[] = {
        {"follows the engine",
         admin,
         {},
         "requireAdministrator",
         "ostrel-pack: warning: the engine '" + admin +
             "' asks for requireAdministrator in its manifest: the setup's manifest asks for "
             "the same, so that the loader can start it (--execution-level sets another "
             "level)\n"},
        {"follows highestAvailable",
         highest,
         {},
         "highestAvailable",
         "ostrel-pack: warning: the engine '" + highest +
             "' asks for highestAvailable in its manifest: the setup's manifest asks for the "
             "same, so that the loader can start it (--execution-level sets another level)\n"},
        {"said so",
         admin,
         {"--execution-level", "requireAdministrator"},
         "requireAdministrator",
         ""},
        {"said less",
         admin,
         {"--execution-level", "asInvoker"},
         "asInvoker",
         "ostrel-pack: warning: the engine '" + admin +
             "' asks for requireAdministrator in its manifest, " + more + "asInvoker" + refused +
             "\n"},
        {"no manifest in the engine", plain, {}, "asInvoker", ""},
        {"set without an engine manifest",
         plain,
         {"--execution-level", "highestAvailable"},
         "highestAvailable",
         ""},
        {"a given manifest is kept",
         admin,
         {"--manifest", invoker},
         "asInvoker",
         "ostrel-pack: warning: the engine '" + admin +
             "' asks for requireAdministrator in its manifest, " + more + "asInvoker" + refused +
             "; --execution-level requireAdministrator sets the setup's level\n"},
        {"a given manifest without a level gets it",
         admin,
         {"--manifest", given, "--execution-level", "requireAdministrator"},
         "requireAdministrator",
         ""},
        {"--execution-level over a given manifest's",
         plain,
         {"--manifest", invoker, "--execution-level", "highestAvailable"},
         "highestAvailable",
         "ostrel-pack: warning: the manifest '" + invoker +
             "' asks for asInvoker: --execution-level highestAvailable takes its place\n"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.what);
        const std::string setup = scratch.File("setup.exe");
        std::vector<std::string> arguments = {"create",   "-q",          "-o",
                                              setup,      "--loader",    OSTREL_WIN32_LOADER,
                                              "--engine", example.engine};
        arguments.insert(arguments.end(), example.options.begin(), example.options.end());
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, example.warnings);
        EXPECT_EQ(LevelOf(setup), example.level);
        EXPECT_TRUE(
            Contains(RunTool({"list", setup}).out, ", execution level " + example.level + ";"));
    }
    // The engine's level is a warning: --strict refuses it until --execution-level says so.
    const ToolRun strict = RunTool({"create", "-q", "--strict", "-o", scratch.File("s.exe"),
                                    "--loader", OSTREL_WIN32_LOADER, "--engine", admin});
    EXPECT_EQ(strict.status, 1);
    const ToolRun bad =
        RunTool({"create", "-q", "-o", scratch.File("s.exe"), "--loader", OSTREL_WIN32_LOADER,
                 "--execution-level", "admin", "--engine", plain});
    EXPECT_EQ(bad.status, 2) << bad.err;
    EXPECT_TRUE(Contains(bad.err, "asInvoker")) << bad.err;
}

TEST(LoaderResources, ExecutionLevelGoesWhereWindowsReadsIt) {
    const struct {
        std::string manifest, expected;
    } cases[] = {
        {"<assembly><trustInfo><requestedExecutionLevel level='asInvoker' uiAccess='false'/>"
         "</trustInfo></assembly>",
         "<assembly><trustInfo><requestedExecutionLevel level='highestAvailable' "
         "uiAccess='false'/></trustInfo></assembly>"},
        {"<a:assembly><a:x></a:x></a:assembly><!-- </x> -->",
         "<a:assembly><a:x></a:x><trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
         "<security><requestedPrivileges><requestedExecutionLevel level=\"highestAvailable\" "
         "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></a:assembly>"
         "<!-- </x> -->"},
    };
    for (const auto& example : cases) {
        const ByteVector set = WithExecutionLevel(BytesOf(example.manifest), "highestAvailable");
        EXPECT_EQ(std::string(set.begin(), set.end()), example.expected);
        EXPECT_EQ(ManifestExecutionLevel(set), "highestAvailable");
    }
    EXPECT_EQ(ManifestExecutionLevel(WithExecutionLevel({}, "requireAdministrator")),
              "requireAdministrator");
    EXPECT_THROW(WithExecutionLevel(BytesOf("<assembly/>"), "asInvoker"), CliError);
}

// A signed loader, a setup in the loader's place: refused before anything is written.
TEST(LoaderResources, RefusesASignedLoaderAndASetup) {
    const std::optional<ByteVector> loader = RealLoader();
    if (!loader) GTEST_SKIP() << "no Win32 build at " << OSTREL_WIN32_LOADER;
    TempFolder scratch{"pack"};
    ByteVector signedImage = *loader;
    // The security directory (a file offset) names a certificate table appended to the image.
    const uint32_t pe = Field32(signedImage, 0x3C);
    const size_t security = pe + 24 + 96 + 8 * 4;
    const uint32_t table = static_cast<uint32_t>(signedImage.size());
    for (int i = 0; i < 4; ++i) {
        signedImage[security + i] = static_cast<uint8_t>(table >> (8 * i));
        signedImage[security + 4 + i] = static_cast<uint8_t>(16 >> (8 * i));
    }
    signedImage.insert(signedImage.end(), {16, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::string signedLoader =
        Write(scratch.File("signed.exe"), std::string(signedImage.begin(), signedImage.end()));
    const std::string engine = Write(scratch.File("w32.exe"), Engine());
    const std::string aSetup = scratch.File("built.exe");
    ASSERT_EQ(RunTool({"create", "-q", "--no-count", "-o", aSetup, "--loader", OSTREL_WIN32_LOADER,
                       engine})
                  .status,
              0);
    const struct {
        std::string loader, err;
    } cases[] = {
        {signedLoader, "ostrel-pack: the loader '" + signedLoader +
                           "' is signed: sign the setup after packing, not the loader\n"},
        {aSetup, "ostrel-pack: the loader '" + aSetup +
                     "' is a setup (its library starts at "
                     "offset " +
                     std::to_string(loader->size()) +
                     "), not the loader: give the loader, ostrel.exe, as built\n"},
    };
    for (const auto& example : cases) {
        const std::string setup = scratch.File("setup.exe");
        const ToolRun run =
            RunTool({"create", "-q", "-o", setup, "--loader", example.loader, engine});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, example.err);
        EXPECT_NE(access(setup.c_str(), F_OK), 0);
    }
}

// Version numbers as Windows holds them: four parts of 0..65535, written with dots or, as
// resource scripts write them, commas; a near spelling of a standard key is named.
TEST(LoaderResources, VersionInfoReadsWhatWindowsHolds) {
    const struct {
        VersionStrings strings;
        std::string fileVersion, productVersion;
        std::vector<std::string> warnings;
    } cases[] = {
        {{{"FileVersion", "2,4,1,0"}}, "2.4.1.0", "2.4.1.0", {}},
        {{{"ProductVersion", "2, 4, 1, 7"}}, "2.4.1.7", "2.4.1.7", {}},
        {{{"FileVersion", "1.2,3 beta"}}, "1.2.3.0", "1.2.3.0", {}},
        {{{"FileVersion", "70000.1"}, {"ProductVersion", "3.1"}},
         "3.1.0.0",
         "3.1.0.0",
         {"--version-info FileVersion '70000.1' has the part 70000, above 65535, the largest "
          "that a part of a Windows version number holds: Windows shows the file's version as "
          "3.1.0.0"}},
        {{{"ProductVersion", "1.99999999999999999999"}},
         "0.0.0.0",
         "0.0.0.0",
         {"--version-info ProductVersion '1.99999999999999999999' has the part "
          "99999999999999999999, above 65535, the largest that a part of a Windows version "
          "number holds: Windows shows the product's version as 0.0.0.0"}},
        {{{"FileVersion", "beta"}},
         "0.0.0.0",
         "0.0.0.0",
         {"--version-info FileVersion 'beta' does not start with a number: Windows shows the "
          "file's version as 0.0.0.0"}},
        {{{"FileVersoin", "1"}, {"Productname", "X"}, {"BuildTag", "7"}, {"ProductName", "X"}},
         "0.0.0.0",
         "0.0.0.0",
         {"--version-info FileVersoin is not a standard key (did you mean FileVersion?): "
          "Windows shows version strings under the standard keys only",
          "--version-info Productname is not a standard key (did you mean ProductName?): "
          "Windows shows version strings under the standard keys only"}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.strings[0].second);
        EXPECT_EQ(CheckVersionStrings(example.strings), example.warnings);
        const VersionSummary summary = DescribeVersion(VersionResource(example.strings));
        EXPECT_EQ(summary.fileVersion, example.fileVersion);
        EXPECT_EQ(summary.productVersion, example.productVersion);
    }
}

} // namespace
