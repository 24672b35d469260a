// The second half of the run. Record names are outside input that chooses a path, so a name that
// could leave the temporary directory or reach a device is refused before anything is created
// for it, and every output file is cut to its record's length. Finished outputs are cut, flushed
// and closed on a thread of their own while the next record is expanded.
// Calls: library, press, splash, runtime, loader/engine_command, runtime/fatal, platform.
#include "loader/driver.h"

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

// ---- Outputs finished behind the driver ----
// Cutting a finished output to length, flushing it to disk and closing it waits for the disk, so
// a thread of its own does it while the driver expands the next record. The driver waits for
// that thread where a file must be whole on disk (before the splash reads one, before a file
// still pending is opened again, before the engine starts) and before any fatal box. A failure
// of it is reported from the driver's thread, with the texts those steps had in line, before any
// later failure. Without a thread the driver finishes each output itself.

constexpr uint32_t PENDING_OUTPUTS = 8;

enum FinishResult : uint32_t { FINISHED, LENGTH_FAILED, CLOSE_FAILED };

struct PendingOutput {
    FileHandle handle; // NO_FILE: the mark that ends the thread
    char path[PATH_CHARS];
};

static struct {
    PendingOutput ring[PENDING_OUTPUTS];
    uint32_t queued;    // outputs handed over
    uint32_t waitedFor; // of them, those finished at the last wait
    uint32_t taken;     // outputs the thread has taken
    Semaphore freeSlots;
    Semaphore queuedSlots;
    Thread thread;
    uint32_t failure; // the first, with its path; read and written atomically
    char failedPath[PATH_CHARS];
} closer;

static void FinishOutput(const PendingOutput& output) {
    // An older, longer file of the same name would keep its tail behind the new contents.
    uint32_t result = PlatformTruncateFile(output.handle) ? FINISHED : LENGTH_FAILED;
    // A file that has not reached the disk is not safe: the close has failed.
    if (!PlatformFlushFile(output.handle) && result == FINISHED) result = CLOSE_FAILED;
    if (!PlatformCloseFile(output.handle) && result == FINISHED) result = CLOSE_FAILED;
    if (result != FINISHED && __atomic_load_n(&closer.failure, __ATOMIC_ACQUIRE) == FINISHED) {
        memcpy(closer.failedPath, output.path, sizeof closer.failedPath);
        __atomic_store_n(&closer.failure, result, __ATOMIC_RELEASE);
    }
}

static void ReportFinishFailure() {
    switch (__atomic_load_n(&closer.failure, __ATOMIC_ACQUIRE)) {
    case LENGTH_FAILED:
        FatalError("%sUnable to set the length of file \"%s\".", ERROR_PREFIX, closer.failedPath);
    case CLOSE_FAILED:
        EReportCloseFailure(closer.failedPath, "WinMain: Error closing output file");
    }
}

static void RunCloser() {
    for (;;) {
        PlatformWaitSemaphore(closer.queuedSlots);
        const PendingOutput& output = closer.ring[closer.taken++ % PENDING_OUTPUTS];
        if (output.handle == NO_FILE) return;
        FinishOutput(output);
        PlatformPostSemaphore(closer.freeSlots);
    }
}

// Waits until every output handed over is finished, then reports a failure among them.
static void WaitForOutputs() {
    if (closer.thread) {
        for (uint32_t i = 0; i < PENDING_OUTPUTS; ++i) PlatformWaitSemaphore(closer.freeSlots);
        for (uint32_t i = 0; i < PENDING_OUTPUTS; ++i) PlatformPostSemaphore(closer.freeSlots);
    }
    closer.waitedFor = closer.queued;
    ReportFinishFailure();
}

static void HandOver(FileHandle handle, const char* path) {
    PendingOutput& output = closer.ring[closer.queued++ % PENDING_OUTPUTS];
    if (closer.thread) PlatformWaitSemaphore(closer.freeSlots);
    output.handle = handle;
    memcpy(output.path, path, strlen(path) + 1);
    if (closer.thread) {
        PlatformPostSemaphore(closer.queuedSlots);
        return;
    }
    FinishOutput(output);
    ReportFinishFailure();
}

// Before an output is opened: the same file, still pending under its name, is finished first.
static void WaitIfPending(const char* path) {
    uint32_t pending = closer.queued - closer.waitedFor;
    if (pending > PENDING_OUTPUTS) pending = PENDING_OUTPUTS;
    for (uint32_t i = closer.queued - pending; i != closer.queued; ++i)
        if (SameNameIgnoringCase(closer.ring[i % PENDING_OUTPUTS].path, path)) {
            WaitForOutputs();
            return;
        }
}

static void StartCloser() {
    closer.queued = closer.waitedFor = closer.taken = 0;
    closer.failure = FINISHED;
    closer.freeSlots = PlatformCreateSemaphore(PENDING_OUTPUTS);
    closer.queuedSlots = PlatformCreateSemaphore(0);
    closer.thread =
        closer.freeSlots && closer.queuedSlots ? PlatformStartThread(RunCloser) : nullptr;
    if (closer.thread) PlatformSetFatalPrelude(WaitForOutputs);
}

static void StopCloser() {
    WaitForOutputs();
    if (closer.thread) {
        PlatformSetFatalPrelude(nullptr);
        HandOver(NO_FILE, "");
        PlatformJoinThread(closer.thread);
        closer.thread = nullptr;
    }
    PlatformDestroySemaphore(closer.freeSlots);
    PlatformDestroySemaphore(closer.queuedSlots);
    closer.freeSlots = closer.queuedSlots = nullptr;
}

// One record at the library handle's position, expected of them in all.
static void ExtractRecord(LoaderState* state, uint32_t fileIndex, uint32_t expected) {
    ReportFinishFailure();
    RecordInfo record = {};
    uint32_t result = ReadRecordHeader(state->libraryHandle, &record);
    if (result == HEADER_CUT_SHORT || result == HEADER_UNKNOWN_TYPE)
        ReportHeaderStop(result, record);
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

    WaitIfPending(state->outputPath);
    FileHandle output = NO_FILE;
    // A file still pending under another name (its short name) refuses to be opened again until
    // it is closed.
    if (EOpenFH(&output, state->outputPath, FH_BINARY | FH_CREATE | FH_WRITE, 0x80, nullptr) != 0) {
        WaitForOutputs();
        EOpenFH(&output, state->outputPath, FH_BINARY | FH_CREATE | FH_WRITE, 0x80,
                "WinMain: opening output file");
    }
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
    HandOver(output, state->outputPath);

    if (rule == RecordRule::Splash) {
        WaitForOutputs();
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
    StartCloser();

    // Without a recorded count, the pre-scan has walked to where the library ends: that many
    // records are expected, and a header the driver cannot read before them is damage.
    const uint32_t expected = state->expectedFileCount == FILE_COUNT_UNKNOWN
                                  ? found
                                  : static_cast<uint32_t>(state->expectedFileCount);
    uint32_t fileIndex = 0;
    for (; fileIndex < expected; ++fileIndex) ExtractRecord(state, fileIndex, expected);

    StopCloser();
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
