// The one failure type of ostrel-pack's commands: a message that names the file and the reason.
// main prints it and exits with status 1.
#pragma once

#include <stdexcept>
#include <string>

struct CliError : std::runtime_error {
    explicit CliError(const std::string& message) : std::runtime_error(message) {}
};

// strerror of the current errno, for "cannot open 'x': No such file or directory".
std::string SystemErrorText();
