// Where a library may end when its records are not counted: the end of the file, or the
// certificate table that the PE header names.
// Calls: library/byte_order, runtime/files.
#include "library/library_end.h"

#include "library/byte_order.h"
#include "runtime/files.h"

namespace {

constexpr uint32_t AT_PE_HEADER_OFFSET = 0x3C; // in the MS-DOS header
// From the signature "PE\0\0": the COFF header, then the optional header.
constexpr uint32_t AT_OPTIONAL_HEADER_SIZE = 4 + 16;
constexpr uint32_t OPTIONAL_HEADER_AT = 4 + 20;
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
// Within the optional header: the count of data directories, then the directories themselves.
constexpr uint32_t PE32_AT_DIRECTORY_COUNT = 92;
constexpr uint32_t PE32_PLUS_AT_DIRECTORY_COUNT = 108;
constexpr uint32_t DIRECTORY_BYTES = 8; // offset and size
constexpr uint32_t SECURITY_DIRECTORY = 4;

bool ReadAt(FileHandle handle, uint32_t offset, void* buffer, uint32_t count) {
    return ESeekFH(nullptr, handle, offset, SEEK_FROM_START, "", nullptr) == 0 &&
           EReadFH(nullptr, handle, buffer, count, nullptr) == 0;
}

// The offset of the certificate table that the security directory names, when the table runs
// exactly to the end of the file. Its "address" is a file offset, not a virtual one.
bool CertificateTable(FileHandle handle, uint32_t fileSize, uint32_t* offset) {
    uint8_t field[4];
    if (!ReadAt(handle, AT_PE_HEADER_OFFSET, field, sizeof field)) return false;
    // The signature, the COFF header and the optional header up to the security directory of
    // its longer (PE32+) form, read at once.
    uint8_t header[OPTIONAL_HEADER_AT + PE32_PLUS_AT_DIRECTORY_COUNT + 4 +
                   (SECURITY_DIRECTORY + 1) * DIRECTORY_BYTES];
    if (!ReadAt(handle, ReadLe32(field), header, sizeof header)) return false;
    if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return false;
    const uint16_t magic = ReadLe16(header + OPTIONAL_HEADER_AT);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return false;
    const uint32_t countAt =
        magic == PE32_MAGIC ? PE32_AT_DIRECTORY_COUNT : PE32_PLUS_AT_DIRECTORY_COUNT;
    const uint32_t entryAt = countAt + 4 + SECURITY_DIRECTORY * DIRECTORY_BYTES;
    if (ReadLe16(header + AT_OPTIONAL_HEADER_SIZE) < entryAt + DIRECTORY_BYTES ||
        ReadLe32(header + OPTIONAL_HEADER_AT + countAt) <= SECURITY_DIRECTORY)
        return false;
    const uint32_t tableOffset = ReadLe32(header + OPTIONAL_HEADER_AT + entryAt);
    const uint32_t tableSize = ReadLe32(header + OPTIONAL_HEADER_AT + entryAt + 4);
    if (tableOffset == 0 || tableSize == 0 || uint64_t{tableOffset} + tableSize != fileSize)
        return false;
    *offset = tableOffset;
    return true;
}

} // namespace

bool IsLibraryEnd(FileHandle handle, uint32_t position) {
    uint32_t fileSize = 0;
    if (ESeekFH(&fileSize, handle, 0, SEEK_FROM_END, "", nullptr) != 0) return false;
    uint32_t table = 0;
    if (!CertificateTable(handle, fileSize, &table)) return position == fileSize;
    if (position > table || table - position > CERTIFICATE_PADDING_MAX) return false;
    uint8_t padding[CERTIFICATE_PADDING_MAX];
    const uint32_t length = table - position;
    if (length > 0 && !ReadAt(handle, position, padding, length)) return false;
    for (uint32_t i = 0; i < length; ++i)
        if (padding[i] != 0) return false;
    return true;
}
