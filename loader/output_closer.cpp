// Outputs finished behind the driver: a ring of pending outputs, the thread that cuts, flushes
// and closes them, and the waits of the driver's thread.
// Calls: library/record_name, loader/startup (PATH_CHARS), runtime (fatal, files), platform.
#include "loader/output_closer.h"

#include "library/record_name.h"
#include "loader/startup.h"
#include "runtime/fatal.h"
#include "runtime/files.h"

#include <cstring>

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

void ReportOutputFailure() {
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

void WaitForOutputs() {
    if (closer.thread) {
        for (uint32_t i = 0; i < PENDING_OUTPUTS; ++i) PlatformWaitSemaphore(closer.freeSlots);
        for (uint32_t i = 0; i < PENDING_OUTPUTS; ++i) PlatformPostSemaphore(closer.freeSlots);
    }
    closer.waitedFor = closer.queued;
    ReportOutputFailure();
}

void HandOverOutput(FileHandle handle, const char* path) {
    PendingOutput& output = closer.ring[closer.queued++ % PENDING_OUTPUTS];
    if (closer.thread) PlatformWaitSemaphore(closer.freeSlots);
    output.handle = handle;
    memcpy(output.path, path, strlen(path) + 1);
    if (closer.thread) {
        PlatformPostSemaphore(closer.queuedSlots);
        return;
    }
    FinishOutput(output);
    ReportOutputFailure();
}

void WaitIfOutputPending(const char* path) {
    uint32_t pending = closer.queued - closer.waitedFor;
    if (pending > PENDING_OUTPUTS) pending = PENDING_OUTPUTS;
    for (uint32_t i = closer.queued - pending; i != closer.queued; ++i)
        if (SameNameIgnoringCase(closer.ring[i % PENDING_OUTPUTS].path, path)) {
            WaitForOutputs();
            return;
        }
}

void StartOutputCloser() {
    closer.queued = closer.waitedFor = closer.taken = 0;
    closer.failure = FINISHED;
    closer.freeSlots = PlatformCreateSemaphore(PENDING_OUTPUTS);
    closer.queuedSlots = PlatformCreateSemaphore(0);
    closer.thread =
        closer.freeSlots && closer.queuedSlots ? PlatformStartThread(RunCloser) : nullptr;
    if (closer.thread) PlatformSetFatalPrelude(WaitForOutputs);
}

void StopOutputCloser() {
    WaitForOutputs();
    if (closer.thread) {
        PlatformSetFatalPrelude(nullptr);
        HandOverOutput(NO_FILE, "");
        PlatformJoinThread(closer.thread);
        closer.thread = nullptr;
    }
    PlatformDestroySemaphore(closer.freeSlots);
    PlatformDestroySemaphore(closer.queuedSlots);
    closer.freeSlots = closer.queuedSlots = nullptr;
}
