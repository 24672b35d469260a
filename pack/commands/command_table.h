// The one table of ostrel-pack's commands: each one's name and summary, the options it takes and
// how it runs once the command line is parsed. main walks it to parse, and runs the chosen one.
#pragma once

#include "pack/commands/create.h"
#include "pack/commands/extract.h"
#include "pack/commands/list.h"
#include "pack/commands/test.h"

#include <string>
#include <vector>

namespace CLI {
class App;
}

// The exit statuses besides 0 (done).
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// What the command line gives, held here until the chosen command runs.
struct CommandChoices {
    CreateOptions create;
    std::string level; // create --level: a name from the table of levels
    std::string mtime; // create --mtime
    ListOptions list;
    ExtractOptions extract;
    TestOptions test;
    unsigned jobs = 0; // -j of create, extract or test: 0 until given, one per processor
    std::string helpTopic;
    bool helpQuiet = false;
};

struct Command {
    const char* name;
    const char* summary;
    // Adds the command's options to its subcommand, bound to choices.
    void (*declare)(CLI::App& command, CommandChoices& choices);
    // What CLI11 cannot check itself; throws a CLI::ParseError, a usage error. Null when none.
    void (*check)(const CommandChoices& choices);
    // The exit status; throws CliError, LoaderFailure or another std::exception on failure.
    int (*run)(CLI::App& app, CommandChoices& choices);
};

// In the order that help lists them.
const std::vector<Command>& Commands();

std::vector<std::string> CommandNames();
