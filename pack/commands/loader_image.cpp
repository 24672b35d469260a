// The loader's checks and its copy into the setup. The slot is searched by the packer's own
// rules (pack/setup/count_slot), the ones list reads it back with.
#include "pack/commands/loader_image.h"

#include "library/count_slot.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/setup/count_slot.h"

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

} // namespace

Loader OpenLoader(const std::string& path) {
    const std::string name = "the loader " + QuotedPath(path);
    Loader loader{std::make_unique<InputFile>(path, name), 0, {}};
    OsStatus status;
    if (!OsStatusOfOpen(loader.file->Descriptor(), &status))
        throw CliError("cannot read " + name + ": " + SystemErrorText());
    if (status.kind != OsKind::Regular) throw CliError(name + " is not a regular file");
    loader.slotOffset = TheOneSlot(*loader.file, status.size, name);
    loader.file->ReadAll([&loader](const uint8_t* data, size_t size) {
        loader.image.insert(loader.image.end(), data, data + size);
    });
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
