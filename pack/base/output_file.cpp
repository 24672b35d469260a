// Temporary files that an interruption cannot leave behind.
// The cleanup sees a fixed list of the temporary files that exist: it removes them, and the tool
// then ends as it would have. Several threads may make temporary files, and the cleanup may run
// on any thread while the others go on: it waits for a file being made to be named, and no file
// is made after it began.
#include "pack/base/output_file.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

namespace {

constexpr int CLEANUP_SLOTS = TEMPORARY_FILES_MAX;

// A slot is taken (FREE to TAKEN) by a thread with interruption held, which makes the file, sets
// the slot's directory and name and marks it READY, or gives the slot up (FREE).
enum SlotState : int { FREE, TAKEN, READY };
std::atomic<int> slotState[CLEANUP_SLOTS];
int slotDirectory[CLEANUP_SLOTS];
// Made before the first file is, so that the cleanup never allocates.
std::unique_ptr<char[]> slotNames;
char* SlotName(int slot) {
    return slotNames.get() + static_cast<size_t>(slot) * OS_NAME_MAX;
}
// Set by the cleanup before it looks at the slots: a slot taken after that is given up at once.
std::atomic<bool> ending{false};

void RemoveTemporaryFiles() {
    ending.store(true);
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        // Taken by another thread (this one holds interruption while it has a slot taken),
        // which is making its file: wait until it is named.
        int state;
        while ((state = slotState[i].load()) == TAKEN) {
        }
        if (state == READY) OsRemoveAt(slotDirectory[i], SlotName(i));
    }
}

void InstallCleanup() {
    static std::once_flag made;
    std::call_once(made, [] {
        slotNames = std::make_unique<char[]>(CLEANUP_SLOTS * OS_NAME_MAX);
        OsOnInterrupt(RemoveTemporaryFiles);
    });
}

std::string RandomSuffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[generator() % (sizeof letters - 1)];
    return suffix;
}

// A free slot, or -1 with errno set: EMFILE when there is none, EINTR when a signal is ending
// the tool.
int TakeSlot() {
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        int state = FREE;
        if (!slotState[i].compare_exchange_strong(state, TAKEN)) continue;
        if (!ending.load()) return i;
        slotState[i].store(FREE);
        errno = EINTR;
        return -1;
    }
    errno = EMFILE;
    return -1;
}

} // namespace

TemporaryFile::~TemporaryFile() {
    if (descriptor >= 0) OsClose(descriptor);
    if (!name.empty()) OsRemoveAt(directory, name.c_str());
    if (slot >= 0) slotState[slot].store(FREE);
}

bool TemporaryFile::Create(int directoryHandle, const std::string& prefix) {
    InstallCleanup();
    OsInterruptsHeld held;
    const int taken = TakeSlot();
    if (taken < 0) return false;
    int reason = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + RandomSuffix();
        if (candidate.size() >= OS_NAME_MAX) {
            reason = ENAMETOOLONG;
            break;
        }
        const int opened = OsCreateAtExclusive(directoryHandle, candidate.c_str());
        if (opened < 0 && errno == EEXIST) continue;
        if (opened < 0) {
            reason = errno;
            break;
        }
        directory = directoryHandle;
        descriptor = opened;
        name = candidate;
        slot = taken;
        slotDirectory[slot] = directory;
        std::memcpy(SlotName(slot), name.c_str(), name.size() + 1);
        slotState[slot].store(READY);
        return true;
    }
    slotState[taken].store(FREE);
    errno = reason;
    return false;
}

bool TemporaryFile::Rename(const std::string& finalName, bool noReplace) {
    const int closed = OsClose(descriptor);
    descriptor = -1;
    if (closed != 0) return false;
    OsInterruptsHeld held;
    if (!OsRenameAt(directory, name.c_str(), finalName.c_str(), noReplace)) return false;
    name.clear();
    slotState[slot].store(FREE);
    slot = -1;
    return true;
}
