// Temporary files that a signal cannot leave behind, and the check of create's -o.
// The signal handler sees a fixed list of the temporary files that exist: it removes them and
// raises the signal again with its default action, so that the tool ends as it would have.
// Calls: the C library (openat, renameat2, unlinkat, sigaction, pthread_sigmask, stat).
#include "pack/output_file.h"

#include "pack/cli_error.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int CLEANUP_SLOTS = 8;
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Written only with the signals blocked on the writing thread, read by the handler; a slot's
// directory and name are set before it is marked used.
std::atomic<bool> slotUsed[CLEANUP_SLOTS];
int slotDirectory[CLEANUP_SLOTS];
char slotName[CLEANUP_SLOTS][PATH_MAX];

void RemoveTemporaryFiles(int signal) {
    const int saved = errno;
    for (int i = 0; i < CLEANUP_SLOTS; ++i)
        if (slotUsed[i].load()) unlinkat(slotDirectory[i], slotName[i], 0);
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
    static std::mt19937 generator{std::random_device{}()};
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[generator() % (sizeof letters - 1)];
    return suffix;
}

int FreeSlot() {
    for (int i = 0; i < CLEANUP_SLOTS; ++i)
        if (!slotUsed[i].load()) return i;
    return -1;
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

std::string KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

CliError Refusal(const std::string& output, const std::string& what) {
    return CliError("the output " + Quoted(output) + " is " + what + " (left untouched)");
}

CliError Unchecked(const std::string& output) {
    return CliError("cannot check the output " + Quoted(output) + ": " + SystemErrorText());
}

} // namespace

TemporaryFile::~TemporaryFile() {
    if (descriptor >= 0) close(descriptor);
    if (!name.empty()) unlinkat(directory, name.c_str(), 0);
    if (slot >= 0) slotUsed[slot].store(false);
}

bool TemporaryFile::Create(int directoryHandle, const std::string& prefix) {
    InstallCleanupHandlers();
    SignalsHeld held;
    const int free = FreeSlot();
    if (free < 0) {
        errno = EMFILE;
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + RandomSuffix();
        if (candidate.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        const int opened = openat(directoryHandle, candidate.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (opened < 0 && errno == EEXIST) continue;
        if (opened < 0) return false;
        directory = directoryHandle;
        descriptor = opened;
        name = candidate;
        slot = free;
        slotDirectory[slot] = directory;
        std::memcpy(slotName[slot], name.c_str(), name.size() + 1);
        slotUsed[slot].store(true);
        return true;
    }
    return false; // errno is still EEXIST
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
    slotUsed[slot].store(false);
    slot = -1;
    return true;
}

std::string SettleOutputPath(const std::string& output, const std::vector<ProtectedFile>& others) {
    struct stat entry;
    if (lstat(output.c_str(), &entry) != 0) {
        if (errno == ENOENT) return output; // a new file
        throw Unchecked(output);
    }
    const bool link = S_ISLNK(entry.st_mode);
    struct stat target = entry;
    if (link && stat(output.c_str(), &target) != 0) {
        if (errno != ENOENT) throw Unchecked(output);
        throw Refusal(output, "a symbolic link to a missing file: -o takes a new file or a "
                              "regular file to replace");
    }
    if (!S_ISREG(target.st_mode))
        throw Refusal(output, (link ? "a symbolic link to " : "") + KindName(target.st_mode) +
                                  ", not a regular file: -o takes a new file or a regular file "
                                  "to replace");
    for (const ProtectedFile& other : others) {
        struct stat status;
        if (stat(other.path.c_str(), &status) == 0 && status.st_dev == target.st_dev &&
            status.st_ino == target.st_ino)
            throw Refusal(output, "the same file as " + other.role + " " + Quoted(other.path));
    }
    if (!link) return output;
    // Written through the link, as a shell's redirection would: the link then names the setup.
    char resolved[PATH_MAX];
    if (realpath(output.c_str(), resolved) == nullptr) throw Unchecked(output);
    return resolved;
}
