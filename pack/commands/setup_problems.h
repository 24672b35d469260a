// How the commands that read a setup report what is wrong with it: one line on standard error
// per problem or warning, naming the setup, escaped for the terminal.
#pragma once

#include <string>

void ReportProblem(const std::string& setup, const std::string& problem);
void ReportWarning(const std::string& setup, const std::string& warning);
