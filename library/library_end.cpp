// Where a library may end when its records are not counted: the end of the file, or the
// certificate table that the PE header names.
#include "library/library_end.h"

#include "library/byte_order.h"
#include "library/pe_layout.h"
#include "runtime/files.h"

namespace {

bool ReadAt(FileHandle handle, uint32_t offset, void* buffer, uint32_t count) {
    return ESeekFH(nullptr, handle, offset, SEEK_FROM_START, "", nullptr) == 0 &&
           EReadFH(nullptr, handle, buffer, count, nullptr) == 0;
}

// The offset of the certificate table that the security directory names, when the table runs
// exactly to the end of the file. Its "address" is a file offset, not a virtual one.
bool CertificateTable(FileHandle handle, uint32_t fileSize, uint32_t* offset) {
    uint8_t field[4];
    if (!ReadAt(handle, DOS_AT_LFANEW, field, sizeof field)) return false;
    // The signature, the COFF header and the optional header up to the security directory of
    // its longer (PE32+) form, read at once.
    constexpr uint32_t SECURITY_ENTRY_AFTER_COUNT =
        DATA_DIRECTORIES_AFTER_COUNT + DIRECTORY_SECURITY * DATA_DIRECTORY_SIZE;
    uint8_t header[OPTIONAL_HEADER_AT + PE32_PLUS_AT_NUMBER_OF_RVA_AND_SIZES +
                   SECURITY_ENTRY_AFTER_COUNT + DATA_DIRECTORY_SIZE];
    if (!ReadAt(handle, ReadLe32(field), header, sizeof header)) return false;
    if (!IsPeSignature(header)) return false;
    const uint8_t* optional = header + OPTIONAL_HEADER_AT;
    const uint16_t magic = ReadLe16(optional + OPTIONAL_AT_MAGIC);
    if (magic != PE32_MAGIC && magic != PE32_PLUS_MAGIC) return false;
    const uint32_t countAt = NumberOfRvaAndSizesAt(magic);
    const uint32_t entryAt = countAt + SECURITY_ENTRY_AFTER_COUNT;
    if (ReadLe16(header + COFF_HEADER_AT + COFF_AT_SIZE_OF_OPTIONAL_HEADER) <
            entryAt + DATA_DIRECTORY_SIZE ||
        ReadLe32(optional + countAt) <= DIRECTORY_SECURITY)
        return false;
    const uint32_t tableOffset = ReadLe32(optional + entryAt + DATA_DIRECTORY_AT_ADDRESS);
    const uint32_t tableSize = ReadLe32(optional + entryAt + DATA_DIRECTORY_AT_SIZE);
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
