// create's output file: short writes and EINTR retried, every failure a message naming it.
#include "pack/commands/setup_output.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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
        const ssize_t n = OsWrite(descriptor, buffer + put, filled - put);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CliError("cannot write " + QuotedPath(path) + ": " + SystemErrorText());
        put += static_cast<size_t>(n);
    }
    filled = 0;
}

void OutputSink::CutBackTo(uint64_t position) {
    Flush();
    if (!OsCutAt(descriptor, position))
        throw CliError("cannot rewind " + QuotedPath(path) + ": " + SystemErrorText());
    offset = position;
}

void OutputSink::WriteAt(uint64_t position, const uint8_t* data, size_t size) {
    Flush();
    if (OsWriteAt(descriptor, data, size, position) != static_cast<ssize_t>(size))
        throw CliError("cannot write " + QuotedPath(path) + ": " + SystemErrorText());
}

PendingOutput::PendingOutput(const std::string& finalPath) : finalPath(finalPath) {
    if (!file.Create(OS_CURRENT_DIRECTORY, finalPath + "."))
        throw CliError("cannot create " + QuotedPath(finalPath) + ": " + SystemErrorText());
}

void PendingOutput::Commit() {
    if (!OsSetMode(file.Descriptor(), OsNewFileMode()) || !file.Rename(finalPath))
        throw CliError("cannot write " + QuotedPath(finalPath) + ": " + SystemErrorText());
}
