// create's -o, checked by what it names: lstat for the entry itself, stat for what a link names,
// and device and inode against the files that the setup is made from.
#include "pack/commands/output_path.h"

#include "pack/base/cli_error.h"
#include "pack/base/wording.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

std::string KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

CliError Refusal(const std::string& output, const std::string& what) {
    return CliError("the output " + QuotedPath(output) + " is " + what + " (left untouched)");
}

CliError Unchecked(const std::string& output) {
    return CliError("cannot check the output " + QuotedPath(output) + ": " + SystemErrorText());
}

// A new file's folder, so that a missing one is named rather than the file that cannot be made.
void CheckFolder(const std::string& output) {
    const size_t slash = output.find_last_of('/');
    if (slash == std::string::npos) return; // the current directory
    const std::string folder = slash == 0 ? "/" : output.substr(0, slash);
    struct stat status;
    const std::string named =
        "the folder " + QuotedPath(folder) + " of the output " + QuotedPath(output);
    if (stat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw CliError(named + " does not exist");
        throw Unchecked(output);
    }
    if (!S_ISDIR(status.st_mode)) throw CliError(named + " is not a folder");
}

} // namespace

std::string SettleOutputPath(const std::string& output, const std::vector<ProtectedFile>& others) {
    struct stat entry;
    if (lstat(output.c_str(), &entry) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) throw Unchecked(output);
        CheckFolder(output);
        return output; // a new file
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
            throw Refusal(output, "the same file as " + other.role + " " + QuotedPath(other.path));
    }
    if (!link) return output;
    // Written through the link, as a shell's redirection would: the link then names the setup.
    char resolved[PATH_MAX];
    if (realpath(output.c_str(), resolved) == nullptr) throw Unchecked(output);
    return resolved;
}
