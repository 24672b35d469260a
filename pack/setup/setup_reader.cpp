// Reading a setup executable with the loader's own code: the library search, the header walk to
// where the loader's walk ends, and the file-count slot. The readers give results; only a failed
// seek in them reports, and that becomes the tool's error here.
#include "pack/setup/setup_reader.h"

#include "library/find_library.h"
#include "library/library_end.h"
#include "library/pe_image.h"
#include "pack/base/cli_error.h"
#include "pack/base/os/os.h"
#include "pack/base/wording.h"
#include "pack/pe/pe_image.h"
#include "pack/setup/count_slot.h"
#include "pack/setup/loader_failure.h"
#include "pack/setup/record_labels.h"
#include "runtime/files.h"

#include <algorithm>
#include <climits>
#include <cstring>

SetupFile::SetupFile(const std::string& setupPath) : path(setupPath) {
    OsStatus status;
    if (!OsStatusOf(path, true, &status))
        throw CliError("cannot open '" + path + "': " + SystemErrorText());
    if (status.kind != OsKind::Regular) throw CliError("'" + path + "' is not a regular file");
    if (status.size > INT32_MAX)
        throw CliError("'" + path + "' is 2 GiB or more: too large for a setup executable");
    size = static_cast<uint32_t>(status.size);
    descriptor = OsOpenRead(path);
    if (descriptor < 0) throw CliError("cannot open '" + path + "': " + SystemErrorText());
    handle = OsPlatformHandle(descriptor);
    if (handle == NO_FILE) {
        const std::string reason = SystemErrorText();
        OsClose(descriptor);
        throw CliError("cannot open '" + path + "': " + reason);
    }
}

SetupFile::~SetupFile() {
    PlatformCloseFile(handle);
    OsClose(descriptor);
}

namespace {

// Why a header could not be read, in words.
std::string HeaderProblem(uint32_t result, const RecordInfo& info) {
    if (result == HEADER_END || result == HEADER_CUT_SHORT)
        return "bad header: cut short by the end of the file";
    if (result == HEADER_UNKNOWN_TYPE)
        return "bad header: unknown record type " + std::to_string(info.recordType);
    if (result == HEADER_BAD_CRC) return "bad header: header CRC mismatch";
    return "bad header: no record header where the library goes on (it ends only at the end of "
           "the file or at the certificate table of a signed setup)";
}

// What the loader would make of a recorded count that does not match the records.
std::optional<WalkProblem> CountProblem(const CountSlot& slot, const LibraryWalk& walk) {
    const size_t records = walk.records.size();
    if (slot.count == records) return std::nullopt;
    const std::string says =
        RecordedCountText(slot) + ", but the library holds " + Counted(records, "record");
    if (slot.count > records) {
        uint64_t end = static_cast<uint64_t>(walk.libraryStart);
        if (!walk.records.empty()) {
            const LibraryRecord& last = walk.records.back();
            end = uint64_t{last.offset} + RECORD_HEADER_SIZE + last.info.packedSize;
        }
        const uint32_t index = static_cast<uint32_t>(records);
        const uint32_t offset = static_cast<uint32_t>(end);
        return WalkProblem{RecordPlace(index, offset) + ": missing: " + says +
                               ", ending at offset " + std::to_string(end) +
                               ": the loader would look for record " + std::to_string(records) +
                               " there and stop with \"appears to be corrupted\"",
                           index, offset};
    }
    const size_t left = records - slot.count;
    const LibraryRecord& first = walk.records[slot.count];
    return WalkProblem{says + ": the loader would not extract " +
                           (left == 1 ? RecordPlace(first)
                                      : "the " + std::to_string(left) + " records from " +
                                            RecordPlace(first) + " on"),
                       first.index, first.offset};
}

} // namespace

// The packer puts the library where the loader's image ends. The loader stops at a damaged
// header there, or behind "i.exe" records there, as record 0 (LOCATE_DAMAGED_START: its start is
// where the header should stand). A search that finds nothing may still have passed over a
// damaged first header.
std::optional<WalkProblem> SetupFile::FirstHeaderProblem(uint32_t located,
                                                         const LibraryLocation& location,
                                                         std::optional<uint32_t> peEnd) {
    const bool damagedAtStart = located == LOCATE_DAMAGED_START;
    const std::optional<uint32_t> imageEnd =
        damagedAtStart ? std::optional<uint32_t>(static_cast<uint32_t>(location.start)) : peEnd;
    if (!imageEnd) return std::nullopt;
    if (!damagedAtStart && located == LOCATE_FOUND &&
        location.start <= static_cast<int32_t>(*imageEnd))
        return std::nullopt;
    if (located != LOCATE_FOUND && !damagedAtStart) {
        // No library at all: a setup whose library is lost holds the loader's count slot,
        // and one cut where the image ends has it recorded; the loader alone has neither.
        const std::optional<CountSlot> slot = FindCountSlot(static_cast<int32_t>(*imageEnd));
        if (!slot || (*imageEnd >= size && !slot->recorded)) return std::nullopt;
    }
    RecordInfo info{};
    uint32_t result = HEADER_END;
    if (ESeekFH(nullptr, handle, *imageEnd, SEEK_FROM_START, path.c_str(), nullptr) == 0)
        result = ReadRecordHeader(handle, &info);
    if (result == HEADER_OK) return std::nullopt; // a record the search passes over
    if (*imageEnd >= size)
        return WalkProblem{RecordPlace(0, *imageEnd) +
                               ": missing: the file ends where the loader's image ends and "
                               "the library should start",
                           0, *imageEnd};
    const std::string rule = imageEnd == peEnd
                                 ? "the library starts where the loader's image ends"
                                 : "the record after \"i.exe\" records follows them directly";
    return WalkProblem{RecordPlace(0, *imageEnd) + ": " + HeaderProblem(result, info) + " (" +
                           rule + ")",
                       0, *imageEnd};
}

LibraryWalk SetupFile::Walk() {
    // The readers give their results back; only a failed seek in them still reports.
    FatalReportsThrow guard;
    // Where the loader takes the library to begin, by the loader's own rule.
    uint32_t begin = 0;
    const std::optional<uint32_t> imageEnd =
        LibraryBegin(handle, size, &begin) ? std::optional<uint32_t>(begin) : std::nullopt;
    LibraryLocation location;
    uint32_t located = LOCATE_NOT_FOUND;
    std::optional<WalkProblem> damagedStart;
    try {
        located = LocateLibrary(handle, path.c_str(), &location);
        damagedStart = FirstHeaderProblem(located, location, imageEnd);
    } catch (const LoaderFailure&) {
        throw CliError("cannot seek in '" + path + "': " + SystemErrorText());
    }
    LibraryWalk walk;
    if (located == LOCATE_DAMAGED_START) {
        // The records from the one that the search accepts further on are still read, so that
        // they can be listed and extracted; the library starts where its damaged header is.
        located = LOCATE_FOUND;
        walk.recordsFrom = static_cast<uint32_t>(location.elsewhere);
    }
    switch (located) {
    case LOCATE_FOUND:
        break;
    case LOCATE_READ_FAILED:
        throw CliError("cannot read '" + path + "' at offset " +
                       std::to_string(location.failedRead.reached) + ": " + SystemErrorText());
    case LOCATE_NO_MEMORY:
        throw CliError("out of memory while searching '" + path + "' for its library");
    case LOCATE_BAD_HEADER:
        throw CliError("'" + path + "': the header at offset " + std::to_string(location.start) +
                       " changed while it was read");
    default:
        if (!damagedStart)
            throw CliError("'" + path + "': no library found: not a setup executable");
        walk.libraryStart = static_cast<int32_t>(*imageEnd);
        walk.problem = damagedStart;
        return walk;
    }
    walk.libraryStart = location.start;
    WalkRecords(walk);
    // A damaged first header is the more useful fact: the count disagrees because of it.
    if (damagedStart) walk.problem = damagedStart;
    return walk;
}

void SetupFile::WalkRecords(LibraryWalk& walk) {
    // The loader's walk stops after a recorded count; without one, only where the library
    // may end (library/library_end).
    const std::optional<CountSlot> slot = FindCountSlot(walk.libraryStart);
    const bool counted = slot && slot->recorded;
    uint32_t position = walk.recordsFrom.value_or(static_cast<uint32_t>(walk.libraryStart));
    for (uint32_t index = 0;; ++index) {
        LibraryRecord record{index, position, {}};
        const std::string where = RecordPlace(index, position);
        if (ESeekFH(nullptr, handle, position, SEEK_FROM_START, path.c_str(), nullptr) != 0) {
            walk.problem =
                WalkProblem{where + ": cannot seek there: " + SystemErrorText(), index, position};
            break;
        }
        const uint32_t result = ReadRecordHeader(handle, &record.info);
        if (result != HEADER_OK) {
            // The loader reads no header after a recorded count, and it reads every one before
            // it; without a count, it stops only where the library may end.
            const bool unread = counted && index >= slot->count;
            const bool whole = result != HEADER_CUT_SHORT && result != HEADER_UNKNOWN_TYPE;
            if (unread || (!counted && whole && IsLibraryEnd(handle, position))) {
                walk.trailingBytes = size - position; // a signature, for example
                break;
            }
            if (counted && result == HEADER_END && position >= size)
                break; // the count's problem below says what is missing
            walk.problem =
                WalkProblem{where + ": " + HeaderProblem(result, record.info), index, position};
            break;
        }
        const uint64_t end =
            uint64_t{position} + RECORD_HEADER_SIZE + uint64_t{record.info.packedSize};
        record.dataComplete = end <= size;
        walk.records.push_back(record);
        if (!record.dataComplete) {
            walk.problem =
                WalkProblem{RecordPlace(record) + ": data cut short by the end of the file (" +
                                std::to_string(record.info.packedSize) + " bytes of data, " +
                                std::to_string(size - position - RECORD_HEADER_SIZE) + " there)",
                            index, position};
            break;
        }
        position = static_cast<uint32_t>(end);
    }
    if (!walk.problem && counted) walk.problem = CountProblem(*slot, walk);
}

namespace {

// Whether a data directory (the imports, the resources) starts in the section: its bytes are
// the system's tables, where UTF-16 digits look like slots.
bool HoldsDirectory(const ByteVector& loader, const PeLayout& layout, const PeSection& section) {
    const uint32_t span = std::max(section.virtualSize, section.rawSize);
    for (uint32_t index = 0; index < std::min<uint32_t>(layout.directoryCount, 16); ++index) {
        if (index == DIRECTORY_SECURITY) continue; // a file offset, outside every section
        const DataDirectory directory = ReadDataDirectory(loader, layout, index);
        if (directory.address != 0 && directory.address >= section.virtualAddress &&
            directory.address - section.virtualAddress < span)
            return true;
    }
    return false;
}

// Offsets of the slot's forms in the writable initialised data of the PE image in loader (its
// variables, not its tables); none when loader is no PE image.
std::vector<uint64_t> SlotFormsInData(const ByteVector& loader) {
    constexpr uint32_t INITIALIZED_DATA = 0x40, CODE = 0x20, WRITABLE = 0x80000000;
    std::vector<uint64_t> found;
    try {
        const PeLayout layout = ReadPeLayout(loader);
        for (const PeSection& section : layout.sections) {
            const uint32_t flags = Get32(loader, section.headerOffset + SECTION_AT_CHARACTERISTICS);
            if (!(flags & INITIALIZED_DATA) || !(flags & WRITABLE) || (flags & CODE) ||
                HoldsDirectory(loader, layout, section))
                continue;
            const size_t end = section.rawOffset + section.rawSize;
            for (size_t at = section.rawOffset; at < end; ++at) {
                const int before = at == section.rawOffset ? -1 : loader[at - 1];
                if (IsCountSlotForm(&loader[at], end - at, before)) found.push_back(at);
            }
        }
    } catch (const CliError&) {
        return {};
    }
    return found;
}

} // namespace

std::string RecordedCountText(const CountSlot& slot) {
    if (slot.value < 0)
        return "the setup records a negative count (" + std::to_string(slot.value) +
               "), which the loader takes for " + Counted(slot.count, "file");
    return "the setup records that it holds " + Counted(slot.count, "file");
}

std::optional<CountSlot> SetupFile::FindCountSlot(int32_t libraryStart) {
    const uint64_t before = libraryStart > 0 ? static_cast<uint64_t>(libraryStart) : 0;
    // The loader's own variable, in its image alone: what its atol reads, in any form.
    std::vector<uint64_t> found;
    PeImage pe{};
    if (ReadPeImage(handle, size, &pe) && pe.end != 0 && pe.end <= before) {
        ByteVector image(pe.end);
        if (OsReadAt(descriptor, image.data(), image.size(), 0) ==
            static_cast<ssize_t>(image.size()))
            found = SlotFormsInData(image);
    }
    if (found.empty()) found = FindCountSlotCandidates(descriptor, before);
    if (found.size() != 1) return std::nullopt;
    char text[FILE_COUNT_SLOT_BYTES] = {};
    const uint64_t room = std::min<uint64_t>(sizeof text, before - found[0]);
    if (OsReadAt(descriptor, text, room, found[0]) != static_cast<ssize_t>(room))
        return std::nullopt;
    CountSlot slot;
    slot.offset = found[0];
    slot.text.assign(text, strnlen(text, room));
    slot.value = CountSlotValue(slot.text);
    slot.recorded = slot.value != FILE_COUNT_UNKNOWN;
    slot.count = static_cast<uint32_t>(slot.value);
    return slot;
}
