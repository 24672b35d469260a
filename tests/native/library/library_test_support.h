// Helpers of the library tests: library images in temporary files opened through the runtime,
// the exact text of a fatal report as a death-test pattern, and injected free space.
#pragma once

#include "runtime/files.h"
#include "tests/fixtures/library_writer.h"
#include "tests/support/temp_folder.h"

#include <string>

namespace librarytest {

using fixtures::Bytes;

// A file holding the given bytes, open for reading through EOpenFH while the object lives.
class TempLibrary {
  public:
    explicit TempLibrary(const Bytes& bytes);
    ~TempLibrary();
    TempLibrary(const TempLibrary&) = delete;
    TempLibrary& operator=(const TempLibrary&) = delete;

    FileHandle handle() const { return handle_; }
    const std::string& path() const { return path_; }
    // The file's current position.
    uint32_t Position() const;
    void SeekTo(uint32_t position) const;

  private:
    TempFolder folder_{"library"};
    std::string path_;
    FileHandle handle_ = NO_FILE;
};

// The whole standard error of a fatal report: the caption, the message and nothing else.
std::string FatalPattern(const std::string& message);
// The same with ERROR_PREFIX in front of the message, as most reports have it.
std::string PrefixedFatalPattern(const std::string& sentence);

// PlatformDiskGeometry answers with exactly freeBytes (clamped like the real query) and
// remembers the root it was asked for. Restores the real query when the object goes.
class InjectedFreeSpace {
  public:
    explicit InjectedFreeSpace(uint32_t freeBytes);
    // Raw geometry, for the clamp at the top.
    InjectedFreeSpace(uint32_t sectorsPerCluster, uint32_t bytesPerSector, uint32_t freeClusters);
    ~InjectedFreeSpace();
    // The letter of a drive root ("C:\\"), 0 for any other root or none.
    static char LastLetterAsked();
    static const std::string& LastRootAsked();
};

} // namespace librarytest
