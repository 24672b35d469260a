// The loader's PE image in its own file: the image's end and the certificate table, read field by
// field (library/pe_layout.h) from the headers at the file's start, taken in one read.
#include "library/pe_image.h"

#include "library/byte_order.h"
#include "library/pe_layout.h"
#include "runtime/files.h"

namespace {

// The headers that are read: a linker writes them in the first 1024 bytes (SizeOfHeaders, two
// file-alignment units); an image whose section table lies further on has no known end.
constexpr uint32_t HEADERS_READ = 2048;
// From the signature, the fields up to the security directory of the longer (PE32+) form, which
// covers every field read here of either form.
constexpr uint32_t SECURITY_ENTRY_AFTER_COUNT =
    DATA_DIRECTORIES_AFTER_COUNT + DIRECTORY_SECURITY * DATA_DIRECTORY_SIZE;
constexpr uint32_t PE_FIELDS = OPTIONAL_HEADER_AT + PE32_PLUS_AT_NUMBER_OF_RVA_AND_SIZES +
                               SECURITY_ENTRY_AFTER_COUNT + DATA_DIRECTORY_SIZE;

} // namespace

bool ReadPeImage(FileHandle handle, uint32_t fileSize, PeImage* image) {
    uint8_t headers[HEADERS_READ];
    const uint32_t size = fileSize < HEADERS_READ ? fileSize : HEADERS_READ;
    if (size < PE_FIELDS || ESeekFH(nullptr, handle, 0, SEEK_FROM_START, nullptr, nullptr) != 0 ||
        EReadFH(nullptr, handle, headers, size, nullptr) != 0 || headers[0] != DOS_MAGIC[0] ||
        headers[1] != DOS_MAGIC[1])
        return false;
    const uint32_t at = ReadLe32(headers + DOS_AT_LFANEW);
    if (at > size - PE_FIELDS || !IsPeSignature(headers + at)) return false;
    const uint8_t* coff = headers + at + COFF_HEADER_AT;
    const uint8_t* optional = headers + at + OPTIONAL_HEADER_AT;
    const uint16_t magic = ReadLe16(optional + OPTIONAL_AT_MAGIC);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return false;

    *image = {};
    const uint16_t optionalSize = ReadLe16(coff + COFF_AT_SIZE_OF_OPTIONAL_HEADER);
    const uint32_t countAt = NumberOfRvaAndSizesAt(magic);
    const uint32_t entryAt = countAt + SECURITY_ENTRY_AFTER_COUNT;
    if (optionalSize >= entryAt + DATA_DIRECTORY_SIZE &&
        ReadLe32(optional + countAt) > DIRECTORY_SECURITY) {
        // Its "address" is a file offset, not a virtual one.
        image->certificateOffset = ReadLe32(optional + entryAt + DATA_DIRECTORY_AT_ADDRESS);
        image->certificateSize = ReadLe32(optional + entryAt + DATA_DIRECTORY_AT_SIZE);
    }

    uint32_t sections = ReadLe16(coff + COFF_AT_NUMBER_OF_SECTIONS);
    const uint32_t table = at + OPTIONAL_HEADER_AT + optionalSize;
    if (ReadLe32(coff + COFF_AT_POINTER_TO_SYMBOL_TABLE) != 0 ||
        table + sections * SECTION_HEADER_SIZE > size)
        return true;
    uint32_t end = ReadLe32(optional + OPTIONAL_AT_SIZE_OF_HEADERS);
    for (const uint8_t* section = headers + table; sections > 0;
         --sections, section += SECTION_HEADER_SIZE) {
        const uint32_t rawSize = ReadLe32(section + SECTION_AT_SIZE_OF_RAW_DATA);
        const uint32_t rawEnd = ReadLe32(section + SECTION_AT_POINTER_TO_RAW_DATA) + rawSize;
        if (rawEnd < rawSize) return true; // past 4 GiB
        if (rawSize != 0 && rawEnd > end) end = rawEnd;
    }
    if (end <= fileSize) image->end = end;
    return true;
}
