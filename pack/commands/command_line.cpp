// Command-line decisions on strings, kept apart from CLI11's parsing so that they are tested
// on their own.
#include "pack/commands/command_line.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace {

// Edits (insert, delete, replace, swap of neighbours) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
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

std::vector<std::string> ExpandFileLists(const std::vector<std::string>& arguments) {
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] != '@') {
            expanded.push_back(argument);
            continue;
        }
        const std::string path = argument.substr(1);
        std::ifstream list(OsPath(path));
        if (!list) throw CliError("cannot read the list '" + path + "': " + SystemErrorText());
        size_t before = expanded.size();
        std::string line;
        while (std::getline(list, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            expanded.push_back(line);
        }
        if (list.bad()) throw CliError("cannot read the list '" + path + "': " + SystemErrorText());
        if (expanded.size() == before) throw CliError("the list '" + path + "' names no file");
    }
    return expanded;
}

void RefuseStandardOutput(const std::string& path, const std::string& what,
                          const std::string& instead) {
    if (path == "-")
        throw CliError(what + " cannot go to standard output ('-'): give " + instead +
                       " (./- for one named '-')");
}
