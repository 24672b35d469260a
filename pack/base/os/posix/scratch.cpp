// Scratch files on POSIX systems: memfd_create, and mkstemp in TMPDIR or /tmp.
#include "pack/base/os/os.h"

#include <cstdlib>
#include <sys/mman.h>

int OsAnonymousFile() {
    return memfd_create("ostrel-pack", MFD_CLOEXEC);
}

int OsTemporaryFile(std::string* path) {
    const char* folder = std::getenv("TMPDIR");
    *path = std::string(folder && *folder ? folder : "/tmp") + "/ostrel-pack.XXXXXX";
    return mkstemp(path->data());
}
