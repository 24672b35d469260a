// The second half of the run: the pre-scan, the record loop with the record-name rules, the
// stored copies and press runs, the launch of the engine and the orderly end.
// Calls: library, press, splash, runtime, loader/engine_command, runtime/fatal, platform.
#pragma once

#include "loader/startup.h"

#include <cstdint>

enum class RecordRule {
    Engine,      // "w32.exe" at index 0..2: the runner, extracted as KORVEXEC.EXE
    SkipData,    // "w16.exe" at index 0..2: passed over
    InstallData, // "install.dat": extracted, and the command takes TEMP as its source directory
    Splash,      // "flash.bmp" at index 0..1 while no splash is shown: extracted, then shown
    Plain,       // extracted under its own name
};

RecordRule ClassifyRecord(const char* name, uint32_t fileIndex, bool splashPending);

// From LibraryStart to the end of the process; never returns.
[[noreturn]] void RunDriver(LoaderState* state, int32_t libraryStart);
