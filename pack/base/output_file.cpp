// Temporary files that a signal cannot leave behind.
// The signal handler sees a fixed list of the temporary files that exist: it removes them and
// raises the signal again with its default action, so that the tool ends as it would have.
// Several threads may make temporary files, and the handler may run on any of them while the
// others go on: it waits for a file being made to be named, and no file is made after it began.
#include "pack/base/output_file.h"

#include "pack/base/cli_error.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int CLEANUP_SLOTS = TEMPORARY_FILES_MAX;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// A slot is taken (FREE to TAKEN) by a thread with the signals held, which makes the file, sets
// the slot's directory and name and marks it READY, or gives the slot up (FREE).
enum SlotState : int { FREE, TAKEN, READY };
std::atomic<int> slotState[CLEANUP_SLOTS];
int slotDirectory[CLEANUP_SLOTS];
char slotName[CLEANUP_SLOTS][PATH_MAX];
// Set by the handler before it looks at the slots: a slot taken after that is given up at once.
std::atomic<bool> ending{false};

void RemoveTemporaryFiles(int signal) {
    const int saved = errno;
    ending.store(true);
    for (int i = 0; i < CLEANUP_SLOTS; ++i) {
        // Taken by another thread (this one holds the signals while it has a slot taken), which
        // is making its file: wait until it is named.
        int state;
        while ((state = slotState[i].load()) == TAKEN) {
        }
        if (state == READY) unlinkat(slotDirectory[i], slotName[i], 0);
    }
    errno = saved;
    // SA_RESETHAND has put the default action back: the signal ends the tool once this returns.
    raise(signal);
}

void InstallCleanupHandlers() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : CLEANUP_SIGNALS) {
            struct sigaction action {};
            // A signal that the tool was started with ignored (nohup) stays ignored.
            if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
            action = {};
            action.sa_handler = RemoveTemporaryFiles;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    });
}

// Holds the cleanup signals off this thread while a file and its slot change together.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : CLEANUP_SIGNALS) sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &previous);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t previous;
};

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
    if (descriptor >= 0) close(descriptor);
    if (!name.empty()) unlinkat(directory, name.c_str(), 0);
    if (slot >= 0) slotState[slot].store(FREE);
}

bool TemporaryFile::Create(int directoryHandle, const std::string& prefix) {
    InstallCleanupHandlers();
    SignalsHeld held;
    const int taken = TakeSlot();
    if (taken < 0) return false;
    int reason = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + RandomSuffix();
        if (candidate.size() >= PATH_MAX) {
            reason = ENAMETOOLONG;
            break;
        }
        const int opened = openat(directoryHandle, candidate.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
        std::memcpy(slotName[slot], name.c_str(), name.size() + 1);
        slotState[slot].store(READY);
        return true;
    }
    slotState[taken].store(FREE);
    errno = reason;
    return false;
}

bool TemporaryFile::Rename(const std::string& finalName, bool noReplace) {
    const int closed = close(descriptor);
    descriptor = -1;
    if (closed != 0) return false;
    SignalsHeld held;
    int result = 0;
    if (noReplace) {
        result = renameat2(directory, name.c_str(), directory, finalName.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the flag: look, then rename.
            struct stat entry;
            if (fstatat(directory, finalName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
                return false;
            }
            result = renameat(directory, name.c_str(), directory, finalName.c_str());
        }
    } else {
        result = renameat(directory, name.c_str(), directory, finalName.c_str());
    }
    if (result != 0) return false;
    name.clear();
    slotState[slot].store(FREE);
    slot = -1;
    return true;
}
