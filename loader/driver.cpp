// The second half of the run. Record names are outside input that chooses a path, so a name that
// could leave the temporary directory or reach a device is refused before anything is created
// for it, and every output file is cut to its record's length.
// Calls: library, press, splash, runtime, loader/engine_command, runtime/fatal, platform.
#include "loader/driver.h"

#include "library/prescan.h"
#include "library/record_header.h"
#include "library/record_name.h"
#include "loader/engine_command.h"
#include "press/decode/control.h"
#include "runtime/fatal.h"
#include "runtime/files.h"
#include "splash/splash.h"

#include <cstring>

RecordRule ClassifyRecord(const char* name, uint32_t fileIndex, bool splashPending) {
    if (SameNameIgnoringCase(name, "w32.exe") && fileIndex <= 2) return RecordRule::Engine;
    if (SameNameIgnoringCase(name, "w16.exe") && fileIndex <= 2) return RecordRule::SkipData;
    if (SameNameIgnoringCase(name, "install.dat")) return RecordRule::InstallData;
    if (SameNameIgnoringCase(name, "flash.bmp") && fileIndex <= 1 && splashPending)
        return RecordRule::Splash;
    return RecordRule::Plain;
}

static const char COMMAND_TOO_LONG[] =
    "Either the Windows system directory or the command line is too long.\n\n\"%s'.";

static void BuildCommand(LoaderState* state, const char* sourceDir) {
    if (!FormatEngineCommand(state->engineCommand, sizeof state->engineCommand, state->tempDir,
                             sourceDir, state->commandLine))
        FatalError(COMMAND_TOO_LONG, state->engineCommand);
}

[[noreturn]] static void MarkedForDeletion(const RecordInfo& record) {
    FatalError("%sFile \"%s\" is marked for deletion.  It appears that you have added a .RED "
               "file without first packing it.",
               ERROR_PREFIX, record.name);
}

// One record at the library handle's position. false when the library has ended.
static bool ExtractRecord(LoaderState* state, uint32_t fileIndex) {
    RecordInfo record = {};
    uint32_t result = ReadRecordHeader(state->libraryHandle, &record, nullptr);
    if (result != HEADER_OK) {
        // Without a recorded count, the end of the file, a damaged header and other data behind
        // the library (a signature's certificate) all end the library.
        if (state->expectedFileCount == FILE_COUNT_UNKNOWN) return false;
        FatalError("%sThe file \"%s\" appears to be corrupted.  Expected %lu files.  Only found "
                   "%lu files.",
                   ERROR_PREFIX, state->modulePath, state->expectedFileCount, fileIndex);
    }
    if (record.method == METHOD_DELETED) MarkedForDeletion(record);

    RecordRule rule = ClassifyRecord(record.name, fileIndex, state->splashPending);
    if (rule == RecordRule::SkipData) {
        ESeekFH(nullptr, state->libraryHandle, record.packedSize, SEEK_FROM_CURRENT,
                state->modulePath, "WinMain: Error skipping data within input file");
        return true;
    }
    if (!IsSafeRecordName(record.name))
        FatalError("%sThe file \"%s\" in \"%s\" does not have a plain file name, so it cannot be "
                   "extracted safely.",
                   ERROR_PREFIX, record.name, state->modulePath);
    const char* outputName = rule == RecordRule::Engine ? ENGINE_NAME : record.name;
    if (strlen(state->tempDir) + strlen(outputName) + 1 > sizeof state->outputPath)
        FatalError("%sThe file \"%s\" cannot be extracted: its path in the TEMP directory \"%s\" "
                   "would be too long.",
                   ERROR_PREFIX, record.name, state->tempDir);
    if (rule == RecordRule::Engine) BuildCommand(state, state->exeDir);
    if (rule == RecordRule::InstallData) BuildCommand(state, state->tempValue);
    PlatformFormat(state->outputPath, sizeof state->outputPath, "%s%s", state->tempDir, outputName);

    FileHandle output = NO_FILE;
    EOpenFH(&output, state->outputPath, FH_BINARY | FH_CREATE | FH_WRITE, 0x80,
            "WinMain: opening output file");
    if (record.method == METHOD_COMPRESSED) {
        PressControl(PressRecordRequest(state->libraryHandle, output, record.packedSize,
                                        record.originalSize));
    } else if (record.method == METHOD_STORED) {
        ECopyFHLen(nullptr, state->libraryHandle, state->modulePath, output, state->outputPath,
                   record.originalSize, "unable");
    } else {
        MarkedForDeletion(record);
    }
    // An older, longer file of the same name would keep its tail behind the new contents.
    if (!PlatformTruncateFile(output))
        FatalError("%sUnable to set the length of file \"%s\".", ERROR_PREFIX, state->outputPath);
    PlatformFlushFile(output);
    ECloseFH(&output, state->outputPath, "WinMain: Error closing output file");

    if (rule == RecordRule::Splash) {
        PlatformFormat(state->splashPath, sizeof state->splashPath, "%sflash.bmp", state->tempDir);
        if (PlatformFileExists(state->splashPath)) {
            ShowSplash(state->splashPath, state->instance);
            state->splashPending = false;
        }
    }
    return true;
}

void RunDriver(LoaderState* state, int32_t libraryStart) {
    PrescanLibrary(state->libraryHandle, state->modulePath, libraryStart, state->expectedFileCount,
                   state->tempDir);
    ESeekFH(nullptr, state->libraryHandle, static_cast<uint32_t>(libraryStart), SEEK_FROM_START,
            state->modulePath, ERROR_PREFIX);
    PressControl(PressSetupRequest());

    uint32_t expected = static_cast<uint32_t>(state->expectedFileCount);
    for (uint32_t fileIndex = 0; fileIndex < expected; ++fileIndex)
        if (!ExtractRecord(state, fileIndex)) break;

    PressControl(PressTeardownRequest());
    CloseSplash();
    if (!state->engineCommand[0])
        FatalError("%sError finding installation engine within \"%s\".\n", ERROR_PREFIX,
                   state->modulePath);
    char application[PATH_CHARS];
    PlatformFormat(application, sizeof application, "%s%s", state->tempDir, ENGINE_NAME);
    LaunchEngine(state->engineCommand, application);
    ECloseFH(&state->libraryHandle, state->modulePath, "closing input file");
    PlatformDestroyMainWindow();
    PlatformExit(0);
}
