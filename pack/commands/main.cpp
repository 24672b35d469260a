// ostrel-pack's command line: the four commands and help, their options and the exit statuses
// (0 done, 1 failed, 2 bad usage). Every failure is one message naming the file and the reason.
// Calls: pack/create, pack/inspect, pack/extract, pack/setup_reader (fatal reports),
// pack/command_line, pack/loader_path.
#include "pack/base/cli_error.h"
#include "pack/commands/command_line.h"
#include "pack/commands/create.h"
#include "pack/commands/extract.h"
#include "pack/commands/list.h"
#include "pack/commands/test.h"
#include "pack/commands/loader_path.h"
#include "pack/setup/loader_failure.h"
#include "pack/setup/record_pool.h"
#include "pack/base/wording.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace {

constexpr int EXIT_USAGE = 2;
const std::vector<std::string> COMMANDS = {"create", "list", "extract", "test", "help"};

// "unknown command 'lsit' (did you mean 'list'?)" for a first word that names no command.
std::optional<std::string> UnknownCommand(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return std::nullopt;
    const std::string word = argv[1];
    if (std::find(COMMANDS.begin(), COMMANDS.end(), word) != COMMANDS.end()) return std::nullopt;
    std::string message = "unknown command '" + word + "'";
    if (const std::optional<std::string> close = ClosestCommand(word, COMMANDS))
        message += " (did you mean '" + *close + "'?)";
    return message + "; 'ostrel-pack help' lists the commands";
}

// -j/--jobs of extract and test: 0 until given, which means one per processor.
void AddJobsOption(CLI::App* command, unsigned& jobs, const std::string& verb) {
    command
        ->add_option("-j,--jobs", jobs,
                     "How many records to " + verb +
                         " at once (default: one per processor, at most " +
                         std::to_string(DEFAULT_JOBS_MAX) + "; 1: one after the other)")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N");
}

} // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output should end with an error, not kill the tool silently.
    std::signal(SIGPIPE, SIG_IGN);

    if (const std::optional<std::string> unknown = UnknownCommand(argc, argv)) {
        std::cerr << "ostrel-pack: " << *unknown << "\n";
        return EXIT_USAGE;
    }
    // Named here, so that the usage lines show no path of the packer.
    CLI::App app{"ostrel-pack: build, list, extract and test Ostrel setup executables.",
                 "ostrel-pack"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "ostrel-pack " OSTREL_VERSION);

    CreateOptions create;
    CLI::App* createCommand = app.add_subcommand(
        "create", "Write a setup executable: the loader, then one record per FILE, in order.");
    createCommand
        ->add_option("-o,--output", create.output,
                     "The setup executable to write: a new file, or a regular file to replace")
        ->required();
    createCommand->add_option("--loader", create.loader,
                              "The loader to start from (default: $OSTREL_LOADER, else "
                              "ostrel.exe installed beside the packer, in ../share/ostrel)");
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
    createCommand->add_option("--icon", create.resources.icon, "The setup's icon (an .ico file)")
        ->type_name("FILE.ico");
    createCommand
        ->add_option("--version-info", create.resources.versionInfo,
                     "A version string of the setup (ProductName, ProductVersion, FileVersion, "
                     "CompanyName, FileDescription, LegalCopyright or any other); repeatable. "
                     "Replaces the loader's own version information")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    createCommand
        ->add_option("--manifest", create.resources.manifest,
                     "The setup's application manifest, in place of the loader's")
        ->type_name("FILE");
    std::string mtime;
    createCommand
        ->add_option("--mtime", mtime,
                     "Record this time for every file: YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or "
                     "@SECONDS (UTC). Without it, SOURCE_DATE_EPOCH caps the files' times (in "
                     "UTC) when set")
        ->type_name("TIME");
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
                     "characters), after the engine and the splash; or @LIST: a file of such "
                     "lines")
        ->type_name("FILE[=NAME]");

    ListOptions list;
    CLI::App* listCommand =
        app.add_subcommand("list", "Show the library: offset, count slot and every record.");
    listCommand->add_option("setup", list.setup, "The setup executable")->required();
    listCommand->add_flag("--json", list.json, "The same as JSON");
    listCommand->add_flag("-q,--quiet", list.quiet, "No listing: only problems and the status");

    ExtractOptions extract;
    CLI::App* extractCommand = app.add_subcommand(
        "extract",
        "Write every record, or the NAMEs given, into a directory under its stored name.");
    extractCommand->add_option("setup", extract.setup, "The setup executable")->required();
    extractCommand->add_option("names", extract.names, "Only these records (any case)")
        ->type_name("NAME");
    extractCommand
        ->add_option("-C,--directory", extract.directory,
                     "Where to write the files (made when missing)")
        ->capture_default_str();
    extractCommand->add_flag("-q,--quiet", extract.quiet, "No progress bar and no summary");
    extractCommand->add_flag("-y,--overwrite", extract.overwrite,
                             "Replace existing files that differ (they are kept otherwise)");
    unsigned extractJobs = 0;
    AddJobsOption(extractCommand, extractJobs, "extract");

    TestOptions test;
    CLI::App* testCommand = app.add_subcommand(
        "test", "Check every header, block CRC and data CRC without writing anything.");
    testCommand->add_option("setup", test.setup, "The setup executable")->required();
    testCommand->add_flag("-q,--quiet", test.quiet, "No progress bar and no summary");
    unsigned testJobs = 0;
    AddJobsOption(testCommand, testJobs, "test");

    std::string helpTopic;
    CLI::App* helpCommand =
        app.add_subcommand("help", "Show the help of ostrel-pack or of COMMAND.");
    helpCommand->add_option("command", helpTopic, "The command")->type_name("COMMAND");
    bool helpQuiet = false;
    helpCommand->add_flag("-q,--quiet", helpQuiet, "Accepted, as by every command");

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
    extract.jobs = extractJobs != 0 ? extractJobs : DefaultJobs();
    test.jobs = testJobs != 0 ? testJobs : DefaultJobs();
    if (*helpCommand) {
        if (helpTopic.empty()) {
            // app.help() would show the help of the parsed subcommand, help itself.
            std::cout << app.get_formatter()->make_help(&app, "ostrel-pack",
                                                        CLI::AppFormatMode::Normal);
            return 0;
        }
        for (CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == helpTopic) {
                std::cout << command->help("ostrel-pack");
                return 0;
            }
        std::cerr << "ostrel-pack: unknown command '" << helpTopic << "'";
        if (const std::optional<std::string> close = ClosestCommand(helpTopic, COMMANDS))
            std::cerr << " (did you mean '" << *close << "'?)";
        std::cerr << "; 'ostrel-pack help' lists the commands\n";
        return EXIT_USAGE;
    }

    // No fatal report of the loader's code may show a box or end the tool: each one becomes an
    // exception that the command turns into a message.
    FatalReportsThrow fatalReports;
    try {
        if (*createCommand) {
            RefuseStandardOutput(create.output, "the setup", "a file");
            create.loader = ResolveLoader(create.loader, std::getenv("OSTREL_LOADER"), ToolPath());
            create.files = ExpandFileLists(create.files);
            create.times = RecordTimesFrom(mtime, std::getenv("SOURCE_DATE_EPOCH"));
            return RunCreate(create);
        }
        if (*extractCommand)
            RefuseStandardOutput(extract.directory, "the extracted files", "a directory");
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
