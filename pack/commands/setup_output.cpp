// create's output file: short writes and EINTR retried, every failure a message naming it.
#include "pack/commands/setup_output.h"

#include "pack/base/cli_error.h"
#include "pack/base/wording.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void OutputSink::Put(const uint8_t* data, size_t size) {
    while (size > 0) {
        const size_t n = std::min(size, CHUNK - filled);
        std::memcpy(buffer + filled, data, n);
        filled += n;
        data += n;
        size -= n;
        offset += n;
        if (filled == CHUNK) Flush();
    }
}

void OutputSink::Flush() {
    for (size_t put = 0; put < filled;) {
        const ssize_t n = write(descriptor, buffer + put, filled - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CliError("cannot write " + QuotedPath(path) + ": " + SystemErrorText());
        put += static_cast<size_t>(n);
    }
    filled = 0;
}

void OutputSink::CutBackTo(uint64_t position) {
    Flush();
    if (lseek(descriptor, static_cast<off_t>(position), SEEK_SET) < 0 ||
        ftruncate(descriptor, static_cast<off_t>(position)) != 0)
        throw CliError("cannot rewind " + QuotedPath(path) + ": " + SystemErrorText());
    offset = position;
}

void OutputSink::WriteAt(uint64_t position, const uint8_t* data, size_t size) {
    Flush();
    if (pwrite(descriptor, data, size, static_cast<off_t>(position)) != static_cast<ssize_t>(size))
        throw CliError("cannot write " + QuotedPath(path) + ": " + SystemErrorText());
}

PendingOutput::PendingOutput(const std::string& finalPath) : finalPath(finalPath) {
    if (!file.Create(AT_FDCWD, finalPath + "."))
        throw CliError("cannot create " + QuotedPath(finalPath) + ": " + SystemErrorText());
}

void PendingOutput::Commit() {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(file.Descriptor(), 0666 & ~mask) != 0 || !file.Rename(finalPath))
        throw CliError("cannot write " + QuotedPath(finalPath) + ": " + SystemErrorText());
}
