// The user's files are safe: create's -o never replaces a device, a FIFO, a directory, an input
// of any kind or the loader; extract keeps a file that differs and never writes through a link; an
// interrupted create or extract leaves no temporary file. Each table holds its cases.
#include "library/crc16.h"
#include "tests/native/pack/pack_cli_fixture.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace packtest;

// What stands at a path, without following a link: a link's target, a directory's entries, a
// file's bytes and inode (so that a file written again with the same bytes shows).
std::string Snapshot(const std::string& path) {
    struct stat entry;
    if (lstat(path.c_str(), &entry) != 0) return "nothing";
    if (S_ISLNK(entry.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISFIFO(entry.st_mode)) return "FIFO";
    if (S_ISCHR(entry.st_mode)) return "character device " + std::to_string(entry.st_rdev);
    if (S_ISDIR(entry.st_mode)) {
        std::string listing = "directory:";
        for (const auto& child : std::filesystem::directory_iterator(path))
            listing += " " + child.path().filename().string();
        return listing;
    }
    std::string file = "file " + std::to_string(entry.st_ino) + ", " +
                       std::to_string(entry.st_size) + " bytes, modified " +
                       std::to_string(entry.st_mtim.tv_sec) + "." +
                       std::to_string(entry.st_mtim.tv_nsec);
    if (entry.st_size > 65536) return file; // the large inputs of the interruption test
    const Bytes bytes = FileBytes(path);
    return file + ": " + std::string(bytes.begin(), bytes.end());
}

// Every entry of a directory by name, each as Snapshot gives it.
std::map<std::string, std::string> SnapshotAll(const std::string& directory) {
    std::map<std::string, std::string> all;
    for (const auto& child : std::filesystem::directory_iterator(directory))
        all[child.path().filename().string()] = Snapshot(child.path().string());
    return all;
}

class UserFiles : public PackCli {
  public:
    void SetUp() override { Fresh(); }

    // An empty scratch directory with the loader and the two inputs.
    void Fresh() {
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directory(dir.path());
        PackCli::SetUp();
        engine = Write("engine.bin", Program(5000, 1));
        data = Write("data.txt", Prose(3000, 2));
    }
    std::vector<std::string> Inputs() const { return {engine + "=w32.exe", data}; }
    std::string Path(const std::string& name) const { return dir.File(name); }

    std::string engine;
    std::string data;
};

struct OutputCase {
    std::string what;
    // Makes what -o names in the scratch directory and gives the -o argument.
    std::function<std::string(UserFiles&)> prepare;
    std::string refusal; // part of the message; empty when the setup is written
};

std::string Fifo(UserFiles& test, const std::string& name) {
    EXPECT_EQ(mkfifo((test.Path(name)).c_str(), 0600), 0);
    return test.Path(name);
}

TEST_F(UserFiles, OutputIsANewFileOrARegularFileThatIsNeitherAnInputNorTheLoader) {
    const auto symlinkAt = [](UserFiles& test, const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, test.Path(name));
        return test.Path(name);
    };
    const std::string written; // no refusal: the setup is written
    const OutputCase cases[] = {
        {"a directory",
         [](UserFiles& test) {
             std::filesystem::create_directory(test.Path("out.d"));
             return test.Path("out.d");
         },
         "is a directory, not a regular file"},
        {"a FIFO", [](UserFiles& test) { return Fifo(test, "pipe"); },
         "is a FIFO, not a regular file"},
        {"a link to a directory",
         [&](UserFiles& test) {
             std::filesystem::create_directory(test.Path("sub"));
             return symlinkAt(test, "to-dir.exe", test.Path("sub"));
         },
         "is a symbolic link to a directory, not a regular file"},
        {"a link to a FIFO",
         [&](UserFiles& test) { return symlinkAt(test, "to-pipe.exe", Fifo(test, "pipe")); },
         "is a symbolic link to a FIFO, not a regular file"},
        {"a link to nothing",
         [&](UserFiles& test) { return symlinkAt(test, "dangling.exe", test.Path("missing.exe")); },
         "is a symbolic link to a missing file"},
        {"an input", [](UserFiles& test) { return test.data; }, "is the same file as the input"},
        {"an input by another name",
         [](UserFiles& test) {
             EXPECT_EQ(::link(test.data.c_str(), test.Path("hard.exe").c_str()), 0);
             return test.Path("hard.exe");
         },
         "is the same file as the input"},
        {"a link to an input",
         [&](UserFiles& test) { return symlinkAt(test, "to-input.exe", test.engine); },
         "is the same file as the input"},
        {"the loader", [](UserFiles& test) { return test.loader; },
         "is the same file as the loader"},
        {"a link to the loader",
         [&](UserFiles& test) { return symlinkAt(test, "to-loader.exe", test.loader); },
         "is the same file as the loader"},
        {"a new file", [](UserFiles& test) { return test.Path("new.exe"); }, written},
        {"an existing file",
         [](UserFiles& test) { return test.Write("old.exe", fixtures::BytesOf("old setup")); },
         written},
        {"a link to an existing file",
         [&](UserFiles& test) {
             return symlinkAt(test, "to-old.exe", test.Write("old.exe", fixtures::BytesOf("old")));
         },
         written},
    };
    for (const OutputCase& test : cases) {
        // Wine shows a Unix symbolic link as what it names, and a missing one as nothing: the
        // Windows build sees a directory, a FIFO, a new file or a regular file to replace
        // (which it does by replacing the link itself).
        if (ToolRunsUnderWine() && test.what.rfind("a link to ", 0) == 0 &&
            !Contains(test.what, "input") && !Contains(test.what, "loader"))
            continue;
        SCOPED_TRACE(test.what);
        Fresh();
        const std::string output = test.prepare(*this);
        const auto before = SnapshotAll(dir.path());
        const ToolRun run =
            RunTool({"create", "-q", "-o", output, "--loader", loader, Inputs()[0], Inputs()[1]});
        const auto after = SnapshotAll(dir.path());
        if (!test.refusal.empty()) {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(Contains(run.err, "the output " + Quote(output) + " " + test.refusal))
                << run.err;
            EXPECT_TRUE(Contains(run.err, "(left untouched)")) << run.err;
            EXPECT_EQ(after, before); // nothing changed, nothing left behind
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        // A link stays a link: the file it names now holds the setup.
        const std::string target = std::filesystem::canonical(output).string();
        EXPECT_EQ(std::filesystem::is_symlink(output), test.what == "a link to an existing file");
        EXPECT_EQ(RunTool({"test", "-q", target}).status, 0);
        auto expected = before;
        expected[std::filesystem::path(target).filename().string()] = Snapshot(target);
        EXPECT_EQ(after, expected);
    }
}

// A device node of the scratch directory stands for /dev/full, which as root was replaced.
TEST_F(UserFiles, OutputThatIsADeviceIsRefusedAndLeftUntouched) {
    const std::string device = dir.File("full");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "making a device node needs root";
    const ToolRun run = RunTool({"create", "-o", device, "--loader", loader, Inputs()[0]});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "the output " + Quote(device) +
                                      " is a character device, not a regular file"))
        << run.err;
    EXPECT_EQ(Snapshot(device), "character device " + std::to_string(makedev(1, 7)));
    EXPECT_EQ(SnapshotAll(dir.path()).size(), 4u); // loader, two inputs, the node
}

// Every file that create reads is an input, whatever option names it: -o naming one is refused
// before it is touched, and so is -o in a folder that is not there.
TEST_F(UserFiles, OutputNamingAnyInputOrNoFolderIsRefused) {
    // An .ico of one 16x16 image (its header is all that is checked).
    std::string icon("\0\0\1\0\1\0", 6);
    icon += std::string{16, 16, 0, 0, 1, 0, 32, 0, 48, 0, 0, 0, 22, 0, 0, 0};
    icon += std::string(1, '\x28') + std::string(47, '\0');
    const struct {
        std::string option, file, role; // role: as the refusal names it; empty for a folder
        Bytes bytes;
    } cases[] = {
        {"@", "files.list", "the list", fixtures::BytesOf(data + "=listed.txt\n")},
        // A list that another list names.
        {"@@", "inner.list", "the list", fixtures::BytesOf(data + "=listed.txt\n")},
        {"--icon", "setup.ico", "the icon", Bytes(icon.begin(), icon.end())},
        {"--manifest", "setup.manifest", "the manifest", fixtures::BytesOf("<assembly/>")},
        {"--engine", "engine.exe", "the input", Prose(100, 3)},
        {"--splash", "flash.bmp", "the input", Prose(100, 4)},
        {"--loader", "", "the loader", {}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.option);
        Fresh();
        const std::string file = example.file.empty() ? loader : Write(example.file, example.bytes);
        std::vector<std::string> arguments = {"create", "-q", "-o", file};
        if (example.option != "--loader") arguments.insert(arguments.end(), {"--loader", loader});
        if (example.option == "@")
            arguments.push_back("@" + file);
        else if (example.option == "@@")
            arguments.push_back("@" + Write("outer.list", fixtures::BytesOf("@" + file + "\n")));
        else
            arguments.insert(arguments.end(), {example.option, file});
        if (example.option != "--engine") arguments.push_back(engine + "=w32.exe");
        arguments.push_back(data + "=other.txt");
        const auto before = SnapshotAll(dir.path());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ostrel-pack: the output " + Quote(file) + " is the same file as " +
                               example.role + " " + Quote(file) + " (left untouched)\n");
        EXPECT_EQ(SnapshotAll(dir.path()), before);
    }
    const struct {
        std::string output, err;
    } folders[] = {
        {Path("dist/setup.exe"), "the folder " + Quote(Path("dist")) + " of the output " +
                                     Quote(Path("dist/setup.exe")) + " does not exist"},
        {data + "/setup.exe", "the folder " + Quote(data) + " of the output " +
                                  Quote(data + "/setup.exe") + " is not a folder"},
    };
    for (const auto& example : folders) {
        Fresh();
        const auto before = SnapshotAll(dir.path());
        const ToolRun run = RunTool(
            {"create", "-q", "-o", example.output, "--loader", loader, engine + "=w32.exe"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ostrel-pack: " + example.err + "\n");
        EXPECT_EQ(SnapshotAll(dir.path()), before);
    }
}

struct ExtractCase {
    std::string what;
    bool overwrite;
    // Puts something under the record's name in out/ (and maybe outside it).
    std::function<void(const std::string& entry, UserFiles& test)> prepare;
    int status;
    std::string message; // part of the record's line; empty for none
    bool written;        // out/data.txt holds the record afterwards (else it is as it was)
};

TEST_F(UserFiles, ExtractKeepsWhatDiffersUnlessToldAndNeverWritesThroughALink) {
    ASSERT_EQ(Create(Inputs(), {"-q"}).status, 0);
    const Bytes record = FileBytes(data);
    const auto file = [](const Bytes& bytes) {
        return [bytes](const std::string& entry, UserFiles&) {
            ASSERT_TRUE(fixtures::WriteFileBytes(entry, bytes));
        };
    };
    const auto linkTo = [](const std::string& name, const Bytes* bytes) {
        return [name, bytes](const std::string& entry, UserFiles& test) {
            if (bytes) test.Write(name, *bytes);
            std::filesystem::create_symlink(test.Path(name), entry);
        };
    };
    const auto directory = [](const std::string& entry, UserFiles&) {
        std::filesystem::create_directory(entry);
    };
    const auto fifo = [](const std::string& entry, UserFiles&) {
        ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
    };
    const auto nothing = [](const std::string&, UserFiles&) {};
    const Bytes other = fixtures::BytesOf("the user's own data.txt");
    const std::string kept = "kept (--overwrite replaces it)";
    const std::string link = "is a symbolic link; kept";
    const ExtractCase cases[] = {
        {"nothing there", false, nothing, 0, "", true},
        {"an identical file", false, file(record), 0, "", false},
        {"an identical file, --overwrite", true, file(record), 0, "", true},
        {"a file that differs", false, file(other), 1, "is there and differs; " + kept, false},
        {"a file that differs, --overwrite", true, file(other), 0, "", true},
        {"a link out", false, linkTo("outside.txt", &other), 1, link, false},
        {"a link out to identical bytes", false, linkTo("outside.txt", &record), 1, link, false},
        {"a link out, --overwrite", true, linkTo("outside.txt", &other), 0, "", true},
        {"a link to nothing outside", false, linkTo("missing.txt", nullptr), 1, link, false},
        {"a link to nothing outside, --overwrite", true, linkTo("missing.txt", nullptr), 0, "",
         true},
        {"a link to a directory outside, --overwrite", true,
         [](const std::string& entry, UserFiles& test) {
             std::filesystem::create_directory(test.Path("elsewhere"));
             std::filesystem::create_symlink(test.Path("elsewhere"), entry);
         },
         0, "", true},
        {"a directory, --overwrite", true, directory, 1, "is a directory; not written", false},
        {"a FIFO", false, fifo, 1, "is there and is not a regular file; " + kept, false},
        {"a FIFO, --overwrite", true, fifo, 0, "", true},
    };
    for (const ExtractCase& test : cases) {
        SCOPED_TRACE(test.what);
        const std::string out = dir.File("out");
        const std::string entry = out + "/data.txt";
        std::filesystem::create_directory(out);
        test.prepare(entry, *this);
        const auto outside = SnapshotAll(dir.path());
        const std::string before = Snapshot(entry);

        std::vector<std::string> arguments = {"extract", setup, "-C", out};
        if (test.overwrite) arguments.push_back("-y");
        const ToolRun run = RunTool(arguments);
        // Wine shows a Unix symbolic link or FIFO as what it names (a directory, a file to
        // compare, nothing): for the Windows build only what follows holds, that nothing
        // outside out/ changes and the other record is written.
        const bool seenAsTarget =
            ToolRunsUnderWine() && (Contains(test.what, "link") || Contains(test.what, "FIFO"));
        if (!seenAsTarget) {
            EXPECT_EQ(run.status, test.status) << run.err;
            if (test.message.empty())
                EXPECT_EQ(run.err, "");
            else
                EXPECT_TRUE(Contains(run.err, "record 1 (\"data.txt\"): " + Quote(entry) + " " +
                                                  test.message))
                    << run.err;
            if (test.written) {
                EXPECT_FALSE(std::filesystem::is_symlink(entry));
                EXPECT_EQ(FileBytes(entry), record);
            } else {
                EXPECT_EQ(Snapshot(entry), before);
            }
        }
        if (test.what == "an identical file") {
            EXPECT_TRUE(Contains(run.out, "2 of 2 records extracted into " + out +
                                              " (1 already there, identical)"))
                << run.out;
        }
        // The other record is written whatever happens to this one, and nothing else is.
        EXPECT_EQ(FileBytes(out + "/w32.exe"), FileBytes(engine));
        auto expectedOutside = outside;
        expectedOutside.erase("out");
        auto actualOutside = SnapshotAll(dir.path());
        actualOutside.erase("out");
        EXPECT_EQ(actualOutside, expectedOutside);
        std::vector<std::string> names;
        for (const auto& child : std::filesystem::directory_iterator(out))
            names.push_back(child.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"data.txt", "w32.exe"}));
        std::filesystem::remove_all(out);
        for (const char* name : {"outside.txt", "elsewhere"})
            std::filesystem::remove_all(dir.File(name));
    }
}

// Waits until an entry whose name starts with prefix appears in directory, while tool runs.
bool AppearsWhileRunning(const std::string& directory, const std::string& prefix, pid_t tool) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& child : std::filesystem::directory_iterator(directory))
            if (child.path().filename().string().rfind(prefix, 0) == 0) return true;
        int status = 0;
        if (waitpid(tool, &status, WNOHANG) == tool) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A setup holding one stored record of zeros, large enough to take a while: sparse on disk.
void WriteLargeSetup(const std::string& path, uint32_t size) {
    Bytes image = LoaderImage(1);
    std::vector<uint8_t> zeros(1 << 20, 0);
    uint16_t crc = CRC_INIT;
    for (uint32_t done = 0; done < size; done += 1 << 20)
        Crc16Update(&crc, zeros.data(), std::min<uint32_t>(1 << 20, size - done));
    fixtures::RecordSpec record = fixtures::StoredRecord("big.bin", {});
    record.packedSize = size;
    record.originalSize = size;
    record.dataCrc = crc;
    const Bytes header = fixtures::BuildHeader(record);
    image.insert(image.end(), header.begin(), header.end());
    ASSERT_TRUE(fixtures::WriteFileBytes(path, image));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(image.size() + size)), 0);
}

TEST_F(UserFiles, AnInterruptedCreateOrExtractLeavesNoTemporaryFile) {
    const std::string big = dir.File("big.bin");
    ASSERT_TRUE(fixtures::WriteFileBytes(big, Program(100, 1)));
    ASSERT_EQ(truncate(big.c_str(), 1LL << 30), 0); // sparse: slow to pack, free to hold
    const std::string large = dir.File("large.exe");
    WriteLargeSetup(large, 128u << 20);
    const Bytes previous = fixtures::BytesOf("the previous setup");
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);

    struct InterruptCase {
        std::string command;
        int signal;
    };
    const InterruptCase cases[] = {
        {"create", SIGINT}, {"create", SIGTERM}, {"extract", SIGINT}, {"extract", SIGTERM}};
    for (const InterruptCase& test : cases) {
        // Wine makes SIGINT the console's Ctrl-C; it ends a Windows program at once on SIGTERM.
        if (ToolRunsUnderWine() && test.signal != SIGINT) continue;
        SCOPED_TRACE(test.command + " " + strsignal(test.signal));
        Write("setup.exe", previous);
        const auto before = SnapshotAll(dir.path());
        const bool create = test.command == "create";
        const pid_t tool =
            create ? StartTool({"create", "-o", setup, "--loader", loader, big + "=w32.exe"})
                   : StartTool({"extract", large, "-C", out});
        const bool started = AppearsWhileRunning(create ? dir.path() : out,
                                                 create ? "setup.exe." : ".ostrel-pack", tool);
        kill(tool, test.signal);
        EXPECT_TRUE(started) << "no temporary file while the tool ran";
        ExpectEndedByInterruption(tool, test.signal, create ? dir.path() : out,
                                  create ? "setup.exe." : ".ostrel-pack");
        EXPECT_EQ(SnapshotAll(dir.path()), before);
        EXPECT_TRUE(std::filesystem::is_empty(out));
    }
}

} // namespace
