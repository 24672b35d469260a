// The PE image's layout as the packer reads it: the headers, the section table and the data
// directories of an image in memory, and the end of a loader's image in a file.
#include "pack/pe/pe_image.h"

#include "pack/base/os/os.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

PeSection ReadSection(const ByteVector& image, size_t at) {
    if (at + SECTION_HEADER_SIZE > image.size()) throw CliError("ends inside its headers");
    PeSection section{at,
                      "",
                      Get32(image, at + SECTION_AT_VIRTUAL_SIZE),
                      Get32(image, at + SECTION_AT_VIRTUAL_ADDRESS),
                      Get32(image, at + SECTION_AT_SIZE_OF_RAW_DATA),
                      Get32(image, at + SECTION_AT_POINTER_TO_RAW_DATA)};
    const char* name = reinterpret_cast<const char*>(&image[at + SECTION_AT_NAME]);
    section.name.assign(name, strnlen(name, SECTION_NAME_SIZE));
    if (section.rawSize != 0 &&
        (section.rawOffset > image.size() || section.rawSize > image.size() - section.rawOffset))
        throw CliError("has a section '" + section.name + "' that lies beyond its end");
    return section;
}

} // namespace

PeLayout ReadPeLayout(const ByteVector& image) {
    if (image.size() < DOS_HEADER_SIZE || image[0] != DOS_MAGIC[0] || image[1] != DOS_MAGIC[1])
        throw CliError("is no Windows executable (no MZ header)");
    const uint32_t peOffset = Get32(image, DOS_AT_LFANEW);
    if (peOffset > image.size() - PE_SIGNATURE_SIZE || !IsPeSignature(&image[peOffset]))
        throw CliError("is no PE executable");
    const size_t coff = peOffset + COFF_HEADER_AT;
    const uint16_t sectionCount = Get16(image, coff + COFF_AT_NUMBER_OF_SECTIONS);
    const uint16_t optionalSize = Get16(image, coff + COFF_AT_SIZE_OF_OPTIONAL_HEADER);
    PeLayout layout{};
    layout.optionalHeader = peOffset + OPTIONAL_HEADER_AT;
    if (Get16(image, layout.optionalHeader + OPTIONAL_AT_MAGIC) != PE32_MAGIC)
        throw CliError("is no 32-bit PE executable (PE32)");
    layout.sectionAlignment = Get32(image, layout.optionalHeader + OPTIONAL_AT_SECTION_ALIGNMENT);
    layout.fileAlignment = Get32(image, layout.optionalHeader + OPTIONAL_AT_FILE_ALIGNMENT);
    layout.directoryCount = Get32(image, layout.optionalHeader + PE32_AT_NUMBER_OF_RVA_AND_SIZES);
    // The header must hold the directories up to the relocations, which a rewrite moves.
    const size_t directoriesEnd = layout.DirectoryOffset(DIRECTORY_RELOCATIONS + 1);
    if (!IsPowerOfTwo(layout.fileAlignment) || !IsPowerOfTwo(layout.sectionAlignment) ||
        layout.sectionAlignment < layout.fileAlignment ||
        layout.directoryCount <= DIRECTORY_RELOCATIONS ||
        layout.optionalHeader + optionalSize < directoriesEnd)
        throw CliError("has PE headers that are not sound");
    const size_t table = layout.optionalHeader + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i)
        layout.sections.push_back(ReadSection(image, table + size_t{i} * SECTION_HEADER_SIZE));
    return layout;
}

DataDirectory ReadDataDirectory(const ByteVector& image, const PeLayout& layout, uint32_t index) {
    const size_t at = layout.DirectoryOffset(index);
    return {Get32(image, at + DATA_DIRECTORY_AT_ADDRESS),
            Get32(image, at + DATA_DIRECTORY_AT_SIZE)};
}

std::optional<uint32_t> PeImageEnd(int descriptor, uint32_t fileSize) {
    const auto readAt = [descriptor, fileSize](uint8_t* buffer, uint32_t size, uint64_t at) {
        return at + size <= fileSize &&
               OsReadAt(descriptor, buffer, size, at) == static_cast<ssize_t>(size);
    };
    uint8_t dos[DOS_HEADER_SIZE];
    if (!readAt(dos, sizeof dos, 0) || dos[0] != DOS_MAGIC[0] || dos[1] != DOS_MAGIC[1])
        return std::nullopt;
    const uint32_t peOffset = ReadLe32(dos + DOS_AT_LFANEW);
    uint8_t headers[OPTIONAL_HEADER_AT]; // the signature and the COFF header
    if (!readAt(headers, sizeof headers, peOffset) || !IsPeSignature(headers)) return std::nullopt;
    const uint8_t* coff = headers + COFF_HEADER_AT;
    const uint16_t sections = ReadLe16(coff + COFF_AT_NUMBER_OF_SECTIONS);
    if (ReadLe32(coff + COFF_AT_POINTER_TO_SYMBOL_TABLE) != 0)
        return std::nullopt; // COFF symbols follow the sections
    const uint64_t table =
        uint64_t{peOffset} + OPTIONAL_HEADER_AT + ReadLe16(coff + COFF_AT_SIZE_OF_OPTIONAL_HEADER);
    uint64_t end = table + uint64_t{SECTION_HEADER_SIZE} * sections;
    for (uint16_t i = 0; i < sections; ++i) {
        uint8_t section[SECTION_HEADER_SIZE];
        if (!readAt(section, sizeof section, table + uint64_t{SECTION_HEADER_SIZE} * i))
            return std::nullopt;
        const uint32_t rawSize = ReadLe32(section + SECTION_AT_SIZE_OF_RAW_DATA);
        const uint32_t rawStart = ReadLe32(section + SECTION_AT_POINTER_TO_RAW_DATA);
        if (rawSize != 0) end = std::max(end, uint64_t{rawStart} + rawSize);
    }
    if (end > fileSize) return std::nullopt;
    return static_cast<uint32_t>(end);
}
