// The loader's fatal reports as exceptions: its code ends the process on a failure, and the tool
// turns each into a LoaderFailure that names the record and goes on with the next one.
#pragma once

#include <stdexcept>
#include <string>

// A fatal report of the loader's code: the text its box would have shown.
struct LoaderFailure : std::runtime_error {
    explicit LoaderFailure(const std::string& text) : std::runtime_error(text) {}
};

// While it lives, a fatal report throws LoaderFailure instead of showing a box and exiting.
class FatalReportsThrow {
  public:
    FatalReportsThrow();
    ~FatalReportsThrow();
    FatalReportsThrow(const FatalReportsThrow&) = delete;
    FatalReportsThrow& operator=(const FatalReportsThrow&) = delete;
};
