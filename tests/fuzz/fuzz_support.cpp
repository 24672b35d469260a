// Fatal reports as exceptions, memory files and findings for the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {

namespace {

int fatalGuards = 0;

void ThrowFatal(const char* caption, const char* text, int) {
    throw FatalStop{caption ? caption : "", text ? text : ""};
}

} // namespace

FatalReportsThrow::FatalReportsThrow() {
    if (fatalGuards++ == 0) PlatformSetFatalHandler(ThrowFatal);
}

FatalReportsThrow::~FatalReportsThrow() {
    if (--fatalGuards == 0) PlatformSetFatalHandler(nullptr);
}

MemoryFile::MemoryFile(const Bytes& bytes) : descriptor(memfd_create("ostrel-fuzz", MFD_CLOEXEC)) {
    if (descriptor < 0) Finding("memfd_create failed");
    for (size_t done = 0; done < bytes.size();) {
        ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (put <= 0) Finding("cannot fill a memory file");
        done += static_cast<size_t>(put);
    }
    lseek(descriptor, 0, SEEK_SET);
}

MemoryFile::~MemoryFile() {
    close(descriptor);
}

uint64_t MemoryFile::Position() const {
    return static_cast<uint64_t>(lseek(descriptor, 0, SEEK_CUR));
}

Bytes MemoryFile::Contents() const {
    struct stat status;
    if (fstat(descriptor, &status) != 0) Finding("cannot stat a memory file");
    off_t size = status.st_size;
    Bytes bytes(static_cast<size_t>(size));
    if (size > 0 && pread(descriptor, bytes.data(), bytes.size(), 0) != size)
        Finding("cannot read a memory file back");
    return bytes;
}

void Finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
