// The commands' options and what each command does with them before it starts. Each help text
// here is what the user reads: changing one changes the tool's help.
#include "pack/commands/command_table.h"

#include "library/record_rules.h"
#include "pack/base/os/os.h"
#include "pack/commands/command_line.h"
#include "pack/commands/loader_path.h"
#include "pack/pe/manifest.h"
#include "pack/setup/record_pool.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <utility>

namespace {

// --level's names, in the order that help gives them.
const std::vector<std::pair<std::string, PackLevel>> LEVELS = {{"store", PackLevel::Store},
                                                               {"fast", PackLevel::Fast},
                                                               {"normal", PackLevel::Normal},
                                                               {"best", PackLevel::Best}};

std::vector<std::string> LevelNames() {
    std::vector<std::string> names;
    for (const auto& [name, level] : LEVELS) names.push_back(name);
    return names;
}

// "store, fast, normal or best".
std::string LevelChoiceText() {
    std::string text;
    for (size_t i = 0; i < LEVELS.size(); ++i)
        text += (i == 0 ? "" : i + 1 == LEVELS.size() ? " or " : ", ") + LEVELS[i].first;
    return text;
}

std::string LevelName(PackLevel wanted) {
    for (const auto& [name, level] : LEVELS)
        if (level == wanted) return name;
    return "";
}

PackLevel LevelNamed(const std::string& wanted) {
    for (const auto& [name, level] : LEVELS)
        if (name == wanted) return level;
    return PackLevel::Normal; // not reached: CLI11 admits only the names above
}

void AddQuietFlag(CLI::App& command, bool& quiet) {
    command.add_flag("-q,--quiet", quiet, "No progress bar and no summary");
}

void AddSetupArgument(CLI::App& command, std::string& setup) {
    command.add_option("setup", setup, "The setup executable")->required();
}

// -j/--jobs of extract and test.
void AddJobsOption(CLI::App& command, unsigned& jobs, const std::string& verb) {
    command
        .add_option("-j,--jobs", jobs,
                    "How many records to " + verb +
                        " at once (default: one per processor, at most " +
                        std::to_string(DEFAULT_JOBS_MAX) + "; 1: one after the other)")
        ->check(CLI::Range(1u, MAX_JOBS))
        ->type_name("N");
}

unsigned JobsOrDefault(unsigned jobs) {
    return jobs != 0 ? jobs : DefaultJobs();
}

void DeclareCreateInputs(CLI::App& command, CreateOptions& create) {
    command
        .add_option("--engine", create.engine,
                    std::string("The installation engine: stored first, as \"") +
                        ENGINE_RECORD_NAME + "\"")
        ->type_name("FILE");
    command
        .add_option("--splash", create.splash,
                    std::string("The splash bitmap: stored next, as \"") + SPLASH_NAME + "\"")
        ->type_name("FILE");
    command.add_flag("--strict", create.strict,
                     "Treat every warning as an error: write nothing when there is one");
    command
        .add_option("files", create.files,
                    "FILE, or FILE=NAME to store it under another name (8.3, at most 12 "
                    "characters), after the engine and the splash; or @LIST: a file of such "
                    "lines")
        ->type_name("FILE[=NAME]");
}

void DeclareCreateResources(CLI::App& command, ResourceOptions& resources) {
    command.add_option("--icon", resources.icon, "The setup's icon (an .ico file)")
        ->type_name("FILE.ico");
    command
        .add_option("--version-info", resources.versionInfo,
                    "A version string of the setup (ProductName, ProductVersion, FileVersion, "
                    "CompanyName, FileDescription, LegalCopyright or any other); repeatable. "
                    "Replaces the loader's own version information")
        ->type_name("KEY=VALUE")
        ->allow_extra_args(false);
    command
        .add_option("--manifest", resources.manifest,
                    "The setup's application manifest, in place of the loader's")
        ->type_name("FILE");
    command
        .add_option("--execution-level", resources.executionLevel,
                    "The rights the setup asks Windows for (default: the loader's manifest's, "
                    "raised to the engine's when its manifest asks for more, since the loader "
                    "cannot start it otherwise)")
        ->check(CLI::IsMember(
            std::vector<std::string>(std::begin(EXECUTION_LEVELS), std::end(EXECUTION_LEVELS))))
        ->type_name("LEVEL");
}

void DeclareCreate(CLI::App& command, CommandChoices& choices) {
    CreateOptions& create = choices.create;
    command
        .add_option("-o,--output", create.output,
                    "The setup executable to write: a new file, or a regular file to replace")
        ->required();
    command.add_option("--loader", create.loader,
                       std::string("The loader to start from (default: $OSTREL_LOADER, else ") +
                           LOADER_FILE_NAME + " installed beside the packer, in ../share/ostrel)");
    choices.level = LevelName(create.level);
    command.add_option("--level", choices.level, "Compression: " + LevelChoiceText())
        ->check(CLI::IsMember(LevelNames()))
        ->type_name("LEVEL")
        ->capture_default_str();
    command.add_flag("--no-count", create.noCount, "Leave the loader's file-count slot as it is");
    command.add_flag("--independent-records", create.independentRecords,
                     "Compress every record on its own, so that each decodes without the records "
                     "before it (by default a record of up to 32 KB may copy from the window that "
                     "the loader's engine keeps from the records before)");
    AddJobsOption(command, choices.jobs, "compress");
    AddQuietFlag(command, create.quiet);
    DeclareCreateResources(command, create.resources);
    command
        .add_option("--mtime", choices.mtime,
                    "Record this time for every file: YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS] or "
                    "@SECONDS (UTC). Without it, SOURCE_DATE_EPOCH caps the files' times (in "
                    "UTC) when set")
        ->type_name("TIME");
    DeclareCreateInputs(command, create);
}

void CheckCreate(const CommandChoices& choices) {
    const CreateOptions& create = choices.create;
    if (create.files.empty() && create.engine.empty() && create.splash.empty())
        throw CLI::RequiredError("FILE[=NAME] or --engine");
}

int RunCreateCommand(CLI::App&, CommandChoices& choices) {
    CreateOptions& create = choices.create;
    RefuseStandardOutput(create.output, "the setup", "a file");
    create.level = LevelNamed(choices.level);
    create.jobs = JobsOrDefault(choices.jobs);
    create.loader = ResolveLoader(create.loader, OsEnvironment("OSTREL_LOADER"), ToolPath());
    create.files = ExpandFileLists(create.files, &create.lists);
    create.times = RecordTimesFrom(choices.mtime, OsEnvironment("SOURCE_DATE_EPOCH"));
    return RunCreate(create);
}

void DeclareList(CLI::App& command, CommandChoices& choices) {
    AddSetupArgument(command, choices.list.setup);
    command.add_flag("--json", choices.list.json, "The same as JSON");
    command.add_flag("-q,--quiet", choices.list.quiet,
                     "No table: only problems and the status (--json still prints the JSON)");
}

int RunListCommand(CLI::App&, CommandChoices& choices) {
    return RunList(choices.list);
}

void DeclareExtract(CLI::App& command, CommandChoices& choices) {
    ExtractOptions& extract = choices.extract;
    AddSetupArgument(command, extract.setup);
    command.add_option("names", extract.names, "Only these records (any case)")->type_name("NAME");
    command
        .add_option("-C,--directory", extract.directory,
                    "Where to write the files (made when missing)")
        ->capture_default_str();
    AddQuietFlag(command, extract.quiet);
    command.add_flag("-y,--overwrite", extract.overwrite,
                     "Replace existing files that differ (they are kept otherwise)");
    AddJobsOption(command, choices.jobs, "extract");
}

int RunExtractCommand(CLI::App&, CommandChoices& choices) {
    RefuseStandardOutput(choices.extract.directory, "the extracted files", "a directory");
    choices.extract.jobs = JobsOrDefault(choices.jobs);
    return RunExtract(choices.extract);
}

void DeclareTest(CLI::App& command, CommandChoices& choices) {
    AddSetupArgument(command, choices.test.setup);
    AddQuietFlag(command, choices.test.quiet);
    AddJobsOption(command, choices.jobs, "test");
}

int RunTestCommand(CLI::App&, CommandChoices& choices) {
    choices.test.jobs = JobsOrDefault(choices.jobs);
    return RunTest(choices.test);
}

void DeclareHelp(CLI::App& command, CommandChoices& choices) {
    command.add_option("command", choices.helpTopic, "The command")->type_name("COMMAND");
    command.add_flag("-q,--quiet", choices.helpQuiet, "Accepted, as by every command");
}

int RunHelpCommand(CLI::App& app, CommandChoices& choices) {
    if (choices.helpTopic.empty()) {
        // app.help() would show the help of the parsed subcommand, help itself.
        std::cout << app.get_formatter()->make_help(&app, "ostrel-pack",
                                                    CLI::AppFormatMode::Normal);
        return 0;
    }
    for (CLI::App* command : app.get_subcommands({}))
        if (command->get_name() == choices.helpTopic) {
            std::cout << command->help("ostrel-pack");
            return 0;
        }
    std::cerr << "ostrel-pack: " << UnknownCommandText(choices.helpTopic, CommandNames()) << "\n";
    return EXIT_USAGE;
}

} // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"create", "Write a setup executable: the loader, then one record per FILE, in order.",
         DeclareCreate, CheckCreate, RunCreateCommand},
        {"list", "Show the library: offset, count slot and every record.", DeclareList, nullptr,
         RunListCommand},
        {"extract",
         "Write every record, or the NAMEs given, into a directory under its stored name.",
         DeclareExtract, nullptr, RunExtractCommand},
        {"test", "Check every header, block CRC and data CRC without writing anything.",
         DeclareTest, nullptr, RunTestCommand},
        {"help", "Show the help of ostrel-pack or of COMMAND.", DeclareHelp, nullptr,
         RunHelpCommand},
    };
    return commands;
}

std::vector<std::string> CommandNames() {
    std::vector<std::string> names;
    for (const Command& command : Commands()) names.push_back(command.name);
    return names;
}
