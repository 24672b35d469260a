// The packer's operating-system calls, in POSIX terms: descriptors, errno, UTF-8 paths.
// Implemented twice under the same file names, posix/ and win32/; the build picks the folder, so
// that the rest of pack/ is the same code on both systems.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <system_error>

// The tool's own main, which the seam's entry point calls with the arguments in UTF-8.
int PackMain(int argc, char** argv);

// ---- files (files.cpp): -1 or false with errno set on failure ----

int OsOpenRead(const std::string& path);
ssize_t OsRead(int descriptor, void* buffer, size_t size);
ssize_t OsWrite(int descriptor, const void* buffer, size_t size);
ssize_t OsReadAt(int descriptor, void* buffer, size_t size, uint64_t at);
ssize_t OsWriteAt(int descriptor, const void* buffer, size_t size, uint64_t at);
// Cuts the file at size and moves its position there.
bool OsCutAt(int descriptor, uint64_t size);
int OsClose(int descriptor);

enum class OsKind { Regular, Directory, Link, CharacterDevice, BlockDevice, Fifo, Socket, Other };
// identity is one file's on its volume: device and inode, or volume serial and file index.
struct OsStatus {
    OsKind kind;
    uint64_t size;
    uint64_t volume;
    uint64_t index;
    std::time_t modified;
};
// followLink false: the entry itself (a symbolic link or junction is a Link).
bool OsStatusOf(const std::string& path, bool followLink, OsStatus* status);
bool OsStatusOfOpen(int descriptor, OsStatus* status);

// The path of what a path names, every link resolved.
bool OsRealPath(const std::string& path, std::string* resolved);

// The characters that end a folder in a path: a file argument's name is what follows the last.
extern const char OS_PATH_SEPARATORS[];

// ---- directories (directories.cpp) ----

// Names in the calls below are single entries of the directory; OS_CURRENT_DIRECTORY takes a
// name that is a path of its own.
extern const int OS_CURRENT_DIRECTORY;
// The longest name that a temporary file may get, with its terminator.
extern const size_t OS_NAME_MAX;

// Creates the directory and its parents as needed.
void OsMakeDirectories(const std::string& path, std::error_code& error);
int OsOpenDirectory(const std::string& path);
void OsCloseDirectory(int directory);
// The entry itself, never what a link in its place names.
bool OsStatusAt(int directory, const std::string& name, OsStatus* status);
// Read-only, never through a link, never waiting for a FIFO's writer.
int OsOpenAtNoFollow(int directory, const std::string& name);
// A new file (read and write, only for its owner), never an entry that exists, link or not.
int OsCreateAtExclusive(int directory, const char* name);
// Safe to call from OsOnInterrupt's cleanup.
bool OsRemoveAt(int directory, const char* name);
// With noReplace an entry that exists under to is kept, and the call fails with EEXIST.
bool OsRenameAt(int directory, const char* from, const char* to, bool noReplace);
// The permissions of a new file (0666 less the umask) and setting them; no-ops where files have
// none.
unsigned OsNewFileMode();
bool OsSetMode(int descriptor, unsigned mode);
bool OsSetModifiedTime(int descriptor, std::time_t moment);

// ---- scratch files (scratch.cpp) ----

// A file of the system's temporary folder, read and write, gone once it is closed.
int OsAnonymousFile();
// A new file of the system's temporary folder that the caller removes (OsRemoveAt with
// OS_CURRENT_DIRECTORY), with its path.
int OsTemporaryFile(std::string* path);

// ---- the loader's code (engine.cpp) ----

// A platform handle of the open file with a position of its own, for the loader's file calls.
FileHandle OsPlatformHandle(int descriptor);
// A pipe whose write end is a platform handle; NO_FILE and errno set when there is none.
FileHandle OsPlatformPipe(int* readEnd);

// ---- the process (process.cpp) ----

// The packer's own path; empty when the system does not say.
std::string OsToolPath();
// An environment variable's value in UTF-8, or null; the text lasts as long as the process.
const char* OsEnvironment(const char* name);
// Whether standard error is a terminal (a console), for the progress bar.
bool OsStandardErrorIsTerminal();
// Seconds east of UTC of the local time local, which localtime made of moment.
long OsUtcOffset(const struct tm& local, std::time_t moment);
// A path as std::filesystem and the streams take it, and back, both in UTF-8.
std::filesystem::path OsPath(const std::string& path);
std::string OsPathText(const std::filesystem::path& path);

// ---- interruption (interrupt.cpp) ----

// Calls cleanup once when the user ends the tool (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break,
// console close), then lets it end as it would have. cleanup may run on any thread, while the
// others go on, and may only remove files.
void OsOnInterrupt(void (*cleanup)());
// Holds interruption off this thread while a file and the cleanup's list change together.
class OsInterruptsHeld {
  public:
    OsInterruptsHeld();
    ~OsInterruptsHeld();
    OsInterruptsHeld(const OsInterruptsHeld&) = delete;
    OsInterruptsHeld& operator=(const OsInterruptsHeld&) = delete;

  private:
    alignas(8) unsigned char saved[128]; // the held signal mask, where there is one
};
