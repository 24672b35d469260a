// The packer's process on POSIX systems: its own path, its terminal, and paths that are bytes.
#include "pack/base/os/os.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

std::string OsToolPath() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "";
    return std::string(self, static_cast<size_t>(length));
}

long OsUtcOffset(const struct tm& local, std::time_t) {
    return local.tm_gmtoff;
}

const char* OsEnvironment(const char* name) {
    return std::getenv(name);
}

bool OsStandardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

std::filesystem::path OsPath(const std::string& path) {
    return path;
}

std::string OsPathText(const std::filesystem::path& path) {
    return path.string();
}
