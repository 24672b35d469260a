// How the commands that read a setup report what is wrong with it.
#include "pack/commands/setup_problems.h"

#include "pack/base/wording.h"

#include <iostream>

void ReportProblem(const std::string& setup, const std::string& problem) {
    std::cerr << "ostrel-pack: " << TerminalSafe(setup + ": " + problem) << "\n";
}

void ReportWarning(const std::string& setup, const std::string& warning) {
    ReportProblem(setup, "warning: " + warning);
}
