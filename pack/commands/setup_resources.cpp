// Reading create's resource options and putting the result into the setup's loader. The count
// slot is searched again in the rewritten loader with the packer's own rules, so that no icon
// or manifest byte can pass for a second slot.
#include "pack/commands/setup_resources.h"

#include "library/count_slot.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/commands/loader_path.h"
#include "pack/pe/pe_checksum.h"
#include "pack/setup/count_slot.h"
#include "pack/setup/setup_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

ByteVector ReadWhole(const std::string& path, const std::string& option) {
    std::ifstream file(OsPath(path), std::ios::binary);
    if (!file) throw CliError("cannot open " + option + " '" + path + "': " + SystemErrorText());
    ByteVector bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        throw CliError("cannot read " + option + " '" + path + "': " + SystemErrorText());
    return bytes;
}

// A descriptor closed when this goes, however the scope is left.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() { OsClose(fd); }
};

// The two slot searches of count_slot over bytes in memory, through an anonymous file.
std::pair<std::vector<uint64_t>, size_t> SlotsOf(const ByteVector& image) {
    const int fd = OsAnonymousFile();
    if (fd < 0) throw CliError("cannot make a temporary file: " + SystemErrorText());
    const ClosedAtEnd closed{fd};
    if (OsWriteAt(fd, image.data(), image.size(), 0) != static_cast<ssize_t>(image.size()))
        throw CliError("cannot write a temporary file: " + SystemErrorText());
    return {FindInitialCountSlots(fd, image.size()),
            FindCountSlotCandidates(fd, image.size()).size()};
}

// A file removed when this goes, however the scope is left.
struct RemovedAtEnd {
    std::string path;
    ~RemovedAtEnd() { OsRemoveAt(OS_CURRENT_DIRECTORY, path.c_str()); }
};

// Where the loader's own library search would start the library inside image alone: nothing
// when it finds no record there, as it must for a loader.
std::optional<int32_t> LibraryInside(const ByteVector& image) {
    std::string path;
    const int fd = OsTemporaryFile(&path);
    if (fd < 0) throw CliError("cannot make a temporary file: " + SystemErrorText());
    const RemovedAtEnd removed{path};
    const bool written =
        OsWriteAt(fd, image.data(), image.size(), 0) == static_cast<ssize_t>(image.size());
    OsClose(fd);
    if (!written) throw CliError("cannot write a temporary file: " + SystemErrorText());
    try {
        return SetupFile(path).Walk().libraryStart;
    } catch (const CliError& error) {
        if (std::string(error.what()).find("no library found") == std::string::npos) throw;
        return std::nullopt;
    }
}

std::vector<std::pair<std::string, std::string>>
VersionStrings(const std::vector<std::string>& pairs) {
    std::vector<std::pair<std::string, std::string>> strings;
    for (const std::string& pair : pairs) {
        const size_t equals = pair.find('=');
        if (equals == std::string::npos)
            throw CliError("--version-info '" + pair + "' is not KEY=VALUE");
        strings.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
    return strings;
}

// CheckResourceEdits on one kind of edit, its failure and warnings led by what names it.
void CheckNamed(const ResourceEdits& one, const std::string& named,
                std::vector<std::string>* warnings) {
    try {
        for (const std::string& warning : CheckResourceEdits(one))
            warnings->push_back(named + warning);
    } catch (const CliError& error) {
        throw CliError(named + error.what());
    }
}

} // namespace

ResourceEdits ReadResourceEdits(const ResourceOptions& options,
                                std::vector<std::string>* warnings) {
    ResourceEdits edits;
    if (!options.icon.empty()) edits.icon = ReadWhole(options.icon, "the icon");
    if (!options.manifest.empty()) edits.manifest = ReadWhole(options.manifest, "the manifest");
    edits.versionStrings = VersionStrings(options.versionInfo);
    // Each check names its file, so that "the icon 'x.ico' is no usable .ico file" reads whole.
    ResourceEdits one;
    one.icon = edits.icon;
    CheckNamed(one, "the icon '" + options.icon + "' ", warnings);
    one = {};
    one.manifest = edits.manifest;
    CheckNamed(one, "the manifest '" + options.manifest + "' ", warnings);
    one = {};
    one.versionStrings = edits.versionStrings;
    CheckNamed(one, "", warnings);
    return edits;
}

ByteVector LoaderForSetup(const ByteVector& loader, const ResourceEdits& edits, uint64_t slotOffset,
                          const std::string& name) {
    if (edits.Empty()) return loader;
    ByteVector rewritten;
    try {
        rewritten = RewriteResources(loader, edits);
    } catch (const CliError& error) {
        throw CliError(name + " " + error.what() + ": its resources cannot be replaced (use " +
                       LOADER_FILE_NAME + " as built)");
    }
    const auto [slots, candidates] = SlotsOf(rewritten);
    if (slots != std::vector<uint64_t>{slotOffset} || candidates != SlotsOf(loader).second)
        throw CliError(std::string("the icon, manifest or version information holds the file-count "
                                   "slot's text \"") +
                       FILE_COUNT_SLOT_INITIAL.text +
                       "\": the setup's count could not be found again");
    if (const std::optional<int32_t> start = LibraryInside(rewritten))
        throw CliError("the icon, manifest or version information holds what the loader would "
                       "take for the start of its library (a record header at offset " +
                       std::to_string(*start) + "): the setup would not extract");
    return rewritten;
}

void SetSetupChecksum(int fd, uint64_t length, const ByteVector& loader) {
    const std::optional<uint64_t> offset = PeChecksumOffset(loader);
    if (!offset) return;
    const uint32_t sum = PeChecksum(fd, length, *offset);
    const uint8_t bytes[4] = {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8),
                              static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)};
    if (OsWriteAt(fd, bytes, sizeof bytes, *offset) != 4)
        throw CliError("cannot write the setup's checksum: " + SystemErrorText());
}
