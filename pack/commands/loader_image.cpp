// The loader's checks (no setup, unsigned, the slot once) and its copy into the setup. The slot is
// searched by the packer's own rules (pack/setup/count_slot), the ones list reads it back with.
#include "pack/commands/loader_image.h"

#include "library/count_slot.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/commands/loader_path.h"
#include "pack/pe/pe_image.h"
#include "pack/setup/count_slot.h"
#include "pack/setup/setup_reader.h"

#include <vector>

namespace {

uint64_t TheOneSlot(const InputFile& file, uint64_t size, const std::string& name) {
    std::vector<uint64_t> slots;
    try {
        slots = FindInitialCountSlots(file.Descriptor(), size);
    } catch (const CliError& error) {
        throw CliError(name + ": " + error.what());
    }
    if (slots.size() != 1)
        throw CliError(name + ": the file-count slot \"" + FILE_COUNT_SLOT_INITIAL.text + "\" is " +
                       (slots.empty() ? std::string("not found")
                                      : "found " + std::to_string(slots.size()) + " times") +
                       " (it must be there exactly once)");
    return slots[0];
}

// Where the library of a setup given as the loader starts; nothing for a loader.
std::optional<int32_t> LibraryStartIn(const std::string& path) {
    try {
        const LibraryWalk walk = SetupFile(path).Walk();
        if (!walk.records.empty()) return walk.libraryStart;
    } catch (const CliError&) {
        // no library: a loader
    }
    return std::nullopt;
}

bool IsSigned(const ByteVector& image) {
    try {
        return ReadDataDirectory(image, ReadPeLayout(image), DIRECTORY_SECURITY).address != 0;
    } catch (const CliError&) {
        return false; // no PE image: nothing that a signature could cover
    }
}

} // namespace

Loader OpenLoader(const std::string& path) {
    const std::string name = "the loader " + QuotedPath(path);
    Loader loader{std::make_unique<InputFile>(path, name), 0, {}};
    OsStatus status;
    if (!OsStatusOfOpen(loader.file->Descriptor(), &status))
        throw CliError("cannot read " + name + ": " + SystemErrorText());
    if (status.kind != OsKind::Regular) throw CliError(name + " is not a regular file");
    loader.file->ReadAll([&loader](const uint8_t* data, size_t size) {
        loader.image.insert(loader.image.end(), data, data + size);
    });
    // The signature would not cover the library, and readers take what follows it for damage.
    if (IsSigned(loader.image))
        throw CliError(name + " is signed: sign the setup after packing, not the loader");
    if (const std::optional<int32_t> start = LibraryStartIn(path))
        throw CliError(name + " is a setup (its library starts at offset " +
                       std::to_string(*start) + "), not the loader: give the loader, " +
                       LOADER_FILE_NAME + ", as built");
    loader.slotOffset = TheOneSlot(*loader.file, status.size, name);
    return loader;
}

void WriteLoader(const Loader& loader, OutputSink& sink, std::optional<uint32_t> count) {
    const uint64_t start = sink.Offset();
    sink.Put(loader.image.data(), loader.image.size());
    if (count) {
        const std::string text = CountSlotText(*count);
        sink.WriteAt(start + loader.slotOffset, reinterpret_cast<const uint8_t*>(text.data()),
                     text.size());
    }
}
