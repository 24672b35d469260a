// Command-line decisions on strings, kept apart from CLI11's parsing so that they are tested
// on their own.
#include "pack/commands/command_line.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <utility>

namespace {

// A list open for reading, known by its device and inode so that another path to it is the
// same list.
struct OpenList {
    std::pair<uint64_t, uint64_t> identity;
    std::string path;
};

// Blanks around a line are a list's layout, not part of a file's name.
std::string Trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

void ExpandArgument(const std::string& argument, std::vector<std::string>& expanded,
                    std::vector<OpenList>& reading, std::vector<std::string>* lists);

// The lines of the list at path, each expanded in turn; reading holds the lists that are open
// around it, so that a list naming itself, directly or not, is refused rather than read forever.
void ExpandList(const std::string& path, std::vector<std::string>& expanded,
                std::vector<OpenList>& reading, std::vector<std::string>* lists) {
    std::ifstream list(OsPath(path));
    OsStatus status;
    if (!list || !OsStatusOf(path, true, &status))
        throw CliError("cannot read the list '" + path + "': " + SystemErrorText());
    const std::pair<uint64_t, uint64_t> identity{status.volume, status.index};
    for (const OpenList& open : reading)
        if (open.identity == identity)
            throw CliError("the list '" + reading.back().path + "' names the list '" + path +
                           "', which holds it: a list cannot hold itself");
    reading.push_back({identity, path});
    if (lists) lists->push_back(path);
    const size_t before = expanded.size();
    std::string line;
    while (std::getline(list, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        ExpandArgument(line, expanded, reading, lists);
    }
    if (list.bad()) throw CliError("cannot read the list '" + path + "': " + SystemErrorText());
    if (expanded.size() == before) throw CliError("the list '" + path + "' names no file");
    reading.pop_back();
}

void ExpandArgument(const std::string& argument, std::vector<std::string>& expanded,
                    std::vector<OpenList>& reading, std::vector<std::string>* lists) {
    if (argument.empty() || argument[0] != '@')
        expanded.push_back(argument);
    else
        ExpandList(argument.substr(1), expanded, reading, lists);
}

} // namespace

std::optional<std::string> ClosestCommand(const std::string& word,
                                          const std::vector<std::string>& commands) {
    // A unique prefix ("ext") says more than a near spelling.
    std::vector<std::string> prefixed;
    for (const std::string& command : commands)
        if (word.size() >= 2 && command.compare(0, word.size(), word) == 0)
            prefixed.push_back(command);
    if (prefixed.size() == 1) return prefixed[0];
    std::optional<std::string> best;
    size_t bestDistance = 3;
    for (const std::string& command : commands) {
        const size_t distance = EditDistance(word, command);
        if (distance < bestDistance) {
            best = command;
            bestDistance = distance;
        }
    }
    return best;
}

std::string UnknownCommandText(const std::string& word, const std::vector<std::string>& commands) {
    std::string text = "unknown command '" + word + "'";
    if (const std::optional<std::string> close = ClosestCommand(word, commands))
        text += " (did you mean '" + *close + "'?)";
    return text + "; 'ostrel-pack help' lists the commands";
}

std::vector<std::string> ExpandFileLists(const std::vector<std::string>& arguments,
                                         std::vector<std::string>* lists) {
    std::vector<std::string> expanded;
    std::vector<OpenList> reading;
    for (const std::string& argument : arguments)
        ExpandArgument(argument, expanded, reading, lists);
    return expanded;
}

void RefuseStandardOutput(const std::string& path, const std::string& what,
                          const std::string& instead) {
    if (path == "-")
        throw CliError(what + " cannot go to standard output ('-'): give " + instead +
                       " (./- for one named '-')");
}
