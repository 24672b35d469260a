// The second half of the run. Record names are outside input that chooses a path, so a name that
// could leave the temporary directory or reach a device is refused before anything is created
// for it; every output is cut to its record's length, flushed and closed before the next record,
// and checked against the CRC-16 that its record carries.
#include "loader/driver.h"

#include "library/crc16.h"
#include "library/find_library.h"
#include "library/prescan.h"
#include "library/record_header.h"
#include "library/record_name.h"
#include "library/record_rules.h"
#include "loader/engine_command.h"
#include "press/decode/control.h"
#include "runtime/fatal.h"
#include "runtime/files.h"
#include "splash/splash.h"

#include <cstring>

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

// The reader's own stops: a header cut short by the end of the file, or of an unknown type.
[[noreturn]] static void ReportHeaderStop(uint32_t header, const RecordInfo& record) {
    if (header == HEADER_CUT_SHORT)
        EReportReadFailure("Corrupted file - The End Of File marker was encountered before it "
                           "should have (the file is probably severely damaged)\n\nOperation "
                           "aborted.\n\n");
    FatalError("Corrupted library file - Unknown record type %d.  This compressed file is "
               "unreadable beyond this point.\nOperation aborted.\n",
               static_cast<int>(record.recordType));
}

static int32_t LocateOrFail(const LoaderState* state) {
    LibraryLocation location;
    switch (LocateLibrary(state->libraryHandle, state->modulePath, &location)) {
    case LOCATE_FOUND:
    case LOCATE_DAMAGED_START: // the pre-scan reads the damaged header there and reports it
        return location.start;
    case LOCATE_READ_FAILED:
        FatalError("%sCannot read when searching for .RED data.  Attempted to read %lu bytes.  "
                   "Actually read %lu bytes.  Total bytes read: %lu.",
                   ERROR_PREFIX, location.failedRead.asked, location.failedRead.got,
                   location.failedRead.reached);
    case LOCATE_NO_MEMORY:
        FatalErrorText("FIND");
    case LOCATE_BAD_HEADER:
        ReportHeaderStop(location.header, location.first);
    default:
        FatalError("%sError reading input file \"%s\".  Unable to find any files to "
                   "self-extract.",
                   ERROR_PREFIX, state->modulePath);
    }
}

// The pre-scan's walk and free space. Gives the number of records it found.
static uint32_t PrescanOrFail(const LoaderState* state, int32_t libraryStart) {
    LibraryScan scan;
    const uint32_t result = PrescanLibrary(state->libraryHandle, state->modulePath, libraryStart,
                                           state->expectedFileCount, state->tempDir, &scan);
    if (result == PRESCAN_BAD_HEADER) ReportHeaderStop(scan.header, scan.info);
    if (result == PRESCAN_CORRUPTED && state->expectedFileCount == FILE_COUNT_UNKNOWN)
        FatalError("%sThe file \"%s\" appears to be corrupted.\n\nOnly found %lu files.",
                   ERROR_PREFIX, state->modulePath, scan.count);
    if (result == PRESCAN_CORRUPTED)
        FatalError("%sThe file \"%s\" appears to be corrupted.\n\nExpected %lu files.  Only "
                   "found %lu files.",
                   ERROR_PREFIX, state->modulePath, static_cast<uint32_t>(state->expectedFileCount),
                   scan.count);
    return scan.count;
}

// The CRC-16 of what the current output has been given to write.
static uint16_t writtenCrc;

static void CountWritten(const void* bytes, uint32_t count) {
    Crc16Update(&writtenCrc, bytes, count);
}

// Cut to length, on disk and closed, or one box naming the file.
static void FinishOutput(FileHandle output, const char* path) {
    // An older, longer file of the same name would keep its tail behind the new contents; a file
    // this run has just made has none (and under Wine the cut costs a server round trip).
    if (!EOpenedNewFile(output) && !PlatformTruncateFile(output))
        FatalError("%sUnable to set the length of file \"%s\".", ERROR_PREFIX, path);
    // A file that has not reached the disk is not safe: the close has failed.
    const bool flushed = PlatformFlushFile(output);
    if (ECloseFH(&output, path, nullptr) != 0 || !flushed)
        EReportCloseFailure(path, "WinMain: Error closing output file");
}

// One record at the library handle's position, expected of them in all.
static void ExtractRecord(LoaderState* state, uint32_t fileIndex, uint32_t expected) {
    RecordInfo record = {};
    uint32_t result = ReadRecordHeader(state->libraryHandle, &record);
    if (result == HEADER_CUT_SHORT || result == HEADER_UNKNOWN_TYPE)
        ReportHeaderStop(result, record);
    // The count the pre-scan found is no count the setup recorded.
    if (result != HEADER_OK && state->expectedFileCount == FILE_COUNT_UNKNOWN)
        FatalError("%sThe file \"%s\" appears to be corrupted.\n\nOnly found %lu files.",
                   ERROR_PREFIX, state->modulePath, fileIndex);
    if (result != HEADER_OK)
        FatalError("%sThe file \"%s\" appears to be corrupted.  Expected %lu files.  Only found "
                   "%lu files.",
                   ERROR_PREFIX, state->modulePath, expected, fileIndex);
    if (record.method == METHOD_DELETED) MarkedForDeletion(record);

    RecordRule rule = ClassifyRecord(record.name, fileIndex, state->splashPending);
    if (rule == RecordRule::SkipData) {
        ESeekFH(nullptr, state->libraryHandle, record.packedSize, SEEK_FROM_CURRENT,
                state->modulePath, "WinMain: Error skipping data within input file");
        return;
    }
    if (!IsSafeRecordName(record.name))
        FatalError("%sThe file \"%s\" in \"%s\" does not have a plain file name, so it cannot be "
                   "extracted safely.",
                   ERROR_PREFIX, record.name, state->modulePath);
    const char* outputName = RecordOutputName(rule, record.name);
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
    writtenCrc = CRC_INIT;
    EWatchWrites(output, CountWritten);
    if (record.method == METHOD_COMPRESSED) {
        EGatherWrites(output);
        PressControl(PressRecordRequest(state->libraryHandle, output, record.packedSize,
                                        record.originalSize));
        // The engine's last writes: a failure is the engine's own.
        if (EWriteGathered() != 0) DefaultEngineCallback(nullptr);
    } else if (record.method == METHOD_STORED) {
        ECopyFHLen(nullptr, state->libraryHandle, state->modulePath, output, state->outputPath,
                   record.originalSize, "unable");
    } else {
        MarkedForDeletion(record);
    }
    EWatchWrites(NO_FILE, nullptr);
    FinishOutput(output, state->outputPath);
    if (writtenCrc != record.dataCrc)
        FatalError("%sThe extracted file \"%s\" does not match its recorded CRC.  The file \"%s\" "
                   "appears to be corrupted.",
                   ERROR_PREFIX, state->outputPath, state->modulePath);

    if (rule == RecordRule::Splash) {
        PlatformFormat(state->splashPath, sizeof state->splashPath, "%s%s", state->tempDir,
                       SPLASH_NAME);
        if (PlatformFileExists(state->splashPath)) ShowSplashOf(state);
    }
}

uint32_t ExtractLibrary(LoaderState* state) {
    const int32_t libraryStart = LocateOrFail(state);
    const uint32_t found = PrescanOrFail(state, libraryStart);
    ESeekFH(nullptr, state->libraryHandle, static_cast<uint32_t>(libraryStart), SEEK_FROM_START,
            state->modulePath, ERROR_PREFIX);
    PressControl(PressSetupRequest());

    // Without a recorded count, the pre-scan has walked to where the library ends: that many
    // records are expected, and a header the driver cannot read before them is damage.
    const uint32_t expected = state->expectedFileCount == FILE_COUNT_UNKNOWN
                                  ? found
                                  : static_cast<uint32_t>(state->expectedFileCount);
    uint32_t fileIndex = 0;
    for (; fileIndex < expected; ++fileIndex) ExtractRecord(state, fileIndex, expected);

    PressControl(PressTeardownRequest());
    return fileIndex;
}

void RunDriver(LoaderState* state) {
    ExtractLibrary(state);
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
