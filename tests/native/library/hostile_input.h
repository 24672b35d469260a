// Runs the library readers over an arbitrary executable image as the loader does (search, then
// pre-scan), with fatal reports turned into a C++ exception so that one process can try many
// images. Shared by the random-mutation test and the libFuzzer harness.
#pragma once

#include "tests/fixtures/library_writer.h"

#include <string>

namespace librarytest {

struct ReaderOutcome {
    bool fatal = false;
    std::string caption; // of the fatal report
    std::string text;
    int32_t libraryStart = -1;
    uint32_t located = 0;    // LocateLibrary's result
    uint32_t prescanned = 0; // PrescanLibrary's result, when the library was found
};

// Writes the image to a scratch file and runs LocateLibrary, then PrescanLibrary with the given
// recorded count. Never ends the process for a fatal report.
ReaderOutcome RunReaders(const fixtures::Bytes& image, int32_t expectedCount);

// True when text is one of the reports these readers may give.
bool IsKnownReaderReport(const std::string& text);

} // namespace librarytest
