// ostrel-pack's command line: the four commands and help, their options and the exit statuses
// (0 done, 1 failed, 2 bad usage). Every failure is one message naming the file and the reason.
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/commands/command_line.h"
#include "pack/commands/command_table.h"
#include "pack/setup/loader_failure.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace {

// The command that the parsed line chose (CLI11 requires exactly one).
const Command& ChosenCommand(const CLI::App& app) {
    const std::string name = app.get_subcommands().front()->get_name();
    const std::vector<Command>& commands = Commands();
    return *std::find_if(commands.begin(), commands.end(),
                         [&name](const Command& command) { return command.name == name; });
}

// A first word that names no command, so that a typing mistake gets a suggestion and not
// CLI11's list of extra arguments.
bool IsUnknownCommand(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '-') return false;
    const std::vector<std::string> names = CommandNames();
    return std::find(names.begin(), names.end(), argv[1]) == names.end();
}

} // namespace

int PackMain(int argc, char** argv) {
    if (IsUnknownCommand(argc, argv)) {
        std::cerr << "ostrel-pack: " << UnknownCommandText(argv[1], CommandNames()) << "\n";
        return EXIT_USAGE;
    }
    // Named here, so that the usage lines show no path of the packer.
    CLI::App app{"ostrel-pack: build, list, extract and test Ostrel setup executables.",
                 "ostrel-pack"};
    app.require_subcommand(1);
    // Options are -x and --x on every system: a path such as /tmp/a.txt is no option on Windows.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", "ostrel-pack " OSTREL_VERSION);
    CommandChoices choices;
    for (const Command& command : Commands())
        command.declare(*app.add_subcommand(command.name, command.summary), choices);

    const Command* chosen = nullptr;
    try {
        app.parse(argc, argv);
        chosen = &ChosenCommand(app);
        if (chosen->check) chosen->check(choices);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        return status == 0 ? 0 : EXIT_USAGE;
    }

    // No fatal report of the loader's code may show a box or end the tool: each one becomes an
    // exception that the command turns into a message.
    FatalReportsThrow fatalReports;
    try {
        return chosen->run(app, choices);
    } catch (const std::exception& error) { // CliError, LoaderFailure and the library's own
        std::cerr << "ostrel-pack: " << TerminalSafe(error.what()) << "\n";
    }
    return EXIT_FAILED;
}
