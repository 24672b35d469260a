// File operations with retry and reporting. Given a failure text, an operation composes its
// report and ends the run; given none, it returns 1. Reports are shown through "%s", so a '%' in
// a path or text is never read as a directive. A report longer than its buffer is cut at the end.
#include "runtime/files.h"

#include "runtime/fatal.h"
#include "runtime/memory.h"
#include "runtime/thread_storage.h"

#include <cstring>

char MessageScratch[MESSAGE_SCRATCH_SIZE];
static char HintScratch[HINT_SCRATCH_SIZE];
static char OsMessageText[OS_MESSAGE_TEXT_SIZE];
static DiskGeometry lastDiskAnswer;
static PER_THREAD FileHandle newFile = NO_FILE;

// Appends text to the zero-terminated contents of a buffer of size bytes, cutting what does
// not fit.
static void AppendText(char* buffer, uint32_t size, const char* text) {
    size_t length = strlen(buffer);
    size_t room = size - 1 - length;
    size_t n = strlen(text);
    if (n > room) n = room;
    memcpy(buffer + length, text, n);
    buffer[length + n] = 0;
}

[[noreturn]] static void Report(const char* text) {
    FatalError("%s", text);
}

uint32_t EOpenFH(FileHandle* handle, const char* path, uint32_t flags, uint32_t,
                 FailureText failureText) {
    *handle = NO_FILE;
    FileAccess access = (flags & FH_READWRITE) ? ACCESS_READWRITE
                        : (flags & FH_WRITE)   ? ACCESS_WRITE
                                               : ACCESS_READ;
    bool create = (flags & FH_CREATE) != 0;
    if (flags & FH_TEXT) {
        PlatformFormat(MessageScratch, sizeof MessageScratch,
                       "%s\nText mode not supported for file %s", ERROR_PREFIX, path);
        Report(MessageScratch);
    }
    for (;;) {
        bool created = false;
        FileHandle file = PlatformOpenFile(path, access, create, &created);
        // FH_TRUNCATE as the C runtime has it: the opened (or created) file starts empty.
        if (file != NO_FILE && (flags & FH_TRUNCATE) && !PlatformTruncateFile(file)) {
            PlatformCloseFile(file);
            file = NO_FILE;
        }
        if (file != NO_FILE) {
            if (flags & FH_APPEND) PlatformSeekFile(file, 0, SEEK_FROM_END);
            newFile = created ? file : NO_FILE;
            *handle = file;
            return 0;
        }
        if (!failureText) return 1;
        uint32_t found = 0;
        const char* osText = EGetOSErrorMsg(&found);
        PlatformFormat(MessageScratch, sizeof MessageScratch, "%s\nUnable to open file: %s\n\n%s",
                       ERROR_PREFIX, path, failureText);
        if (found) AppendText(MessageScratch, sizeof MessageScratch, osText);
        Report(MessageScratch);
    }
}

bool EOpenedNewFile(FileHandle handle) {
    return handle != NO_FILE && handle == newFile;
}

uint32_t ECloseFH(FileHandle* handle, const char* path, FailureText failureText) {
    // The system may give the same value to a later handle.
    if (*handle == newFile) newFile = NO_FILE;
    uint32_t result = 0;
    if (!PlatformCloseFile(*handle)) {
        if (failureText) EReportCloseFailure(path, failureText);
        result = 1;
    }
    *handle = NO_FILE;
    return result;
}

void EReportCloseFailure(const char* path, FailureText failureText) {
    PlatformFormat(MessageScratch, sizeof MessageScratch, "%s\nUnable to close file: %s\n%s",
                   ERROR_PREFIX, path, failureText);
    Report(MessageScratch);
}

uint32_t EReadFH(uint32_t* countRead, FileHandle handle, void* buffer, uint32_t count,
                 FailureText failureText) {
    for (;;) {
        uint32_t done = 0;
        bool ok = PlatformReadFile(handle, buffer, count, &done);
        if (countRead) *countRead = done;
        // A short read, at the end of the file or anywhere else, is a failure.
        if (ok && done == count) return 0;
        if (!failureText) return 1;
        EReportReadFailure(failureText);
    }
}

void EReportReadFailure(FailureText failureText) {
    PlatformFormat(MessageScratch, sizeof MessageScratch, "%s\nUnable to read file\n%s",
                   ERROR_PREFIX, failureText);
    Report(MessageScratch);
}

// Apart from the handle, so that the bytes stay in zero-filled memory, not in the executable.
static FileHandle gatheredHandle = NO_FILE;
static struct {
    uint32_t length;
    uint8_t bytes[GATHER_BYTES];
} gathered;

void EGatherWrites(FileHandle handle) {
    gatheredHandle = handle;
    gathered.length = 0;
}

uint32_t EWriteGathered() {
    uint32_t done = 0;
    // A short write is a failure too: the file would silently lack the rest.
    bool ok = gathered.length == 0 ||
              (PlatformWriteFile(gatheredHandle, gathered.bytes, gathered.length, &done) &&
               done == gathered.length);
    gatheredHandle = NO_FILE;
    gathered.length = 0;
    return ok ? 0 : 1;
}

static FileHandle watchedHandle = NO_FILE;
static WrittenBytes writtenBytes;

void EWatchWrites(FileHandle handle, WrittenBytes watcher) {
    watchedHandle = handle;
    writtenBytes = watcher;
}

// One write of EWriteFH: to the file, or into the gathered bytes when it is the gathered file.
static bool WriteOnce(FileHandle handle, const void* buffer, uint32_t count, uint32_t* done) {
    if (handle != gatheredHandle) return PlatformWriteFile(handle, buffer, count, done);
    if (gathered.length + count > GATHER_BYTES) {
        uint32_t written = 0;
        if (gathered.length &&
            (!PlatformWriteFile(handle, gathered.bytes, gathered.length, &written) ||
             written != gathered.length))
            return false;
        gathered.length = 0;
        if (count > GATHER_BYTES) return PlatformWriteFile(handle, buffer, count, done);
    }
    memcpy(gathered.bytes + gathered.length, buffer, count);
    gathered.length += count;
    *done = count;
    return true;
}

uint32_t EWriteFH(uint32_t* countWritten, uint32_t drive, const void* buffer, uint32_t count,
                  FileHandle handle, FailureText failureText) {
    for (;;) {
        uint32_t done = 0;
        if (WriteOnce(handle, buffer, count, &done)) {
            if (handle == watchedHandle) writtenBytes(buffer, done);
            if (countWritten) *countWritten = done;
            return 0;
        }
        if (!failureText) return 1;
        HintScratch[0] = 0;
        AppendText(HintScratch, sizeof HintScratch, failureText);
        if (drive != 0) {
            char letter = drive >= 65 ? static_cast<char>(drive) : static_cast<char>('A' + drive);
            if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
            uint32_t freeBytes = 0;
            EGetDiskFree(&freeBytes, letter);
            if (freeBytes < count) {
                char hint[200];
                PlatformFormat(hint, sizeof hint,
                               "Drive %c: only has %lu bytes free, and this installation program "
                               "must write %u bytes to continue.",
                               letter, freeBytes, count);
                AppendText(HintScratch, sizeof HintScratch, hint);
            }
        }
        Report(HintScratch);
    }
}

uint32_t ESeekFH(uint32_t* newPosition, FileHandle handle, uint32_t distance, uint32_t origin,
                 const char* path, FailureText failureText) {
    for (;;) {
        uint32_t position = PlatformSeekFile(handle, distance, origin <= 2 ? origin : 0);
        if (position == 0xFFFFFFFF && failureText) {
            uint32_t found = 0;
            const char* osText = EGetOSErrorMsg(&found);
            PlatformFormat(MessageScratch, sizeof MessageScratch,
                           "%s\nUnable to seek within file \"%s\"", ERROR_PREFIX, path);
            if (found) {
                AppendText(MessageScratch, sizeof MessageScratch, "\n\n");
                AppendText(MessageScratch, sizeof MessageScratch, osText);
            }
            Report(MessageScratch);
        }
        if (newPosition) *newPosition = position;
        // Only a move from the start can be checked against where it should land.
        bool failed = position == 0xFFFFFFFF || (origin == SEEK_FROM_START && position != distance);
        if (!failed) return 0;
        if (!failureText) return 1;
        Report(failureText);
    }
}

uint32_t ECopyFHLen(uint32_t* bytesCopied, FileHandle source, const char* sourcePath,
                    FileHandle destination, const char* destinationPath, uint32_t length,
                    FailureText failureText) {
    uint8_t* buffer = nullptr;
    uint32_t chunk = 0;
    EMemCallocBest(&buffer, COPY_CHUNK_MIN, COPY_CHUNK_PREFERRED, &chunk, "ECopyFHLen");
    char copyMessage[HINT_SCRATCH_SIZE];
    PlatformFormat(copyMessage, sizeof copyMessage,
                   "An error occured while copying file \"%s\" to file \"%s\"\n%s",
                   sourcePath ? sourcePath : "", destinationPath ? destinationPath : "",
                   failureText ? failureText : "");
    FailureText stepText = failureText ? copyMessage : nullptr;

    uint32_t copied = 0;
    uint32_t result = 0;
    uint32_t position = 0;
    if (ESeekFH(&position, source, 0, SEEK_FROM_CURRENT, sourcePath, stepText) != 0) result = 1;
    if (result == 0 && length == COPY_TO_END) {
        uint32_t end = 0;
        if (ESeekFH(&end, source, 0, SEEK_FROM_END, sourcePath, stepText) != 0 ||
            ESeekFH(nullptr, source, position, SEEK_FROM_START, sourcePath, stepText) != 0)
            result = 1;
        length = end - position;
    }
    for (uint32_t remaining = length; result == 0 && remaining > 0;) {
        uint32_t n = remaining < chunk ? remaining : chunk;
        if (EReadFH(nullptr, source, buffer, n, stepText) != 0 ||
            EWriteFH(nullptr, 0, buffer, n, destination, stepText) != 0) {
            result = 1;
            break;
        }
        copied += n;
        remaining -= n;
    }
    __EMemFree(&buffer);
    if (bytesCopied) *bytesCopied = copied;
    return result;
}

uint32_t ClampFreeBytes(uint32_t sectorsPerCluster, uint32_t bytesPerSector,
                        uint32_t freeClusters) {
    if (sectorsPerCluster == 0 || bytesPerSector == 0) return 0;
    if (freeClusters >= FREE_SPACE_MAX / sectorsPerCluster) return FREE_SPACE_MAX;
    uint32_t sectors = sectorsPerCluster * freeClusters;
    if (sectors >= FREE_SPACE_MAX / bytesPerSector) return FREE_SPACE_MAX;
    return sectors * bytesPerSector;
}

uint32_t EGetDiskFreeOfRoot(uint32_t* freeBytes, const char* root) {
    char driveRoot[4] = {root[0], ':', '\\', 0};
    bool drive = root[0] != 0 && root[1] == ':';
    if (drive && driveRoot[0] >= 'a' && driveRoot[0] <= 'z')
        driveRoot[0] = static_cast<char>(driveRoot[0] - 'a' + 'A');
    DiskGeometry answer;
    if (!PlatformDiskGeometry(drive ? driveRoot : root, &answer)) return 1;
    lastDiskAnswer = answer;
    *freeBytes =
        ClampFreeBytes(answer.sectorsPerCluster, answer.bytesPerSector, answer.freeClusters);
    return 0;
}

uint32_t EGetDiskFree(uint32_t* freeBytes, char driveLetter) {
    const char root[4] = {driveLetter, ':', '\\', 0};
    return EGetDiskFreeOfRoot(freeBytes, root);
}

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDrive(const char* path) {
    char c = path[0];
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
}

// Characters up to the next separator or the end.
uint32_t ComponentLength(const char* path) {
    uint32_t length = 0;
    while (path[length] != 0 && !IsSeparator(path[length])) ++length;
    return length;
}

// Builds a root in the caller's buffer; a root that does not fit leaves it empty.
class RootText {
  public:
    RootText(char* root, uint32_t size) : root_(root), size_(size) {
        if (size_ != 0) root_[0] = 0;
    }
    RootText& Add(const char* text, uint32_t count) {
        if (fits_ && length_ + count < size_) {
            memcpy(root_ + length_, text, count);
            length_ += count;
            root_[length_] = 0;
        } else {
            fits_ = false;
            if (size_ != 0) root_[0] = 0;
        }
        return *this;
    }
    RootText& Add(const char* text) { return Add(text, static_cast<uint32_t>(strlen(text))); }
    bool Done() const { return fits_ && length_ != 0; }

  private:
    char* root_;
    uint32_t size_;
    uint32_t length_ = 0;
    bool fits_ = true;
};

// \\server\share\ from "server\share..."; both names must be there.
bool ShareRoot(const char* names, RootText& root) {
    uint32_t server = ComponentLength(names);
    if (server == 0 || !IsSeparator(names[server])) return false;
    const char* share = names + server + 1;
    uint32_t shareLength = ComponentLength(share);
    if (shareLength == 0) return false;
    return root.Add("\\\\").Add(names, server).Add("\\").Add(share, shareLength).Add("\\").Done();
}

} // namespace

bool DiskRootOfPath(const char* path, char* root, uint32_t size) {
    RootText text(root, size);
    if (IsDrive(path)) return text.Add(path, 2).Add("\\").Done();
    // Neither a drive nor a share: the path lies on the current drive.
    if (!IsSeparator(path[0]) || !IsSeparator(path[1])) return text.Add("\\").Done();
    const char* names = path + 2;
    bool prefixed = (names[0] == '?' || names[0] == '.') && IsSeparator(names[1]);
    if (!prefixed) return ShareRoot(names, text);
    // \\?\ and \\.\ name a drive, a share or a volume after the prefix.
    const char* device = names + 2;
    uint32_t deviceLength = ComponentLength(device);
    if (IsDrive(device) && deviceLength == 2) return text.Add(device, 2).Add("\\").Done();
    if (deviceLength == 3 && (device[0] | 0x20) == 'u' && (device[1] | 0x20) == 'n' &&
        (device[2] | 0x20) == 'c')
        return ShareRoot(device[3] != 0 ? device + 4 : device + 3, text);
    if (deviceLength == 0) return false;
    return text.Add("\\\\").Add(names, 1).Add("\\").Add(device, deviceLength).Add("\\").Done();
}

const char* EGetOSErrorMsg(uint32_t* found) {
    bool has = PlatformLastErrorText(OsMessageText, sizeof OsMessageText) > 0;
    if (found) *found = has ? 1 : 0;
    return has ? OsMessageText : nullptr;
}
