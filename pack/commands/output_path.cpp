// create's -o, checked by what it names: lstat for the entry itself, stat for what a link names,
// and device and inode against the files that the setup is made from.
#include "pack/commands/output_path.h"

#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"

#include <cerrno>

namespace {

std::string KindName(OsKind kind) {
    if (kind == OsKind::Directory) return "a directory";
    if (kind == OsKind::CharacterDevice) return "a character device";
    if (kind == OsKind::BlockDevice) return "a block device";
    if (kind == OsKind::Fifo) return "a FIFO";
    if (kind == OsKind::Socket) return "a socket";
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
    const size_t slash = output.find_last_of(OS_PATH_SEPARATORS);
    if (slash == std::string::npos) return; // the current directory
    // "/x", "C:x" and "C:\x" keep their separator: without it they name another folder.
    const bool root = slash == 0 || output[slash] == ':' || (slash == 2 && output[1] == ':');
    const std::string folder = output.substr(0, root ? slash + 1 : slash);
    OsStatus status;
    const std::string named =
        "the folder " + QuotedPath(folder) + " of the output " + QuotedPath(output);
    if (!OsStatusOf(folder, true, &status)) {
        if (errno == ENOENT || errno == ENOTDIR) throw CliError(named + " does not exist");
        throw Unchecked(output);
    }
    if (status.kind != OsKind::Directory) throw CliError(named + " is not a folder");
}

} // namespace

std::string SettleOutputPath(const std::string& output, const std::vector<ProtectedFile>& others) {
    OsStatus entry;
    if (!OsStatusOf(output, false, &entry)) {
        if (errno != ENOENT && errno != ENOTDIR) throw Unchecked(output);
        CheckFolder(output);
        return output; // a new file
    }
    const bool link = entry.kind == OsKind::Link;
    OsStatus target = entry;
    if (link && !OsStatusOf(output, true, &target)) {
        if (errno != ENOENT) throw Unchecked(output);
        throw Refusal(output, "a symbolic link to a missing file: -o takes a new file or a "
                              "regular file to replace");
    }
    if (target.kind != OsKind::Regular)
        throw Refusal(output, (link ? "a symbolic link to " : "") + KindName(target.kind) +
                                  ", not a regular file: -o takes a new file or a regular file "
                                  "to replace");
    for (const ProtectedFile& other : others) {
        OsStatus status;
        if (OsStatusOf(other.path, true, &status) && status.volume == target.volume &&
            status.index == target.index)
            throw Refusal(output, "the same file as " + other.role + " " + QuotedPath(other.path));
    }
    if (!link) return output;
    // Written through the link, as a shell's redirection would: the link then names the setup.
    std::string resolved;
    if (!OsRealPath(output, &resolved)) throw Unchecked(output);
    return resolved;
}
