// ostrel-pack's command line: the four commands, their options and the exit statuses (0 done,
// 1 failed, 2 bad usage). Every failure is one message naming the file and the reason.
// Calls: pack/create, pack/inspect, pack/extract, pack/setup_reader (fatal reports).
#include "pack/cli_error.h"
#include "pack/create.h"
#include "pack/extract.h"
#include "pack/inspect.h"
#include "pack/setup_reader.h"
#include "pack/wording.h"

#include <CLI/CLI.hpp>
#include <climits>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <unistd.h>

namespace {

constexpr int EXIT_USAGE = 2;

// build/native/ostrel-pack finds build/win32/ostrel.exe: the Win32 build beside the native one.
std::string DefaultLoader() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "ostrel.exe";
    const std::filesystem::path tool(std::string(self, static_cast<size_t>(length)));
    return (tool.parent_path() / ".." / "win32" / "ostrel.exe").lexically_normal().string();
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output should end with an error, not kill the tool silently.
    std::signal(SIGPIPE, SIG_IGN);

    CLI::App app{"ostrel-pack: build, list, extract and test Ostrel setup executables."};
    app.require_subcommand(1);

    CreateOptions create;
    create.loader = DefaultLoader();
    CLI::App* createCommand = app.add_subcommand(
        "create", "Write a setup executable: the loader, then one record per FILE, in order.");
    createCommand
        ->add_option("-o,--output", create.output,
                     "The setup executable to write: a new file, or a regular file to replace")
        ->required();
    createCommand->add_option("--loader", create.loader, "The loader to start from")
        ->capture_default_str();
    const std::map<std::string, PackLevel> levels = {{"store", PackLevel::Store},
                                                     {"fast", PackLevel::Fast},
                                                     {"normal", PackLevel::Normal},
                                                     {"best", PackLevel::Best}};
    std::string level = "normal";
    createCommand->add_option("--level", level, "Compression: store, fast, normal or best")
        ->check(CLI::IsMember({"store", "fast", "normal", "best"}))
        ->type_name("LEVEL")
        ->capture_default_str();
    createCommand->add_flag("--no-count", create.noCount,
                            "Leave the loader's file-count slot as it is");
    createCommand->add_flag("-q,--quiet", create.quiet, "No progress bar and no summary");
    createCommand
        ->add_option("--engine", create.engine,
                     "The installation engine: stored first, as \"w32.exe\"")
        ->type_name("FILE");
    createCommand
        ->add_option("--splash", create.splash, "The splash bitmap: stored next, as \"flash.bmp\"")
        ->type_name("FILE");
    createCommand->add_flag("--strict", create.strict,
                            "Treat every warning as an error: write nothing when there is one");
    createCommand
        ->add_option("files", create.files,
                     "FILE, or FILE=NAME to store it under another name (8.3, at most 12 "
                     "characters), after the engine and the splash")
        ->type_name("FILE[=NAME]");

    ListOptions list;
    CLI::App* listCommand =
        app.add_subcommand("list", "Show the library: offset, count slot and every record.");
    listCommand->add_option("setup", list.setup, "The setup executable")->required();
    listCommand->add_flag("--json", list.json, "The same as JSON");

    ExtractOptions extract;
    CLI::App* extractCommand =
        app.add_subcommand("extract", "Write every record into a directory under its stored name.");
    extractCommand->add_option("setup", extract.setup, "The setup executable")->required();
    extractCommand
        ->add_option("-C,--directory", extract.directory,
                     "Where to write the files (made when missing)")
        ->capture_default_str();
    extractCommand->add_flag("-q,--quiet", extract.quiet, "No progress bar and no summary");
    extractCommand->add_flag("-y,--overwrite", extract.overwrite,
                             "Replace existing files that differ (they are kept otherwise)");

    TestOptions test;
    CLI::App* testCommand = app.add_subcommand(
        "test", "Check every header, block CRC and data CRC without writing anything.");
    testCommand->add_option("setup", test.setup, "The setup executable")->required();
    testCommand->add_flag("-q,--quiet", test.quiet, "No progress bar and no summary");

    try {
        app.parse(argc, argv);
        if (*createCommand && create.files.empty() && create.engine.empty() &&
            create.splash.empty())
            throw CLI::RequiredError("FILE[=NAME] or --engine");
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : EXIT_USAGE;
    }
    create.level = levels.at(level);

    // No fatal report of the loader's code may show a box or end the tool: each one becomes an
    // exception that the command turns into a message.
    FatalReportsThrow fatalReports;
    try {
        if (*createCommand) return RunCreate(create);
        if (*listCommand) return RunList(list);
        if (*extractCommand) return RunExtract(extract);
        return RunTest(test);
    } catch (const CliError& error) {
        std::cerr << "ostrel-pack: " << TerminalSafe(error.what()) << "\n";
    } catch (const LoaderFailure& failure) {
        std::cerr << "ostrel-pack: " << TerminalSafe(failure.what()) << "\n";
    } catch (const std::exception& error) {
        std::cerr << "ostrel-pack: " << TerminalSafe(error.what()) << "\n";
    }
    return 1;
}
