// The files that ostrel-pack writes: a file is written under a temporary name and renamed into
// place only when it is whole, and the temporary file is removed on any failure and also when
// SIGINT, SIGTERM or SIGHUP end the tool.
#pragma once

#include <string>

// How many temporary files may exist at once (made by any threads).
constexpr int TEMPORARY_FILES_MAX = 40;

// A new file in a directory, under a temporary name of its own; removed when the object dies
// without Rename, or when a signal ends the tool first.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates prefix + six random characters in directory (a descriptor, or AT_FDCWD for a
    // prefix that holds its own path). False with errno set when it cannot (EMFILE: as many
    // temporary files as may exist do).
    bool Create(int directory, const std::string& prefix);
    int Descriptor() const { return descriptor; }
    const std::string& Name() const { return name; }

    // Closes the file and renames it to finalName in the same directory. With noReplace, an
    // entry that exists there by then is kept and the rename fails with EEXIST. False with
    // errno set when it fails; the temporary file is then still removed at the end.
    bool Rename(const std::string& finalName, bool noReplace = false);

  private:
    int directory = -1;
    int descriptor = -1;
    int slot = -1; // in the signal handler's list
    std::string name;
};
