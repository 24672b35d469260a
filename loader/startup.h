// The first half of the run: the file-count slot, the hidden main window, the screen, the
// temporary directory and its synchronisation-file test, the module path, the executable's
// directory, the splash beside it, and the opening of the own executable.
#pragma once

#include "library/count_slot.h"
#include "platform/platform.h"

#include <cstdint>

constexpr uint32_t PATH_CHARS = 260; // path buffers, terminator included
constexpr uint32_t ENGINE_COMMAND_CHARS = 1300;
constexpr uint32_t STARTUP_RESERVE_BYTES = 16384;

// The patch slot that a packer overwrites with the number of records (zero-terminated).
extern FileCountSlotText FileCountSlot;

struct LoaderState {
    void* instance;
    const char* commandLine;
    int32_t expectedFileCount;
    const char* tempValue;
    char tempDir[PATH_CHARS];
    char modulePath[PATH_CHARS];
    char exeDir[PATH_CHARS];
    char splashPath[PATH_CHARS];
    bool splashPending;
    FileHandle libraryHandle;
    char engineCommand[ENGINE_COMMAND_CHARS];
    char outputPath[PATH_CHARS];
};

// TempValue with a backslash appended when it does not end in one. false when it does not fit.
bool SettleTempDir(const char* tempValue, char* tempDir, uint32_t size);

// The drive letter, colon and directory of a module path, ending in a backslash. A path
// without a drive letter (\\server\share\dir\setup.exe) gives its directory. false when the
// result does not fit.
bool ExeDirFromModulePath(const char* modulePath, char* exeDir, uint32_t size);

// Shows the bitmap at splashPath as the splash. The screen is measured here, not at start: a run
// without a splash never waits for the display.
void ShowSplashOf(LoaderState* state);

// Steps up to the opening of the own executable; ends the run on any failure.
void RunStartup(LoaderState* state, void* instance, void* previousInstance,
                const char* commandLine);
