// Runs the search and the pre-scan over one image with fatal reports caught as exceptions.
#include "tests/native/library/hostile_input.h"

#include "library/find_library.h"
#include "library/prescan.h"
#include "runtime/fatal.h"
#include "runtime/files.h"

#include <cstdlib>
#include <unistd.h>

namespace librarytest {

namespace {

struct FatalStop {
    std::string caption;
    std::string text;
};

void ThrowFatal(const char* caption, const char* text, int) {
    throw FatalStop{caption ? caption : "", text ? text : ""};
}

bool PlentyOfSpace(const char*, DiskGeometry* geometry) {
    *geometry = {64, 512, 0xFFFFFFFF, 0xFFFFFFFF};
    return true;
}

const std::string& ScratchPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/ostrel-hostile-" + std::to_string(getpid()) +
               ".bin";
    }();
    return path;
}

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

} // namespace

ReaderOutcome RunReaders(const fixtures::Bytes& image, int32_t expectedCount) {
    ReaderOutcome outcome;
    if (!fixtures::WriteFileBytes(ScratchPath(), image)) std::abort();
    FileHandle handle = NO_FILE;
    if (EOpenFH(&handle, ScratchPath().c_str(), FH_BINARY, 0, nullptr) != 0) std::abort();
    PlatformSetFatalHandler(ThrowFatal);
    PlatformSetDiskGeometryHook(PlentyOfSpace);
    try {
        LibraryLocation location;
        outcome.located = LocateLibrary(handle, "SETUP.EXE", &location);
        outcome.libraryStart = location.start;
        if (outcome.located == LOCATE_FOUND) {
            LibraryScan scan;
            outcome.prescanned = PrescanLibrary(handle, "SETUP.EXE", outcome.libraryStart,
                                                expectedCount, "c:\\temp\\", &scan);
        }
    } catch (const FatalStop& stop) {
        outcome.fatal = true;
        outcome.caption = stop.caption;
        outcome.text = stop.text;
    }
    PlatformSetFatalHandler(nullptr);
    PlatformSetDiskGeometryHook(nullptr);
    ECloseFH(&handle, ScratchPath().c_str(), nullptr);
    unlink(ScratchPath().c_str());
    return outcome;
}

bool IsKnownReaderReport(const std::string& text) {
    const std::string prefix = ERROR_PREFIX;
    const char* const sentences[] = {
        "Drive c: only has ",
        "\nUnable to seek within file \"SETUP.EXE\"",
    };
    for (const char* sentence : sentences)
        if (StartsWith(text, prefix + sentence)) return true;
    return false;
}

} // namespace librarytest
