// The check of create's -o, so that it never replaces a device, a directory, an input or the
// loader, and writes through a symbolic link as a shell's redirection would.
#pragma once

#include <string>
#include <vector>

// A file that -o must not name: how messages call it ("the loader") and its path.
struct ProtectedFile {
    std::string role;
    std::string path;
};

// Checks create's -o before anything is written, and gives the path to write: the output
// itself, or for a symbolic link to a regular file the file that it names. Refuses (CliError,
// the output left untouched) a directory, a device, a FIFO, a socket, a link to one of those or
// to nothing, and any of the protected files, compared by device and inode.
std::string SettleOutputPath(const std::string& output, const std::vector<ProtectedFile>& others);
