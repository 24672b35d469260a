// Pieces of ostrel-pack's command line that are decisions on strings: a close match for a
// mistyped command, the FILE[=NAME] lines of a create @LIST, and the output names refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The command that word is most likely a typing mistake for (the one command it begins, else
// the nearest at most two edits away); nothing when there is none.
std::optional<std::string> ClosestCommand(const std::string& word,
                                          const std::vector<std::string>& commands);

// "unknown command 'lsit' (did you mean 'list'?); 'ostrel-pack help' lists the commands".
std::string UnknownCommandText(const std::string& word, const std::vector<std::string>& commands);

// The arguments with each @LIST replaced by its lines: one FILE or FILE=NAME a line, taken as if
// given on the command line (so a line @OTHER reads that list in its place), without the blanks
// around it; empty lines and lines that start with '#' are passed over. Throws CliError when a
// list cannot be read, names no file or holds itself. lists, when given, receives the path of
// every list read, nested ones too.
std::vector<std::string> ExpandFileLists(const std::vector<std::string>& arguments,
                                         std::vector<std::string>* lists = nullptr);

// Throws CliError when path is "-", the usual name of standard output, which a setup and
// extracted files cannot go to. what: the output ("the setup"); instead: what to give ("a file").
void RefuseStandardOutput(const std::string& path, const std::string& what,
                          const std::string& instead);
