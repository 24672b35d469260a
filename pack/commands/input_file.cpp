// Reading create's inputs: EINTR retried, every failure a message naming the file.
#include "pack/commands/input_file.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"

#include <cerrno>

InputFile::InputFile(const std::string& path, const std::string& name)
    : name(name.empty() ? QuotedPath(path) : name) {
    descriptor = OsOpenRead(path);
    if (descriptor < 0) throw CliError("cannot open " + this->name + ": " + SystemErrorText());
}

InputFile::~InputFile() {
    OsClose(descriptor);
}

size_t InputFile::ReadSome(uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t got = OsRead(descriptor, buffer, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw CliError("cannot read " + name + ": " + SystemErrorText());
        return static_cast<size_t>(got);
    }
}
